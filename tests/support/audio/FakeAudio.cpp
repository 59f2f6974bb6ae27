#include "FakeAudio.h"

#include "audio/AudioInputDeviceManager.h"

#include <cmath>
#include <numbers>

namespace velka::test {

bool FakeEngineState::deliver(const AudioBuffer& buffer)
{
    AudioCaptureEngine::Tap t;
    {
        std::lock_guard lock(mutex);
        t = tap;
    }
    if (!t) {
        return false;
    }
    t(buffer);
    return true;
}

void FakeEngineState::fireConfigurationChange()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex);
        handler = changeHandler;
    }
    if (handler) {
        handler();
    }
}

int FakeEngineState::count(const std::string& call)
{
    std::lock_guard lock(mutex);
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

void FakeEngineState::clearCalls()
{
    std::lock_guard lock(mutex);
    calls.clear();
}

void FakeCaptureEngine::log(const char* call)
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.emplace_back(call);
}

AudioStreamFormat FakeCaptureEngine::inputFormat()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->format;
}

QString FakeCaptureEngine::currentDeviceUID()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->deviceUID;
}

bool FakeCaptureEngine::hasCaptureUnit() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->hasCaptureUnit;
}

std::optional<std::uint32_t> FakeCaptureEngine::currentDeviceID()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->boundDeviceID) {
        return m_state->boundDeviceID;
    }
    return audioDeviceNumber(m_state->deviceUID);
}

std::int32_t FakeCaptureEngine::setCurrentDevice(const AudioInputDevice& device)
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.emplace_back("bind");
    if (m_state->bindStatus != 0) {
        return m_state->bindStatus;
    }
    m_state->boundDeviceID = device.deviceID;
    m_state->deviceUID = device.id;
    return 0;
}

void FakeCaptureEngine::installTap(Tap tap)
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.emplace_back("installTap");
    m_state->tap = std::move(tap);
}

void FakeCaptureEngine::removeTap()
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.emplace_back("removeTap");
    m_state->tap = nullptr;
}

void FakeCaptureEngine::connectCapture(const AudioStreamFormat&) { log("connect"); }
void FakeCaptureEngine::disconnectCapture() { log("disconnect"); }

void FakeCaptureEngine::start()
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.emplace_back("start");
    if (m_state->startFailuresLeft > 0) {
        --m_state->startFailuresLeft;
        m_state->running = false;
        throw AudioEngineError(m_state->startError);
    }
    m_state->running = true;
}

void FakeCaptureEngine::stop()
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.emplace_back("stop");
    m_state->running = false;
}

void FakeCaptureEngine::reset()
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.emplace_back("reset");
    m_state->running = false;
}

bool FakeCaptureEngine::isRunning() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->running;
}

void FakeCaptureEngine::setConfigurationChangeHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->calls.emplace_back(handler ? "subscribe" : "unsubscribe");
    m_state->changeHandler = std::move(handler);
}

AudioEngineFactory fakeEngineFactory(std::shared_ptr<FakeEngineState> state)
{
    return [state](const AudioEngineRequest& request) -> std::unique_ptr<AudioCaptureEngine> {
        {
            std::lock_guard lock(state->mutex);
            ++state->enginesCreated;
            if (request.mode == AudioInputMode::testTone) {
                state->format = {request.targetSampleRate, 1, SampleFormat::float32, false};
                state->hasCaptureUnit = false;
            }
        }
        return std::make_unique<FakeCaptureEngine>(state);
    };
}

AudioPipelineEnvironment fakePipelineEnvironment(const QString& recordingsFolder, std::shared_ptr<FakeEngineState> state,
                                                 Clock* clock)
{
    AudioPipelineEnvironment environment;
    environment.clock = clock;
    environment.engineFactory = fakeEngineFactory(std::move(state));
    environment.recordingsDirectory = [recordingsFolder] { return recordingsFolder; };
    return environment;
}

int FakeDeviceSystem::addChangeListener(std::function<void()> callback)
{
    const int id = nextId++;
    listeners.emplace(id, std::move(callback));
    return id;
}

void FakeDeviceSystem::removeChangeListener(int id)
{
    listeners.erase(id);
}

void FakeDeviceSystem::fireChange()
{
    auto copy = listeners;
    for (auto& [id, callback] : copy) {
        callback();
    }
}

ScopedDeviceSystem::ScopedDeviceSystem() : m_fake(std::make_shared<FakeDeviceSystem>())
{
    m_previous = AudioInputDeviceManager::system();
    AudioInputDeviceManager::setSystem(m_fake);
}

ScopedDeviceSystem::~ScopedDeviceSystem()
{
    AudioInputDeviceManager::setSystem(m_previous);
}

RawAudioSource rawSource(const QString& uid, const QString& name, std::uint32_t transport, std::uint32_t channels)
{
    RawAudioSource source;
    source.uid = uid;
    source.name = name;
    source.transportType = transport;
    source.inputChannels = channels;
    return source;
}

AudioBuffer constantBuffer(float value, std::uint32_t frames, double rate)
{
    std::vector<float> samples(frames, value);
    return AudioBuffer::fromFloatMono(rate, samples.data(), frames);
}

AudioBuffer toneBuffer(double frequency, double amplitude, std::uint32_t frames, double rate, std::uint32_t channels, double* phase)
{
    double local = 0;
    double& p = phase ? *phase : local;
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    const double increment = 2 * std::numbers::pi * frequency / rate;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float v = static_cast<float>(amplitude * std::sin(p));
        p += increment;
        for (std::uint32_t c = 0; c < channels; ++c) {
            samples[i * channels + c] = v;
        }
    }
    AudioBuffer buffer;
    buffer.format = {rate, channels, SampleFormat::float32, true};
    buffer.frameLength = frames;
    buffer.data = QByteArray(reinterpret_cast<const char*>(samples.data()), static_cast<qsizetype>(samples.size() * 4));
    return buffer;
}

} // namespace velka::test
