pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.History

// The main window's History screen: the list, or one recording's detail, in one column.
Item {
    id: root
    required property HistoryScreenPresenter presenter
    Accessible.role: Accessible.Pane
    Accessible.name: presenter.title

    Shortcut {
        sequence: "Space"
        enabled: root.visible && root.presenter.hasSelectedRecording
        onActivated: {
            const focus = root.Window.activeFocusItem;
            root.presenter.handleSpace(focus instanceof TextInput || focus instanceof TextEdit);
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 16
        anchors.bottomMargin: 20
        spacing: 16

        CompanionHeader {
            Layout.fillWidth: true
            title: root.presenter.title
            onBack: root.presenter.back()
            HeaderIconButton {
                visible: !root.presenter.hasSelectedRecording
                symbol: "arrow.clockwise"
                help: qsTr("Refresh")
                onClicked: root.presenter.refresh()
            }
            HeaderIconButton {
                visible: !root.presenter.hasSelectedRecording
                symbol: "square.and.arrow.down"
                help: qsTr("Import Audio or Video\u2026")
                onClicked: root.presenter.openImporter()
            }
            HeaderIconButton {
                visible: root.presenter.hasSelectedRecording
                symbol: "folder"
                help: qsTr("Show in File Manager")
                onClicked: root.presenter.revealSelected()
            }
        }

        Rectangle {
            visible: root.presenter.hasSelectedRecording
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 16
            color: Theme.cardFill
            clip: true
            RecordingDetailView {
                anchors.fill: parent
                detail: root.presenter.detail
            }
        }

        ColumnLayout {
            visible: !root.presenter.hasSelectedRecording
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12
            IconTextField {
                Layout.fillWidth: true
                placeholder: qsTr("Search history")
                icon: "magnifyingglass"
                text: root.presenter.searchText
                field.onTextEdited: root.presenter.searchText = field.text
            }
            HistoryBannerStack {
                Layout.fillWidth: true
                presenter: root.presenter
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                BusyIndicator {
                    anchors.centerIn: parent
                    visible: root.presenter.listState === HistoryScreenPresenter.Loading
                    running: visible
                    Accessible.name: qsTr("Loading")
                }
                EmptyState {
                    anchors.fill: parent
                    visible: root.presenter.listState !== HistoryScreenPresenter.Loading
                             && root.presenter.listState !== HistoryScreenPresenter.List
                    symbol: root.presenter.listStateSymbol
                    title: root.presenter.listStateTitle
                    description: root.presenter.listStateDescription
                    buttonTitle: root.presenter.listState === HistoryScreenPresenter.Empty
                                 ? qsTr("Import Audio or Video\u2026") : ""
                    onButtonClicked: root.presenter.openImporter()
                }
                RecordingList {
                    anchors.fill: parent
                    visible: root.presenter.listState === HistoryScreenPresenter.List
                    presenter: root.presenter
                    highlightSelection: false
                }
            }
            HistoryUndoToast {
                Layout.fillWidth: true
                visible: root.presenter.showsToast
                compact: true
                title: root.presenter.toastTitle
                subtitle: root.presenter.toastSubtitle
                onUndo: root.presenter.undoDeletion()
            }
        }
    }

    HistoryDialogs {
        presenter: root.presenter
        compact: true
    }
}
