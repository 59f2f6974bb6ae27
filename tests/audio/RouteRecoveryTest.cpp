#include "audio/AudioCapturePipeline.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/audio/FakeAudio.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

struct RouteFixture {
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<FakeEngineState> engine = std::make_shared<FakeEngineState>();
    std::mutex mutex;
    std::vector<AudioPipelineError> errors;
    std::unique_ptr<AudioCapturePipeline> pipeline;
    ScopedDeviceSystem devices;

    RouteFixture()
    {
        devices->list = {rawSource("alsa_input.usb-Studio_Mic", "Studio Mic", AudioTransport::usb),
                         rawSource("bluez_input.headset", "Headset", AudioTransport::bluetooth)};
        AudioPipelineEnvironment env = fakePipelineEnvironment(dir.path(), engine, &clock);
        pipeline = std::make_unique<AudioCapturePipeline>(
            AudioPipelineConfiguration{}, nullptr, nullptr,
            [this](const AudioPipelineError& e) {
                std::lock_guard lock(mutex);
                errors.push_back(e);
            },
            env);
        pipeline->start();
        engine->clearCalls();
    }

    void switchTo(const QString& uid, AudioStreamFormat format)
    {
        std::lock_guard lock(engine->mutex);
        engine->deviceUID = uid;
        engine->format = format;
    }
    std::size_t errorCount()
    {
        std::lock_guard lock(mutex);
        return errors.size();
    }
    AudioCapturePipeline::DiagnosticsSnapshot diag() { return pipeline->diagnosticsSnapshot(); }
};

const AudioStreamFormat k44Mono{44100, 1, SampleFormat::float32, true};

} // namespace

TEST(RouteRecovery, BurstOfNotificationsIsReconciledOnce150msAfterTheLast)
{
    RouteFixture f;
    f.switchTo("bluez_input.headset", k44Mono);
    f.engine->fireConfigurationChange();
    f.clock.advance(50ms);
    f.engine->fireConfigurationChange();
    f.clock.advance(50ms);
    f.engine->fireConfigurationChange();
    EXPECT_EQ(f.diag().routeChangeCount, 3);
    f.clock.advance(149ms);
    EXPECT_EQ(f.engine->count("installTap"), 0);
    f.clock.advance(1ms);
    EXPECT_EQ(f.engine->count("installTap"), 1);
    EXPECT_EQ(f.engine->count("stop"), 0); // the engine was running: soft rewire only
    const auto d = f.diag();
    EXPECT_EQ(d.captureSampleRate, 44100.0);
    EXPECT_EQ(d.captureChannelCount, 1u);
    EXPECT_EQ(d.activeInputDeviceDescription, QStringLiteral("Headset (Bluetooth)"));
    EXPECT_EQ(d.routeRecoveryFailureCount, 0);

    // The same format and device again is a duplicate and changes nothing.
    f.engine->clearCalls();
    f.engine->fireConfigurationChange();
    f.clock.advance(200ms);
    EXPECT_EQ(f.engine->count("installTap"), 0);

    // The input failed, on the same device and format: it is started again.
    {
        std::lock_guard lock(f.engine->mutex);
        f.engine->running = false;
    }
    f.engine->fireConfigurationChange();
    f.clock.advance(150ms);
    EXPECT_EQ(f.engine->count("installTap"), 1);
    EXPECT_EQ(f.engine->count("start"), 1);
    EXPECT_TRUE(f.engine->running);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 0);

    // The file goes on: buffers of the new format are recorded.
    f.engine->deliver(toneBuffer(440, 0.5, 4410, 44100, 1));
    const auto result = f.pipeline->stop();
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->duration, 0.1, 0.01);
}

TEST(RouteRecovery, ADifferentDeviceWithTheSameFormatIsStillRewired)
{
    RouteFixture f;
    f.switchTo("bluez_input.headset", f.engine->format);
    f.engine->fireConfigurationChange();
    f.clock.advance(150ms);
    EXPECT_EQ(f.engine->count("installTap"), 1);
    EXPECT_EQ(f.diag().activeInputDeviceDescription, QStringLiteral("Headset (Bluetooth)"));
    f.pipeline->stop();
}

TEST(RouteRecovery, InvalidFormatIsIgnoredWithoutCountingAFailure)
{
    RouteFixture f;
    f.switchTo("", {0, 0, SampleFormat::float32, true});
    f.engine->fireConfigurationChange();
    f.clock.advance(500ms);
    EXPECT_EQ(f.engine->count("installTap"), 0);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 0);
    EXPECT_EQ(f.diag().captureSampleRate, 48000.0);
    f.pipeline->stop();
}

