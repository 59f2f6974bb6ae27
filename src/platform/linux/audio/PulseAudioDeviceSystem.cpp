#include "platform/linux/audio/PulseAudioDeviceSystem.h"

#include "audio/AudioInputDeviceManager.h"
#include "audio/AudioInputDeviceObserver.h"
#include "audio/MediaDurationProvider.h"
#include "platform/linux/audio/LinuxLidState.h"

#include <QMetaObject>
#include <QPointer>

#include <pulse/pulseaudio.h>

#include <atomic>

namespace velka {

namespace {

constexpr auto kCacheLifetime = std::chrono::milliseconds(250);

struct Query {
    pa_threaded_mainloop* loop = nullptr;
    PulseServerState state;
    int pending = 2;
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
        query->failed = query->failed || eol < 0;
        --query->pending;
        pa_threaded_mainloop_signal(query->loop, 0);
        return;
    }
    PulseSourceInfo source;
    source.bus = property(info->proplist, "device.bus");
    source.formFactor = property(info->proplist, "device.form_factor");
    source.deviceClass = property(info->proplist, "device.class");
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX || source.deviceClass == u"monitor";
    source.channels = info->channel_map.channels;
    source.description = info->description ? QString::fromUtf8(info->description) : QString();
    const QString name = QString::fromUtf8(info->name);
    query->state.order.push_back(name);
    query->state.sources.emplace(name, source);
}

void onServer(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* query = static_cast<Query*>(userdata);
    if (info && info->default_source_name && *info->default_source_name) {
        query->state.defaultSource = QString::fromUtf8(info->default_source_name);
    }
    --query->pending;
    pa_threaded_mainloop_signal(query->loop, 0);
}

void onState(pa_context*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Waits (with the loop locked) until the context is ready or the deadline passes.
bool waitReady(pa_threaded_mainloop* loop, pa_context* context, std::chrono::steady_clock::time_point deadline)
{
    while (std::chrono::steady_clock::now() < deadline) {
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            return true;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return false;
        }
        pa_threaded_mainloop_unlock(loop);
        pa_msleep(2);
        pa_threaded_mainloop_lock(loop);
    }
    return false;
}

} // namespace

