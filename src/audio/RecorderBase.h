#pragma once

#include "audio/AudioCapturePipeline.h"

#include <QObject>
#include <QProcessEnvironment>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

// What every recorder publishes on the main thread — whether it records, the input level and
// the pipeline's last error — and the hand-over of the pipeline's callbacks to that thread.
// Each recorder owns one capture pipeline.
class RecorderBase : public QObject {
    Q_OBJECT
public:
    struct FinishedRecording {
        QString fileURL;
        double duration = 0;
    };

    ~RecorderBase() override;

    bool isRecording() const { return m_isRecording; }
    double level() const { return m_level; }
    const std::optional<AudioPipelineError>& pipelineError() const { return m_pipelineError; }
    double sampleRate() const { return m_sampleRate; }
    AudioCapturePipeline& pipeline() { return *m_pipeline; }

signals:
    void isRecordingChanged(bool isRecording);
    void levelChanged(double level);
    void pipelineErrorChanged();

protected:
    RecorderBase(double sampleRate, QObject* parent);

    // The settings both recorders share: target rate, input mode from `processEnvironment`
    // (resolved once, here), the 440 Hz tone, level smoothing.
    AudioPipelineConfiguration configuration(const QProcessEnvironment& processEnvironment,
                                             const QLoggingCategory& (*logger)(), QString writerQueueLabel) const;
    // Handlers for the pipeline: they run on capture threads and hop to this object's thread.
    std::function<void(double)> levelHandler();
    std::function<void(const AudioPipelineError&)> errorHandler();

    void setRecording(bool value);
    void setLevel(double value);
    void setPipelineError(std::optional<AudioPipelineError> error);

    std::unique_ptr<AudioCapturePipeline> m_pipeline;

private:
    double m_sampleRate;
    bool m_isRecording = false;
    double m_level = 0;
    std::optional<AudioPipelineError> m_pipelineError;
};

} // namespace velka
