#include "audio/AudioInputDeviceManager.h"

#include "audio/QtAudioDeviceSystem.h"
#include "core/PreferenceEnums.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <mutex>

namespace velka {

namespace {
std::mutex g_systemMutex;
std::shared_ptr<AudioDeviceSystem> g_system;

QString fold(const QString& text)
{
    const QString decomposed = QLocale().toLower(text).normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const auto category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing) {
            out.append(c);
        }
    }
    return out.toCaseFolded();
}
} // namespace

namespace AudioInputDeviceManager {

void setSystem(std::shared_ptr<AudioDeviceSystem> system)
{
    std::lock_guard lock(g_systemMutex);
    g_system = std::move(system);
}

std::shared_ptr<AudioDeviceSystem> system()
{
    std::lock_guard lock(g_systemMutex);
    if (!g_system) {
        g_system = std::make_shared<QtAudioDeviceSystem>();
    }
    return g_system;
}

int compareNames(const QString& a, const QString& b)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(a, b);
}

AudioInputDeviceSnapshot makeSnapshot(const std::vector<RawAudioSource>& sources, const std::optional<QString>& defaultUID)
{
    std::vector<AudioInputDevice> devices;
    for (const RawAudioSource& source : sources) {
        if (source.isMonitor || source.inputChannels < 1 || source.uid.isEmpty()) {
            continue;
        }
        AudioInputDevice device;
        device.id = source.uid;
        device.name = source.name.isEmpty() ? source.uid : source.name;
        device.deviceID = audioDeviceNumber(source.uid);
        device.transportType = source.transportType;
        device.isBuiltIn = source.transportType == AudioTransport::builtIn;
        devices.push_back(device);
    }
    const std::optional<std::uint32_t> defaultID = defaultUID ? std::optional(audioDeviceNumber(*defaultUID)) : std::nullopt;
    std::stable_sort(devices.begin(), devices.end(), [&](const AudioInputDevice& a, const AudioInputDevice& b) {
        if (defaultID) {
            const bool ad = a.deviceID == *defaultID;
            const bool bd = b.deviceID == *defaultID;
            if (ad != bd) {
                return ad;
            }
        }
        if (a.isBuiltIn != b.isBuiltIn) {
            return a.isBuiltIn;
        }
        return compareNames(a.name, b.name) < 0;
    });
    AudioInputDeviceSnapshot snapshot;
    if (defaultID) {
        for (const auto& device : devices) {
            if (device.deviceID == *defaultID) {
                snapshot.defaultDeviceUID = device.id;
                break;
            }
        }
    }
    snapshot.devices = std::move(devices);
    return snapshot;
}

AudioInputDeviceSnapshot snapshot()
{
    auto sys = system();
    return makeSnapshot(sys->sources(), sys->defaultSourceUID());
}

std::optional<std::uint32_t> defaultInputDeviceID()
{
    const auto uid = system()->defaultSourceUID();
    if (!uid || uid->isEmpty()) {
        return std::nullopt;
    }
    return audioDeviceNumber(*uid);
}

void setDefaultInputDevice(std::uint32_t deviceID)
{
    if (deviceID == 0 || !device(deviceID)) {
        throw AudioInputDeviceError::defaultSelectionFailed(kAudioBadObjectStatus);
    }
}

int externalInputPriority(const AudioInputDevice& device)
{
    using namespace AudioTransport;
    const QString name = fold(device.name);
    int base = 0;
    if (name.contains(u"iphone") || name.contains(u"continuity")) {
        base = 10;
    }
    switch (device.transportType) {
    case bluetooth:
    case bluetoothLE: return base;
    case usb: return base + 1;
    case aggregate:
    case autoAggregate: return base + 2;
    case hdmi:
    case displayPort: return base + 4;
    default: return base + 3;
    }
}

std::optional<AudioInputDevice> preferredExternalInputDevice(const std::vector<AudioInputDevice>& devices)
{
    std::vector<AudioInputDevice> external;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(external), [](const auto& d) { return !d.isBuiltIn; });
    std::stable_sort(external.begin(), external.end(), [](const AudioInputDevice& a, const AudioInputDevice& b) {
        const int pa = externalInputPriority(a);
        const int pb = externalInputPriority(b);
        if (pa != pb) {
            return pa < pb;
        }
        return compareNames(a.name, b.name) < 0;
    });
    if (external.empty()) {
        return std::nullopt;
    }
    return external.front();
}

std::optional<AudioInputDevice> preferredRecordingDevice(MicrophoneSelectionMode selectionMode, const QString& selectedDeviceUID,
                                                         const AudioInputDeviceSnapshot& snapshot, bool clamshellClosed)
{
    std::optional<AudioInputDevice> defaultDevice;
    if (snapshot.defaultDeviceUID) {
        for (const auto& d : snapshot.devices) {
            if (d.id == *snapshot.defaultDeviceUID) {
                defaultDevice = d;
                break;
            }
        }
    }
    switch (selectionMode) {
    case MicrophoneSelectionMode::systemDefault:
        return defaultDevice;
    case MicrophoneSelectionMode::specificDevice:
        for (const auto& d : snapshot.devices) {
            if (d.id == selectedDeviceUID) {
                return d;
            }
        }
        return defaultDevice;
    case MicrophoneSelectionMode::preferBuiltIn:
        if (clamshellClosed) {
            if (defaultDevice && !defaultDevice->isBuiltIn) {
                return defaultDevice;
            }
            if (auto external = preferredExternalInputDevice(snapshot.devices)) {
                return external;
            }
        }
        for (const auto& d : snapshot.devices) {
            if (d.isBuiltIn) {
                return d;
            }
        }
        return defaultDevice;
    }
    return defaultDevice;
}

void setInputDevice(std::uint32_t deviceID, AudioCaptureUnit* unit)
{
    if (!unit) {
        throw AudioInputDeviceError::audioUnitUnavailable();
    }
    const auto current = unit->currentDeviceID();
    if (current && *current == deviceID) {
        return;
    }
    const auto target = device(deviceID);
    if (!target) {
        throw AudioInputDeviceError::selectionFailed(kAudioBadObjectStatus);
    }
    const std::int32_t status = unit->setCurrentDevice(*target);
    if (status != 0) {
        throw AudioInputDeviceError::selectionFailed(status);
    }
}

std::optional<std::uint32_t> currentInputDeviceID(AudioCaptureUnit* unit)
{
    if (!unit) {
        return std::nullopt;
    }
    return unit->currentDeviceID();
}

std::optional<AudioInputDevice> device(std::uint32_t deviceID)
{
    const auto snap = snapshot();
    for (const auto& d : snap.devices) {
        if (d.deviceID == deviceID) {
            return d;
        }
    }
    return std::nullopt;
}

} // namespace AudioInputDeviceManager
} // namespace velka
