#pragma once

// The fixed targets of the model switcher's tap: the local engine with its model and the cloud
// provider with its model (and custom model ID where the provider has one). The model pickers
// edit the same per-engine and per-provider choices as the Models pane, so a choice made in
// either place shows in both.

#include "ui/settings/HotkeysPickerModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velka {
class AppModel;
enum class TranscriptionMode;
}

namespace velka::ui {

class ModelSwitcherTargetPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Hotkeys pane")
    Q_PROPERTY(velka::ui::HotkeysPickerModel* localEngineOptions READ localEngineOptions CONSTANT)
    Q_PROPERTY(int localEngineIndex READ localEngineIndex NOTIFY changed)
    Q_PROPERTY(velka::ui::HotkeysPickerModel* localModelOptions READ localModelOptions CONSTANT)
    Q_PROPERTY(int localModelIndex READ localModelIndex NOTIFY changed)
    Q_PROPERTY(velka::ui::HotkeysPickerModel* cloudProviderOptions READ cloudProviderOptions CONSTANT)
    Q_PROPERTY(int cloudProviderIndex READ cloudProviderIndex NOTIFY changed)
    Q_PROPERTY(bool cloudModelVisible READ cloudModelVisible NOTIFY changed)
    Q_PROPERTY(velka::ui::HotkeysPickerModel* cloudModelOptions READ cloudModelOptions CONSTANT)
    Q_PROPERTY(int cloudModelIndex READ cloudModelIndex NOTIFY changed)
    Q_PROPERTY(bool cloudModelEnabled READ cloudModelEnabled NOTIFY changed)
    Q_PROPERTY(bool customModelIdVisible READ customModelIdVisible NOTIFY changed)
    Q_PROPERTY(QString customModelId READ customModelId NOTIFY changed)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
public:
    explicit ModelSwitcherTargetPresenter(AppModel& model, QObject* parent = nullptr);

    HotkeysPickerModel* localEngineOptions() { return &m_engines; }
    int localEngineIndex() const;
    HotkeysPickerModel* localModelOptions() { return &m_localModels; }
    int localModelIndex() const;
    HotkeysPickerModel* cloudProviderOptions() { return &m_providers; }
    int cloudProviderIndex() const;
    // No picker for `local` (never offered here, but a stored value could name it).
    bool cloudModelVisible() const;
    HotkeysPickerModel* cloudModelOptions() { return &m_cloudModels; }
    int cloudModelIndex() const;
    bool cloudModelEnabled() const;
    bool customModelIdVisible() const;
    QString customModelId() const;
    bool controlsEnabled() const;

    Q_INVOKABLE void setLocalEngineIndex(int index);
    Q_INVOKABLE void setLocalModelIndex(int index);
    Q_INVOKABLE void setCloudProviderIndex(int index);
    Q_INVOKABLE void setCloudModelIndex(int index);
    // Stored as typed, untrimmed.
    Q_INVOKABLE void setCustomModelId(const QString& text);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    // The selected model of the fixed cloud provider as a raw value; none for `local`.
    std::optional<QString> cloudModelKey() const;
    void writeCloudModel(const QString& key);
    // The custom model ID property of the fixed provider, when its custom option is selected.
    std::optional<std::function<void(const QString&)>> customIdWriter() const;

    QPointer<AppModel> m_model;
    HotkeysPickerModel m_engines;
    HotkeysPickerModel m_localModels;
    HotkeysPickerModel m_providers;
    HotkeysPickerModel m_cloudModels;
};

} // namespace velka::ui
