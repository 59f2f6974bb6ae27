#include "platform/linux/audio/PulseAudioDeviceSystem.h"

#include "audio/AudioInputDeviceManager.h"
#include "audio/AudioInputDeviceObserver.h"
#include "audio/MediaDurationProvider.h"
#include "platform/linux/audio/LinuxLidState.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace velka {

namespace {

struct Query {
    pa_threaded_mainloop* loop = nullptr;
    std::map<QString, PulseSourceInfo> sources;
    bool done = false;
    bool failed = false;
};

QString property(pa_proplist* list, const char* key)
{
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? QString::fromUtf8(value) : QString();
}

void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* query = static_cast<Query*>(userdata);
    if (eol != 0 || !info) {
        query->done = true;
        query->failed = eol < 0;
        pa_threaded_mainloop_signal(query->loop, 0);
        return;
    }
    PulseSourceInfo source;
    source.bus = property(info->proplist, "device.bus");
    source.formFactor = property(info->proplist, "device.form_factor");
    source.deviceClass = property(info->proplist, "device.class");
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX || source.deviceClass == u"monitor";
    source.channels = info->channel_map.channels;
    query->sources.emplace(QString::fromUtf8(info->name), source);
}

void onState(pa_context*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<Query*>(userdata)->loop, 0);
}

} // namespace

std::optional<std::map<QString, PulseSourceInfo>> queryPulseSources(int timeoutMs)
{
    Query query;
    query.loop = pa_threaded_mainloop_new();
    if (!query.loop) {
        return std::nullopt;
    }
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(query.loop), "Velka");
    if (!context) {
        pa_threaded_mainloop_free(query.loop);
        return std::nullopt;
    }
    pa_context_set_state_callback(context, onState, &query);
    std::optional<std::map<QString, PulseSourceInfo>> result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto timeLeft = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
    };
    // Never autospawn a server and never wait longer than the deadline.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 && pa_threaded_mainloop_start(query.loop) >= 0) {
        pa_threaded_mainloop_lock(query.loop);
        bool ready = false;
        while (timeLeft() > 0) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY) {
                ready = true;
                break;
            }
            if (!PA_CONTEXT_IS_GOOD(state)) {
                break;
            }
            pa_threaded_mainloop_unlock(query.loop);
            pa_msleep(5);
            pa_threaded_mainloop_lock(query.loop);
        }
        if (ready) {
            pa_operation* op = pa_context_get_source_info_list(context, onSource, &query);
            while (op && !query.done && timeLeft() > 0) {
                pa_threaded_mainloop_unlock(query.loop);
                pa_msleep(2);
                pa_threaded_mainloop_lock(query.loop);
            }
            if (op) {
                pa_operation_unref(op);
            }
            if (query.done && !query.failed) {
                result = std::move(query.sources);
            }
        }
        pa_context_disconnect(context);
        pa_threaded_mainloop_unlock(query.loop);
        pa_threaded_mainloop_stop(query.loop);
    }
    pa_context_unref(context);
    pa_threaded_mainloop_free(query.loop);
    return result;
}

void applyPulseSourceInfo(std::vector<RawAudioSource>& sources, const std::map<QString, PulseSourceInfo>& info)
{
    for (RawAudioSource& source : sources) {
        const auto it = info.find(source.uid);
        if (it == info.end()) {
            continue;
        }
        source.transportType = AudioTransport::fromSourceProperties(source.uid, it->second.bus, it->second.formFactor, it->second.deviceClass);
        source.isMonitor = source.isMonitor || it->second.isMonitor;
        if (source.inputChannels == 0) {
            source.inputChannels = it->second.channels;
        }
    }
}

void PulseAudioDeviceSystem::refine(std::vector<RawAudioSource>& sources)
{
    if (const auto info = queryPulseSources()) {
        applyPulseSourceInfo(sources, *info);
    }
}

void installLinuxAudioPlatform()
{
    AudioInputDeviceManager::setSystem(std::make_shared<PulseAudioDeviceSystem>());
    ClamshellState::setReader(std::make_shared<LinuxLidStateReader>());
    installMediaDurationProvider();
}

} // namespace velka