std::optional<PulseServerState> queryPulseServer(int timeoutMs)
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
    pa_context_set_state_callback(context, onState, query.loop);
    std::optional<PulseServerState> result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 && pa_threaded_mainloop_start(query.loop) >= 0) {
        pa_threaded_mainloop_lock(query.loop);
        if (waitReady(query.loop, context, deadline)) {
            pa_operation* sources = pa_context_get_source_info_list(context, onSource, &query);
            pa_operation* server = pa_context_get_server_info(context, onServer, &query);
            while (query.pending > 0 && std::chrono::steady_clock::now() < deadline) {
                pa_threaded_mainloop_unlock(query.loop);
                pa_msleep(1);
                pa_threaded_mainloop_lock(query.loop);
            }
            if (sources) {
                pa_operation_cancel(sources);
                pa_operation_unref(sources);
            }
            if (server) {
                pa_operation_cancel(server);
                pa_operation_unref(server);
            }
            if (query.pending == 0 && !query.failed) {
                result = std::move(query.state);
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

std::optional<std::map<QString, PulseSourceInfo>> queryPulseSources(int timeoutMs)
{
    if (auto state = queryPulseServer(timeoutMs)) {
        return std::move(state->sources);
    }
    return std::nullopt;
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

std::vector<RawAudioSource> sourcesFromServerState(const PulseServerState& state)
{
    std::vector<RawAudioSource> out;
    for (const QString& name : state.order) {
        const auto it = state.sources.find(name);
        if (it == state.sources.end()) {
            continue;
        }
        RawAudioSource source;
        source.uid = name;
        source.name = it->second.description;
        source.inputChannels = it->second.channels;
        source.isMonitor = it->second.isMonitor || name.endsWith(u".monitor");
        source.transportType = AudioTransport::fromSourceProperties(name, it->second.bus, it->second.formFactor, it->second.deviceClass);
        out.push_back(source);
    }
    return out;
}

// A long-lived connection that tells its owner about source and server events.
class PulseEventSubscription {
public:
    explicit PulseEventSubscription(std::function<void()> onEvent) : m_onEvent(std::move(onEvent))
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop) {
            return;
        }
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Velka device watcher");
        if (!m_context) {
            return;
        }
        pa_context_set_state_callback(m_context, &PulseEventSubscription::onContextState, this);
        pa_context_set_subscribe_callback(m_context, &PulseEventSubscription::onEvent, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            return;
        }
        pa_threaded_mainloop_start(m_loop);
    }

    ~PulseEventSubscription()
    {
        if (m_loop) {
            pa_threaded_mainloop_stop(m_loop);
        }
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop) {
            pa_threaded_mainloop_free(m_loop);
        }
    }

private:
    static void onContextState(pa_context* context, void* userdata)
    {
        auto* self = static_cast<PulseEventSubscription*>(userdata);
        const pa_context_state_t state = pa_context_get_state(context);
        if (state == PA_CONTEXT_READY) {
            const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
            if (pa_operation* op = pa_context_subscribe(context, mask, nullptr, nullptr)) {
                pa_operation_unref(op);
            }
        } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
            // The server went away: everything it listed is gone.
            self->m_onEvent();
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* userdata)
    {
        static_cast<PulseEventSubscription*>(userdata)->m_onEvent();
    }

    std::function<void()> m_onEvent;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

PulseAudioDeviceSystem::PulseAudioDeviceSystem() = default;

PulseAudioDeviceSystem::~PulseAudioDeviceSystem()
{
    m_subscription.reset();
}

std::optional<PulseServerState> PulseAudioDeviceSystem::state()
{
    {
        std::lock_guard lock(m_cacheMutex);
        if (m_cache && std::chrono::steady_clock::now() - m_cachedAt < kCacheLifetime) {
            return m_cache;
        }
    }
    auto fresh = queryPulseServer();
    std::lock_guard lock(m_cacheMutex);
    m_cache = fresh;
    m_cachedAt = std::chrono::steady_clock::now();
    return fresh;
}

std::vector<RawAudioSource> PulseAudioDeviceSystem::sources()
{
    if (const auto s = state()) {
        return sourcesFromServerState(*s);
    }
    return QtAudioDeviceSystem::sources();
}

std::optional<QString> PulseAudioDeviceSystem::defaultSourceUID()
{
    if (const auto s = state()) {
        return s->defaultSource;
    }
    return QtAudioDeviceSystem::defaultSourceUID();
}

void PulseAudioDeviceSystem::refine(std::vector<RawAudioSource>& sources)
{
    // Only reached when the server did not answer a moment ago; try once more for properties.
    if (const auto info = queryPulseSources(200)) {
        applyPulseSourceInfo(sources, *info);
    }
}

void PulseAudioDeviceSystem::serverChanged()
{
    {
        std::lock_guard lock(m_cacheMutex);
        m_cache.reset();
    }
    notify();
}

int PulseAudioDeviceSystem::addChangeListener(std::function<void()> callback)
{
    if (!m_subscription) {
        QPointer<PulseAudioDeviceSystem> self(this);
        m_subscription = std::make_unique<PulseEventSubscription>([this, self] {
            // On the server's thread: drop the cache at once, notify on the main thread.
            {
                std::lock_guard lock(m_cacheMutex);
                m_cache.reset();
            }
            QMetaObject::invokeMethod(this, [self] {
                if (self) {
                    self->serverChanged();
                }
            }, Qt::QueuedConnection);
        });
    }
    return QtAudioDeviceSystem::addChangeListener(std::move(callback));
}

void installLinuxAudioPlatform()
{
    AudioInputDeviceManager::setSystem(std::make_shared<PulseAudioDeviceSystem>());
    ClamshellState::setReader(std::make_shared<LinuxLidStateReader>());
    installMediaDurationProvider();
}

} // namespace velka
