import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velka.Components
import Velka.Settings

// The switcher's fixed targets: local engine and model, cloud provider and model, and the
// provider's custom model ID while its custom option is chosen.
ColumnLayout {
    id: root
    required property ModelSwitcherTargetPresenter presenter
    Layout.fillWidth: true
    spacing: 10

    HotkeysFormRow {
        label: "Local engine"
        HotkeysPicker {
            accessibleLabel: "Local engine"
            model: root.presenter.localEngineOptions
            selectedIndex: root.presenter.localEngineIndex
            enabled: root.presenter.controlsEnabled
            onChosen: (index) => root.presenter.setLocalEngineIndex(index)
        }
    }
    HotkeysFormRow {
        label: "Local model"
        HotkeysPicker {
            accessibleLabel: "Local model"
            model: root.presenter.localModelOptions
            selectedIndex: root.presenter.localModelIndex
            enabled: root.presenter.controlsEnabled
            onChosen: (index) => root.presenter.setLocalModelIndex(index)
        }
    }
    HotkeysFormRow {
        label: "Cloud provider"
        HotkeysPicker {
            accessibleLabel: "Cloud provider"
            model: root.presenter.cloudProviderOptions
            selectedIndex: root.presenter.cloudProviderIndex
            enabled: root.presenter.controlsEnabled
            onChosen: (index) => root.presenter.setCloudProviderIndex(index)
        }
    }
    HotkeysFormRow {
        label: "Cloud model"
        HotkeysPicker {
            visible: root.presenter.cloudModelVisible
            accessibleLabel: "Cloud model"
            model: root.presenter.cloudModelOptions
            selectedIndex: root.presenter.cloudModelIndex
            enabled: root.presenter.cloudModelEnabled
            onChosen: (index) => root.presenter.setCloudModelIndex(index)
        }
    }
    HotkeysFormRow {
        visible: root.presenter.customModelIdVisible
        label: "Custom model ID"
        IconTextField {
            id: customId
            width: parent ? parent.width : 220
            implicitHeight: 30
            placeholder: "Model ID"
            icon: "slider.horizontal.3"
            text: root.presenter.customModelId
            enabled: root.presenter.controlsEnabled
            opacity: enabled ? 1 : 0.5
            field.inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            field.font.pixelSize: Theme.bodySize
            Connections {
                target: customId.field
                function onTextEdited() { root.presenter.setCustomModelId(customId.field.text) }
            }
        }
    }
}
