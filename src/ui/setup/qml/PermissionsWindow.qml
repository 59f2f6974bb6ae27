import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Setup

// The Permissions page: each item's state, what to do, and the command to run, with Copy.
ApplicationWindow {
    id: permissionsWindow
    required property PermissionsHelpPresenter presenter
    title: presenter.title
    visible: false
    width: 620
    height: 560
    minimumWidth: 520
    minimumHeight: 420
    color: Theme.window
    palette.window: Theme.palette.window
    palette.active.windowText: Theme.palette.windowText
    palette.inactive.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.active.text: Theme.palette.text
    palette.inactive.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.active.buttonText: Theme.palette.buttonText
    palette.inactive.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.light: Theme.palette.light
    // The text colours are set per group: an ungrouped one would also overwrite the disabled
    // colours below, and disabled controls would look enabled.
    palette.disabled.buttonText: Theme.disabledPalette.buttonText
    palette.disabled.windowText: Theme.disabledPalette.windowText
    palette.disabled.text: Theme.disabledPalette.text
    Connections {
        target: permissionsWindow.presenter
        function onCloseRequested() { permissionsWindow.close(); }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: scroll.availableWidth
            spacing: 14
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                Layout.bottomMargin: 0
                spacing: 4
                Label {
                    text: permissionsWindow.presenter.title
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Theme.text
                    Accessible.role: Accessible.Heading
                }
                Label {
                    Layout.fillWidth: true
                    text: permissionsWindow.presenter.summary
                    wrapMode: Text.WordWrap
                    color: Theme.secondaryText
                }
            }
            Repeater {
                model: permissionsWindow.presenter.items
                onItemAdded: (index, added) => added.copyRequested.connect(permissionsWindow.presenter.copyCommand)
                delegate: Card {
                    id: item
                    required property int index
                    required property string title
                    required property string stateText
                    required property string tone
                    required property string instruction
                    required property string command
                    required property bool hasCommand
                    signal copyRequested(int row)
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    RowLayout {
                        spacing: 8
                        Label {
                            text: item.title
                            font.weight: Font.DemiBold
                            color: Theme.text
                        }
                        Badge {
                            text: item.stateText
                            tone: item.tone === "green" ? Theme.green : Theme.orange
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: item.instruction
                        wrapMode: Text.WordWrap
                        color: Theme.secondaryText
                    }
                    RowLayout {
                        visible: item.hasCommand
                        Layout.fillWidth: true
                        spacing: 8
                        Rectangle {
                            Layout.fillWidth: true
                            implicitHeight: commandText.implicitHeight + 12
                            radius: 6
                            color: Theme.plate
                            TextEdit {
                                id: commandText
                                anchors.fill: parent
                                anchors.margins: 6
                                text: item.command
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.WrapAnywhere
                                font.family: "monospace"
                                color: Theme.text
                                Accessible.name: text
                            }
                        }
                        SubtleButton {
                            text: "Copy"
                            Accessible.name: "Copy command (" + item.title + ")"
                            onClicked: item.copyRequested(item.index)
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                spacing: 8
                SymbolIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "exclamationmark.triangle.fill"
                    color: Theme.orange
                    size: 14
                }
                Label {
                    Layout.fillWidth: true
                    text: permissionsWindow.presenter.inputGroupNote
                    wrapMode: Text.WordWrap
                    color: Theme.secondaryText
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                Layout.topMargin: 0
                Item { Layout.fillWidth: true }
                AccentButton {
                    text: "Check Again"
                    onClicked: permissionsWindow.presenter.checkAgain()
                }
            }
        }
    }
}
