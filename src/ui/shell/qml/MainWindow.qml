pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.History
import Velka.Inbox
import Velka.Shell

// The main window: the permission banner over one of three screens (Now, History, Inbox).
ApplicationWindow {
    id: root
    objectName: "main"
    required property MainWindowPresenter presenter
    required property NowScreenPresenter nowPresenter
    required property HistoryScreenPresenter historyPresenter
    required property InboxScreenPresenter inboxPresenter
    title: "Velka"
    width: 440
    height: 680
    minimumWidth: 420
    minimumHeight: 620
    maximumWidth: 460
    maximumHeight: 760
    color: Theme.window

    onVisibleChanged: if (visible) root.presenter.appeared()

    Shortcut {
        sequence: "Escape"
        enabled: root.presenter.screen !== 0
        onActivated: root.presenter.screen === 1 ? root.presenter.closeHistoryFlow() : root.presenter.closeInboxFlow()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Pane {
            objectName: "permissionBanner"
            visible: root.presenter.showsPermissionBanner
            Layout.fillWidth: true
            Accessible.role: Accessible.AlertMessage
            Accessible.name: root.presenter.bannerTitle
            background: Rectangle { color: Theme.plate }
            contentItem: RowLayout {
                spacing: 8
                SymbolIcon { name: "exclamationmark.triangle.fill"; color: Theme.orange }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Label {
                        text: root.presenter.bannerTitle
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    Label {
                        text: root.presenter.bannerSubtitle
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
                Button {
                    text: root.presenter.bannerSecondaryTitle
                    flat: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    onClicked: root.presenter.bannerSnooze()
                }
                ProminentButton {
                    text: root.presenter.bannerPrimaryTitle
                    Accessible.role: Accessible.Button
                    onClicked: root.presenter.bannerPrimaryAction()
                }
            }
        }

        StackLayout {
            objectName: "screens"
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.presenter.screen

            NowScreen {
                presenter: root.nowPresenter
                onInboxRequested: root.presenter.showInbox()
            }
            PortraitHistoryScreen {
                presenter: root.historyPresenter
            }
            PortraitInboxScreen {
                presenter: root.inboxPresenter
            }
        }
    }
}
