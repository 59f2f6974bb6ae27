#pragma once

#include "audio/AudioCaptureEngine.h"
#include "audio/AudioFormat.h"
#include "audio/AudioFormatConverter.h"
#include "audio/AudioInputDevice.h"
#include "audio/AudioPipelineError.h"
#include "audio/SerialQueue.h"
#include "audio/WavFile.h"
#include "core/runtime/CancelToken.h"
#include "core/runtime/Clock.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QObject>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velka {

struct AudioPipelineResult {
    QString fileURL;   // path of the finished WAV file
    double duration = 0;
};

struct AudioPipelineConfiguration {
    double targetSampleRate = 16000;
    AudioInputMode inputMode = AudioInputMode::microphone;
    double testToneFrequency = 440;
    const QLoggingCategory& (*logger)() = nullptr; // the owner's category; "Audio" when null
    QString fileWriterQueueLabel = QStringLiteral("com.velka.audioFileWriter");
    double levelSmoothingFactor = 0.3;
};

// What the pipeline needs from its surroundings; the defaults are the real ones.
struct AudioPipelineEnvironment {
    Clock* clock = nullptr;                        // Clock::system() when null
    AudioEngineFactory engineFactory;              // makeSystemAudioEngine when empty
    std::function<QString()> recordingsDirectory;  // AppPaths::recordingsDirectory when empty
};


// The one component that touches the microphone: records the chosen input (or the test tone)
// into a new 16-bit mono WAV file in the Recordings folder at the target rate, reports a smoothed
// level per buffer, optionally hands every converted buffer to a streaming consumer as 16-bit PCM,
// and keeps recording across device and format changes.
//
// Threads: start, the route recovery and the diagnostics' owner live on the owner's (main)
// thread; buffers arrive on the engine's tap thread; file writes run on a serial writer queue;
// stopAsync() runs the blocking stop on a serial control queue; errors are reported on a worker.
class AudioCapturePipeline : public QObject {
    Q_OBJECT
public:
    using InputMode = AudioInputMode;

    using Configuration = AudioPipelineConfiguration;
    using Environment = AudioPipelineEnvironment;

    struct DiagnosticsSnapshot {
        InputMode inputMode = InputMode::microphone;
        bool isEngineRunning = false;
        std::optional<QString> requestedInputDeviceDescription;
        std::optional<QString> activeInputDeviceDescription;
        double targetSampleRate = 0;
        std::optional<double> captureSampleRate;
        std::optional<std::uint32_t> captureChannelCount;
        std::optional<QString> captureFormatDescription;
        std::optional<double> processingSampleRate;
        std::optional<std::uint32_t> processingChannelCount;
        std::optional<QString> processingFormatDescription;
        std::optional<QString> outputFilename;
        std::int64_t framesWritten = 0;
        std::int64_t bufferCount = 0;
        std::optional<QDateTime> startedAt;
        std::optional<QDateTime> firstBufferAt;
        std::optional<QDateTime> lastBufferAt;
        std::int64_t routeChangeCount = 0;
        std::int64_t routeRecoveryFailureCount = 0;
        std::optional<QString> lastErrorDescription;

        std::optional<double> timeToFirstBuffer() const;
    };

    using LevelHandler = std::function<void(double)>;
    using StreamingHandler = std::function<void(const QByteArray&)>;
    using ErrorHandler = std::function<void(const AudioPipelineError&)>;

    AudioCapturePipeline(Configuration configuration, LevelHandler levelHandler, StreamingHandler streamingHandler,
                         ErrorHandler errorHandler, Environment environment = {}, QObject* parent = nullptr);
    ~AudioCapturePipeline() override;

    const Configuration& configuration() const { return m_config; }

    // Creates a new file and a new engine and starts capturing. Throws on failure; a file made
    // by a failed start is removed again.
    void start(const std::optional<AudioInputDevice>& preferredInputDevice = std::nullopt);
    // Stops capturing, waits for every queued write, closes the file. Blocking.
    std::optional<AudioPipelineResult> stop();
    // stop() on the control queue, awaited without blocking the caller's thread.
    QCoro::Task<std::optional<AudioPipelineResult>> stopAsync();

    // True once at least one buffer arrived in this run; false when `timeout` passes first or
    // `cancel` fires. Times in seconds.
    QCoro::Task<bool> waitForInputActivity(double timeout, double pollInterval, CancelToken cancel = CancelToken::none());
    DiagnosticsSnapshot diagnosticsSnapshot() const;

