#pragma once

#include "audio/QtAudioDeviceSystem.h"

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace velka {

// What the PulseAudio/PipeWire server says about one source.
struct PulseSourceInfo {
    QString bus;         // "device.bus"
    QString formFactor;  // "device.form_factor"
    QString deviceClass; // "device.class"
    bool isMonitor = false;
    std::uint32_t channels = 0;
    QString description{};
};

struct PulseServerState {
    std::map<QString, PulseSourceInfo> sources; // by source name
    std::optional<QString> defaultSource;
    std::vector<QString> order;                 // source names in the server's order
};

// Reads every source and the default source from the sound server (libpulse, also served by
// PipeWire); none when the server cannot be reached within `timeoutMs`. Never starts a server.
std::optional<PulseServerState> queryPulseServer(int timeoutMs = 500);
// The sources alone (kept for callers that only need properties).
std::optional<std::map<QString, PulseSourceInfo>> queryPulseSources(int timeoutMs = 500);

// Fills transport types and monitor flags from the server's properties; sources the server did
// not describe keep what their names say.
void applyPulseSourceInfo(std::vector<RawAudioSource>& sources, const std::map<QString, PulseSourceInfo>& info);
// The raw device list of a server state, in the server's order.
std::vector<RawAudioSource> sourcesFromServerState(const PulseServerState& state);

class PulseEventSubscription;

// The device layer on Linux: the sound server's own source list, properties and default input,
// with change notifications from a subscription to its source and server events (Qt's own
// notifications are not reliable on every version). Falls back to Qt Multimedia when no server
// answers.
class PulseAudioDeviceSystem final : public QtAudioDeviceSystem {
public:
    PulseAudioDeviceSystem();
    ~PulseAudioDeviceSystem() override;

    std::vector<RawAudioSource> sources() override;
    std::optional<QString> defaultSourceUID() override;
    int addChangeListener(std::function<void()> callback) override;
    void refine(std::vector<RawAudioSource>& sources) override;

private:
    std::optional<PulseServerState> state();
    void serverChanged();

    std::mutex m_cacheMutex;
    std::optional<PulseServerState> m_cache;
    std::chrono::steady_clock::time_point m_cachedAt;
    std::unique_ptr<PulseEventSubscription> m_subscription;
};

// Installs the Linux device system, the lid reader and the media duration provider as the
// application's audio platform. Call once at start-up, on the main thread.
void installLinuxAudioPlatform();

} // namespace velka
