#include "dictation/DurationLimit.h"
#include "support/recording/RecordingTestRig.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace velka {
namespace {

using namespace std::chrono_literals;
using test::RecordingTestRig;

TEST(RecordingStop, CaptureIsHandedToTheStackOfItsDestination)
{
    struct Case {
        RecordingDestination destination;
    };
    for (const RecordingDestination destination : {RecordingDestination::insert, RecordingDestination::inbox}) {
        RecordingTestRig rig;
        rig.frontmost.app = FrontmostApplication{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")};
        rig.coordinator->startRecording();
        rig.host.destination = destination;
        rig.advance(1500ms);
        rig.coordinator->stopRecording();

        EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
        EXPECT_EQ(rig.host.stateHistory.mid(2), (QList<RecordingState>{RecordingState::stopping, RecordingState::idle}));
        EXPECT_EQ(rig.host.destination, RecordingDestination::insert) << "the Inbox applies to one dictation";
        EXPECT_FALSE(rig.host.startedAt.has_value());
        ASSERT_EQ(rig.host.recordings.size(), 1);
        const Recording& recording = rig.host.recordings[0];
        EXPECT_EQ(recording.id, QStringLiteral("file-1"));
        EXPECT_EQ(recording.filename, QStringLiteral("file-1.wav"));
        EXPECT_NEAR(*recording.duration, 1.5, 1e-9);
        const auto& stack = rig.stacks->currentStack(destination);
        ASSERT_TRUE(stack.has_value());
        EXPECT_EQ(stack->snapshot.sourceAppBundleIdentifier, QStringLiteral("org.gnome.TextEditor"));
        ASSERT_TRUE(stack->segments[0].telemetryContext.has_value());
        EXPECT_EQ(stack->segments[0].telemetryContext->jobID, rig.host.jobID);
        EXPECT_FALSE(rig.stacks->currentStack(destination == RecordingDestination::insert ? RecordingDestination::inbox
                                                                                            : RecordingDestination::insert)
                         .has_value());
        EXPECT_TRUE(rig.host.calls.contains(QStringLiteral("resetToggle")));
    }
}

TEST(RecordingStop, ShortCapturesAreDiscardedAndTwoTenthsAreKept)
{
    struct Case {
        double duration;
        bool kept;
    };
    for (const Case c : {Case{0.15, false}, Case{0.2, true}, Case{std::numeric_limits<double>::infinity(), true}}) {
        RecordingTestRig rig;
        rig.coordinator->startRecording();
        rig.host.destination = RecordingDestination::inbox;
        rig.recorders.file.core.nextDuration = c.duration;
        rig.coordinator->stopRecording();
        ASSERT_EQ(rig.recorders.file.core.writtenFiles.size(), 1);
        const QString file = rig.recorders.file.core.writtenFiles[0];
        EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
        EXPECT_EQ(rig.host.destination, RecordingDestination::insert);
        EXPECT_EQ(QFile::exists(file), c.kept) << c.duration;
        EXPECT_EQ(rig.host.recordings.size(), c.kept ? 1 : 0) << c.duration;
        if (!c.kept) {
            EXPECT_EQ(rig.host.status, DictationStatus::noSpeech());
            rig.advance(1300ms);
            EXPECT_FALSE(rig.host.overlayVisible);
            EXPECT_EQ(rig.host.status, DictationStatus::idle());
        }
    }
}

TEST(RecordingStop, NothingCapturedHidesThePanel)
{
    RecordingTestRig rig;
    rig.coordinator->startRecording();
    rig.recorders.file.core.producesFile = false;
    rig.coordinator->stopRecording();
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_FALSE(rig.host.overlayVisible);
    EXPECT_TRUE(rig.host.recordings.isEmpty());
    EXPECT_FALSE(rig.stacks->hasActiveStacks());
}

TEST(RecordingStop, IgnoredOutsideRecordingAndToggleStartsFromIdle)
{
    RecordingTestRig rig;
    rig.coordinator->stopRecording();
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    rig.coordinator->toggleRecording();
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::recording);
    rig.coordinator->toggleRecording();
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.host.recordings.size(), 0) << "an instant capture is too short";
}

