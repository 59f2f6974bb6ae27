#include "audio/AudioInputModeResolver.h"
#include "audio/AudioRecorder.h"
#include "audio/StreamingAudioRecorder.h"
#include "audio/WavFile.h"
#include "core/TranscriptionEngine.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/audio/FakeAudio.h"
#include "telemetry/OperationalEventStore.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

QProcessEnvironment env(std::initializer_list<std::pair<const char*, const char*>> values)
{
    QProcessEnvironment e;
    for (const auto& [k, v] : values) {
        e.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    }
    return e;
}

AudioPipelineEnvironment fakeEnvironment(const QTemporaryDir& dir, std::shared_ptr<FakeEngineState> engine, Clock* clock)
{
    return fakePipelineEnvironment(dir.path(), std::move(engine), clock);
}

} // namespace

TEST(AudioInputMode, EnvironmentSelectsTheTestTone)
{
    struct Case {
        QProcessEnvironment environment;
        AudioInputMode mode;
    } cases[] = {
        {env({{"VELKA_AUDIO_INPUT_MODE", "TestTone"}}), AudioInputMode::testTone},
        {env({{"VELKA_AUDIO_INPUT_MODE", "test"}}), AudioInputMode::testTone},
        {env({{"VELKA_AUDIO_INPUT_MODE", "TONE"}}), AudioInputMode::testTone},
        {env({{"VELKA_AUDIO_INPUT_MODE", "synthetic"}}), AudioInputMode::testTone},
        {env({{"VELKA_AUDIO_INPUT_MODE", " tone"}}), AudioInputMode::microphone},
        {env({{"VELKA_AUDIO_INPUT_MODE", "mic"}}), AudioInputMode::microphone},
        {env({{"VELKA_AUDIO_INPUT_MODE", ""}}), AudioInputMode::microphone},
        {env({}), AudioInputMode::microphone},
        {env({{"VELKA_AUDIO_INPUT_MODE", "mic"}, {"XCTestConfigurationFilePath", ""}}), AudioInputMode::testTone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolveAudioInputMode(c.environment), c.mode) << c.environment.toStringList().join(u' ').toStdString();
    }
}

TEST(AudioRecorder, StartStopPublishesStateAndReturnsTheRecording)
{
    QTemporaryDir dir;
    ManualClock clock;
    auto engine = std::make_shared<FakeEngineState>();
    engine->format = {16000, 1, SampleFormat::float32, false};
    AudioRecorder recorder(16000, fakeEnvironment(dir, engine, &clock), env({}));
    QSignalSpy recordingSpy(&recorder, &AudioRecorder::isRecordingChanged);

    EXPECT_FALSE(runTask(recorder.stop()).has_value()); // idle stop changes nothing
    EXPECT_EQ(recordingSpy.count(), 0);

    recorder.start();
    recorder.start(); // second start is ignored: no second engine, no second file
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(engine->enginesCreated, 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    engine->deliver(constantBuffer(0.1f, 16000));
    engine->deliver(constantBuffer(0.1f, 16000));
    ASSERT_TRUE(waitUntil([&] { return recorder.level() > 0; }));

    AudioBuffer broken;
    broken.format = {16000, 1, SampleFormat::float32, false};
    broken.frameLength = 100; // claims more frames than it carries
    engine->deliver(broken);
    ASSERT_TRUE(waitUntil([&] { return recorder.pipelineError().has_value(); }));
    EXPECT_EQ(recorder.pipelineError()->kind(), AudioPipelineError::Kind::conversionFailed);
    EXPECT_TRUE(recorder.pipelineError()->message().startsWith(u"Audio conversion failed: "));
    EXPECT_TRUE(recorder.isRecording());

    const auto finished = runTask(recorder.stop());
    ASSERT_TRUE(finished.has_value());
    EXPECT_DOUBLE_EQ(finished->duration, 2.0);
    EXPECT_FALSE(recorder.isRecording());
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.level(), 0.0); // late level updates do not revive the meter
    EXPECT_TRUE(recorder.pipelineError().has_value()); // kept until the next start
    EXPECT_EQ(recordingSpy.count(), 2);
}

TEST(AudioRecorder, FailedStartLeavesTheRecorderIdleWithoutError)
{
    QTemporaryDir dir;
    ManualClock clock;
    auto engine = std::make_shared<FakeEngineState>();
    engine->format = {0, 0, SampleFormat::float32, true};
    AudioRecorder recorder(16000, fakeEnvironment(dir, engine, &clock), env({}));
    try {
        recorder.start();
        FAIL() << "start succeeded";
    } catch (const TranscriptionEngineError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Audio input is not available. Please check your microphone permissions and device."));
    }
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.pipelineError().has_value());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// The real batch recorder, the real test-tone engine and a real WAV file.
TEST(AudioRecorderIntegration, RecordsTwoSecondsOfTheTestTone)
{
    QTemporaryDir dir;
    AudioPipelineEnvironment e;
    const QString folder = dir.path();
    e.recordingsDirectory = [folder] { return folder; };
    AudioRecorder recorder(16000, e, env({{"VELKA_AUDIO_INPUT_MODE", "tone"}}));
    EXPECT_EQ(recorder.pipeline().configuration().inputMode, AudioInputMode::testTone);
    QElapsedTimer timer;
    timer.start();
    recorder.start();
    EXPECT_TRUE(runTask(recorder.pipeline().waitForInputActivity(2.0, 0.025)));
    ASSERT_TRUE(waitUntil([&] { return recorder.level() > 0.7; }));
    waitUntil([&] { return timer.elapsed() >= 2000; }, 3s);
    const double secondsBeforeStop = timer.elapsed() / 1000.0;
    const auto finished = runTask(recorder.stop());
    ASSERT_TRUE(finished.has_value());
    // The tone runs in real time: about as long as the recording was open (a loaded machine may
    // keep it open a little longer), never much less.
    EXPECT_GE(finished->duration, 1.9);
    EXPECT_LE(finished->duration, secondsBeforeStop + 0.25);
    EXPECT_NEAR(recorder.level(), 0.0, 0.0);

    auto reader = WavReader::open(finished->fileURL);
    EXPECT_EQ(reader->format(), (WavFormat{WavFormat::pcm, 1, 16000, 16}));
    EXPECT_FALSE(reader->wasRepaired());
    EXPECT_NEAR(reader->duration(), finished->duration, 1e-9);
    const auto samples = reader->readFloat(reader->frameCount());
    float peak = 0;
    double sumSquares = 0;
    for (float s : samples) {
        peak = std::max(peak, std::fabs(s));
        sumSquares += double(s) * s;
    }
    EXPECT_NEAR(peak, 0.25, 0.005);
    EXPECT_NEAR(std::sqrt(sumSquares / samples.size()), 0.25 / std::sqrt(2.0), 0.005);
    EXPECT_NEAR(AudioCapturePipeline::levelForPeak(peak), 0.7592, 0.005);
}

