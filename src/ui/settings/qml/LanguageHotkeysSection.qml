import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Settings

// "Language Hotkeys": the scheme, then one language picker per slot while it is on.
SettingsSection {
    id: root
    required property LanguageHotkeysPresenter presenter
    title: "Language Hotkeys"

    HotkeysFormRow {
        label: "Shortcuts"
        HotkeysPicker {
            accessibleLabel: "Shortcuts"
            model: root.presenter.schemeOptions
            selectedIndex: root.presenter.schemeIndex
            enabled: root.presenter.controlsEnabled
            onChosen: (index) => root.presenter.setSchemeIndex(index)
        }
    }
    HotkeysHelpText {
        visible: !root.presenter.slotsVisible
        text: root.presenter.offText
    }
    Repeater {
        model: root.presenter.slots
        delegate: HotkeysFormRow {
            id: slotRow
            required property string shortcut
            required property int slot
            required property int selectedIndex
            label: slotRow.shortcut
            HotkeysPicker {
                accessibleLabel: slotRow.shortcut
                model: root.presenter.languageOptions
                selectedIndex: slotRow.selectedIndex
                enabled: root.presenter.controlsEnabled
                onChosen: (index) => root.presenter.setSlotIndex(slotRow.slot, index)
            }
        }
    }
    HotkeysHelpText {
        visible: root.presenter.slotsVisible
        text: root.presenter.tipText
    }
}
