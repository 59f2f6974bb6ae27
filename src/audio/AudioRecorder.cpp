#include "audio/AudioRecorder.h"

#include "audio/AudioInputModeResolver.h"
#include "audio/AudioLogging.h"

#include <QPointer>

namespace velka {

AudioRecorder::AudioRecorder(QObject* parent) : AudioRecorder(16000, {}, QProcessEnvironment::systemEnvironment(), parent) {}

AudioRecorder::AudioRecorder(double sampleRate, AudioPipelineEnvironment environment,
                             const QProcessEnvironment& processEnvironment, QObject* parent)
    : QObject(parent), m_sampleRate(sampleRate)
{
    AudioPipelineConfiguration config;
    config.targetSampleRate = sampleRate;
    config.inputMode = resolveAudioInputMode(processEnvironment);
    config.testToneFrequency = 440.0;
    config.logger = &lcAudio;
    config.fileWriterQueueLabel = QStringLiteral("com.velka.audioFileWriter");
    config.levelSmoothingFactor = 0.3;

    // The handlers run on the tap thread and a worker; each hops to this object's thread, and
    // a queued call to a destroyed recorder is dropped.
    QPointer<AudioRecorder> self(this);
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
    m_pipeline = std::make_unique<AudioCapturePipeline>(config, levelHandler, nullptr, errorHandler, std::move(environment));
}

AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::start(const std::optional<AudioInputDevice>& preferredInputDevice)
{
    if (m_isRecording) {
        return;
    }
    setPipelineError(std::nullopt);
    m_pipeline->start(preferredInputDevice);
    setRecording(true);
}

QCoro::Task<std::optional<AudioRecorder::FinishedRecording>> AudioRecorder::stop()
{
    if (!m_isRecording) {
        co_return std::nullopt;
    }
    QPointer<AudioRecorder> self(this);
    const std::optional<AudioPipelineResult> result = co_await m_pipeline->stopAsync();
    if (!self) {
        co_return std::nullopt;
    }
    setRecording(false);
    setLevel(0);
    if (!result) {
        co_return std::nullopt;
    }
    co_return FinishedRecording{result->fileURL, result->duration};
}

void AudioRecorder::setRecording(bool value)
{
    if (m_isRecording != value) {
        m_isRecording = value;
        emit isRecordingChanged(value);
    }
}

void AudioRecorder::setLevel(double value)
{
    // Level updates queued by the tap may land after a stop; a stopped recorder stays at 0.
    if (!m_isRecording && value != 0) {
        return;
    }
    if (m_level != value) {
        m_level = value;
        emit levelChanged(value);
    }
}

void AudioRecorder::setPipelineError(std::optional<AudioPipelineError> error)
{
    const bool changed = error.has_value() != m_pipelineError.has_value() || (error && !(*error == *m_pipelineError));
    m_pipelineError = std::move(error);
    if (changed) {
        emit pipelineErrorChanged();
    }
}

} // namespace velka
