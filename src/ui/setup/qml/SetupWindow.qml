import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Setup

// The Setup window: the checklist's steps and progress on the left, the step that needs
// attention (or the ready state) on the right, Refresh, Later and Start Dictating below.
ApplicationWindow {
    id: setupWindow
    required property SetupChecklistPresenter presenter
    title: "Velka Setup"
    objectName: "setup"
    visible: false
    width: 660
    height: 430
    minimumWidth: 660
    maximumWidth: 660
    minimumHeight: 430
    maximumHeight: 430
    flags: Qt.Dialog | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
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

    function toneColor(tone) {
        if (tone === "green")
            return Theme.green;
        if (tone === "orange")
            return Theme.orange;
        if (tone === "secondary")
            return Theme.secondaryText;
        return Theme.accent;
    }

    onVisibleChanged: visible ? presenter.appear() : presenter.disappear()
    Connections {
        target: setupWindow.presenter
        function onCloseRequested() { setupWindow.close(); }
    }
    Shortcut {
        sequence: "Escape"
        onActivated: setupWindow.presenter.close()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: setupWindow.presenter.canStartDictating
        onActivated: setupWindow.presenter.close()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // Sidebar
        Rectangle {
            Layout.preferredWidth: 220
            Layout.fillHeight: true
            color: Theme.plate
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 14
                RowLayout {
                    spacing: 10
                    Rectangle {
                        implicitWidth: 48
                        implicitHeight: 48
                        radius: 12
                        color: setupWindow.toneColor(setupWindow.presenter.appMarkTone)
                        Accessible.ignored: true
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: setupWindow.presenter.appMarkSymbol
                            color: "white"
                            size: 24
                        }
                    }
                    ColumnLayout {
                        spacing: 2
                        Label {
                            text: "Velka Setup"
                            font.weight: Font.DemiBold
                            font.pixelSize: 15
                            color: Theme.text
                        }
                        Label {
                            text: setupWindow.presenter.sidebarSubtitle
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize + 1
                        }
                    }
                }
                Repeater {
                    model: setupWindow.presenter.steps
                    delegate: Rectangle {
                        id: row
                        required property string title
                        required property string rowSubtitle
                        required property string symbol
                        required property string tone
                        required property bool active
                        Layout.fillWidth: true
                        implicitHeight: 48
                        radius: 8
                        color: active ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.14) : "transparent"
                        Accessible.role: Accessible.ListItem
                        Accessible.name: title + ", " + rowSubtitle
                        RowLayout {
                            anchors.fill: parent
                            anchors.leftMargin: 10
                            anchors.rightMargin: 10
                            spacing: 10
                            SymbolIcon {
                                name: row.symbol
                                color: row.tone === "green" ? Theme.green : row.tone === "orange" ? Theme.orange
                                       : row.tone === "secondary" ? Theme.secondaryText : Theme.accent
                                size: 18
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 1
                                Label {
                                    Layout.fillWidth: true
                                    text: row.title
                                    elide: Text.ElideRight
                                    font.weight: row.active ? Font.DemiBold : Font.Normal
                                    color: Theme.text
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: row.rowSubtitle
                                    elide: Text.ElideRight
                                    color: Theme.secondaryText
                                    font.pixelSize: Theme.captionSize
                                }
                            }
                        }
                    }
                }
                Item { Layout.fillHeight: true }
                ProgressBar {
                    Layout.fillWidth: true
                    from: 0
                    to: 1
                    value: setupWindow.presenter.progressValue
                    Accessible.name: setupWindow.presenter.progressLabel
                }
                Label {
                    text: setupWindow.presenter.progressLabel
                    color: Theme.secondaryText
                    font.pixelSize: Theme.captionSize
                }
            }
        }
        Rectangle {
            Layout.fillHeight: true
            implicitWidth: 1
            color: Theme.cardBorder
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // Detail pane
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 24
                spacing: 16
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 14
                    Rectangle {
                        Layout.alignment: Qt.AlignTop
                        implicitWidth: 54
                        implicitHeight: 54
                        radius: 14
                        color: setupWindow.toneColor(setupWindow.presenter.activeTone)
                        Accessible.ignored: true
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: setupWindow.presenter.activeSymbol
                            color: "white"
                            size: 26
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        RowLayout {
                            spacing: 8
                            Label {
                                text: setupWindow.presenter.hasActiveStep ? setupWindow.presenter.activeTitle : setupWindow.presenter.readyTitle
                                font.pixelSize: 18
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Rectangle {
                                visible: setupWindow.presenter.hasActiveStep
                                implicitWidth: badge.implicitWidth + 14
                                implicitHeight: badge.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(badgeColor.r, badgeColor.g, badgeColor.b, 0.15)
                                readonly property color badgeColor: setupWindow.toneColor(setupWindow.presenter.activeTone)
                                Label {
                                    id: badge
                                    anchors.centerIn: parent
                                    text: setupWindow.presenter.activeBadge
                                    color: parent.badgeColor
                                    font.pixelSize: Theme.captionSize
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: setupWindow.presenter.hasActiveStep ? setupWindow.presenter.activeDetail : setupWindow.presenter.readyDetail
                            wrapMode: Text.WordWrap
                            color: Theme.secondaryText
                        }
                    }
                }
                Rectangle {
                    id: instructionBox
                    readonly property color boxColor: setupWindow.toneColor(setupWindow.presenter.instructionTone)
                    Layout.fillWidth: true
                    implicitHeight: instruction.implicitHeight + 20
                    radius: 10
                    color: Qt.rgba(boxColor.r, boxColor.g, boxColor.b, 0.10)
                    border.color: Qt.rgba(boxColor.r, boxColor.g, boxColor.b, 0.22)
                    RowLayout {
                        id: instruction
                        anchors.fill: parent
                        anchors.margins: 10
                        spacing: 8
                        SymbolIcon {
                            Layout.alignment: Qt.AlignTop
                            name: setupWindow.presenter.instructionSymbol
                            color: instructionBox.boxColor
                            size: 16
                        }
                        Label {
                            Layout.fillWidth: true
                            text: setupWindow.presenter.instructionText
                            wrapMode: Text.WordWrap
                            maximumLineCount: 4
                            elide: Text.ElideRight
                            color: Theme.secondaryText
                        }
                    }
                }
                Item { Layout.fillHeight: true }
                AccentButton {
                    visible: setupWindow.presenter.hasActiveStep
                    enabled: setupWindow.presenter.actionEnabled
                    text: setupWindow.presenter.actionTitle
                    onClicked: setupWindow.presenter.runActiveAction()
                }
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: Theme.cardBorder
            }
            // Footer
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 12
                spacing: 10
                ToolButton {
                    Accessible.name: "Refresh"
                    ToolTip.visible: hovered
                    ToolTip.text: "Refresh setup status"
                    contentItem: SymbolIcon {
                        name: "arrow.clockwise"
                        color: Theme.secondaryText
                        size: 16
                    }
                    onClicked: setupWindow.presenter.refresh()
                }
                Item { Layout.fillWidth: true }
                SubtleButton {
                    text: "Later"
                    Accessible.name: text
                    onClicked: setupWindow.presenter.close()
                }
                AccentButton {
                    text: "Start Dictating"
                    enabled: setupWindow.presenter.canStartDictating
                    onClicked: setupWindow.presenter.close()
                }
            }
        }
    }
}