TEST(RouteRecovery, FailuresRetryAfter75_125_250msThenReportOnce)
{
    RouteFixture f;
    f.switchTo("bluez_input.headset", k44Mono);
    {
        std::lock_guard lock(f.engine->mutex);
        f.engine->running = false;       // the input died with the old device
        f.engine->startFailuresLeft = 100; // neither soft nor hard start works
    }
    f.engine->fireConfigurationChange();
    f.clock.advance(150ms);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 1);
    EXPECT_EQ(f.engine->count("start"), 2); // soft, then hard
    f.clock.advance(74ms);
    EXPECT_EQ(f.engine->count("start"), 2);
    f.clock.advance(1ms);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 2);
    f.clock.advance(125ms);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 3);
    f.clock.advance(249ms);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 3);
    EXPECT_EQ(f.errorCount(), 0u);
    f.clock.advance(1ms);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 4);
    ASSERT_TRUE(waitUntil([&] { return f.errorCount() == 1; }));
    EXPECT_EQ(f.errors[0], AudioPipelineError::engineUnavailable(QStringLiteral("Route recovery failed after soft/hard attempts.")));
    EXPECT_EQ(f.errors[0].message(), QStringLiteral("Route recovery failed after soft/hard attempts."));
    EXPECT_EQ(f.clock.pendingTimerCount(), 0); // no further retry

    // A later event that fails reports at once; one that succeeds clears the count.
    f.engine->fireConfigurationChange();
    f.clock.advance(150ms);
    ASSERT_TRUE(waitUntil([&] { return f.errorCount() == 2; }));
    {
        std::lock_guard lock(f.engine->mutex);
        f.engine->startFailuresLeft = 0;
    }
    f.engine->fireConfigurationChange();
    f.clock.advance(150ms);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 0);
    EXPECT_TRUE(f.diag().isEngineRunning);
    EXPECT_TRUE(f.pipeline->stop().has_value());
}

TEST(RouteRecovery, UnconvertibleFormatFailsWithTheConverterMessage)
{
    RouteFixture f;
    f.switchTo("bluez_input.headset", {44100, 1, SampleFormat::other, true});
    f.engine->fireConfigurationChange();
    f.clock.advance(150ms + 75ms + 125ms + 250ms);
    ASSERT_TRUE(waitUntil([&] { return f.errorCount() == 1; }));
    EXPECT_EQ(f.errors[0].message(), QStringLiteral("Could not create route converter."));
    EXPECT_EQ(f.diag().captureSampleRate, 48000.0); // the old wiring stays
    f.pipeline->stop();
}

TEST(RouteRecovery, NewNotificationMakesAPendingRetryStaleAndTheCountContinues)
{
    RouteFixture f;
    f.switchTo("bluez_input.headset", k44Mono);
    {
        std::lock_guard lock(f.engine->mutex);
        f.engine->running = false;
        f.engine->startFailuresLeft = 2; // the first reconciliation fails, later ones succeed
    }
    f.engine->fireConfigurationChange();
    f.clock.advance(150ms);
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 1);
    // During the 75 ms retry pause a new notification arrives.
    f.clock.advance(40ms);
    {
        std::lock_guard lock(f.engine->mutex);
        f.engine->startFailuresLeft = 2;
    }
    f.engine->fireConfigurationChange();
    f.clock.advance(35ms); // the stale retry wakes and does nothing
    EXPECT_EQ(f.engine->count("start"), 2);
    f.clock.advance(115ms); // 150 ms after the new notification: fails again
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 2);
    f.clock.advance(125ms); // its retry succeeds
    EXPECT_EQ(f.diag().routeRecoveryFailureCount, 0);
    EXPECT_TRUE(f.diag().isEngineRunning);
    EXPECT_EQ(f.errorCount(), 0u);
    f.pipeline->stop();
}

TEST(RouteRecovery, NotificationWhileStoppedIsCountedButNothingRuns)
{
    RouteFixture f;
    f.switchTo("bluez_input.headset", k44Mono);
    f.engine->fireConfigurationChange(); // pending reconciliation
    AudioCaptureEngine::Tap tap = f.engine->tap;
    std::function<void()> handler = f.engine->changeHandler;
    ASSERT_TRUE(f.pipeline->stop().has_value());
    EXPECT_EQ(f.engine->count("unsubscribe"), 1);
    QCoreApplication::processEvents();
    handler(); // a notification racing with the stop
    f.clock.advance(500ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.engine->count("installTap"), 0);
}

TEST(RouteRecovery, TestModeNeverReconciles)
{
    QTemporaryDir dir;
    ManualClock clock;
    auto engine = std::make_shared<FakeEngineState>();
    AudioPipelineConfiguration config;
    config.inputMode = AudioInputMode::testTone;
    AudioCapturePipeline pipeline(config, nullptr, nullptr, nullptr, fakePipelineEnvironment(dir.path(), engine, &clock));
    pipeline.start();
    EXPECT_FALSE(engine->changeHandler);
    pipeline.notifyConfigurationChange();
    clock.advance(1s);
    EXPECT_EQ(pipeline.diagnosticsSnapshot().routeChangeCount, 0);
    pipeline.stop();
}