// A realtime dictation keeps its recorder even when the settings change while it records.
TEST(RecordingStop, RealtimeRecordingStopsItsOwnRecorderAfterASettingsChange)
{
    RecordingTestRig rig;
    rig.realtime.shouldUse[StreamingRecorderKind::openAI] = true;
    rig.coordinator->startRecording();
    rig.host.destination = RecordingDestination::inbox;
    rig.advance(1s);
    rig.realtime.shouldUse[StreamingRecorderKind::openAI] = false; // the user switched realtime off
    EXPECT_EQ(rig.coordinator->activeRecorderLabel(), QStringLiteral("openai-realtime"));

    rig.coordinator->stopRecording();

    EXPECT_EQ(rig.recorders.openAI.core.stopCount, 1);
    EXPECT_EQ(rig.recorders.file.core.stopCount, 0);
    EXPECT_FALSE(rig.recorders.openAI.core.recording);
    EXPECT_TRUE(rig.realtime.calls.contains(QStringLiteral("supervisor:openai")));
    EXPECT_TRUE(rig.realtime.calls.contains(QStringLiteral("finishInbox:openai")));
    EXPECT_EQ(rig.host.recordings.size(), 1);
    EXPECT_EQ(rig.host.realtimeState, RealtimeDictationState::idle);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.host.destination, RecordingDestination::insert);
}

TEST(RecordingStop, RealtimeWithoutFileCancelsTheSessionAndWithoutContextKeepsTheCapture)
{
    {
        RecordingTestRig rig;
        rig.realtime.shouldUse[StreamingRecorderKind::elevenLabs] = true;
        rig.coordinator->startRecording();
        rig.recorders.elevenLabs.core.producesFile = false;
        rig.coordinator->stopRecording();
        EXPECT_TRUE(rig.realtime.calls.contains(QStringLiteral("cancel:elevenlabs:realtime_finished")));
        EXPECT_FALSE(rig.host.overlayVisible);
        EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    }
    {
        // The session ended on its own while recording: its recorder is still stopped and the
        // capture goes to the batch stack instead of being lost.
        RecordingTestRig rig;
        rig.realtime.shouldUse[StreamingRecorderKind::azureSpeech] = true;
        rig.coordinator->startRecording();
        rig.realtime.contexts.clear();
        rig.advance(1s);
        rig.coordinator->stopRecording();
        EXPECT_EQ(rig.recorders.azureSpeech.core.stopCount, 1);
        EXPECT_FALSE(rig.recorders.azureSpeech.core.recording);
        EXPECT_EQ(rig.stacks->segmentCount(RecordingDestination::insert) + (rig.stacks->pendingCommitCount() > 0), 1);
        EXPECT_EQ(rig.host.recordings.size(), 1);
    }
}

TEST(RecordingCancel, RecordingIsDiscardedWithTheNotice)
{
    RecordingTestRig rig;
    rig.coordinator->startRecording();
    rig.host.destination = RecordingDestination::inbox;
    const auto job = rig.host.jobID;
    rig.advance(2s);
    rig.coordinator->cancelCurrentDictation();

    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.host.stateHistory.mid(2), (QList<RecordingState>{RecordingState::canceling, RecordingState::idle}));
    EXPECT_NE(rig.host.jobID, job);
    ASSERT_EQ(rig.recorders.file.core.writtenFiles.size(), 1);
    EXPECT_FALSE(QFile::exists(rig.recorders.file.core.writtenFiles[0]));
    EXPECT_TRUE(rig.host.recordings.isEmpty());
    EXPECT_FALSE(rig.stacks->hasActiveStacks());
    EXPECT_EQ(rig.host.destination, RecordingDestination::insert);
    EXPECT_EQ(rig.host.status, DictationStatus::canceled());
    rig.advance(899ms);
    EXPECT_TRUE(rig.host.overlayVisible);
    rig.advance(1ms);
    EXPECT_FALSE(rig.host.overlayVisible);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
}

TEST(RecordingCancel, RealtimeRecordingCancelsOnlyItsProvider)
{
    RecordingTestRig rig;
    rig.realtime.shouldUse[StreamingRecorderKind::openAI] = true;
    rig.coordinator->startRecording();
    rig.realtime.calls.clear();
    rig.coordinator->cancelCurrentDictation();
    EXPECT_EQ(rig.realtime.calls, QStringList{QStringLiteral("cancel:openai:realtime_finished")});
    EXPECT_EQ(rig.recorders.openAI.core.stopCount, 1);
    EXPECT_EQ(rig.recorders.file.core.stopCount, 0);
    EXPECT_EQ(rig.host.realtimeState, RealtimeDictationState::idle);
}

