// Runs against the session's real PulseAudio/PipeWire server when VELKA_AUDIO_REAL_SERVER_TESTS
// is set (a developer's desktop, or a test server with a sine source); skipped otherwise, so CI
// without a sound server stays green. Records briefly from the default input.

#include "audio/AudioInputDeviceManager.h"
#include "audio/AudioInputDeviceObserver.h"
#include "audio/AudioRecorder.h"
#include "audio/WavFile.h"
#include "platform/linux/audio/PulseAudioDeviceSystem.h"
#include "support/RunTask.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {
bool realServerWanted()
{
    return qEnvironmentVariableIsSet("VELKA_AUDIO_REAL_SERVER_TESTS") && queryPulseSources(1000).has_value();
}
} // namespace

TEST(RealSoundServer, ListsInputsWithoutMonitorsAndRecordsTheDefaultInput)
{
    if (!realServerWanted()) {
        GTEST_SKIP() << "set VELKA_AUDIO_REAL_SERVER_TESTS with a sound server running";
    }
    installLinuxAudioPlatform();
    const auto snapshot = AudioInputDeviceManager::snapshot();
    ASSERT_FALSE(snapshot.devices.empty());
    for (const auto& device : snapshot.devices) {
        EXPECT_FALSE(device.id.endsWith(u".monitor")) << device.id.toStdString();
        std::cout << "input: " << device.description().toStdString() << " [" << device.id.toStdString() << "]\n";
    }
    ASSERT_TRUE(snapshot.defaultDeviceUID.has_value());
    EXPECT_EQ(snapshot.devices.front().id, *snapshot.defaultDeviceUID);

    QTemporaryDir dir;
    AudioPipelineEnvironment env;
    const QString folder = dir.path();
    env.recordingsDirectory = [folder] { return folder; };
    QProcessEnvironment noTone;
    AudioRecorder recorder(16000, env, noTone);
    recorder.start(snapshot.devices.front());
    EXPECT_TRUE(runTask(recorder.pipeline().waitForInputActivity(3.0, 0.025)));
    QElapsedTimer timer;
    timer.start();
    waitUntil([&] { return timer.elapsed() >= 1500; }, 3s);
    const auto diagnostics = recorder.pipeline().diagnosticsSnapshot();
    std::cout << "capture format: " << diagnostics.captureSampleRate.value_or(0) << " Hz, "
              << diagnostics.captureChannelCount.value_or(0) << " ch, code "
              << diagnostics.captureFormatDescription.value_or("-").toStdString() << "; active "
              << diagnostics.activeInputDeviceDescription.value_or("-").toStdString() << "\n";
    const auto finished = runTask(recorder.stop());
    ASSERT_TRUE(finished.has_value());
    EXPECT_GT(finished->duration, 1.0);
    auto reader = WavReader::open(finished->fileURL);
    EXPECT_EQ(reader->format().sampleRate, 16000u);
    EXPECT_FALSE(reader->wasRepaired());
    std::cout << "recorded " << finished->duration << " s\n";
}
