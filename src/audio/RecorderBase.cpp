#include "audio/RecorderBase.h"

#include "audio/AudioInputModeResolver.h"

#include <QPointer>

namespace velka {

RecorderBase::RecorderBase(double sampleRate, QObject* parent) : QObject(parent), m_sampleRate(sampleRate) {}

RecorderBase::~RecorderBase() = default;

AudioPipelineConfiguration RecorderBase::configuration(const QProcessEnvironment& processEnvironment,
                                                       const QLoggingCategory& (*logger)(),
                                                       QString writerQueueLabel) const
{
    AudioPipelineConfiguration config;
    config.targetSampleRate = m_sampleRate;
    config.inputMode = resolveAudioInputMode(processEnvironment);
    config.testToneFrequency = 440.0;
    config.logger = logger;
    config.fileWriterQueueLabel = std::move(writerQueueLabel);
    config.levelSmoothingFactor = 0.3;
    return config;
}

// The pipeline is a member, and it stops its engine and drains its error queue when it is
// destroyed, so `this` outlives every handler call; a queued update to a recorder that is gone
// by the time it would run is dropped.
std::function<void(double)> RecorderBase::levelHandler()
{
    QPointer<RecorderBase> self(this);
    return [this, self](double level) {
        QMetaObject::invokeMethod(this, [self, level] {
            if (self) {
                self->setLevel(level);
            }
        }, Qt::QueuedConnection);
    };
}

std::function<void(const AudioPipelineError&)> RecorderBase::errorHandler()
{
    QPointer<RecorderBase> self(this);
    return [this, self](const AudioPipelineError& error) {
        QMetaObject::invokeMethod(this, [self, error] {
            if (self) {
                self->setPipelineError(error);
            }
        }, Qt::QueuedConnection);
    };
}

void RecorderBase::setRecording(bool value)
{
    if (m_isRecording != value) {
        m_isRecording = value;
        emit isRecordingChanged(value);
    }
}

void RecorderBase::setLevel(double value)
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

void RecorderBase::setPipelineError(std::optional<AudioPipelineError> error)
{
    const bool changed = error.has_value() != m_pipelineError.has_value() || (error && !(*error == *m_pipelineError));
    m_pipelineError = std::move(error);
    if (changed) {
        emit pipelineErrorChanged();
    }
}

} // namespace velka
