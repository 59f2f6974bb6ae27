#include "audio/AudioCapturePipeline.h"
#include "audio/WavFile.h"
#include "core/TranscriptionEngine.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/audio/FakeAudio.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

struct PipelineFixture {
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<FakeEngineState> engine = std::make_shared<FakeEngineState>();
    std::mutex mutex;
    std::vector<double> levels;
    std::vector<QByteArray> chunks;
    std::vector<AudioPipelineError> errors;
    std::unique_ptr<AudioCapturePipeline> pipeline;

    explicit PipelineFixture(AudioInputMode mode = AudioInputMode::microphone, bool streaming = false, double rate = 16000)
    {
        AudioPipelineConfiguration config;
        config.targetSampleRate = rate;
        config.inputMode = mode;
        AudioPipelineEnvironment env = fakePipelineEnvironment(dir.path(), engine, &clock);
        AudioCapturePipeline::StreamingHandler chunkHandler;
        if (streaming) {
            chunkHandler = [this](const QByteArray& bytes) {
                std::lock_guard lock(mutex);
                chunks.push_back(bytes);
            };
        }
        pipeline = std::make_unique<AudioCapturePipeline>(
            config,
            [this](double level) {
                std::lock_guard lock(mutex);
                levels.push_back(level);
            },
            chunkHandler,
            [this](const AudioPipelineError& error) {
                std::lock_guard lock(mutex);
                errors.push_back(error);
            },
            env);
    }

    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files); }
    std::size_t errorCount()
    {
        std::lock_guard lock(mutex);
        return errors.size();
    }
};

} // namespace

TEST(AudioLevel, PeakMapsLinearlyInDecibelsBetweenMinus50AndZero)
{
    struct Case {
        double peak;
        double level;
    } cases[] = {{1.0, 1.0}, {2.0, 1.0}, {0.1, 0.6}, {0.01, 0.2}, {0.001, 0.0}, {0.0, 0.0}, {-1.0, 0.0},
                 {0.25, (20 * std::log10(0.25) + 50) / 50}};
    for (const auto& c : cases) {
        EXPECT_NEAR(AudioCapturePipeline::levelForPeak(c.peak), c.level, 1e-9) << "peak " << c.peak;
    }
    EXPECT_NEAR(AudioCapturePipeline::levelForPeak(0.25), 0.7592, 1e-4);
}

TEST(AudioChunks, FloatSamplesBecomeClampedTruncatedLittleEndian16Bit)
{
    const float samples[] = {0.5f, -0.5f, 1.7f, -1.2f, 1.0f, -1.0f, 0.0f};
    const std::int16_t expected[] = {16383, -16383, 32767, -32767, 32767, -32767, 0};
    const QByteArray bytes = AudioCapturePipeline::pcm16Bytes(samples, 7);
    ASSERT_EQ(bytes.size(), 14);
    for (int i = 0; i < 7; ++i) {
        const auto lo = static_cast<std::uint8_t>(bytes[2 * i]);
        const auto hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
        EXPECT_EQ(static_cast<std::int16_t>(lo | (hi << 8)), expected[i]) << "sample " << i;
    }
}

