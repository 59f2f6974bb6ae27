#pragma once

#include "audio/AudioCapturePipeline.h"

#include <QObject>
#include <QProcessEnvironment>

#include <memory>
#include <optional>

namespace velka {

// The recorder of every batch dictation: one capture pipeline at 16 kHz whose level and errors
// are published on the main thread. Created once and reused for every dictation.
class AudioRecorder : public QObject {
    Q_OBJECT
public:
    struct FinishedRecording {
        QString fileURL;
        double duration = 0;
    };

    explicit AudioRecorder(QObject* parent = nullptr);
    // `environment` replaces the clock, engines and folder (tests); the input mode is resolved
    // from `processEnvironment` once, here.
    AudioRecorder(double sampleRate, AudioPipelineEnvironment environment = {},
                  const QProcessEnvironment& processEnvironment = QProcessEnvironment::systemEnvironment(),
                  QObject* parent = nullptr);
    ~AudioRecorder() override;

    bool isRecording() const { return m_isRecording; }
    double level() const { return m_level; }
    const std::optional<AudioPipelineError>& pipelineError() const { return m_pipelineError; }
    double sampleRate() const { return m_sampleRate; }
    AudioCapturePipeline& pipeline() { return *m_pipeline; }

    // Synchronous, main thread. Does nothing while recording; a pipeline error is thrown as is.
    void start(const std::optional<AudioInputDevice>& preferredInputDevice = std::nullopt);
    // Nothing when no recording was open.
    QCoro::Task<std::optional<FinishedRecording>> stop();

signals:
    void isRecordingChanged(bool isRecording);
    void levelChanged(double level);
    void pipelineErrorChanged();

private:
    void setRecording(bool value);
    void setLevel(double value);
    void setPipelineError(std::optional<AudioPipelineError> error);

    double m_sampleRate;
    bool m_isRecording = false;
    double m_level = 0;
    std::optional<AudioPipelineError> m_pipelineError;
    std::unique_ptr<AudioCapturePipeline> m_pipeline;
};

} // namespace velka
