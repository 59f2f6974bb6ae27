#include "ui/settings/MicrophoneSelectionPresenter.h"

#include "app/AppModel.h"

namespace velka::ui {

namespace {
struct Help {
    QString text;
    bool warning = false;
};

Help help(const AppModel& model)
{
    switch (model.microphoneSelectionMode()) {
    case MicrophoneSelectionMode::systemDefault:
        if (const auto name = model.defaultMicrophoneName()) {
            return {QStringLiteral("Uses the system default input: ") + *name + QLatin1Char('.')};
        }
        return {QStringLiteral("Uses the system default input.")};
    case MicrophoneSelectionMode::preferBuiltIn:
        if (const auto name = model.builtInMicrophoneName()) {
            return {QStringLiteral("Prefers the built-in microphone for recordings, but falls back to a live external "
                                   "mic when the lid is closed (built-in: ")
                    + *name + QStringLiteral(").")};
        }
        return {QStringLiteral("No built-in microphone detected. Falling back to the system default input."), true};
    case MicrophoneSelectionMode::specificDevice:
        if (model.availableMicrophones().isEmpty()) {
            return {QStringLiteral("No microphones detected."), true};
        }
        if (!model.isSelectedMicrophoneAvailable()) {
            return {QStringLiteral("Selected microphone isn't available right now. Using the system default input."),
                    true};
        }
        if (const auto name = model.selectedMicrophoneName()) {
            return {QStringLiteral("Uses this microphone for Velka recordings: ") + *name + QLatin1Char('.')};
        }
        return {};
    }
    return {};
}
} // namespace

MicrophoneSelectionPresenter::MicrophoneSelectionPresenter(AppModel& model, QObject* parent)
    : QObject(parent), m_model(&model)
{
    m_modes.reset({
        {QStringLiteral("System default"), rawValue(MicrophoneSelectionMode::systemDefault)},
        {QStringLiteral("Prefer built-in"), rawValue(MicrophoneSelectionMode::preferBuiltIn)},
        {QStringLiteral("Specific microphone"), rawValue(MicrophoneSelectionMode::specificDevice)},
    });
    refresh();
    connect(&model, &AppModel::stateChanged, this, [this] {
        refresh();
        Q_EMIT changed();
    });
}

void MicrophoneSelectionPresenter::refresh()
{
    if (!m_model) {
        return;
    }
    QList<HotkeysPickerItem> devices;
    for (const AudioInputDevice& device : m_model->availableMicrophones()) {
        devices.append({device.description(), device.id});
    }
    m_devices.reset(devices);
}

int MicrophoneSelectionPresenter::modeIndex() const
{
    return m_model ? m_modes.indexOfKey(rawValue(m_model->microphoneSelectionMode())) : 0;
}

bool MicrophoneSelectionPresenter::modeEnabled() const
{
    return m_model && !m_model->isRecording();
}

bool MicrophoneSelectionPresenter::deviceRowVisible() const
{
    return m_model && m_model->microphoneSelectionMode() == MicrophoneSelectionMode::specificDevice;
}

int MicrophoneSelectionPresenter::deviceIndex() const
{
    if (!m_model || m_model->microphoneSelectionDeviceUID().isEmpty()) {
        return -1;
    }
    return m_devices.indexOfKey(m_model->microphoneSelectionDeviceUID());
}

bool MicrophoneSelectionPresenter::deviceEnabled() const
{
    return modeEnabled() && !m_model->availableMicrophones().isEmpty();
}

QString MicrophoneSelectionPresenter::helpText() const
{
    return m_model ? help(*m_model).text : QString();
}

QString MicrophoneSelectionPresenter::helpTone() const
{
    return m_model && help(*m_model).warning ? QStringLiteral("orange") : QStringLiteral("secondary");
}

void MicrophoneSelectionPresenter::setModeIndex(int index)
{
    const auto mode = enumFromRaw<MicrophoneSelectionMode>(m_modes.keyAt(index));
    // Re-checked here: a choice that arrives after a recording started is not applied.
    if (!mode || !modeEnabled()) {
        Q_EMIT changed();
        return;
    }
    m_model->setMicrophoneSelectionMode(*mode);
}

void MicrophoneSelectionPresenter::setDeviceIndex(int index)
{
    const QString uid = m_devices.keyAt(index);
    if (uid.isEmpty() || !deviceEnabled()) {
        Q_EMIT changed();
        return;
    }
    m_model->setMicrophoneSelectionDeviceUID(uid);
}

} // namespace velka::ui
