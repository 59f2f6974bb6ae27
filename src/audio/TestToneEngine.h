#pragma once

#include "audio/AudioCaptureEngine.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velka {

// The capture engine of test mode: a render thread produces the test tone in blocks of 1024
// frames at the target rate, in real time, as float mono. No device is touched.
class TestToneEngine final : public AudioCaptureEngine {
public:
    explicit TestToneEngine(const AudioEngineRequest& request);
    ~TestToneEngine() override;

    AudioStreamFormat inputFormat() override;
    QString currentDeviceUID() override { return {}; }
    bool hasCaptureUnit() const override { return false; }
    std::optional<std::uint32_t> currentDeviceID() override { return std::nullopt; }
    std::int32_t setCurrentDevice(const AudioInputDevice&) override { return kAudioBadObjectStatus; }

    void installTap(Tap tap) override;
    void removeTap() override;
    void connectCapture(const AudioStreamFormat&) override {}
    void disconnectCapture() override {}
    void start() override;
    void stop() override;
    void reset() override {}
    bool isRunning() const override { return m_running; }
    void setConfigurationChangeHandler(std::function<void()>) override {}

private:
    void run();

    double m_rate;
    std::function<void(float*, std::uint32_t)> m_render;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    Tap m_tap;
    bool m_quit = false;
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

} // namespace velka
