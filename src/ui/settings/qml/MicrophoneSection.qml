import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Settings

// "Microphone": how the input is chosen, the device in the specific mode, and which input a
// dictation will use.
SettingsSection {
    id: root
    required property MicrophoneSelectionPresenter presenter
    title: "Microphone"

    HotkeysFormRow {
        label: "Input"
        HotkeysPicker {
            accessibleLabel: "Input"
            model: root.presenter.modeOptions
            selectedIndex: root.presenter.modeIndex
            enabled: root.presenter.modeEnabled
            onChosen: (index) => root.presenter.setModeIndex(index)
        }
    }
    HotkeysFormRow {
        visible: root.presenter.deviceRowVisible
        label: "Device"
        HotkeysPicker {
            accessibleLabel: "Device"
            model: root.presenter.deviceOptions
            selectedIndex: root.presenter.deviceIndex
            enabled: root.presenter.deviceEnabled
            onChosen: (index) => root.presenter.setDeviceIndex(index)
        }
    }
    HotkeysHelpText {
        text: root.presenter.helpText
        tone: root.presenter.helpTone
    }
}
