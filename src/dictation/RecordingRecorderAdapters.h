#pragma once

#include "audio/AudioRecorder.h"
#include "audio/StreamingAudioRecorder.h"
#include "dictation/RecordingRecorders.h"

namespace velka {

// The batch recorder of the application model, as the recording coordinator drives it.
class AudioRecorderAdapter final : public RecordingFileRecorder {
public:
    explicit AudioRecorderAdapter(AudioRecorder& recorder) : m_recorder(recorder) {}

    double sampleRate() const override { return m_recorder.sampleRate(); }
    QCoro::Task<std::optional<FinishedRecording>> stop() override;
    QCoro::Task<bool> waitForInputActivity(double timeout, double pollInterval, CancelToken cancel) override;
    AudioCapturePipeline::DiagnosticsSnapshot diagnosticsSnapshot() const override;
    Subscription observe(std::function<void(double)> level,
                         std::function<void(const AudioPipelineError&)> pipelineError) override;
    void start(const std::optional<AudioInputDevice>& preferredInputDevice) override;

private:
    AudioRecorder& m_recorder;
};

class StreamingAudioRecorderAdapter final : public RecordingStreamingRecorder {
public:
    explicit StreamingAudioRecorderAdapter(StreamingAudioRecorder& recorder) : m_recorder(recorder) {}

    double sampleRate() const override { return m_recorder.sampleRate(); }
    QCoro::Task<std::optional<FinishedRecording>> stop() override;
    QCoro::Task<bool> waitForInputActivity(double timeout, double pollInterval, CancelToken cancel) override;
    AudioCapturePipeline::DiagnosticsSnapshot diagnosticsSnapshot() const override;
    Subscription observe(std::function<void(double)> level,
                         std::function<void(const AudioPipelineError&)> pipelineError) override;
    std::shared_ptr<AudioChunkStream> start(const std::optional<AudioInputDevice>& preferredInputDevice,
                                            std::optional<TelemetryContext> telemetryContext) override;

private:
    StreamingAudioRecorder& m_recorder;
};

} // namespace velka