TEST(AudioCapturePipeline, RecordsConvertedStereo48kInputIntoA16kMonoWavWithItsDuration)
{
    PipelineFixture f(AudioInputMode::microphone, true);
    f.pipeline->start();
    ASSERT_EQ(f.files().size(), 1u);
    EXPECT_TRUE(f.files().first().endsWith(u"Z.wav"));
    EXPECT_TRUE(f.engine->running);

    double phase = 0;
    for (int i = 0; i < 47; ++i) { // ~1 s of 48 kHz stereo in 1024-frame blocks
        ASSERT_TRUE(f.engine->deliver(toneBuffer(440, 0.5, 1024, 48000, 2, &phase)));
    }
    const auto diagnostics = f.pipeline->diagnosticsSnapshot();
    EXPECT_EQ(diagnostics.bufferCount, 47);
    EXPECT_EQ(diagnostics.captureSampleRate, 48000.0);
    EXPECT_EQ(diagnostics.captureChannelCount, 2u);
    EXPECT_EQ(diagnostics.captureFormatDescription, QStringLiteral("1"));
    EXPECT_EQ(diagnostics.processingSampleRate, 16000.0);
    EXPECT_EQ(diagnostics.processingFormatDescription, QStringLiteral("1"));

    const auto result = f.pipeline->stop();
    ASSERT_TRUE(result.has_value());
    auto reader = WavReader::open(result->fileURL);
    EXPECT_EQ(reader->format(), (WavFormat{WavFormat::pcm, 1, 16000, 16}));
    EXPECT_FALSE(reader->wasRepaired());
    EXPECT_NEAR(result->duration, double(reader->frameCount()) / 16000.0, 1e-9);
    // 47 * 1024 frames at 48 kHz is 1.0027 s; the resampler keeps a few ms back.
    EXPECT_NEAR(result->duration, 47 * 1024 / 48000.0, 0.02);

    // The file and the chunks carry the same samples, and the tone survives conversion.
    std::size_t chunkBytes = 0;
    for (const auto& c : f.chunks) {
        chunkBytes += c.size();
    }
    EXPECT_EQ(chunkBytes, static_cast<std::size_t>(reader->frameCount()) * 2);
    const auto samples = reader->readFloat(reader->frameCount());
    float peak = 0;
    for (std::size_t i = 2000; i < samples.size(); ++i) {
        peak = std::max(peak, std::fabs(samples[i]));
    }
    EXPECT_NEAR(peak, 0.5, 0.02);
    EXPECT_EQ(f.errorCount(), 0u);
    ASSERT_FALSE(f.levels.empty());
    EXPECT_GT(f.levels.back(), 0.8);
}

TEST(AudioCapturePipeline, LevelIsSmoothedWithTheConfiguredFactor)
{
    PipelineFixture f;
    f.engine->format = {16000, 1, SampleFormat::float32, false};
    f.pipeline->start();
    for (int i = 0; i < 3; ++i) {
        f.engine->deliver(constantBuffer(0.1f, 1024)); // level 0.6
    }
    ASSERT_EQ(f.levels.size(), 3u);
    EXPECT_NEAR(f.levels[0], 0.3 * 0.6, 1e-6);
    EXPECT_NEAR(f.levels[1], 0.51 * 0.6, 1e-6);
    EXPECT_NEAR(f.levels[2], 0.657 * 0.6, 1e-6);
    f.pipeline->stop();
}

TEST(AudioCapturePipeline, NewInputFormatGetsANewConverterAndKeepsRecording)
{
    PipelineFixture f;
    f.pipeline->start();
    f.engine->deliver(toneBuffer(440, 0.5, 1024, 48000, 2));
    f.engine->deliver(toneBuffer(440, 0.5, 1024, 44100, 1));
    f.engine->deliver(toneBuffer(440, 0.5, 1024, 44100, 1));
    // 16-bit input: the peak of -32768 counts as full scale.
    std::vector<std::int16_t> loud(1024, 0);
    loud[10] = -32768;
    f.engine->deliver(AudioBuffer::fromInt16Mono(16000, loud.data(), 1024));
    const auto d = f.pipeline->diagnosticsSnapshot();
    EXPECT_EQ(d.bufferCount, 4);
    // (A resampler may hold back the whole of a first buffer: no level for that one.)
    ASSERT_GE(f.levels.size(), 2u);
    EXPECT_NEAR(f.levels.back(), 0.7 * f.levels[f.levels.size() - 2] + 0.3 * 1.0, 1e-9);
    const auto result = f.pipeline->stop();
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->duration, (1024 / 48000.0) + 2 * (1024 / 44100.0) + 1024 / 16000.0, 0.03);
    EXPECT_EQ(f.errorCount(), 0u);
}

TEST(AudioCapturePipeline, UnusableBufferIsReportedAndTheNextOneIsRecorded)
{
    PipelineFixture f;
    f.pipeline->start();
    AudioBuffer broken;
    broken.format = {0, 0, SampleFormat::other, true};
    broken.frameLength = 10;
    f.engine->deliver(broken);
    f.engine->deliver(constantBuffer(0.2f, 1600, 16000));
    ASSERT_TRUE(waitUntil([&] { return f.errorCount() == 1; }));
    EXPECT_EQ(f.errors[0], AudioPipelineError::converterInitializationFailed());
    EXPECT_EQ(f.pipeline->diagnosticsSnapshot().lastErrorDescription, QStringLiteral("Failed to initialize audio format converter."));
    const auto result = f.pipeline->stop();
    ASSERT_TRUE(result);
    EXPECT_DOUBLE_EQ(result->duration, 0.1);
}

