#pragma once

// The recorders as the recording coordinator drives them: the batch file recorder and the four
// realtime providers' streaming recorders. Adapters over AudioRecorder and
// StreamingAudioRecorder are in RecordingRecorderAdapters.h; tests use fakes.

#include "audio/AudioCapturePipeline.h"
#include "audio/AudioChunkStream.h"
#include "audio/AudioInputDevice.h"
#include "audio/AudioPipelineError.h"
#include "audio/RecorderBase.h"
#include "core/runtime/CancelToken.h"
#include "dictation/RecordingTypes.h"
#include "telemetry/TelemetryTypes.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace velka {

class RecordingRecorder {
public:
    using FinishedRecording = RecorderBase::FinishedRecording;
    // Keeps a subscription alive; dropping it ends the subscription.
    using Subscription = std::shared_ptr<void>;

    virtual ~RecordingRecorder();

    virtual double sampleRate() const = 0;
    // The finished file, or none when nothing was recording or nothing was captured.
    virtual QCoro::Task<std::optional<FinishedRecording>> stop() = 0;
    // True as soon as the capture has received a buffer; false after `timeout` seconds without
    // one, or at once when `cancel` fires.
    virtual QCoro::Task<bool> waitForInputActivity(double timeout, double pollInterval, CancelToken cancel) = 0;
    virtual AudioCapturePipeline::DiagnosticsSnapshot diagnosticsSnapshot() const = 0;
    // Level values (0...1) and pipeline errors, on the main thread, while the handle lives.
    virtual Subscription observe(std::function<void(double)> level,
                                 std::function<void(const AudioPipelineError&)> pipelineError) = 0;
};

class RecordingFileRecorder : public RecordingRecorder {
public:
    // Synchronous; throws the recorder's start error.
    virtual void start(const std::optional<AudioInputDevice>& preferredInputDevice) = 0;
};

class RecordingStreamingRecorder : public RecordingRecorder {
public:
    // Synchronous; throws the recorder's start error. The stream feeds the realtime session.
    virtual std::shared_ptr<AudioChunkStream> start(const std::optional<AudioInputDevice>& preferredInputDevice,
                                                    std::optional<TelemetryContext> telemetryContext) = 0;
};

// The five recorders of the application model; none may be null.
struct RecordingRecorders {
    RecordingFileRecorder* file = nullptr;
    // Indexed by StreamingRecorderKind.
    std::array<RecordingStreamingRecorder*, 4> streaming{};

    RecordingStreamingRecorder* streamingRecorder(StreamingRecorderKind kind) const
    {
        return streaming[static_cast<std::size_t>(kind)];
    }
};

} // namespace velka
