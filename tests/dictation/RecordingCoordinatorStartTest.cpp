#include "support/recording/RecordingTestRig.h"

#include <QFile>

#include <gtest/gtest.h>

namespace velka {
namespace {

using namespace std::chrono_literals;
using test::FakeInput;
using test::RecordingTestRig;

AudioInputDevice device(QString id, QString name, std::uint32_t transport, bool builtIn)
{
    return AudioInputDevice{id, name, audioDeviceNumber(id), transport, builtIn};
}

TEST(RecordingStart, FirstAttemptRunsTheFileRecorderWithTheResolvedDevice)
{
    RecordingTestRig rig;
    const AudioInputDevice usb = device(QStringLiteral("usb-mic"), QStringLiteral("Desk Mic"), AudioTransport::usb, false);
    const AudioInputDevice builtIn = device(QStringLiteral("internal"), QStringLiteral("Laptop Mic"), AudioTransport::builtIn, true);
    rig.devices = AudioInputDeviceSnapshot{{usb, builtIn}, QStringLiteral("usb-mic")};
    rig.host.selectionMode = MicrophoneSelectionMode::preferBuiltIn;

    rig.coordinator->startRecording();

    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::recording);
    EXPECT_TRUE(rig.host.recordingFlag);
    EXPECT_EQ(rig.host.stateHistory, (QList<RecordingState>{RecordingState::starting, RecordingState::recording}));
    EXPECT_EQ(rig.recorders.file.core.startCount, 1);
    ASSERT_TRUE(rig.recorders.file.core.lastDevice.has_value());
    EXPECT_EQ(rig.recorders.file.core.lastDevice->id, QStringLiteral("internal"));
    EXPECT_EQ(rig.host.generation, 1);
    EXPECT_TRUE(rig.host.jobID.has_value());
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
    EXPECT_TRUE(rig.host.overlayVisible);
    EXPECT_TRUE(rig.host.startedAt.has_value());
    // Not notable: no hint and no event.
    EXPECT_FALSE(rig.host.hint.has_value());
    EXPECT_TRUE(rig.events.isEmpty());
    EXPECT_FALSE(rig.coordinator->isStartTaskRunning());
}

TEST(RecordingStart, SecondAttemptAfterAFailedStartIsNotable)
{
    RecordingTestRig rig;
    rig.recorders.file.core.failingStarts = 1;

    rig.coordinator->startRecording();
    const QUuid firstJob = *rig.host.jobID;
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::starting);
    EXPECT_EQ(rig.host.status,
              DictationStatus::starting(QStringLiteral("Microphone unavailable \u2014 retrying (2/3)\u2026")));
    EXPECT_TRUE(rig.host.overlayVisible);

    rig.advance(349ms);
    EXPECT_EQ(rig.recorders.file.core.startCount, 1);
    rig.advance(1ms);
    EXPECT_EQ(rig.recorders.file.core.startCount, 2);

    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::recording);
    EXPECT_EQ(rig.host.generation, 2);
    EXPECT_NE(*rig.host.jobID, firstJob);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
    EXPECT_EQ(rig.host.hint, QStringLiteral("Microphone ready"));
    ASSERT_EQ(rig.eventKinds(), (QList<OperationalEventKind>{OperationalEventKind::microphoneRetry,
                                                              OperationalEventKind::microphoneReady}));
    EXPECT_EQ(rig.events[0].message, QStringLiteral("Microphone retry 2/3"));
    EXPECT_TRUE(rig.events[0].detail->startsWith(QStringLiteral("Audio input is not available.")));
    EXPECT_TRUE(rig.events[0].detail->contains(QStringLiteral(" | recorder=file-recorder ")));
}

TEST(RecordingStart, ThreeFailedAttemptsWaitThenFailOnceAndReleaseTheHotkey)
{
    RecordingTestRig rig;
    rig.recorders.file.core.failingStarts = 3;
    rig.coordinator->startRecording();

    rig.advance(349ms);
    EXPECT_EQ(rig.recorders.file.core.startCount, 1);
    rig.advance(1ms);
    EXPECT_EQ(rig.recorders.file.core.startCount, 2);
    EXPECT_EQ(rig.host.status.text(), QStringLiteral("Microphone unavailable \u2014 retrying (3/3)\u2026"));
    rig.advance(699ms);
    EXPECT_EQ(rig.recorders.file.core.startCount, 2);
    rig.host.calls.clear();
    rig.advance(1ms);
    EXPECT_EQ(rig.recorders.file.core.startCount, 3);

    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.host.status, DictationStatus::error(rig.recorders.file.core.startError));
    EXPECT_EQ(rig.eventKinds(), (QList<OperationalEventKind>{OperationalEventKind::microphoneRetry,
                                                              OperationalEventKind::microphoneRetry,
                                                              OperationalEventKind::microphoneFailure}));
    EXPECT_EQ(rig.events[1].message, QStringLiteral("Microphone retry 3/3"));
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("resetToggle")));
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("releasePress")));
    EXPECT_TRUE(rig.host.overlayVisible);

    rig.advance(2000ms);
    EXPECT_FALSE(rig.host.overlayVisible);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
}

