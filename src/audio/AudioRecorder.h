#pragma once

#include "audio/RecorderBase.h"

#include <QObject>
#include <QProcessEnvironment>

#include <memory>
#include <optional>

namespace velka {

// The recorder of every batch dictation: one capture pipeline at 16 kHz whose level and errors
// are published on the main thread. Created once and reused for every dictation.
class AudioRecorder : public RecorderBase {
    Q_OBJECT
public:
    explicit AudioRecorder(QObject* parent = nullptr);
    // `environment` replaces the clock, engines and folder (tests); the input mode is resolved
    // from `processEnvironment` once, here.
    AudioRecorder(double sampleRate, AudioPipelineEnvironment environment = {},
                  const QProcessEnvironment& processEnvironment = QProcessEnvironment::systemEnvironment(),
                  QObject* parent = nullptr);
    ~AudioRecorder() override;

    // Synchronous, main thread. Does nothing while recording; a pipeline error is thrown as is.
    void start(const std::optional<AudioInputDevice>& preferredInputDevice = std::nullopt);
    // Nothing when no recording was open.
    QCoro::Task<std::optional<FinishedRecording>> stop();
};

} // namespace velka