    // The engine's configuration-change notification; may be called on any thread.
    void notifyConfigurationChange();

    // The tap: one buffer of the capture node's output. Public so engines and tests can feed it.
    void handleTap(const AudioBuffer& buffer);

    // Fills `frames` samples of the test tone and advances its phase (render thread only).
    void renderTestTone(float* samples, std::uint32_t frames);

    // Route recovery timing.
    static constexpr std::chrono::milliseconds kRouteDebounce{150};
    static constexpr std::chrono::milliseconds kRouteRetryPauses[3] = {
        std::chrono::milliseconds(75), std::chrono::milliseconds(125), std::chrono::milliseconds(250)};
    static constexpr int kRouteRetryLimit = 3;

    // The 0...1 level of a peak sample magnitude: -50 dBFS and below is 0, 0 dBFS is 1.
    static double levelForPeak(double peak);
    // Float samples to 16-bit little-endian PCM bytes (clamped, truncated toward zero).
    static QByteArray pcm16Bytes(const float* samples, std::size_t count);

private:
    const QLoggingCategory& log() const;
    void reportError(const AudioPipelineError& error);
    void queueWrite(std::shared_ptr<std::vector<float>> samples);
    // Writes and streams what the resampler still holds of the format it was made for.
    void writeConverterTail(AudioFormatConverter& converter);
    void removeFailedStartFile(const QString& path);

    void subscribeToRouteChanges();
    void unsubscribeFromRouteChanges();
    void scheduleRouteReconciliation();
    void applyReconciledRouteChange(std::int64_t generation);
    void handleRouteChangeFailure(std::int64_t generation, const QString& message);
    std::shared_ptr<AudioCaptureEngine> currentEngine() const;
    static bool startQuietly(AudioCaptureEngine& engine);
    bool rewirePipelineWithoutRestart(const AudioStreamFormat& format);
    bool reinitializeEngineForRouteChangeSynchronously(const AudioStreamFormat& format);
    void startRouteTask(std::chrono::milliseconds pause, std::int64_t generation);
    QCoro::Task<void> runRouteTask(std::chrono::milliseconds pause, std::int64_t generation, CancelToken token,
                                   std::shared_ptr<bool> alive);
    std::optional<QString> boundDeviceDescription(AudioCaptureEngine* engine) const;
    AudioCaptureEngine::Tap makeTap();

    Configuration m_config;
    LevelHandler m_levelHandler;
    StreamingHandler m_streamingHandler;
    ErrorHandler m_errorHandler;
    Clock& m_clock;
    AudioEngineFactory m_engineFactory;
    std::function<QString()> m_recordingsDirectory;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    mutable std::mutex m_lock;
    std::shared_ptr<AudioCaptureEngine> m_engine;
    std::optional<AudioStreamFormat> m_captureFormat;
    std::optional<AudioStreamFormat> m_processingFormat;
    std::shared_ptr<AudioFormatConverter> m_converter;
    std::shared_ptr<WavWriter> m_audioFile;
    std::optional<QString> m_fileURL;
    std::int64_t m_totalFramesWritten = 0;
    bool m_isStopping = false;
    double m_smoothedLevel = 0;
    bool m_routeSubscribed = false;
    double m_testTonePhase = 0;
    std::optional<RouteFormatSignature> m_lastRouteSignature;
    std::optional<CancelToken> m_routeChangeTask;
    std::int64_t m_routeChangeGeneration = 0;
    bool m_isHandlingRouteChange = false;
    std::int64_t m_routeRecoveryFailureCount = 0;
    std::int64_t m_bufferCount = 0;
    std::optional<QDateTime> m_startedAt;
    std::optional<std::chrono::milliseconds> m_startedAtMonotonic;
    std::optional<QDateTime> m_firstBufferAt;
    std::optional<QDateTime> m_lastBufferAt;
    std::int64_t m_routeChangeCount = 0;
    std::optional<QString> m_lastErrorDescription;
    std::optional<QString> m_requestedInputDeviceDescription;
    std::optional<QString> m_activeInputDeviceDescription;

    QThreadPool m_controlQueue;
    // Error handlers run here, never on the tap; drained when the pipeline goes, so no handler
    // runs after its owner is gone.
    SerialQueue m_errorQueue;
    // Declared last so it is destroyed first: pending writes finish (and may still report)
    // while the fields and the error queue exist.
    SerialQueue m_fileWriterQueue;
};

} // namespace velka
