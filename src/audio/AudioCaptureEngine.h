#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioInputDevice.h"
#include "core/runtime/Error.h"

#include <functional>
#include <memory>

namespace velka {

// An audio engine failed to start or run.
class AudioEngineError : public Error {
public:
    explicit AudioEngineError(QString message) : Error(std::move(message), QStringLiteral("AudioEngineError")) {}
};

// One capture engine: a capture node (the device input, or a tone source) whose buffers of
// about 1024 frames are delivered to a tap on the engine's own thread, plus a silent sink it is
// wired into. A pipeline creates a fresh engine for every run.
class AudioCaptureEngine : public AudioCaptureUnit {
public:
    using Tap = std::function<void(const AudioBuffer&)>;

    // The format the capture node delivers now (rate 0 when there is no usable input).
    virtual AudioStreamFormat inputFormat() = 0;
    // The source name the capture node reads from now, empty when unknown (tone, default input).
    virtual QString currentDeviceUID() = 0;
    // True when the capture node is a device input (it can be bound to a device).
    virtual bool hasCaptureUnit() const = 0;

    virtual void installTap(Tap tap) = 0;
    virtual void removeTap() = 0;
    // Wires the capture node into the silent sink with `format` / removes every such wire.
    virtual void connectCapture(const AudioStreamFormat& format) = 0;
    virtual void disconnectCapture() = 0;

    // Throws AudioEngineError when the engine cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void reset() = 0;
    virtual bool isRunning() const = 0;

    // Called (on any thread) whenever the input's configuration changes: the device list, the
    // default input, the format, or a failure of the running input. Empty to unsubscribe.
    virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

enum class AudioInputMode { microphone, testTone };

// What a pipeline asks of its engine factory.
struct AudioEngineRequest {
    AudioInputMode mode = AudioInputMode::microphone;
    double targetSampleRate = 16000;
    // Fills `frames` float samples of the test tone (test mode only; runs on the render thread).
    std::function<void(float* samples, std::uint32_t frames)> renderTone;
};

using AudioEngineFactory = std::function<std::unique_ptr<AudioCaptureEngine>(const AudioEngineRequest&)>;

// The real engines: the test tone (no device is touched) or QAudioSource on the chosen device.
std::unique_ptr<AudioCaptureEngine> makeSystemAudioEngine(const AudioEngineRequest& request);

} // namespace velka