TEST(StreamingAudioRecorder, StreamsChunksAndFinishesTheStreamOnStop)
{
    QTemporaryDir dir;
    ManualClock clock;
    auto engine = std::make_shared<FakeEngineState>();
    engine->format = {24000, 1, SampleFormat::float32, false};
    StreamingAudioRecorder recorder(24000, fakeEnvironment(dir, engine, &clock), env({}));
    EXPECT_FALSE(runTask(recorder.stop()).has_value());

    auto stream = recorder.start();
    try {
        recorder.start();
        FAIL() << "second start succeeded";
    } catch (const TranscriptionEngineError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Audio capture is already running."));
    }
    engine->deliver(constantBuffer(0.5f, 480, 24000));
    engine->deliver(constantBuffer(-0.5f, 240, 24000));
    auto first = runTask(stream->next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 960);
    EXPECT_EQ(static_cast<std::int16_t>((std::uint8_t(first->at(0))) | (std::uint8_t(first->at(1)) << 8)), 16383);

    const auto finished = runTask(recorder.stop());
    ASSERT_TRUE(finished);
    EXPECT_DOUBLE_EQ(finished->duration, 720 / 24000.0);
    auto second = runTask(stream->next());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->size(), 480);
    EXPECT_FALSE(runTask(stream->next()).has_value());
    EXPECT_FALSE(recorder.isRecording());
}

TEST(StreamingAudioRecorder, FailedStartFinishesTheStream)
{
    QTemporaryDir dir;
    ManualClock clock;
    auto engine = std::make_shared<FakeEngineState>();
    engine->startFailuresLeft = 1;
    StreamingAudioRecorder recorder(16000, fakeEnvironment(dir, engine, &clock), env({}));
    EXPECT_THROW(recorder.start(), AudioEngineError);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.pipelineError().has_value());
    engine->startFailuresLeft = 0;
    auto stream = recorder.start();
    EXPECT_TRUE(recorder.isRecording());
    runTask(recorder.stop());
}

TEST(StreamingAudioRecorder, SlowConsumerLosesOldestBlocksWithRateLimitedDropEvents)
{
    QTemporaryDir dir;
    ManualClock clock;
    auto engine = std::make_shared<FakeEngineState>();
    engine->format = {16000, 1, SampleFormat::float32, false};
    StreamingAudioRecorder recorder(16000, fakeEnvironment(dir, engine, &clock), env({}));
    auto& store = OperationalEventStore::shared();
    QCoreApplication::processEvents();
    const qint64 dropsBefore = store.summary().bufferDrops;

    auto stream = recorder.start();
    for (int i = 0; i < 1000; ++i) {
        engine->deliver(constantBuffer(i / 2000.0f, 16));
    }
    EXPECT_EQ(stream->queuedCount(), 1000u);
    for (int i = 0; i < 5; ++i) { // five drops within 2 s: one event
        engine->deliver(constantBuffer(0.9f, 16));
    }
    clock.advance(1999ms);
    engine->deliver(constantBuffer(0.9f, 16)); // still inside the window
    clock.advance(1ms);
    engine->deliver(constantBuffer(0.9f, 16)); // 2 s after the first: a second event
    ASSERT_TRUE(waitUntil([&] { return store.summary().bufferDrops == dropsBefore + 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(store.summary().bufferDrops, dropsBefore + 2);
    const auto& last = *store.summary().lastEvent;
    EXPECT_EQ(last.kind, OperationalEventKind::bufferDrop);
    EXPECT_EQ(last.severity, OperationalEventSeverity::warning);
    EXPECT_EQ(last.message, QStringLiteral("AudioStreaming dropped buffered audio"));
    EXPECT_EQ(last.source, QStringLiteral("AudioStreaming"));
    EXPECT_EQ(last.detail, QStringLiteral("Dropped audio while waiting for realtime consumer"));
    EXPECT_EQ(stream->queuedCount(), 1000u);
    // The oldest seven blocks are gone: the first block read is the eighth delivered.
    auto first = runTask(stream->next());
    ASSERT_TRUE(first);
    const auto value = static_cast<std::int16_t>((std::uint8_t(first->at(0))) | (std::uint8_t(first->at(1)) << 8));
    EXPECT_EQ(value, static_cast<std::int16_t>(static_cast<std::int32_t>((7 / 2000.0f) * 32767.0f)));

    // A consumer that gives up does not stop the capture.
    stream->cancel();
    engine->deliver(constantBuffer(0.1f, 160));
    const auto finished = runTask(recorder.stop());
    ASSERT_TRUE(finished);
}