TEST(AudioCapturePipeline, StopReturnsOnceAndBuffersAfterStopAreOnlyCounted)
{
    PipelineFixture f;
    EXPECT_FALSE(f.pipeline->stop().has_value()); // never started
    f.engine->format = {16000, 1, SampleFormat::float32, false};
    f.pipeline->start();
    AudioCaptureEngine::Tap tap = f.engine->tap;
    f.engine->deliver(constantBuffer(0.1f, 16000));
    const auto result = f.pipeline->stop();
    ASSERT_TRUE(result);
    EXPECT_DOUBLE_EQ(result->duration, 1.0);
    EXPECT_FALSE(f.pipeline->stop().has_value());

    const std::size_t levelsBefore = f.levels.size();
    tap(constantBuffer(0.1f, 1024)); // a late buffer from the engine's thread
    const auto d = f.pipeline->diagnosticsSnapshot();
    EXPECT_EQ(d.bufferCount, 2);
    EXPECT_TRUE(d.lastBufferAt.has_value());
    EXPECT_EQ(f.levels.size(), levelsBefore);
    EXPECT_FALSE(d.outputFilename.has_value());
    EXPECT_EQ(WavReader::open(result->fileURL)->frameCount(), 16000);
}

TEST(AudioCapturePipeline, FailedStartsLeaveNoFileAndSayWhy)
{
    struct Case {
        const char* name;
        std::function<void(FakeEngineState&)> setup;
        QString message;
        bool setsLastError;
    } cases[] = {
        {"no input format", [](FakeEngineState& s) { s.format = {0, 0, SampleFormat::float32, true}; },
         QStringLiteral("Audio input is not available. Please check your microphone permissions and device."), false},
        {"converter", [](FakeEngineState& s) { s.format = {48000, 2, SampleFormat::other, true}; },
         QStringLiteral("Failed to initialize audio format converter."), false},
        {"engine start", [](FakeEngineState& s) { s.startFailuresLeft = 1; }, QStringLiteral("engine refused to start"), true},
    };
    for (const auto& c : cases) {
        PipelineFixture f;
        c.setup(*f.engine);
        try {
            f.pipeline->start();
            ADD_FAILURE() << c.name << ": start succeeded";
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), c.message) << c.name;
        }
        EXPECT_TRUE(f.files().isEmpty()) << c.name << ": " << f.files().join(u',').toStdString();
        const auto d = f.pipeline->diagnosticsSnapshot();
        EXPECT_FALSE(d.isEngineRunning) << c.name;
        EXPECT_FALSE(d.outputFilename.has_value()) << c.name;
        EXPECT_FALSE(d.captureSampleRate.has_value()) << c.name;
        EXPECT_EQ(d.lastErrorDescription.has_value(), c.setsLastError) << c.name;
        EXPECT_FALSE(f.pipeline->stop().has_value()) << c.name;
    }
}

TEST(AudioCapturePipeline, PreferredDeviceIsBoundOrTheStartFailsWithTheBindingError)
{
    ScopedDeviceSystem devices;
    devices->list = {rawSource("alsa_input.usb-Studio_Mic", "Studio Mic", AudioTransport::usb)};
    AudioInputDevice mic{"alsa_input.usb-Studio_Mic", "Studio Mic", audioDeviceNumber("alsa_input.usb-Studio_Mic"),
                         AudioTransport::usb, false};
    {
        PipelineFixture f;
        f.engine->deviceUID = "alsa_input.pci-internal";
        f.pipeline->start(mic);
        const auto d = f.pipeline->diagnosticsSnapshot();
        EXPECT_EQ(d.requestedInputDeviceDescription, QStringLiteral("Studio Mic (USB)"));
        EXPECT_EQ(d.activeInputDeviceDescription, QStringLiteral("Studio Mic (USB)"));
        EXPECT_EQ(f.engine->count("bind"), 1);
        f.pipeline->stop();
    }
    {
        PipelineFixture f;
        f.engine->deviceUID = "alsa_input.pci-internal";
        f.engine->bindStatus = -50;
        EXPECT_THROW(
            {
                try {
                    f.pipeline->start(mic);
                } catch (const AudioInputDeviceError& e) {
                    EXPECT_EQ(e.message(), QStringLiteral("Failed to select input device (OSStatus -50)."));
                    throw;
                }
            },
            AudioInputDeviceError);
        EXPECT_TRUE(f.files().isEmpty());
    }
}

