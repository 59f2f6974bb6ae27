#include "dictation/RecordingRecorderAdapters.h"

#include <QObject>

namespace velka {

RecordingRecorder::~RecordingRecorder() = default;

namespace {

// Both recorders publish through RecorderBase; one subscription serves them.
RecordingRecorder::Subscription observeRecorder(RecorderBase& recorder, std::function<void(double)> level,
                                                std::function<void(const AudioPipelineError&)> pipelineError)
{
    auto connections = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    connections->first = QObject::connect(&recorder, &RecorderBase::levelChanged, &recorder,
                                          [level = std::move(level)](double value) { level(value); });
    RecorderBase* source = &recorder;
    connections->second = QObject::connect(&recorder, &RecorderBase::pipelineErrorChanged, &recorder,
                                           [source, pipelineError = std::move(pipelineError)] {
                                               // Only present errors are reported; a cleared one is not.
                                               if (const auto& error = source->pipelineError()) {
                                                   pipelineError(*error);
                                               }
                                           });
    return RecordingRecorder::Subscription(connections.get(), [connections](void*) {
        QObject::disconnect(connections->first);
        QObject::disconnect(connections->second);
    });
}

} // namespace

QCoro::Task<std::optional<RecordingRecorder::FinishedRecording>> AudioRecorderAdapter::stop()
{
    co_return co_await m_recorder.stop();
}

QCoro::Task<bool> AudioRecorderAdapter::waitForInputActivity(double timeout, double pollInterval, CancelToken cancel)
{
    co_return co_await m_recorder.pipeline().waitForInputActivity(timeout, pollInterval, cancel);
}

AudioCapturePipeline::DiagnosticsSnapshot AudioRecorderAdapter::diagnosticsSnapshot() const
{
    return m_recorder.pipeline().diagnosticsSnapshot();
}

RecordingRecorder::Subscription AudioRecorderAdapter::observe(std::function<void(double)> level,
                                                             std::function<void(const AudioPipelineError&)> pipelineError)
{
    return observeRecorder(m_recorder, std::move(level), std::move(pipelineError));
}

void AudioRecorderAdapter::start(const std::optional<AudioInputDevice>& preferredInputDevice)
{
    m_recorder.start(preferredInputDevice);
}

QCoro::Task<std::optional<RecordingRecorder::FinishedRecording>> StreamingAudioRecorderAdapter::stop()
{
    co_return co_await m_recorder.stop();
}

QCoro::Task<bool> StreamingAudioRecorderAdapter::waitForInputActivity(double timeout, double pollInterval,
                                                                      CancelToken cancel)
{
    co_return co_await m_recorder.pipeline().waitForInputActivity(timeout, pollInterval, cancel);
}

AudioCapturePipeline::DiagnosticsSnapshot StreamingAudioRecorderAdapter::diagnosticsSnapshot() const
{
    return m_recorder.pipeline().diagnosticsSnapshot();
}

RecordingRecorder::Subscription StreamingAudioRecorderAdapter::observe(
    std::function<void(double)> level, std::function<void(const AudioPipelineError&)> pipelineError)
{
    return observeRecorder(m_recorder, std::move(level), std::move(pipelineError));
}

std::shared_ptr<AudioChunkStream> StreamingAudioRecorderAdapter::start(
    const std::optional<AudioInputDevice>& preferredInputDevice, std::optional<TelemetryContext> telemetryContext)
{
    return m_recorder.start(preferredInputDevice, std::move(telemetryContext));
}

} // namespace velka
