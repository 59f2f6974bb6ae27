#include "audio/StreamingAudioRecorder.h"

#include "audio/AudioInputModeResolver.h"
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
    : QObject(parent), m_sampleRate(sampleRate)
{
    AudioPipelineConfiguration config;
    config.targetSampleRate = sampleRate;
    config.inputMode = resolveAudioInputMode(processEnvironment);
    config.testToneFrequency = 440.0;
    config.logger = &lcAudioStreaming;
    config.fileWriterQueueLabel = QStringLiteral("com.velka.audioFileWriter.streaming");
    config.levelSmoothingFactor = 0.3;

    Clock* clock = environment.clock ? environment.clock : &Clock::system();
    QPointer<StreamingAudioRecorder> self(this);
    // The pipeline is a member, and it stops its engine and drains its error queue when it is
    // destroyed, so `this` outlives every handler call; a queued update to a recorder that is
    // gone by the time it would run is dropped by Qt.
    auto levelHandler = [this, self](double level) {
        QMetaObject::invokeMethod(this, [self, level] {
            if (self) {
                self->setLevel(level);
            }
        }, Qt::QueuedConnection);
    };
    auto errorHandler = [this, self](const AudioPipelineError& error) {
        QMetaObject::invokeMethod(this, [self, error] {
            if (self) {
                self->setPipelineError(error);
            }
        }, Qt::QueuedConnection);
    };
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
    m_pipeline = std::make_unique<AudioCapturePipeline>(config, levelHandler, streamingHandler, errorHandler, std::move(environment));
}

StreamingAudioRecorder::~StreamingAudioRecorder()
{
    m_streamContinuation->finishAndClear();
}

std::shared_ptr<AudioChunkStream> StreamingAudioRecorder::start(const std::optional<AudioInputDevice>& preferredInputDevice,
                                                                std::optional<TelemetryContext> telemetryContext)
{
    if (m_isRecording) {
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
    if (!m_isRecording) {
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

void StreamingAudioRecorder::setRecording(bool value)
{
    if (m_isRecording != value) {
        m_isRecording = value;
        emit isRecordingChanged(value);
    }
}

void StreamingAudioRecorder::setLevel(double value)
{
    if (!m_isRecording && value != 0) {
        return;
    }
    if (m_level != value) {
        m_level = value;
        emit levelChanged(value);
    }
}

void StreamingAudioRecorder::setPipelineError(std::optional<AudioPipelineError> error)
{
    const bool changed = error.has_value() != m_pipelineError.has_value() || (error && !(*error == *m_pipelineError));
    m_pipelineError = std::move(error);
    if (changed) {
        emit pipelineErrorChanged();
    }
}

} // namespace velka
