#include "audio/AudioRecorder.h"

#include "audio/AudioLogging.h"

#include <QPointer>

namespace velka {

AudioRecorder::AudioRecorder(QObject* parent) : AudioRecorder(16000, {}, QProcessEnvironment::systemEnvironment(), parent) {}

AudioRecorder::AudioRecorder(double sampleRate, AudioPipelineEnvironment environment,
                             const QProcessEnvironment& processEnvironment, QObject* parent)
    : RecorderBase(sampleRate, parent)
{
    m_pipeline = std::make_unique<AudioCapturePipeline>(
        configuration(processEnvironment, &lcAudio, QStringLiteral("com.velka.audioFileWriter")), levelHandler(),
        nullptr, errorHandler(), std::move(environment));
}

AudioRecorder::~AudioRecorder() = default;

void AudioRecorder::start(const std::optional<AudioInputDevice>& preferredInputDevice)
{
    if (isRecording()) {
        return;
    }
    setPipelineError(std::nullopt);
    m_pipeline->start(preferredInputDevice);
    setRecording(true);
}

QCoro::Task<std::optional<AudioRecorder::FinishedRecording>> AudioRecorder::stop()
{
    if (!isRecording()) {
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

} // namespace velka