TEST(AudioCapturePipeline, SecondRecordingInTheSameSecondGetsItsOwnFile)
{
    PipelineFixture f;
    f.engine->format = {16000, 1, SampleFormat::float32, false};
    f.pipeline->start();
    f.engine->deliver(constantBuffer(0.1f, 1600));
    const auto first = f.pipeline->stop();
    f.pipeline->start();
    f.engine->deliver(constantBuffer(0.1f, 3200));
    const auto second = f.pipeline->stop();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->fileURL, second->fileURL);
    EXPECT_TRUE(second->fileURL.endsWith(u"Z-2.wav")) << second->fileURL.toStdString();
    EXPECT_EQ(WavReader::open(first->fileURL)->frameCount(), 1600);
    EXPECT_EQ(WavReader::open(second->fileURL)->frameCount(), 3200);
}

TEST(AudioCapturePipeline, TestToneIs440HzAtQuarterAmplitudeAndTouchesNoDevice)
{
    ScopedDeviceSystem devices;
    PipelineFixture f(AudioInputMode::testTone);
    f.pipeline->start(AudioInputDevice{"x", "x", 1, 0, false});
    EXPECT_EQ(f.engine->count("bind"), 0);
    EXPECT_EQ(f.engine->count("subscribe"), 0);
    std::vector<float> samples(16000);
    f.pipeline->renderTestTone(samples.data(), 16000);
    const double increment = 2 * std::numbers::pi * 440 / 16000;
    EXPECT_NEAR(increment, 0.172788, 1e-6);
    float peak = 0;
    int crossings = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_NEAR(samples[i], 0.25 * std::sin(std::fmod(i * increment, 2 * std::numbers::pi)), 1e-4) << i;
        peak = std::max(peak, std::fabs(samples[i]));
        if (i > 0 && samples[i - 1] < 0 && samples[i] >= 0) {
            ++crossings;
        }
    }
    EXPECT_NEAR(peak, 0.25, 1e-3);
    EXPECT_NEAR(crossings, 440, 1);
    f.pipeline->stop();
}

TEST(AudioCapturePipeline, WaitForInputActivity)
{
    PipelineFixture f;
    f.engine->format = {16000, 1, SampleFormat::float32, false};
    f.pipeline->start();
    // Timeout 0 answers from one look.
    EXPECT_FALSE(runTask(f.pipeline->waitForInputActivity(0, 0.025)));
    // A cancelled caller gets false at the first check.
    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_FALSE(runTask(f.pipeline->waitForInputActivity(2, 0.025, cancelled)));
    // Times out on the manual clock.
    bool done = false;
    bool answer = true;
    auto waiter = [&]() -> QCoro::Task<void> {
        answer = co_await f.pipeline->waitForInputActivity(1.0, 0.025);
        done = true;
    };
    auto task = waiter();
    f.clock.advance(900ms);
    EXPECT_FALSE(done);
    f.clock.advance(200ms);
    EXPECT_TRUE(done);
    EXPECT_FALSE(answer);
    // A buffer arriving during the wait ends it with true at the next poll.
    done = false;
    auto task2 = waiter();
    f.clock.advance(100ms);
    f.engine->deliver(constantBuffer(0.1f, 1024));
    f.clock.advance(25ms);
    EXPECT_TRUE(done);
    EXPECT_TRUE(answer);
    f.pipeline->stop();
}

TEST(AudioCapturePipeline, FirstBufferTimeIsMeasuredFromStart)
{
    PipelineFixture f;
    f.engine->format = {16000, 1, SampleFormat::float32, false};
    f.pipeline->start();
    f.clock.advance(123ms);
    f.engine->deliver(constantBuffer(0.1f, 1024));
    const auto d = f.pipeline->diagnosticsSnapshot();
    ASSERT_TRUE(d.timeToFirstBuffer().has_value());
    EXPECT_NEAR(*d.timeToFirstBuffer(), 0.123, 1e-9);
    f.pipeline->stop();
}

TEST(AudioCapturePipeline, StopAsyncDrainsOffTheCallingThread)
{
    PipelineFixture f;
    f.engine->format = {16000, 1, SampleFormat::float32, false};
    f.pipeline->start();
    for (int i = 0; i < 20; ++i) {
        f.engine->deliver(constantBuffer(0.3f, 800));
    }
    const auto result = runTask(f.pipeline->stopAsync());
    ASSERT_TRUE(result);
    EXPECT_DOUBLE_EQ(result->duration, 1.0);
    EXPECT_EQ(WavReader::open(result->fileURL)->frameCount(), 16000);
}
