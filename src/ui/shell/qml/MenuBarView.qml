pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Velka.Components
import Velka.Shell

// The tray popup's content: the status header with its badge and the way to the main window, the
// start/stop button, a recovery card, the current setup (engine, language, AI transform), and the
// utility bar with the main window and the More menu (History, Settings, feedback, Quit).
Pane {
    id: root
    required property MenuBarPresenter presenter
    width: 320
    implicitWidth: 320
    padding: 14
    Accessible.role: Accessible.Pane
    Accessible.name: presenter.statusTitle
    // Drawn without a compositor: the window cannot be translucent, so the backdrop is opaque
    // (the window itself takes its rounded shape).
    property bool opaque: true
    // The backdrop: a rounded plate inside a hairline border; under a compositor the desktop
    // shows through a little.
    background: Rectangle {
        objectName: "backdrop"
        radius: 18
        color: root.opaque ? Theme.window : Qt.rgba(Theme.window.r, Theme.window.g, Theme.window.b, 0.92)
        border.width: 0.5
        border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
    }
    // The controls take their colours from the same light or dark appearance as the rest of the
    // window, whatever palette the platform theme gives Qt Quick.
    palette.window: Theme.window
    palette.windowText: Theme.text
    palette.base: Theme.dark ? "#262626" : "#ffffff"
    palette.alternateBase: Theme.dark ? "#2c2c2c" : "#f0f0f2"
    palette.text: Theme.text
    palette.button: Theme.dark ? "#383838" : "#fbfbfd"
    palette.buttonText: Theme.text
    palette.highlight: Theme.accent
    palette.highlightedText: "#ffffff"
    palette.placeholderText: Theme.tertiaryText
    palette.light: Theme.dark ? "#484848" : "#ffffff"
    palette.midlight: Theme.dark ? "#404040" : "#e5e5ea"
    palette.mid: Theme.dark ? "#303030" : "#c7c7cc"
    palette.dark: Theme.dark ? "#181818" : "#8e8e93"
    palette.shadow: "#000000"

    Component.onCompleted: root.presenter.appeared()

    // The key equivalents of the "More" menu's items.
    Shortcut {
        sequence: "Ctrl+H"
        onActivated: root.presenter.openHistory()
    }
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.presenter.openSettings()
    }
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: root.presenter.quit()
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.1)
    }

    // A labelled row of the current-setup section: icon, title, and the control at the end.
    component ControlRow: RowLayout {
        id: controlRow
        property string title
        property string icon
        default property alias control: slot.data
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 10
        SymbolIcon {
            name: controlRow.icon
            size: 12
            color: Theme.secondaryText
            Layout.preferredWidth: 18
        }
        Label {
            text: controlRow.title
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.text
            elide: Text.ElideRight
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Item {
            id: slot
            implicitWidth: childrenRect.width
            implicitHeight: childrenRect.height
        }
    }

    ColumnLayout {
        width: root.availableWidth
        spacing: 12

        // The status header.
        RowLayout {
            objectName: "statusHeader"
            Layout.fillWidth: true
            spacing: 12
            // The hero badge: a rounded square whose colours run from the top-leading to the
            // bottom-trailing corner, accent to cyan while busy.
            Item {
                id: heroBadge
                objectName: "heroBadge"
                readonly property bool active: root.presenter.isBusy
                Layout.alignment: Qt.AlignTop
                implicitWidth: 40
                implicitHeight: 40
                SmoothShape {
                    anchors.fill: parent
                    RoundedRectPath {
                        w: heroBadge.width
                        h: heroBadge.height
                        radius: 14
                        strokeColor: "transparent"
                        fillGradient: LinearGradient {
                            x1: 0
                            y1: 0
                            x2: heroBadge.width
                            y2: heroBadge.height
                            GradientStop {
                                position: 0
                                color: heroBadge.active ? Theme.accent : Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.7)
                            }
                            GradientStop {
                                position: 1
                                color: heroBadge.active ? Qt.rgba(0.2, 0.78, 0.9, 0.8)
                                                        : Qt.rgba(Theme.gray.r, Theme.gray.g, Theme.gray.b, 0.45)
                            }
                        }
                    }
                }
                SymbolIcon {
                    anchors.centerIn: parent
                    name: heroBadge.active ? "waveform.path.ecg" : "waveform"
                    size: 16
                    color: "white"
                }
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label {
                    objectName: "statusTitle"
                    text: root.presenter.statusTitle
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.text
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    objectName: "statusSubtitle"
                    visible: text.length > 0
                    text: root.presenter.statusSubtitle
                    color: Theme.secondaryText
                    font.pixelSize: 13
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            HeaderIconButton {
                objectName: "headerOpenVelka"
                Layout.alignment: Qt.AlignTop
                symbol: "arrow.up.right.square"
                help: root.presenter.openVelkaTitle
                onClicked: root.presenter.openMainWindow()
            }
        }

        AccentButton {
            objectName: "dictationButton"
            Layout.fillWidth: true
            text: root.presenter.buttonTitle
            symbol: root.presenter.buttonSymbol
            symbolSize: 13
            spacing: 12
            ToolTip.visible: hovered && root.presenter.buttonTooltip.length > 0
            ToolTip.text: root.presenter.buttonTooltip
            ToolTip.delay: 600
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.description: root.presenter.buttonTooltip
            onClicked: root.presenter.triggerDictationButton()
        }

        Divider { visible: root.presenter.hasRecoveryCard }

        RowLayout {
            id: recoveryCard
            objectName: "recoveryCard"
            visible: root.presenter.hasRecoveryCard
            Layout.fillWidth: true
            spacing: 10
            Accessible.role: Accessible.Grouping
            Accessible.name: root.presenter.recoveryTitle
            readonly property color tint: root.presenter.recoveryIsWarning ? Theme.orange : Theme.accent
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                Layout.topMargin: 2
                name: root.presenter.recoverySymbol
                size: 14
                color: recoveryCard.tint
            }
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label {
                    text: root.presenter.recoveryTitle
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.text
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Label {
                    text: root.presenter.recoveryMessage
                    color: Theme.secondaryText
                    font.pixelSize: 11
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            AccentButton {
                Layout.alignment: Qt.AlignTop
                Layout.maximumWidth: 130
                text: root.presenter.recoveryButtonTitle
                // A small control beside the card's texts: a smaller title and tighter padding.
                font.pixelSize: 11
                leftPadding: 8
                rightPadding: 8
                topPadding: 4
                bottomPadding: 4
                tint: recoveryCard.tint
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: root.presenter.triggerRecoveryAction()
            }
        }

        Divider {}

        // The current setup: disabled as a whole while a dictation is busy.
        ColumnLayout {
            objectName: "currentSetup"
            Layout.fillWidth: true
            spacing: 6
            enabled: !root.presenter.isConfigDisabled
            opacity: enabled ? 1 : 0.6

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                ColumnLayout {
                    spacing: 3
                    Layout.fillWidth: true
                    Label {
                        text: root.presenter.currentSetupTitle
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.text
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    RowLayout {
                        spacing: 4
                        Layout.fillWidth: true
                        SymbolIcon {
                            Layout.alignment: Qt.AlignTop
                            name: root.presenter.engineSymbol
                            size: 12
                            color: Theme.secondaryText
                        }
                        Label {
                            objectName: "engineLabel"
                            text: root.presenter.engineLabel
                            color: Theme.secondaryText
                            font.pixelSize: 11
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            Layout.fillWidth: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }
                }
                SubtleButton {
                    objectName: "modelsButton"
                    Layout.alignment: Qt.AlignTop
                    text: root.presenter.modelsButtonTitle
                    font.pixelSize: 11
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 4
                    bottomPadding: 4
                    onClicked: root.presenter.openModels()
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                ControlRow {
                    title: root.presenter.languageRowTitle
                    icon: "globe"
                    ComboBox {
                        objectName: "languagePicker"
                        width: 150
                        model: root.presenter.languageTitles
                        currentIndex: root.presenter.languageIndex
                        Accessible.role: Accessible.ComboBox
                        Accessible.name: root.presenter.languageRowTitle
                        Accessible.description: displayText
                        onActivated: index => root.presenter.chooseLanguage(index)
                    }
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 28
                    implicitHeight: 1
                    color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.08)
                }
                ControlRow {
                    title: root.presenter.transformRowTitle
                    icon: "sparkles"
                    ComboBox {
                        objectName: "transformPicker"
                        width: 150
                        model: root.presenter.transformTitles
                        currentIndex: root.presenter.transformIndex
                        Accessible.role: Accessible.ComboBox
                        Accessible.name: root.presenter.transformRowTitle
                        Accessible.description: displayText
                        onActivated: index => root.presenter.chooseTransform(index)
                    }
                }
            }
        }

        Divider {}

        // The utility bar: the main window, and the "More" menu with History, Settings, feedback
        // and Quit.
        RowLayout {
            objectName: "utilityBar"
            Layout.fillWidth: true
            spacing: 8
            SubtleButton {
                objectName: "openVelka"
                text: root.presenter.openVelkaTitle
                symbol: "macwindow"
                onClicked: root.presenter.openVelka()
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                id: moreButton
                objectName: "moreMenu"
                text: qsTr("More")
                hoverEnabled: true
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon { name: "ellipsis.circle"; size: 14; color: Theme.secondaryText }
                    Label { text: moreButton.text; color: Theme.secondaryText; font.pixelSize: 13 }
                }
                background: Rectangle {
                    radius: 8
                    color: moreButton.hovered ? Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b, 0.06) : "transparent"
                }
                onClicked: moreMenu.popup(moreButton, moreButton.width - moreMenu.width, moreButton.height)
                WindowMenu {
                    id: moreMenu
                    MenuItem {
                        text: qsTr("History")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.openHistory()
                    }
                    MenuItem {
                        text: qsTr("Settings…")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.openSettings()
                    }
                    MenuItem {
                        text: qsTr("Send Feedback…")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.sendFeedback()
                    }
                    MenuSeparator {}
                    MenuItem {
                        text: qsTr("Quit Velka")
                        Accessible.role: Accessible.MenuItem
                        Accessible.name: text
                        onTriggered: root.presenter.quit()
                    }
                }
            }
        }
    }
}