TEST(RecordingCancel, AfterTheStopDropsTheCurrentDictationOnly)
{
    // A realtime dictation is finishing when the cancel comes: it is the current one, or an older
    // one followed by a batch dictation (whose stack is then the current work).
    for (const bool realtimeIsCurrent : {true, false}) {
        RecordingTestRig rig;
        QTemporaryFile realtimeAudio;
        ASSERT_TRUE(realtimeAudio.open());
        realtimeAudio.setAutoRemove(false);
        rig.realtime.activeTask = true;
        rig.realtime.activeContext = DictationTaskContext{QUuid::createUuid(), QStringLiteral("rt-1"),
                                                          QUrl::fromLocalFile(realtimeAudio.fileName()), std::nullopt};
        rig.host.jobID = rig.realtime.activeContext->jobID;
        rig.host.status = DictationStatus::transcribing();
        if (!realtimeIsCurrent) {
            rig.engine->delay = 10s;
            rig.coordinator->startRecording();
            rig.advance(1s);
            rig.coordinator->stopRecording();
            ASSERT_TRUE(rig.stacks->hasActiveStacks());
        }

        rig.coordinator->cancelCurrentDictation();

        EXPECT_FALSE(rig.stacks->hasActiveStacks());
        EXPECT_EQ(rig.realtime.calls.contains(QStringLiteral("cancelActiveTask")), realtimeIsCurrent);
        EXPECT_EQ(rig.realtime.activeContext.has_value(), !realtimeIsCurrent);
        EXPECT_EQ(QFile::exists(realtimeAudio.fileName()), !realtimeIsCurrent) << realtimeIsCurrent;
        EXPECT_EQ(rig.history.deletedRecords.contains(QStringLiteral("rt-1")), realtimeIsCurrent);
        EXPECT_EQ(rig.host.status, DictationStatus::canceled());
        QFile::remove(realtimeAudio.fileName());
    }
}

TEST(RecordingCancel, WhileStoppingTheRecordingIsDiscardedAndHandedToNothing)
{
    struct Case {
        const char* name;
        std::optional<StreamingRecorderKind> realtime;
        RecordingDestination destination;
    };
    const Case cases[] = {
        {"batch insert", std::nullopt, RecordingDestination::insert},
        {"batch inbox", std::nullopt, RecordingDestination::inbox},
        {"realtime insert", StreamingRecorderKind::openAI, RecordingDestination::insert},
        {"realtime inbox", StreamingRecorderKind::mistral, RecordingDestination::inbox},
    };
    for (const Case& c : cases) {
        RecordingTestRig rig;
        if (c.realtime) {
            rig.realtime.shouldUse[*c.realtime] = true;
        }
        test::FakeRecorderCore& core = c.realtime ? rig.recorders.streaming(*c.realtime) : rig.recorders.file.core;
        core.stopLatency = 900ms;
        rig.coordinator->startRecording();
        rig.host.destination = c.destination;
        rig.advance(1500ms);
        rig.coordinator->stopRecording();
        rig.advance(300ms);
        ASSERT_EQ(rig.coordinator->recordingState(), RecordingState::stopping) << c.name;

        rig.coordinator->cancelCurrentDictation();
        EXPECT_EQ(rig.host.status, DictationStatus::canceled()) << c.name;
        rig.advance(1s);

        EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle) << c.name;
        ASSERT_EQ(core.writtenFiles.size(), 1) << c.name;
        EXPECT_FALSE(QFile::exists(core.writtenFiles[0])) << c.name;
        EXPECT_TRUE(rig.host.recordings.isEmpty()) << c.name;
        EXPECT_FALSE(rig.stacks->hasActiveStacks()) << c.name;
        EXPECT_EQ(rig.stacks->pendingCommitCount(), 0) << c.name;
        EXPECT_TRUE(rig.realtime.calls.filter(QRegularExpression(QStringLiteral("^finish"))).isEmpty()) << c.name;
        EXPECT_TRUE(rig.realtime.contexts.empty()) << c.name;
        EXPECT_EQ(rig.host.destination, RecordingDestination::insert) << c.name;
        rig.advance(20s);
        EXPECT_TRUE(rig.accessibility.focused->value.isEmpty()) << c.name;
        EXPECT_EQ(rig.host.status, DictationStatus::idle()) << c.name;
        EXPECT_FALSE(rig.host.overlayVisible) << c.name;
    }
}