TEST(RecordingStart, SilentMicrophoneTimesOutCleansEveryRecorderAndRetries)
{
    RecordingTestRig rig;
    rig.recorders.file.core.input = FakeInput::never();
    // A streaming recorder left running by something else is stopped and its file removed too.
    rig.recorders.mistral.core.doStart(std::nullopt);
    rig.coordinator->startRecording();

    rig.advance(999ms);
    EXPECT_TRUE(rig.events.isEmpty());
    rig.advance(1ms);
    ASSERT_FALSE(rig.events.isEmpty());
    EXPECT_EQ(rig.events[0].kind, OperationalEventKind::microphoneInputTimeout);
    EXPECT_EQ(rig.events[0].message, QStringLiteral("Microphone started without input activity"));
    // Every recorder was asked to stop, and the attempt's file is gone.
    EXPECT_EQ(rig.recorders.totalStops(), 5);
    ASSERT_EQ(rig.recorders.file.core.writtenFiles.size(), 1);
    EXPECT_FALSE(QFile::exists(rig.recorders.file.core.writtenFiles[0]));
    ASSERT_EQ(rig.recorders.mistral.core.writtenFiles.size(), 1);
    EXPECT_FALSE(QFile::exists(rig.recorders.mistral.core.writtenFiles[0]));
    EXPECT_EQ(rig.host.realtimeState, RealtimeDictationState::idle);

    // Two more silent attempts, then the failure carries the input check's sentence.
    rig.advance(350ms + 1000ms + 700ms + 1000ms);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.host.status, DictationStatus::error(RecordingCoordinator::kNoInputMessage));
    EXPECT_TRUE(rig.events.last().detail->startsWith(RecordingCoordinator::kNoInputMessage));
}

TEST(RecordingStart, SilentRealtimeAttemptEndsItsSessionAndDeletesItsFile)
{
    RecordingTestRig rig;
    rig.realtime.shouldUse[StreamingRecorderKind::openAI] = true;
    rig.recorders.openAI.core.input = FakeInput::never();
    rig.coordinator->startRecording();
    rig.advance(1000ms);
    EXPECT_TRUE(rig.realtime.calls.contains(QStringLiteral("cancel:openai:realtime_finished")));
    ASSERT_EQ(rig.recorders.openAI.core.writtenFiles.size(), 1);
    EXPECT_FALSE(QFile::exists(rig.recorders.openAI.core.writtenFiles[0]));
    EXPECT_EQ(rig.host.realtimeState, RealtimeDictationState::idle);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::starting) << "the next attempt follows";
}

TEST(RecordingStart, RecentRouteChangeSettlesFirstAndAllowsTheLongerCheck)
{
    struct Case {
        std::chrono::milliseconds changeAgo;
        std::chrono::milliseconds firstStartAt;
        std::chrono::milliseconds timeout;
    };
    // The check's allowance is decided when the check begins, after the settle wait.
    for (const Case c : {Case{1000ms, 350ms, 1750ms}, Case{1900ms, 350ms, 1000ms}, Case{2000ms, 0ms, 1000ms}}) {
        RecordingTestRig rig;
        rig.clock.advance(5s);
        rig.host.lastDeviceChange = rig.clock.now().addMSecs(-c.changeAgo.count());
        rig.recorders.file.core.input = FakeInput::never();
        rig.coordinator->startRecording();
        rig.advance(c.firstStartAt);
        EXPECT_EQ(rig.recorders.file.core.startCount, 1) << c.changeAgo.count();
        rig.advance(c.timeout - 1ms);
        EXPECT_TRUE(rig.events.isEmpty()) << c.changeAgo.count();
        rig.advance(1ms);
        EXPECT_EQ(rig.eventKinds().value(0), OperationalEventKind::microphoneInputTimeout) << c.changeAgo.count();
    }
}

