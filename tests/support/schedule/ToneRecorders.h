#pragma once

// Recorders that capture the 440 Hz test tone on a ManualClock, as the application's recorders
// do on a real microphone: the WAV file is created in the Recordings folder when the capture
// starts (its header still saying 0 bytes), the tone is appended while time passes, and the
// header is completed at the stop, which ends a moment later. A streaming recorder feeds the same
// samples to its chunk stream. A crash therefore leaves exactly what the real recorder leaves.

#include "audio/AudioChunkStream.h"
#include "audio/WavFile.h"
#include "dictation/RecordingRecorders.h"
#include "support/ManualClock.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace velka::test {

// What the microphone does on the next starts; shared by the five recorders, as they share the
// one microphone.
struct ToneMicrophone {
    // Starts still to fail before a file is created.
    int failingStarts = 0;
    // The next start captures nothing: its input check times out.
    bool nextStartSilent = false;
    // How long each stop takes to complete the file.
    std::chrono::milliseconds stopLatency{20};
    // How long the next stop takes instead (then back to stopLatency).
    std::optional<std::chrono::milliseconds> nextStopLatency;
    // A recorder was asked to start (whether or not it then fails).
    std::function<void()> onStart;
};

class ToneRecorderCore {
public:
    struct Observer {
        std::function<void(double)> level;
        std::function<void(const AudioPipelineError&)> error;
    };

    ToneRecorderCore(ManualClock& clock, ToneMicrophone& microphone, std::function<QString()> folder, double rate,
                     bool streaming);
    ~ToneRecorderCore();

    // Throws the scripted failure; creates the file; a start while capturing changes nothing.
    void start();
    QCoro::Task<std::optional<RecorderBase::FinishedRecording>> stop();
    QCoro::Task<bool> waitForInputActivity(double timeout, double pollInterval, CancelToken cancel);
    RecordingRecorder::Subscription observe(std::function<void(double)> level,
                                            std::function<void(const AudioPipelineError&)> error);
    // The capture breaks (a device gone): observers get the pipeline error.
    void raisePipelineError();

    bool isCapturing() const { return m_writer != nullptr; }
    // The capture was asked to stop and is completing its file.
    bool isStopping() const { return m_writer != nullptr && m_stopping; }
    // The file of the running capture; empty when none runs.
    QString currentPath() const { return m_writer ? m_writer->path() : QString(); }
    double rate() const { return m_rate; }
    std::shared_ptr<AudioChunkStream> stream() const { return m_stream; }

    // A file was created (its path) and a capture ended (path, seconds).
    std::function<void(const QString&)> onFileCreated;
    std::function<void(const QString&, double)> onStopped;

private:
    void capture();

    ManualClock& m_clock;
    ToneMicrophone& m_microphone;
    std::function<QString()> m_folder;
    double m_rate;
    bool m_streaming;
    std::unique_ptr<WavWriter> m_writer;
    std::shared_ptr<AudioChunkStream> m_stream;
    bool m_stopping = false;
    bool m_silent = false;
    std::chrono::milliseconds m_capturedUntil{0};
    TimerHandle m_tick;
    std::shared_ptr<std::map<int, Observer>> m_observers = std::make_shared<std::map<int, Observer>>();
    int m_nextObserver = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class ToneFileRecorder final : public RecordingFileRecorder {
public:
    ToneFileRecorder(ManualClock& clock, ToneMicrophone& microphone, std::function<QString()> folder)
        : core(clock, microphone, std::move(folder), 16000, false)
    {
    }
    double sampleRate() const override { return core.rate(); }
    QCoro::Task<std::optional<FinishedRecording>> stop() override { return core.stop(); }
    QCoro::Task<bool> waitForInputActivity(double timeout, double poll, CancelToken cancel) override
    {
        return core.waitForInputActivity(timeout, poll, cancel);
    }
    AudioCapturePipeline::DiagnosticsSnapshot diagnosticsSnapshot() const override { return {}; }
    Subscription observe(std::function<void(double)> level, std::function<void(const AudioPipelineError&)> error) override
    {
        return core.observe(std::move(level), std::move(error));
    }
    void start(const std::optional<AudioInputDevice>&) override { core.start(); }

    ToneRecorderCore core;
};

class ToneStreamingRecorder final : public RecordingStreamingRecorder {
public:
    ToneStreamingRecorder(ManualClock& clock, ToneMicrophone& microphone, std::function<QString()> folder, double rate)
        : core(clock, microphone, std::move(folder), rate, true)
    {
    }
    double sampleRate() const override { return core.rate(); }
    QCoro::Task<std::optional<FinishedRecording>> stop() override { return core.stop(); }
    QCoro::Task<bool> waitForInputActivity(double timeout, double poll, CancelToken cancel) override
    {
        return core.waitForInputActivity(timeout, poll, cancel);
    }
    AudioCapturePipeline::DiagnosticsSnapshot diagnosticsSnapshot() const override { return {}; }
    Subscription observe(std::function<void(double)> level, std::function<void(const AudioPipelineError&)> error) override
    {
        return core.observe(std::move(level), std::move(error));
    }
    // Like the application's streaming recorder: a start while capturing fails.
    std::shared_ptr<AudioChunkStream> start(const std::optional<AudioInputDevice>&, std::optional<TelemetryContext>) override;

    ToneRecorderCore core;
};

// The five recorders of the application over one microphone, writing into `folder()`.
struct ToneRecorderSet {
    ToneRecorderSet(ManualClock& clock, ToneMicrophone& microphone, const std::function<QString()>& folder);

    ToneFileRecorder file;
    ToneStreamingRecorder openAI;
    ToneStreamingRecorder mistral;
    ToneStreamingRecorder elevenLabs;
    ToneStreamingRecorder azureSpeech;
    RecordingRecorders recorders;

    std::array<ToneRecorderCore*, 5> cores();
};

} // namespace velka::test
