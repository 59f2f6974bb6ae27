#pragma once

#include "audio/QtAudioDeviceSystem.h"

#include <QString>

#include <map>
#include <optional>

namespace velka {

// What the PulseAudio/PipeWire server says about one source.
struct PulseSourceInfo {
    QString bus;         // "device.bus"
    QString formFactor;  // "device.form_factor"
    QString deviceClass; // "device.class"
    bool isMonitor = false;
    std::uint32_t channels = 0;
};

// Reads every source's properties from the sound server (libpulse, also served by PipeWire);
// none when the server cannot be reached within `timeoutMs`.
std::optional<std::map<QString, PulseSourceInfo>> queryPulseSources(int timeoutMs = 500);

// Fills transport types and monitor flags from the server's properties; sources the server did
// not describe keep what their names say.
void applyPulseSourceInfo(std::vector<RawAudioSource>& sources, const std::map<QString, PulseSourceInfo>& info);

// The device list of QMediaDevices refined with the sound server's source properties.
class PulseAudioDeviceSystem final : public QtAudioDeviceSystem {
public:
    void refine(std::vector<RawAudioSource>& sources) override;
};

// Installs the Linux device system, the lid reader and the media duration provider as the
// application's audio platform. Call once at start-up, on the main thread.
void installLinuxAudioPlatform();

} // namespace velka
