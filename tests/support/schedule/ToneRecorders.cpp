#include "support/schedule/ToneRecorders.h"

#include "audio/AudioPipelineError.h"
#include "audio/RecordingFileNames.h"
#include "core/TranscriptionEngine.h"

#include <QtEndian>

#include <cmath>
#include <numbers>

namespace velka::test {

namespace {
// The capture delivers a buffer this often.
constexpr std::chrono::milliseconds kBufferInterval{100};
// The first buffer arrives this long after the start (the input check waits for it).
constexpr std::chrono::milliseconds kFirstBuffer{30};
constexpr double kToneFrequency = 440.0;
constexpr double kToneLevel = 0.25;
} // namespace

ToneRecorderCore::ToneRecorderCore(ManualClock& clock, ToneMicrophone& microphone, std::function<QString()> folder,
                                   double rate, bool streaming)
    : m_clock(clock), m_microphone(microphone), m_folder(std::move(folder)), m_rate(rate), m_streaming(streaming)
{
}

ToneRecorderCore::~ToneRecorderCore()
{
    // The stream is left as it is: a recorder that goes away with its process ends nothing.
    *m_alive = false;
    m_tick.cancel();
}

void ToneRecorderCore::start()
{
    if (m_writer) {
        return;
    }
    if (m_microphone.onStart) {
        m_microphone.onStart();
    }
    if (m_microphone.failingStarts > 0) {
        --m_microphone.failingStarts;
        throw AudioPipelineError::engineUnavailable(
            QStringLiteral("Audio input is not available. Please check your microphone permissions and device."));
    }
    WavFormat format;
    format.sampleRate = static_cast<std::uint32_t>(m_rate);
    m_writer = createRecordingFile(m_folder(), m_clock.now(), format);
    m_silent = std::exchange(m_microphone.nextStartSilent, false);
    m_capturedUntil = m_clock.monotonic();
    m_stopping = false;
    if (m_streaming) {
        m_stream = AudioChunkStream::create(1000);
    }
    if (onFileCreated) {
        onFileCreated(m_writer->path());
    }
    std::weak_ptr<bool> alive = m_alive;
    m_tick = m_clock.repeating(kBufferInterval, [this, alive] {
        if (!alive.expired()) {
            capture();
        }
    });
}

// One second of the tone as 16-bit samples: 440 whole periods, so it repeats seamlessly.
const QByteArray& toneSecond(int rate)
{
    static std::map<int, QByteArray> seconds;
    QByteArray& second = seconds[rate];
    if (second.isEmpty()) {
        second.resize(rate * 2);
        char* p = second.data();
        for (int i = 0; i < rate; ++i) {
            const double phase = 2.0 * std::numbers::pi * kToneFrequency * i / rate;
            qToLittleEndian<qint16>(static_cast<qint16>(std::lround(std::sin(phase) * kToneLevel * 32767.0)), p);
            p += 2;
        }
    }
    return second;
}

// Appends the tone from the last buffer up to now, to the file and to the stream.
void ToneRecorderCore::capture()
{
    if (!m_writer || m_silent) {
        return;
    }
    const auto now = m_clock.monotonic();
    const qint64 from = static_cast<qint64>(std::llround(toSeconds(m_capturedUntil) * m_rate));
    const qint64 to = static_cast<qint64>(std::llround(toSeconds(now) * m_rate));
    m_capturedUntil = now;
    if (to <= from) {
        return;
    }
    const int rate = static_cast<int>(m_rate);
    const QByteArray& second = toneSecond(rate);
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>((to - from) * 2));
    for (qint64 i = from; i < to;) {
        const qint64 offset = i % rate;
        const qint64 take = std::min<qint64>(to - i, rate - offset);
        bytes.append(second.constData() + offset * 2, static_cast<qsizetype>(take * 2));
        i += take;
    }
    m_writer->writeRaw(bytes);
    if (m_stream) {
        m_stream->yield(bytes);
    }
    const auto observers = *m_observers;
    for (const auto& [id, observer] : observers) {
        observer.level(kToneLevel);
    }
}

QCoro::Task<std::optional<RecorderBase::FinishedRecording>> ToneRecorderCore::stop()
{
    const auto latency = m_microphone.nextStopLatency.value_or(m_microphone.stopLatency);
    m_microphone.nextStopLatency.reset();
    if (!m_writer) {
        co_return std::nullopt;
    }
    // Like the application's recorder, a stop already under way makes a second stop find nothing.
    const bool first = !std::exchange(m_stopping, true);
    capture();
    auto alive = m_alive;
    co_await m_clock.sleep(latency);
    if (!*alive || !first || !m_writer) {
        co_return std::nullopt;
    }
    m_tick.cancel();
    capture();
    const QString path = m_writer->path();
    const double seconds = static_cast<double>(m_writer->framesWritten()) / m_rate;
    m_writer->finish();
    m_writer.reset();
    if (m_stream) {
        m_stream->finish();
        m_stream.reset();
    }
    m_stopping = false;
    if (onStopped) {
        onStopped(path, seconds);
    }
    co_return RecorderBase::FinishedRecording{path, seconds};
}

QCoro::Task<bool> ToneRecorderCore::waitForInputActivity(double timeout, double, CancelToken cancel)
{
    const auto wait = m_silent ? fromSeconds(timeout) : kFirstBuffer;
    try {
        co_await m_clock.sleep(wait, cancel);
    } catch (const CancelledError&) {
        co_return false;
    }
    co_return !m_silent;
}

RecordingRecorder::Subscription ToneRecorderCore::observe(std::function<void(double)> level,
                                                          std::function<void(const AudioPipelineError&)> error)
{
    const int id = ++m_nextObserver;
    (*m_observers)[id] = Observer{std::move(level), std::move(error)};
    std::weak_ptr<std::map<int, Observer>> observers = m_observers;
    return RecordingRecorder::Subscription(new int(id), [observers](void* p) {
        auto* idPtr = static_cast<int*>(p);
        if (auto map = observers.lock()) {
            map->erase(*idPtr);
        }
        delete idPtr;
    });
}

void ToneRecorderCore::raisePipelineError()
{
    if (!m_writer) {
        return;
    }
    const AudioPipelineError error = AudioPipelineError::engineUnavailable(QStringLiteral("The audio device was removed."));
    const auto observers = *m_observers;
    for (const auto& [id, observer] : observers) {
        observer.error(error);
    }
}

std::shared_ptr<AudioChunkStream> ToneStreamingRecorder::start(const std::optional<AudioInputDevice>&,
                                                               std::optional<TelemetryContext>)
{
    if (core.isCapturing()) {
        throw TranscriptionEngineError::engineUnavailable(QStringLiteral("Audio capture is already running."));
    }
    core.start();
    return core.stream();
}

ToneRecorderSet::ToneRecorderSet(ManualClock& clock, ToneMicrophone& microphone, const std::function<QString()>& folder)
    : file(clock, microphone, folder)
    , openAI(clock, microphone, folder, 24000)
    , mistral(clock, microphone, folder, 16000)
    , elevenLabs(clock, microphone, folder, 16000)
    , azureSpeech(clock, microphone, folder, 16000)
{
    recorders.file = &file;
    recorders.streaming = {&openAI, &mistral, &elevenLabs, &azureSpeech};
}

std::array<ToneRecorderCore*, 5> ToneRecorderSet::cores()
{
    return {&file.core, &openAI.core, &mistral.core, &elevenLabs.core, &azureSpeech.core};
}

} // namespace velka::test
