#include "audio/QtAudioDeviceSystem.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>

namespace velka {

namespace {
bool isMonitorSource(const QString& uid)
{
    return uid.endsWith(u".monitor");
}
} // namespace

QtAudioDeviceSystem::QtAudioDeviceSystem()
{
    // It may be made first on any thread; its notifications belong to the main thread.
    if (auto* app = QCoreApplication::instance()) {
        moveToThread(app->thread());
    }
}

QtAudioDeviceSystem::~QtAudioDeviceSystem()
{
    delete m_watcher.data();
}

std::uint32_t QtAudioDeviceSystem::transportTypeFor(const QString& uid)
{
    return AudioTransport::fromSourceProperties(uid, {}, {});
}

std::vector<RawAudioSource> QtAudioDeviceSystem::sources()
{
    std::vector<RawAudioSource> out;
    for (const QAudioDevice& device : QMediaDevices::audioInputs()) {
        RawAudioSource source;
        source.uid = QString::fromUtf8(device.id());
        source.name = device.description();
        source.inputChannels = static_cast<std::uint32_t>(std::max(0, device.maximumChannelCount()));
        source.isMonitor = isMonitorSource(source.uid);
        source.transportType = transportTypeFor(source.uid);
        out.push_back(source);
    }
    refine(out);
    return out;
}

std::optional<QString> QtAudioDeviceSystem::defaultSourceUID()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull() || device.id().isEmpty()) {
        return std::nullopt;
    }
    return QString::fromUtf8(device.id());
}

void QtAudioDeviceSystem::ensureWatcher()
{
    if (m_watcher || !QCoreApplication::instance()) {
        return;
    }
    auto* watcher = new QMediaDevices();
    watcher->moveToThread(QCoreApplication::instance()->thread());
    connect(watcher, &QMediaDevices::audioInputsChanged, this, &QtAudioDeviceSystem::notify, Qt::QueuedConnection);
    m_watcher = watcher;
}

int QtAudioDeviceSystem::addChangeListener(std::function<void()> callback)
{
    std::lock_guard lock(m_mutex);
    ensureWatcher();
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(callback));
    return id;
}

void QtAudioDeviceSystem::removeChangeListener(int id)
{
    std::lock_guard lock(m_mutex);
    m_listeners.erase(id);
}

void QtAudioDeviceSystem::notify()
{
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [id, callback] : m_listeners) {
            callbacks.push_back(callback);
        }
    }
    for (const auto& callback : callbacks) {
        callback();
    }
}

} // namespace velka
