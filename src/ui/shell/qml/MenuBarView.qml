pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Shell

// The tray popup's content: readiness, the start/stop button, a recovery card, the engine, the
// language and transform pickers, and the way to the main window, Settings, feedback and Quit.
Pane {
    id: root
    required property MenuBarPresenter presenter
    width: 320
    implicitWidth: 320
    padding: 14
    Accessible.role: Accessible.Pane
    Accessible.name: presenter.statusTitle
    background: Rectangle { color: Theme.window }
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

    ColumnLayout {
        width: root.availableWidth
        spacing: 10

        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "statusTitle"
                text: root.presenter.statusTitle
                font.pixelSize: Theme.headlineSize
                font.weight: Font.DemiBold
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
                font.pixelSize: Theme.captionSize
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        ProminentButton {
            objectName: "dictationButton"
            Layout.fillWidth: true
            text: root.presenter.buttonTitle
            symbol: root.presenter.buttonSymbol
            ToolTip.visible: hovered && root.presenter.buttonTooltip.length > 0
            ToolTip.text: root.presenter.buttonTooltip
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.description: root.presenter.buttonTooltip
            onClicked: root.presenter.triggerDictationButton()
        }

        Card {
            objectName: "recoveryCard"
            visible: root.presenter.hasRecoveryCard
            Accessible.role: Accessible.Grouping
            Accessible.name: root.presenter.recoveryTitle
            RowLayout {
                spacing: 8
                Layout.fillWidth: true
                SymbolIcon {
                    name: root.presenter.recoverySymbol
                    color: root.presenter.recoveryIsWarning ? Theme.orange : Theme.blue
                }
                Label {
                    text: root.presenter.recoveryTitle
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            Label {
                text: root.presenter.recoveryMessage
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Button {
                text: root.presenter.recoveryButtonTitle
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: root.presenter.triggerRecoveryAction()
            }
        }

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: root.presenter.engineLabel
            SymbolIcon { name: root.presenter.engineSymbol }
            Label {
                objectName: "engineLabel"
                text: root.presenter.engineLabel
                color: Theme.secondaryText
                Layout.fillWidth: true
                elide: Text.ElideRight
            }
        }

        ComboBox {
            objectName: "languagePicker"
            Layout.fillWidth: true
            enabled: !root.presenter.isConfigDisabled
            model: root.presenter.languageTitles
            currentIndex: root.presenter.languageIndex
            Accessible.role: Accessible.ComboBox
            Accessible.name: displayText
            onActivated: index => root.presenter.chooseLanguage(index)
        }

        ComboBox {
            objectName: "transformPicker"
            Layout.fillWidth: true
            enabled: !root.presenter.isConfigDisabled
            model: root.presenter.transformTitles
            currentIndex: root.presenter.transformIndex
            Accessible.role: Accessible.ComboBox
            Accessible.name: displayText
            onActivated: index => root.presenter.chooseTransform(index)
        }

        MenuSeparator { Layout.fillWidth: true }

        // The utility bar: the main window, and the "More" menu with History, Settings, feedback
        // and Quit.
        RowLayout {
            objectName: "utilityBar"
            Layout.fillWidth: true
            spacing: 8
            Button {
                flat: true
                text: qsTr("Open Velka")
                icon.width: 0
                Accessible.role: Accessible.Button
                Accessible.name: text
                onClicked: root.presenter.openVelka()
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                id: moreButton
                objectName: "moreMenu"
                text: qsTr("More")
                Accessible.role: Accessible.ButtonMenu
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: 4
                    SymbolIcon { name: "ellipsis.circle"; size: 14; color: Theme.secondaryText }
                    Label { text: moreButton.text; color: Theme.secondaryText }
                }
                onClicked: moreMenu.popup(moreButton, 0, moreButton.height)
                Menu {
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
