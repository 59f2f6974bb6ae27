#pragma once

// The "Microphone" section of the Hotkeys pane: how the recording input is chosen, the chosen
// device, and one line that says which input a dictation will record from, or warns (orange)
// when the choice cannot be honoured now. The device list is the application model's.

#include "ui/settings/HotkeysPickerModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velka {
class AppModel;
}

namespace velka::ui {

class MicrophoneSelectionPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Hotkeys pane")
    Q_PROPERTY(velka::ui::HotkeysPickerModel* modeOptions READ modeOptions CONSTANT)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY changed)
    Q_PROPERTY(bool modeEnabled READ modeEnabled NOTIFY changed)
    Q_PROPERTY(bool deviceRowVisible READ deviceRowVisible NOTIFY changed)
    Q_PROPERTY(velka::ui::HotkeysPickerModel* deviceOptions READ deviceOptions CONSTANT)
    Q_PROPERTY(int deviceIndex READ deviceIndex NOTIFY changed)
    Q_PROPERTY(bool deviceEnabled READ deviceEnabled NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    Q_PROPERTY(QString helpTone READ helpTone NOTIFY changed)
public:
    explicit MicrophoneSelectionPresenter(AppModel& model, QObject* parent = nullptr);

    HotkeysPickerModel* modeOptions() { return &m_modes; }
    int modeIndex() const;
    bool modeEnabled() const;
    bool deviceRowVisible() const;
    HotkeysPickerModel* deviceOptions() { return &m_devices; }
    // -1 while the stored device is not listed (unplugged) or none is chosen.
    int deviceIndex() const;
    bool deviceEnabled() const;
    // Empty in the one case with nothing to say.
    QString helpText() const;
    // "secondary" or "orange".
    QString helpTone() const;

    Q_INVOKABLE void setModeIndex(int index);
    Q_INVOKABLE void setDeviceIndex(int index);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    QPointer<AppModel> m_model;
    HotkeysPickerModel m_modes;
    HotkeysPickerModel m_devices;
};

} // namespace velka::ui