TEST(RecordingCancel, WhileRecordingOrStartingOnlyThatRecordingGoes)
{
    // The user cancels what they are saying now; the sentence before it, recorded and waiting in
    // its stack (transcribed or still transcribing), is delivered as usual with its files.
    struct Case {
        const char* name;
        std::chrono::milliseconds afterStop; // when the next recording begins
        bool stillStarting;                  // the cancel comes while the microphone starts
    };
    const Case cases[] = {
        {"transcribedWhileRecording", 1500ms, false},
        {"inFlightWhileRecording", 200ms, false},
        {"transcribedWhileStarting", 1500ms, true},
    };
    for (const Case& c : cases) {
        RecordingTestRig rig;
        rig.engine->delay = 1s;
        rig.coordinator->startRecording();
        rig.advance(1s);
        rig.coordinator->stopRecording();
        ASSERT_EQ(rig.host.recordings.size(), 1) << c.name;
        const Recording stacked = rig.host.recordings.first();
        rig.advance(c.afterStop);
        if (c.stillStarting) {
            rig.recorders.file.core.failingStarts = 1; // the microphone retries its start
        }
        rig.coordinator->startRecording();
        if (!c.stillStarting) {
            rig.advance(1s);
            ASSERT_TRUE(rig.host.isRecording()) << c.name;
        } else {
            ASSERT_EQ(rig.coordinator->recordingState(), RecordingState::starting) << c.name;
        }

        rig.coordinator->cancelCurrentDictation();
        EXPECT_EQ(rig.host.status, DictationStatus::canceled()) << c.name;
        rig.advance(10s);

        EXPECT_EQ(rig.accessibility.focused->value, QStringLiteral("hello world ")) << c.name;
        ASSERT_EQ(rig.host.recordings.size(), 1) << c.name << ": the cancelled recording is not listed";
        EXPECT_EQ(rig.host.recordings.first().id, stacked.id) << c.name;
        EXPECT_TRUE(QFile::exists(stacked.audioURL->toLocalFile())) << c.name;
        EXPECT_EQ(rig.history.savedRecords.count(stacked.id), 1u) << c.name;
        const auto& written = rig.recorders.file.core.writtenFiles;
        for (const QString& file : written) {
            EXPECT_EQ(QFile::exists(file), file == stacked.audioURL->toLocalFile()) << c.name;
        }
        EXPECT_FALSE(rig.stacks->hasActiveStacks()) << c.name;
        EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle) << c.name;
        EXPECT_EQ(rig.host.status, DictationStatus::idle()) << c.name;
    }
}

TEST(RecordingCancel, NothingRunningChangesNothing)
{
    RecordingTestRig rig;
    rig.host.status = DictationStatus::inserted();
    rig.host.calls.clear();
    const auto job = rig.host.jobID;
    rig.coordinator->cancelCurrentDictation();
    EXPECT_TRUE(rig.host.calls.isEmpty());
    EXPECT_EQ(rig.host.jobID, job);
    EXPECT_EQ(rig.host.status, DictationStatus::inserted());
}

TEST(RecordingCancelHold, RingFillsInHalfASecondOnlyWhileSomethingRuns)
{
    RecordingTestRig rig;
    rig.host.status = DictationStatus::inserted();
    rig.coordinator->startCancelHoldProgress();
    EXPECT_TRUE(rig.host.holdHistory.isEmpty());

    rig.coordinator->startRecording();
    rig.coordinator->startCancelHoldProgress();
    EXPECT_EQ(rig.host.holdProgress, 0.0);
    rig.host.holdHistory.clear();
    rig.advance(255ms);
    ASSERT_TRUE(rig.host.holdProgress.has_value());
    EXPECT_NEAR(*rig.host.holdProgress, 0.5, 0.04);
    rig.advance(255ms); // the first redraw after 0.5 s
    EXPECT_EQ(rig.host.holdProgress, 1.0);
    EXPECT_NEAR(rig.host.holdHistory.size(), 30, 1) << "about 60 redraws a second";
    rig.advance(200ms);
    EXPECT_EQ(rig.host.holdProgress, 1.0);
    rig.coordinator->stopCancelHoldProgress();
    EXPECT_FALSE(rig.host.holdProgress.has_value());
    const auto redraws = rig.host.holdHistory.size();
    rig.advance(100ms);
    EXPECT_EQ(rig.host.holdHistory.size(), redraws);
}

