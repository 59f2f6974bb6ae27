import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Settings
import Velka.Models

// The Settings window: a tab bar over five panes, each under its header.
ApplicationWindow {
    id: settingsWindow
    required property SettingsWindowPresenter presenter
    required property GeneralSettingsPresenter general
    required property HotkeysSettingsPresenter hotkeys
    required property ModelsPanePresenter models
    required property TextSettingsPresenter textSettings
    required property StorageSettingsPresenter storageSettings
    title: "Settings"
    objectName: "settings"
    visible: false
    width: 820
    height: 620
    minimumWidth: 760
    minimumHeight: 560
    color: Theme.window
    palette.window: Theme.palette.window
    palette.active.windowText: Theme.palette.windowText
    palette.inactive.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.active.text: Theme.palette.text
    palette.inactive.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.active.buttonText: Theme.palette.buttonText
    palette.inactive.buttonText: Theme.palette.buttonText
    palette.highlight: Theme.palette.highlight
    palette.highlightedText: Theme.palette.highlightedText
    palette.placeholderText: Theme.palette.placeholderText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow
    // The text colours are set per group: an ungrouped one would also overwrite the disabled
    // colours below, and disabled controls would look enabled.
    palette.disabled.buttonText: Theme.disabledPalette.buttonText
    palette.disabled.windowText: Theme.disabledPalette.windowText
    palette.disabled.text: Theme.disabledPalette.text

    header: TabBar {
        id: tabs
        currentIndex: settingsWindow.presenter.currentIndex
        onCurrentIndexChanged: settingsWindow.presenter.currentIndex = currentIndex
        Repeater {
            model: settingsWindow.presenter.tabs
            delegate: TabButton {
                id: tab
                required property string label
                required property string symbol
                text: label
                Accessible.name: label
                Accessible.role: Accessible.PageTab
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    SymbolIcon {
                        name: tab.symbol
                        size: 15
                        color: tab.checked ? Theme.accent : Theme.secondaryText
                    }
                    Label {
                        text: tab.label
                        color: tab.checked ? Theme.text : Theme.secondaryText
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        ColumnLayout {
            width: scroll.availableWidth
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                Layout.margins: 24
                Layout.bottomMargin: 0
                spacing: 4
                Label {
                    text: settingsWindow.presenter.headerTitle
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Theme.text
                    Accessible.role: Accessible.Heading
                }
                Label {
                    Layout.fillWidth: true
                    text: settingsWindow.presenter.headerSubtitle
                    wrapMode: Text.WordWrap
                    color: Theme.secondaryText
                }
            }
            // The pane lies on a card.
            GlassCard {
                objectName: "settingsCard"
                Layout.fillWidth: true
                Layout.maximumWidth: 820
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                Layout.bottomMargin: 24
                style: CardBackground.System
                cornerRadius: 20
                padding: 20
                GeneralSettingsContent {
                    visible: settingsWindow.presenter.currentKey === "general"
                    Layout.fillWidth: true
                    presenter: settingsWindow.general
                }
                HotkeysSettingsContent {
                    visible: settingsWindow.presenter.currentKey === "hotkeys"
                    Layout.fillWidth: true
                    presenter: settingsWindow.hotkeys
                }
                ModelsSettingsContent {
                    visible: settingsWindow.presenter.currentKey === "models"
                    Layout.fillWidth: true
                    presenter: settingsWindow.models
                }
                TextSettingsContent {
                    visible: settingsWindow.presenter.currentKey === "text"
                    Layout.fillWidth: true
                    presenter: settingsWindow.textSettings
                }
                StorageSettingsContent {
                    visible: settingsWindow.presenter.currentKey === "history"
                    Layout.fillWidth: true
                    presenter: settingsWindow.storageSettings
                }
            }
        }
    }
}
