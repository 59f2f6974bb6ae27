#pragma once

#include "audio/AudioCaptureEngine.h"
#include "audio/AudioCapturePipeline.h"
#include "audio/AudioInputDevice.h"

#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velka::test {

// Shared, test-controlled state behind every FakeCaptureEngine a factory makes.
struct FakeEngineState {
    std::mutex mutex;
    AudioStreamFormat format{48000, 2, SampleFormat::float32, true};
    QString deviceUID = QStringLiteral("alsa_input.usb-Studio_Mic");
    std::optional<std::uint32_t> boundDeviceID;
    std::int32_t bindStatus = 0;
    bool hasCaptureUnit = true;
    int startFailuresLeft = 0;      // start() throws this many more times
    QString startError = QStringLiteral("engine refused to start");
    bool running = false;
    int enginesCreated = 0;
    std::vector<std::string> calls; // "start", "stop", "reset", "installTap", "removeTap", ...
    AudioCaptureEngine::Tap tap;
    std::function<void()> changeHandler;

    // Delivers a buffer to the installed tap (synchronously, on the calling thread).
    bool deliver(const AudioBuffer& buffer);
    void fireConfigurationChange();
    int count(const std::string& call);
    void clearCalls();
};

class FakeCaptureEngine final : public AudioCaptureEngine {
public:
    explicit FakeCaptureEngine(std::shared_ptr<FakeEngineState> state) : m_state(std::move(state)) {}

    AudioStreamFormat inputFormat() override;
    QString currentDeviceUID() override;
    bool hasCaptureUnit() const override;
    std::optional<std::uint32_t> currentDeviceID() override;
    std::int32_t setCurrentDevice(const AudioInputDevice& device) override;
    void installTap(Tap tap) override;
    void removeTap() override;
    void connectCapture(const AudioStreamFormat&) override;
    void disconnectCapture() override;
    void start() override;
    void stop() override;
    void reset() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    void log(const char* call);
    std::shared_ptr<FakeEngineState> m_state;
};

AudioEngineFactory fakeEngineFactory(std::shared_ptr<FakeEngineState> state);

// A pipeline's surroundings for tests: fake engines on `state`, `clock`, and `recordingsFolder`.
AudioPipelineEnvironment fakePipelineEnvironment(const QString& recordingsFolder, std::shared_ptr<FakeEngineState> state,
                                                 Clock* clock);

// A hand-built device list in place of the sound server.
class FakeDeviceSystem final : public AudioDeviceSystem {
public:
    std::vector<RawAudioSource> list;
    std::optional<QString> defaultUID;

    std::vector<RawAudioSource> sources() override { return list; }
    std::optional<QString> defaultSourceUID() override { return defaultUID; }
    int addChangeListener(std::function<void()> callback) override;
    void removeChangeListener(int id) override;
    void fireChange();
    std::size_t listenerCount() const { return listeners.size(); }

    std::map<int, std::function<void()>> listeners;
    int nextId = 1;
};

// Installs a FakeDeviceSystem for the life of the object and restores the previous system.
class ScopedDeviceSystem {
public:
    ScopedDeviceSystem();
    ~ScopedDeviceSystem();
    FakeDeviceSystem& operator*() { return *m_fake; }
    FakeDeviceSystem* operator->() { return m_fake.get(); }
    std::shared_ptr<FakeDeviceSystem> shared() { return m_fake; }

private:
    std::shared_ptr<FakeDeviceSystem> m_fake;
    std::shared_ptr<AudioDeviceSystem> m_previous;
};

RawAudioSource rawSource(const QString& uid, const QString& name, std::uint32_t transport, std::uint32_t channels = 1);

// Buffers for the pipeline.
AudioBuffer constantBuffer(float value, std::uint32_t frames, double rate = 16000);
AudioBuffer toneBuffer(double frequency, double amplitude, std::uint32_t frames, double rate, std::uint32_t channels,
                       double* phase = nullptr);

} // namespace velka::test