// --- watches ---

TEST(RecordingSilence, StopsAToggleRecordingAfterTheSilenceOnly)
{
    struct Case {
        const char* name;
        HotkeyMode mode;
        double setting;
        double expectedSilence; // 0: never stops
    };
    for (const Case c : {Case{"toggle", HotkeyMode::toggle, 3.0, 3.0}, Case{"clampedUp", HotkeyMode::toggle, 0.5, 1.0},
                         Case{"clampedDown", HotkeyMode::toggle, 30.0, 10.0},
                         Case{"holdToTalk", HotkeyMode::holdToTalk, 3.0, 0.0}}) {
        RecordingTestRig rig;
        rig.host.autoStop = true;
        rig.host.hotkeyMode = c.mode;
        rig.host.autoStopSeconds = c.setting;
        rig.coordinator->startRecording();
        auto& file = rig.recorders.file.core;
        // A level of exactly the threshold is sound.
        rig.advance(500ms);
        file.emitLevel(0.02);
        const double soundAt = 0.5;
        double stoppedAt = 0;
        for (int tick = 1; tick <= 150 && rig.coordinator->recordingState() == RecordingState::recording; ++tick) {
            rig.advance(100ms);
            file.emitLevel(0.019);
            if (rig.coordinator->recordingState() != RecordingState::recording) {
                stoppedAt = toSeconds(rig.clock.monotonic());
            }
        }
        if (c.expectedSilence == 0) {
            EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::recording) << c.name;
        } else {
            EXPECT_NEAR(stoppedAt, std::max(soundAt + c.expectedSilence, 0.8), 1e-6) << c.name;
        }
        EXPECT_EQ(rig.host.audioLevel, 0.019);
    }
}

TEST(RecordingSilence, NoStopBeforeTheRecordingRanEightTenths)
{
    RecordingTestRig rig;
    rig.host.autoStop = true;
    rig.host.hotkeyMode = HotkeyMode::toggle;
    rig.host.autoStopSeconds = 1.0;
    rig.coordinator->startRecording();
    rig.advance(700ms);
    rig.recorders.file.core.emitLevel(0.0);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::recording);
    rig.advance(300ms);
    rig.recorders.file.core.emitLevel(0.0);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
}

TEST(RecordingLimit, FormatsLimits)
{
    const std::pair<double, const char*> cases[] = {{600, "10 min"}, {754.9, "12:34"}, {45, "0:45"},
                                                     {7200, "2 hr"}, {5400, "1 hr 30 min"}, {3659, "1 hr"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(DurationLimit::formatDurationLimit(seconds), QString::fromUtf8(text)) << seconds;
    }
    EXPECT_EQ(DurationLimit::recordingLimitDuration({std::nullopt, 25'000'000}, 16000), 781.25);
    EXPECT_EQ(DurationLimit::recordingLimitDuration({600.0, 25'000'000}, 16000), 600.0);
    EXPECT_FALSE(DurationLimit::recordingLimitDuration({}, 16000).has_value());
}

TEST(RecordingLimit, WarnsThenStopsWithSoundsAndTheNotice)
{
    RecordingTestRig rig;
    rig.host.selectedLimits[TranscriptionMode::openAI] = TranscriptionModelLimits{600.0, std::nullopt};
    rig.coordinator->startRecording();
    EXPECT_EQ(rig.coordinator->recordingLimitDuration(), 600.0);
    rig.advance(539s);
    EXPECT_EQ(rig.host.limitState, RecordingLimitState::none());
    EXPECT_TRUE(rig.sounds.isEmpty());
    rig.advance(1s);
    EXPECT_EQ(rig.host.limitState.kind, RecordingLimitState::Kind::approaching);
    EXPECT_EQ(rig.sounds, QStringList{QStringLiteral("Tink")});
    rig.advance(30s);
    EXPECT_EQ(rig.sounds, QStringList{QStringLiteral("Tink")}) << "the warning sounds once";
    EXPECT_NEAR(rig.host.limitState.remaining, 29.5, 1e-6);

    QList<DictationStatus> before = rig.host.statusHistory;
    rig.advance(30s);
    EXPECT_EQ(rig.sounds, (QStringList{QStringLiteral("Tink"), QStringLiteral("Basso")}));
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.host.limitState, RecordingLimitState::none());
    EXPECT_TRUE(rig.host.statusHistory.contains(
        DictationStatus::toast(DictationToastKind::info, QStringLiteral("Stopped: 10 min model limit reached"))));
    // The recording was handed on, and it fits the model it was limited for.
    ASSERT_EQ(rig.host.recordings.size(), 1);
    const TranscriptionModelLimits limits{600.0, std::nullopt};
    EXPECT_FALSE(limits.violationMessage(rig.host.recordings[0].audioURL->toLocalFile(), rig.host.recordings[0].duration));
}

