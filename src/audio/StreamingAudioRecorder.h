#pragma once

#include "audio/RecorderBase.h"
#include "audio/AudioChunkStream.h"
#include "telemetry/TelemetryTypes.h"

#include <QObject>
#include <QProcessEnvironment>

#include <memory>
#include <mutex>
#include <optional>

namespace velka {

// Holders shared between the capture threads and the main thread; each lock is held only to
// read or replace the value.
class StreamContinuationBox {
public:
    void set(std::shared_ptr<AudioChunkStream> stream);
    // None when there is no stream.
    std::optional<AudioChunkStream::YieldResult> yield(QByteArray block);
    void finishAndClear();

private:
    std::mutex m_mutex;
    std::shared_ptr<AudioChunkStream> m_stream;
};

class TelemetryContextBox {
public:
    void set(std::optional<TelemetryContext> context);
    std::optional<TelemetryContext> get() const;

private:
    mutable std::mutex m_mutex;
    std::optional<TelemetryContext> m_context;
};

// At most one event per `minInterval` seconds; the first call always fires.
class EventRateLimiter {
public:
    explicit EventRateLimiter(double minInterval = 2.0) : m_minInterval(minInterval) {}
    bool shouldFire(double now);

private:
    std::mutex m_mutex;
    double m_minInterval;
    double m_lastFire = 0;
};

// A realtime dictation's recorder: a stream of 16-bit mono PCM blocks for the live session
// and, from the same capture, the WAV file for the History and the batch fallback. A slow
// consumer loses the oldest blocks beyond 1000, reported at most once per 2 s.
class StreamingAudioRecorder : public RecorderBase {
    Q_OBJECT
public:
    static constexpr std::size_t kStreamLimit = 1000;

    explicit StreamingAudioRecorder(QObject* parent = nullptr); // 24 kHz
    StreamingAudioRecorder(double sampleRate, AudioPipelineEnvironment environment = {},
                           const QProcessEnvironment& processEnvironment = QProcessEnvironment::systemEnvironment(),
                           QObject* parent = nullptr);
    ~StreamingAudioRecorder() override;

    // Main thread. Throws "Audio capture is already running." while recording, or the
    // pipeline's start error (the returned stream is then already finished).
    std::shared_ptr<AudioChunkStream> start(const std::optional<AudioInputDevice>& preferredInputDevice = std::nullopt,
                                            std::optional<TelemetryContext> telemetryContext = std::nullopt);
    QCoro::Task<std::optional<FinishedRecording>> stop();

private:
    std::shared_ptr<StreamContinuationBox> m_streamContinuation = std::make_shared<StreamContinuationBox>();
    std::shared_ptr<TelemetryContextBox> m_telemetryContextBox = std::make_shared<TelemetryContextBox>();
    std::shared_ptr<EventRateLimiter> m_bufferDropLimiter = std::make_shared<EventRateLimiter>(2.0);
};

} // namespace velka
