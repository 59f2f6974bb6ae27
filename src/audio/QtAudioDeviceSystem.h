#pragma once

#include "audio/AudioInputDevice.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <mutex>

class QMediaDevices;

namespace velka {

// The sound server through Qt Multimedia: QMediaDevices lists the sources, names the default
// input and announces changes. The transport comes from the source name's prefix; the Linux
// layer derives a subclass that reads the source's properties from the sound server.
class QtAudioDeviceSystem : public QObject, public AudioDeviceSystem {
    Q_OBJECT
public:
    QtAudioDeviceSystem();
    ~QtAudioDeviceSystem() override;

    std::vector<RawAudioSource> sources() override;
    std::optional<QString> defaultSourceUID() override;
    int addChangeListener(std::function<void()> callback) override;
    void removeChangeListener(int id) override;

protected:
    // The transport of one source; the base uses only the source name.
    virtual std::uint32_t transportTypeFor(const QString& uid);
    // A last look at the listed sources: the Linux layer fills in the sound server's own
    // properties (transport, monitor sources). Runs on the calling thread.
    virtual void refine(std::vector<RawAudioSource>& sources) { (void)sources; }

    // Runs every registered listener (main thread).
    void notify();

private:
    void ensureWatcher();

    std::mutex m_mutex;
    std::map<int, std::function<void()>> m_listeners;
    int m_nextListener = 1;
    QPointer<QMediaDevices> m_watcher;
};

} // namespace velka