TEST(RecordingLimit, SizeLimitStopKeepsTheFileWithinTheModelsLimits)
{
    // A model that takes 2 MB: 62.5 s of 16 kHz audio without the header.
    RecordingTestRig rig;
    const TranscriptionModelLimits limits{std::nullopt, 2'000'000};
    rig.host.selectedLimits[TranscriptionMode::openAI] = limits;
    // The input check takes 300 ms, which the limit must count as captured audio.
    rig.recorders.file.core.input = test::FakeInput::after(300ms);
    rig.coordinator->startRecording();
    rig.advance(70s);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    ASSERT_EQ(rig.host.recordings.size(), 1);
    const QString file = rig.host.recordings[0].audioURL->toLocalFile();
    EXPECT_LE(QFileInfo(file).size(), 2'000'000);
    EXPECT_FALSE(limits.violationMessage(file, rig.host.recordings[0].duration));
    EXPECT_GT(*rig.host.recordings[0].duration, 61.0) << "stopped just before the limit, not long before";
}

TEST(RecordingLimit, NoTimerWithoutLimits)
{
    RecordingTestRig rig;
    rig.host.mode = TranscriptionMode::local;
    rig.host.selectedLimits[TranscriptionMode::openAI] = TranscriptionModelLimits{600.0, std::nullopt};
    rig.coordinator->startRecording();
    EXPECT_FALSE(rig.coordinator->recordingLimitDuration().has_value());
    rig.advance(700s);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::recording);
}

TEST(RecordingPipelineError, StopsARecordingWithTheNoticeAndIsIgnoredWhenIdle)
{
    RecordingTestRig rig;
    rig.recorders.file.core.emitError(AudioPipelineError::fileWriteFailed(QStringLiteral("disk full")));
    EXPECT_TRUE(rig.host.transientInfos.isEmpty());

    rig.coordinator->startRecording();
    rig.advance(1s);
    rig.recorders.file.core.emitError(AudioPipelineError::fileWriteFailed(QStringLiteral("disk full")));
    ASSERT_EQ(rig.host.transientInfos.size(), 1);
    EXPECT_EQ(rig.host.transientInfos[0].first, QStringLiteral("Audio issue \u2014 stopped recording."));
    EXPECT_EQ(rig.host.transientInfos[0].second, 1200ms);
    EXPECT_EQ(rig.coordinator->recordingState(), RecordingState::idle);
    EXPECT_EQ(rig.eventKinds(), QList<OperationalEventKind>{OperationalEventKind::pipelineError});
    EXPECT_EQ(rig.host.recordings.size(), 1) << "what was captured is still handed on";
}

} // namespace
} // namespace velka

#include "dictation/RecordingSounds.h"

namespace velka {
namespace {

TEST(RecordingSoundsTest, AlertsComeFromTheSoundThemeAndMissingOnesAreSkipped)
{
    QTemporaryDir theme;
    QFile message(theme.filePath(QStringLiteral("message.oga")));
    ASSERT_TRUE(message.open(QIODevice::WriteOnly));
    message.close();
    RecordingSounds sounds(theme.path());
    EXPECT_EQ(sounds.soundFile(QStringLiteral("Tink")), QFileInfo(message).absoluteFilePath());
    EXPECT_TRUE(sounds.soundFile(QStringLiteral("Basso")).isEmpty());
    EXPECT_TRUE(sounds.soundFile(QStringLiteral("Glass")).isEmpty());
    sounds.play(QStringLiteral("Basso")); // not installed here: nothing happens
}

} // namespace
} // namespace velka