TEST(RecordingStart, NotableAfterADeviceChangeWithinTenSeconds)
{
    RecordingTestRig rig;
    rig.clock.advance(20s);
    rig.host.lastDeviceChange = rig.clock.now().addSecs(-5);
    rig.coordinator->startRecording();
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::recording);
    EXPECT_EQ(rig.host.hint, QStringLiteral("Microphone ready"));
    EXPECT_FALSE(rig.host.lastDeviceChange.has_value());
    EXPECT_EQ(rig.eventKinds(), QList<OperationalEventKind>{OperationalEventKind::microphoneReady});
}

struct RefusalCase {
    const char* name;
    PermissionState permission;
    bool localOnly;
    bool modelInstalled;
    QString message;
};

class RecordingStartRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RecordingStartRefusal, ShowsItsErrorForTwoSecondsAndReleasesTheHotkey)
{
    const RefusalCase c = GetParam();
    RecordingTestRig rig;
    rig.host.microphone = c.permission;
    rig.host.localOnly = c.localOnly;
    rig.host.localModelInstalled = c.modelInstalled;
    rig.host.calls.clear();

    rig.coordinator->startRecording();

    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.recorders.file.core.startCount, 0);
    EXPECT_EQ(rig.host.status, DictationStatus::error(c.message));
    EXPECT_TRUE(rig.host.overlayVisible);
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("resetToggle")));
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("releasePress")));
    EXPECT_EQ(rig.host.accessRequests, c.permission == PermissionState::authorized ? 0 : 1);

    rig.advance(1999ms);
    EXPECT_TRUE(rig.host.overlayVisible);
    rig.advance(1ms);
    EXPECT_FALSE(rig.host.overlayVisible);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingStartRefusal,
    ::testing::Values(
        RefusalCase{"notDetermined", PermissionState::notDetermined, false, true, RecordingCoordinator::kMicrophoneAccessMessage},
        RefusalCase{"denied", PermissionState::denied, false, true, RecordingCoordinator::kMicrophoneAccessMessage},
        // Local-only mode makes a cloud selection a local dictation.
        RefusalCase{"missingModel", PermissionState::authorized, true, false, RecordingCoordinator::kMissingModelMessage}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingStart, MissingModelNoticeKeepsTheOverlayOfANewerDictation)
{
    RecordingTestRig rig;
    rig.host.mode = TranscriptionMode::local;
    rig.host.localModelInstalled = false;
    rig.coordinator->startRecording();
    rig.advance(1s);
    rig.host.localModelInstalled = true;
    rig.coordinator->startRecording(); // installs its own job id
    rig.advance(1500ms);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::recording);
    EXPECT_TRUE(rig.host.overlayVisible);
}

TEST(RecordingStart, RefusedWhenNotIdleWithoutAnyEffect)
{
    RecordingTestRig rig;
    rig.coordinator->startRecording();
    rig.host.calls.clear();
    const auto job = rig.host.jobID;
    rig.coordinator->startRecording();
    EXPECT_TRUE(rig.host.calls.isEmpty());
    EXPECT_EQ(rig.host.jobID, job);
    EXPECT_EQ(rig.recorders.file.core.startCount, 1);
}

TEST(RecordingStart, RealtimeAttemptEndsLeftoverSessionsAndStartsItsProvider)
{
    RecordingTestRig rig;
    rig.realtime.shouldUse[StreamingRecorderKind::mistral] = true;
    rig.realtime.contexts[StreamingRecorderKind::azureSpeech] = {QUuid::createUuid(), 7};

    rig.coordinator->startRecording();

    EXPECT_EQ(rig.realtime.calls, (QStringList{QStringLiteral("cancel:azure:realtime_finished"),
                                               QStringLiteral("start:mistral")}));
    EXPECT_EQ(rig.recorders.mistral.core.startCount, 1);
    EXPECT_EQ(rig.recorders.file.core.startCount, 0);
    ASSERT_TRUE(rig.recorders.mistral.core.lastTelemetryContext.has_value());
    EXPECT_EQ(rig.recorders.mistral.core.lastTelemetryContext->jobID, rig.host.jobID);
    EXPECT_EQ(rig.recorders.mistral.core.lastTelemetryContext->generation, 1);
    EXPECT_EQ(rig.recorders.mistral.core.lastTelemetryContext->traceID.rawValue(),
              uppercaseUuidString(*rig.host.jobID));
    EXPECT_EQ(rig.host.realtimeState, RealtimeDictationState::connecting);
    EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("resetRealtimeLive")));
    EXPECT_EQ(rig.coordinator->activeRecorderLabel(), QStringLiteral("mistral-realtime"));
}

struct CancelCase {
    const char* name;
    bool recentRouteChange; // cancel during the settle wait
    bool failFirstStart;    // cancel during the retry sleep
    // otherwise: cancel during the input check
};

class RecordingPendingStartCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(RecordingPendingStartCancel, StopsEveryRecorderAndEndsTheStartQuietly)
{
    const CancelCase c = GetParam();
    RecordingTestRig rig;
    rig.clock.advance(10s);
    if (c.recentRouteChange) {
        rig.host.lastDeviceChange = rig.clock.now();
    }
    rig.recorders.file.core.failingStarts = c.failFirstStart ? 1 : 0;
    rig.recorders.file.core.input = FakeInput::never();
    rig.coordinator->startRecording();
    rig.advance(100ms);
    ASSERT_EQ(rig.coordinator->recordingState(), RecordingState::starting);
    const int startsBefore = rig.recorders.file.core.startCount;
    const auto jobBefore = rig.host.jobID;

    rig.coordinator->toggleRecording(); // the dictation button: cancel with the notice

    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.host.stateHistory.mid(rig.host.stateHistory.size() - 2),
              (QList<RecordingState>{RecordingState::canceling, RecordingState::idle}));
    EXPECT_EQ(rig.host.status, DictationStatus::canceled());
    EXPECT_NE(rig.host.jobID, jobBefore);
    for (const QString& file : rig.recorders.file.core.writtenFiles) {
        EXPECT_FALSE(QFile::exists(file));
    }
    rig.advance(5s);
    EXPECT_EQ(rig.recorders.file.core.startCount, startsBefore) << "no further attempt";
    EXPECT_FALSE(rig.coordinator->isStartTaskRunning());
    EXPECT_FALSE(rig.eventKinds().contains(OperationalEventKind::microphoneFailure));
    EXPECT_FALSE(rig.host.overlayVisible);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordingPendingStartCancel,
                         ::testing::Values(CancelCase{"settleWait", true, false}, CancelCase{"retrySleep", false, true},
                                           CancelCase{"inputCheck", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingPendingStartCancel, ReleasedHoldCancelsWithoutTheNotice)
{
    RecordingTestRig rig;
    rig.recorders.file.core.input = FakeInput::never();
    rig.coordinator->startRecording();
    const auto job = rig.host.jobID;
    rig.coordinator->stopRecording(); // hold-to-talk released before the microphone was up
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
    EXPECT_FALSE(rig.host.overlayVisible);
    EXPECT_EQ(rig.host.jobID, job);
    EXPECT_FALSE(QFile::exists(rig.recorders.file.core.writtenFiles.value(0)));
}

TEST(RecordingDiagnostics, SummaryAndContextTexts)
{
    RecordingTestRig rig;
    rig.host.selectionMode = MicrophoneSelectionMode::specificDevice;
    rig.host.selectionUID = QStringLiteral("ABC-123");
    EXPECT_EQ(rig.coordinator->activeRecorderDiagnosticsSummary(),
              QStringLiteral("recorder=file-recorder requestedDevice=default activeDevice=unknown engineRunning=false "
                             "buffers=0 frames=0 firstBuffer=none captureRate=n/a routeChanges=0 routeFailures=0"));
    EXPECT_EQ(rig.coordinator->currentMicrophoneContextDescription(),
              QStringLiteral("permission=authorized selection=specificDevice selected=missing:ABC-123 resolved=default "
                             "default=none devices=0 clamshellClosed=false recorder=file-recorder"));
    rig.realtime.shouldUse[StreamingRecorderKind::openAI] = true;
    EXPECT_EQ(rig.coordinator->currentRecordingSampleRate(), 24000);
}

} // namespace
} // namespace velka

namespace velka {
namespace {

TEST(RecordingStart, AStartGivenUpDuringItsInputCheckDoesNotGoOnRecording)
{
    RecordingTestRig rig;
    rig.recorders.file.core.input = FakeInput::after(std::chrono::milliseconds(300));
    rig.coordinator->startRecording();
    // Something forces the machine back to idle while the input check waits.
    rig.coordinator->transition(RecordingEvent::stopCompleted, QStringLiteral("test"));
    rig.host.calls.clear();
    rig.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_FALSE(rig.host.recordingFlag);
    EXPECT_FALSE(rig.recorders.file.core.recording) << "nothing keeps recording for a given-up start";
    EXPECT_FALSE(rig.host.calls.contains(QStringLiteral("showOverlay")));
    EXPECT_FALSE(rig.host.startedAt.has_value());
    EXPECT_FALSE(rig.eventKinds().contains(OperationalEventKind::microphoneRetry));
}

} // namespace
} // namespace velka
