#pragma once

#include "audio/AudioInputDevice.h"

#include <functional>
#include <memory>
#include <mutex>

namespace velka {

// Tells the application when the set of input devices or the default input changes. Every
// notification of the sound server takes a fresh snapshot; the handler is called only when the
// default device's UID or the set of device UIDs differs from the last snapshot.
class AudioInputDeviceObserver {
public:
    struct Change {
        AudioInputDeviceSnapshot previous;
        AudioInputDeviceSnapshot current;
        bool defaultChanged = false;
        bool devicesChanged = false;
    };
    using Handler = std::function<void(const Change&)>;

    explicit AudioInputDeviceObserver(Handler handler);
    ~AudioInputDeviceObserver();
    AudioInputDeviceObserver(const AudioInputDeviceObserver&) = delete;
    AudioInputDeviceObserver& operator=(const AudioInputDeviceObserver&) = delete;

    void start();
    void stop();
    bool isRunning() const { return m_isRunning; }

    // What a notification does; public so a caller can force a check.
    void handleDeviceChange();

private:
    Handler m_handler;
    std::mutex m_lock;
    AudioInputDeviceSnapshot m_lastSnapshot;
    std::shared_ptr<AudioDeviceSystem> m_system;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_listenerId = 0;
    bool m_isRunning = false;
};

// Whether a laptop's lid is closed; false when it is open, when there is no lid, or when the
// state cannot be read. The Linux layer installs a reader (logind, then ACPI).
class LidStateReader {
public:
    virtual ~LidStateReader() = default;
    // None when this source cannot tell.
    virtual std::optional<bool> lidClosed() = 0;
};

namespace ClamshellState {
bool isClosed();
void setReader(std::shared_ptr<LidStateReader> reader);
} // namespace ClamshellState

} // namespace velka
