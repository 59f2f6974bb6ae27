import QtQuick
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
        // The rows get the shared list and state from here; a choice goes back to the presenter.
        onItemAdded: (index, added) => {
            added.options = root.presenter.languageOptions
            added.pickerEnabled = Qt.binding(() => root.presenter.controlsEnabled)
            added.chosen.connect(root.presenter.setSlotIndex)
        }
        delegate: HotkeysFormRow {
            id: slotRow
            required property string shortcut
            required property int slot
            required property int selectedIndex
            property HotkeysPickerModel options
            property bool pickerEnabled
            signal chosen(int slot, int index)
            label: slotRow.shortcut
            HotkeysPicker {
                accessibleLabel: slotRow.shortcut
                model: slotRow.options
                selectedIndex: slotRow.selectedIndex
                enabled: slotRow.pickerEnabled
                onChosen: (index) => slotRow.chosen(slotRow.slot, index)
            }
        }
    }
    HotkeysHelpText {
        visible: root.presenter.slotsVisible
        text: root.presenter.tipText
    }
}
