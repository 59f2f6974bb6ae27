pragma ComponentBehavior: Bound
import QtQuick
import QtQml.Models
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Inbox

// The main window's Inbox screen: filter, search and the list, or one item's detail.
Item {
    id: root
    required property InboxScreenPresenter presenter
    Accessible.role: Accessible.Pane
    Accessible.name: presenter.title

    Shortcut {
        sequence: "Space"
        enabled: root.visible && root.presenter.hasSelectedItem
        onActivated: {
            const focus = root.Window.activeFocusItem;
            root.presenter.detail.handleSpace(focus instanceof TextInput || focus instanceof TextEdit);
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
                symbol: root.presenter.headerSymbol
                help: root.presenter.headerHelp
                onClicked: root.presenter.headerAction()
            }
        }

        Rectangle {
            visible: root.presenter.hasSelectedItem
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 16
            color: Theme.cardFill
            clip: true
            InboxDetailView {
                anchors.fill: parent
                detail: root.presenter.detail
            }
        }

        ColumnLayout {
            visible: !root.presenter.hasSelectedItem
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 12

            TabBar {
                Layout.fillWidth: true
                currentIndex: root.presenter.filterIndex
                Accessible.role: Accessible.PageTabList
                spacing: 2
                padding: 2
                background: Rectangle { radius: 8; color: Theme.plate }
                Accessible.name: qsTr("Filter")
                Repeater {
                    model: root.presenter.filterTitles
                    SegmentButton {
                        required property string modelData
                        required property int index
                        text: modelData
                        Accessible.name: text
                        onClicked: root.presenter.filterIndex = index
                    }
                }
            }
            IconTextField {
                Layout.fillWidth: true
                placeholder: qsTr("Search inbox")
                icon: "magnifyingglass"
                text: root.presenter.searchText
                field.onTextEdited: root.presenter.searchText = field.text
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                EmptyState {
                    anchors.fill: parent
                    visible: !root.presenter.showsList
                    symbol: root.presenter.emptySymbol
                    title: root.presenter.emptyTitle
                    description: root.presenter.emptyDescription
                }
                ListView {
                    id: list
                    anchors.fill: parent
                    visible: root.presenter.showsList
                    clip: true
                    spacing: 2
                    model: root.presenter.items
                    boundsBehavior: Flickable.StopAtBounds
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Inbox items")
                    ScrollBar.vertical: ScrollBar {}

                    WindowMenu {
                        id: rowMenu
                        property string itemId
                        property var entries: []
                        Instantiator {
                            model: rowMenu.entries
                            delegate: MenuItem {
                                required property var modelData
                                text: modelData.label
                                enabled: modelData.enabled
                                implicitHeight: modelData.action === "divider" ? 9 : undefined
                                palette.windowText: modelData.destructive ? Theme.red : undefined
                                Accessible.name: modelData.label
                                onTriggered: root.presenter.rowAction(rowMenu.itemId, modelData.action)
                            }
                            onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => rowMenu.removeItem(object)
                        }
                    }

                    delegate: SwipeDelegate {
                        id: row
                        required property string itemId
                        required property string primaryText
                        required property bool hasPreview
                        required property string sourceApp
                        required property string metadataStatus
                        required property string dateText
                        required property string iconKind
                        required property string badgeText
                        required property string badgeColor
                        width: ListView.view.width
                        padding: 4
                        leftPadding: 2
                        rightPadding: 2
                        Accessible.role: Accessible.ListItem
                        Accessible.name: primaryText
                        background: Rectangle {
                            radius: 8
                            color: row.hovered ? Theme.plate : "transparent"
                        }
                        contentItem: InboxSidebarRow {
                            primaryText: row.primaryText
                            hasPreview: row.hasPreview
                            sourceApp: row.sourceApp
                            metadataStatus: row.metadataStatus
                            dateText: row.dateText
                            iconKind: row.iconKind
                            badgeText: row.badgeText
                            badgeColor: row.badgeColor
                        }
                        swipe.right: Row {
                            anchors.right: parent.right
                            height: row.height
                            Repeater {
                                model: root.presenter.swipeActions(row.itemId)
                                Button {
                                    required property var modelData
                                    height: row.height
                                    text: modelData.label
                                    enabled: modelData.enabled
                                    palette.button: modelData.destructive ? Theme.red
                                                  : modelData.tint === "purple" ? Theme.purple : Theme.gray
                                    palette.buttonText: "white"
                                    Accessible.name: text
                                    onClicked: { row.swipe.close(); root.presenter.rowAction(row.itemId, modelData.action); }
                                }
                            }
                        }
                        onClicked: root.presenter.select(itemId)
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.RightButton
                            onClicked: {
                                rowMenu.itemId = row.itemId;
                                rowMenu.entries = root.presenter.rowMenu(row.itemId);
                                rowMenu.popup();
                            }
                        }
                    }
                }
            }
        }
    }

    Connections {
        target: root.presenter
        function onDeletionCandidateChanged() {
            if (root.presenter.hasDeletionCandidate) confirm.open(); else if (confirm.visible) confirm.close();
        }
        function onErrorChanged() {
            if (root.presenter.hasError) alert.open(); else if (alert.visible) alert.close();
        }
    }
    ConfirmDialog {
        id: confirm
        parent: Overlay.overlay
        title: root.presenter.deletionTitle
        message: root.presenter.deletionMessage
        onConfirmed: root.presenter.confirmDelete()
        onClosed: if (root.presenter.hasDeletionCandidate) root.presenter.cancelDelete()
    }
    AlertDialog {
        id: alert
        parent: Overlay.overlay
        message: root.presenter.errorMessage
        onClosed: if (root.presenter.hasError) root.presenter.dismissError()
    }
}
