import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Setup

// The Setup window: the checklist's steps and progress on the left, the step that needs
// attention (or the ready state) on the right, Refresh, Later and Start Dictating below.
ApplicationWindow {
    id: window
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
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.light: Theme.palette.light
    palette.disabled.buttonText: Theme.disabledPalette.buttonText
    palette.disabled.windowText: Theme.disabledPalette.windowText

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
        target: window.presenter
        function onCloseRequested() { window.close(); }
    }
    Shortcut {
        sequence: StandardKey.Cancel
        onActivated: window.presenter.close()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: window.presenter.canStartDictating
        onActivated: window.presenter.close()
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
                        color: window.toneColor(window.presenter.appMarkTone)
                        Accessible.ignored: true
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: window.presenter.appMarkSymbol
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
                            text: window.presenter.sidebarSubtitle
                            color: Theme.secondaryText
                            font.pixelSize: Theme.captionSize + 1
                        }
                    }
                }
                Repeater {
                    model: window.presenter.steps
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
                                color: window.toneColor(row.tone)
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
                    value: window.presenter.progressValue
                    Accessible.name: window.presenter.progressLabel
                }
                Label {
                    text: window.presenter.progressLabel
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
                        color: window.toneColor(window.presenter.activeTone)
                        Accessible.ignored: true
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: window.presenter.activeSymbol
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
                                text: window.presenter.hasActiveStep ? window.presenter.activeTitle : window.presenter.readyTitle
                                font.pixelSize: 18
                                font.weight: Font.DemiBold
                                color: Theme.text
                            }
                            Rectangle {
                                visible: window.presenter.hasActiveStep
                                implicitWidth: badge.implicitWidth + 14
                                implicitHeight: badge.implicitHeight + 4
                                radius: height / 2
                                color: Qt.rgba(badgeColor.r, badgeColor.g, badgeColor.b, 0.15)
                                readonly property color badgeColor: window.toneColor(window.presenter.activeTone)
                                Label {
                                    id: badge
                                    anchors.centerIn: parent
                                    text: window.presenter.activeBadge
                                    color: parent.badgeColor
                                    font.pixelSize: Theme.captionSize
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: window.presenter.hasActiveStep ? window.presenter.activeDetail : window.presenter.readyDetail
                            wrapMode: Text.WordWrap
                            color: Theme.secondaryText
                        }
                    }
                }
                Rectangle {
                    readonly property color boxColor: window.toneColor(window.presenter.instructionTone)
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
                            name: window.presenter.instructionSymbol
                            color: parent.parent.boxColor
                            size: 16
                        }
                        Label {
                            Layout.fillWidth: true
                            text: window.presenter.instructionText
                            wrapMode: Text.WordWrap
                            maximumLineCount: 4
                            elide: Text.ElideRight
                            color: Theme.secondaryText
                        }
                    }
                }
                Item { Layout.fillHeight: true }
                ProminentButton {
                    visible: window.presenter.hasActiveStep
                    enabled: window.presenter.actionEnabled
                    text: window.presenter.actionTitle
                    implicitHeight: 34
                    onClicked: window.presenter.runActiveAction()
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
                    onClicked: window.presenter.refresh()
                }
                Item { Layout.fillWidth: true }
                Button {
                    text: "Later"
                    Accessible.name: text
                    onClicked: window.presenter.close()
                }
                ProminentButton {
                    text: "Start Dictating"
                    enabled: window.presenter.canStartDictating
                    onClicked: window.presenter.close()
                }
            }
        }
    }
}
