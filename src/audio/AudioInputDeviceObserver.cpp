#include "audio/AudioInputDeviceObserver.h"

#include "audio/AudioInputDeviceManager.h"

#include <QStringList>

#include <algorithm>

namespace velka {

AudioInputDeviceObserver::AudioInputDeviceObserver(Handler handler)
    : m_handler(std::move(handler)), m_lastSnapshot(AudioInputDeviceManager::snapshot())
{
}

AudioInputDeviceObserver::~AudioInputDeviceObserver()
{
    stop();
    *m_alive = false;
}

void AudioInputDeviceObserver::start()
{
    if (m_isRunning) {
        return;
    }
    m_isRunning = true;
    m_system = AudioInputDeviceManager::system();
    std::weak_ptr<bool> alive = m_alive;
    m_listenerId = m_system->addChangeListener([this, alive] {
        if (auto a = alive.lock(); a && *a) {
            handleDeviceChange();
        }
    });
}

void AudioInputDeviceObserver::stop()
{
    if (!m_isRunning) {
        return;
    }
    m_isRunning = false;
    if (m_system && m_listenerId) {
        m_system->removeChangeListener(m_listenerId);
    }
    m_listenerId = 0;
    m_system.reset();
}

void AudioInputDeviceObserver::handleDeviceChange()
{
    AudioInputDeviceSnapshot current = AudioInputDeviceManager::snapshot();
    AudioInputDeviceSnapshot previous;
    {
        std::lock_guard lock(m_lock);
        previous = std::exchange(m_lastSnapshot, current);
    }
    auto sortedIDs = [](const AudioInputDeviceSnapshot& s) {
        QStringList ids;
        for (const auto& d : s.devices) {
            ids.append(d.id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const bool defaultChanged = previous.defaultDeviceUID != current.defaultDeviceUID;
    const bool devicesChanged = sortedIDs(previous) != sortedIDs(current);
    if (!defaultChanged && !devicesChanged) {
        return;
    }
    if (m_handler) {
        m_handler(Change{std::move(previous), std::move(current), defaultChanged, devicesChanged});
    }
}

namespace {
std::mutex g_lidMutex;
std::shared_ptr<LidStateReader> g_lidReader;
} // namespace

bool ClamshellState::isClosed()
{
    std::shared_ptr<LidStateReader> reader;
    {
        std::lock_guard lock(g_lidMutex);
        reader = g_lidReader;
    }
    if (!reader) {
        return false;
    }
    return reader->lidClosed().value_or(false);
}

void ClamshellState::setReader(std::shared_ptr<LidStateReader> reader)
{
    std::lock_guard lock(g_lidMutex);
    g_lidReader = std::move(reader);
}

} // namespace velka
