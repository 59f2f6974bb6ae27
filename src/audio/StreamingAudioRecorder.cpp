#include "audio/StreamingAudioRecorder.h"

#include "audio/AudioLogging.h"
#include "core/TranscriptionEngine.h"
#include "telemetry/OperationalEventStore.h"

#include <QPointer>

namespace velka {

void StreamContinuationBox::set(std::shared_ptr<AudioChunkStream> stream)
{
    std::lock_guard lock(m_mutex);
    m_stream = std::move(stream);
}

std::optional<AudioChunkStream::YieldResult> StreamContinuationBox::yield(QByteArray block)
{
    std::shared_ptr<AudioChunkStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = m_stream;
    }
    if (!stream) {
        return std::nullopt;
    }
    return stream->yield(std::move(block));
}

void StreamContinuationBox::finishAndClear()
{
    std::shared_ptr<AudioChunkStream> stream;
    {
        std::lock_guard lock(m_mutex);
        stream = std::exchange(m_stream, nullptr);
    }
    if (stream) {
        stream->finish();
    }
}

void TelemetryContextBox::set(std::optional<TelemetryContext> context)
{
    std::lock_guard lock(m_mutex);
    m_context = std::move(context);
}

std::optional<TelemetryContext> TelemetryContextBox::get() const
{
    std::lock_guard lock(m_mutex);
    return m_context;
}

bool EventRateLimiter::shouldFire(double now)
{
    std::lock_guard lock(m_mutex);
    if (m_lastFire > 0 && now - m_lastFire < m_minInterval) {
        return false;
    }
    m_lastFire = now;
    return true;
}

StreamingAudioRecorder::StreamingAudioRecorder(QObject* parent)
    : StreamingAudioRecorder(24000, {}, QProcessEnvironment::systemEnvironment(), parent)
{
}

StreamingAudioRecorder::StreamingAudioRecorder(double sampleRate, AudioPipelineEnvironment environment,
                                               const QProcessEnvironment& processEnvironment, QObject* parent)
    : RecorderBase(sampleRate, parent)
{
    Clock* clock = environment.clock ? environment.clock : &Clock::system();
    // Touches only the holders, never the recorder.
    auto streamingHandler = [continuation = m_streamContinuation, limiter = m_bufferDropLimiter,
                             contextBox = m_telemetryContextBox, clock](const QByteArray& block) {
        const auto result = continuation->yield(block);
        if (!result || result->outcome != AudioChunkStream::YieldOutcome::dropped) {
            return;
        }
        const double now = static_cast<double>(clock->now().toMSecsSinceEpoch()) / 1000.0;
        if (!limiter->shouldFire(now)) {
            return;
        }
        OperationalEventStore::record(OperationalEvent::make(
            OperationalEventKind::bufferDrop, OperationalEventSeverity::warning,
            QStringLiteral("AudioStreaming dropped buffered audio"), QStringLiteral("AudioStreaming"),
            QStringLiteral("Dropped audio while waiting for realtime consumer"), *clock));
    };
    m_pipeline = std::make_unique<AudioCapturePipeline>(
        configuration(processEnvironment, &lcAudioStreaming, QStringLiteral("com.velka.audioFileWriter.streaming")),
        levelHandler(), streamingHandler, errorHandler(), std::move(environment));
}

StreamingAudioRecorder::~StreamingAudioRecorder()
{
    m_streamContinuation->finishAndClear();
}

std::shared_ptr<AudioChunkStream> StreamingAudioRecorder::start(const std::optional<AudioInputDevice>& preferredInputDevice,
                                                                std::optional<TelemetryContext> telemetryContext)
{
    if (isRecording()) {
        throw TranscriptionEngineError::engineUnavailable(QStringLiteral("Audio capture is already running."));
    }
    setPipelineError(std::nullopt);
    m_telemetryContextBox->set(std::move(telemetryContext));
    auto stream = AudioChunkStream::create(kStreamLimit);
    QPointer<StreamingAudioRecorder> self(this);
    stream->setTerminationHandler([self] {
        if (self) {
            qCDebug(lcAudioStreaming) << "[AudioStreaming] stream terminated";
        }
    });
    m_streamContinuation->set(stream);
    try {
        m_pipeline->start(preferredInputDevice);
    } catch (...) {
        m_streamContinuation->finishAndClear();
        m_telemetryContextBox->set(std::nullopt);
        throw;
    }
    setRecording(true);
    qCDebug(lcAudioStreaming) << "[AudioStreaming] started";
    return stream;
}

QCoro::Task<std::optional<StreamingAudioRecorder::FinishedRecording>> StreamingAudioRecorder::stop()
{
    if (!isRecording()) {
        co_return std::nullopt;
    }
    QPointer<StreamingAudioRecorder> self(this);
    const std::optional<AudioPipelineResult> result = co_await m_pipeline->stopAsync();
    if (!self) {
        co_return std::nullopt;
    }
    m_streamContinuation->finishAndClear();
    m_telemetryContextBox->set(std::nullopt);
    setRecording(false);
    setLevel(0);
    if (!result) {
        co_return std::nullopt;
    }
    qCDebug(lcAudioStreaming).noquote() << QStringLiteral("[AudioStreaming] saved: %1 (%2s)").arg(result->fileURL).arg(result->duration, 0, 'f', 6);
    co_return FinishedRecording{result->fileURL, result->duration};
}

} // namespace velka
