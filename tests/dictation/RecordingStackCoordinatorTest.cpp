#include "support/RunTask.h"
#include "support/recording/RecordingTestRig.h"
#include "support/telemetry/RecordingTelemetryRecorder.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velka {
namespace {

using namespace std::chrono_literals;
using test::RecordingTestRig;

struct StackRig : RecordingTestRig {
    StackRig()
    {
        engine->defaultText.reset(); // each file answers with its own name
    }

    Recording recording(const QString& name, std::optional<double> duration = 1.0)
    {
        const QString path = dir.filePath(name + QStringLiteral(".wav"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray(1000, '\0'));
        file.close();
        Recording r;
        r.id = name;
        r.createdAt = clock.now();
        r.filename = name + QStringLiteral(".wav");
        r.audioURL = QUrl::fromLocalFile(path);
        r.duration = duration;
        return r;
    }

    QString inserted() const { return accessibility.focused->value; }

    // One dictation through the recording control: recorded for `length`, then stopped. Returns
    // its recording (named file-1, file-2, ... and transcribed as its own name).
    Recording dictate(RecordingDestination destination, std::chrono::milliseconds length = 500ms)
    {
        coordinator->startRecording();
        host.destination = destination;
        advance(length);
        coordinator->stopRecording();
        return host.recordings.first();
    }

    bool keeps(const Recording& r) const
    {
        const bool listed = std::any_of(host.recordings.begin(), host.recordings.end(),
                                        [&](const Recording& entry) { return entry.id == r.id; });
        return listed && QFile::exists(r.audioURL->toLocalFile());
    }

    const InboxItem* onlyItem() const { return history.items.size() == 1 ? &history.items.begin()->second : nullptr; }

    std::shared_ptr<test::ScriptedTranscriptionEngine>& scripted = engine;
};

TEST(RecordingStack, JoinedRecordingsShareOneSnapshotAndCommitOnceAfterTheGrace)
{
    StackRig rig;
    rig.scripted->texts = {{QStringLiteral("a"), QStringLiteral(" First part. ")},
                           {QStringLiteral("b"), QStringLiteral("  second part.")}};
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), SourceApp{QStringLiteral("gedit"), QStringLiteral("Text Editor")},
                                std::nullopt);
    rig.advance(1s);
    rig.host.transform = AITextTransform::polish; // changed after the stack began
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("b")), SourceApp{QStringLiteral("firefox"), std::nullopt},
                                std::nullopt);

    const auto& stack = rig.stacks->currentStack(RecordingDestination::insert);
    ASSERT_TRUE(stack.has_value());
    EXPECT_EQ(stack->segments.size(), 2u);
    EXPECT_EQ(stack->snapshot.sourceAppBundleIdentifier, QStringLiteral("gedit"));
    EXPECT_EQ(stack->snapshot.aiTransform, AITextTransform::none);
    EXPECT_EQ(rig.stacks->commitGeneration(RecordingDestination::insert), 2);
    EXPECT_EQ(rig.scripted->calls, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    rig.advance(2999ms);
    EXPECT_TRUE(rig.inserted().isEmpty());
    rig.advance(1ms);
    EXPECT_EQ(rig.inserted(), QStringLiteral("First part. second part. "));
    EXPECT_TRUE(rig.transformer.requests.isEmpty()) << "the stack keeps the transform it began with";
    EXPECT_EQ(rig.host.status, DictationStatus::inserted());
    EXPECT_FALSE(rig.stacks->hasActiveStacks());
    rig.advance(650ms);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
    EXPECT_EQ(rig.history.retentions.size(), 2);
}

TEST(RecordingStack, CommitTimerCountsFromTheLastJoin)
{
    struct Case {
        std::chrono::milliseconds transcription; // the loop arms the timer when it is done
        std::chrono::milliseconds timer;
    };
    for (const Case c : {Case{0ms, 3000ms}, Case{1200ms, 1800ms}, Case{2700ms, 500ms}, Case{4000ms, 500ms}}) {
        StackRig rig;
        rig.scripted->delay = c.transcription;
        rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
        rig.advance(c.transcription + c.timer - 1ms);
        EXPECT_TRUE(rig.inserted().isEmpty()) << c.transcription.count();
        rig.advance(1ms);
        EXPECT_FALSE(rig.inserted().isEmpty()) << c.transcription.count();
    }
}

TEST(RecordingStack, DefersOnlyWhileRecordingToTheSameDestination)
{
    for (const RecordingDestination recordingTo : {RecordingDestination::insert, RecordingDestination::inbox}) {
        StackRig rig;
        rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
        rig.host.recordingFlag = true;
        rig.host.destination = recordingTo;
        rig.advance(5s);
        EXPECT_EQ(rig.inserted().isEmpty(), recordingTo == RecordingDestination::insert);
        rig.host.recordingFlag = false;
        rig.advance(600ms);
        EXPECT_FALSE(rig.inserted().isEmpty());
    }
}

TEST(RecordingStack, NewRecordingWhileTheTimerRunsMakesItInert)
{
    StackRig rig;
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    rig.advance(2s);
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    rig.advance(2s); // the first timer would have fired at 3 s
    EXPECT_TRUE(rig.inserted().isEmpty());
    rig.advance(1s);
    EXPECT_EQ(rig.inserted(), QStringLiteral("a b "));
}

TEST(RecordingStack, InsertCommitsRunInTheOrderTheirStacksWereDetached)
{
    StackRig rig;
    rig.host.transform = AITextTransform::polish;
    rig.transformer.delay = 2s;
    rig.transformer.output = QStringLiteral("Polished.");
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    rig.advance(3s); // detached; its transform takes 2 s
    rig.host.transform = AITextTransform::none;
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    rig.advance(3s); // detached too, but waits for the first commit
    EXPECT_EQ(rig.stacks->pendingCommitCount(), 0);
    EXPECT_EQ(rig.inserted(), QStringLiteral("Polished. b "));
}

TEST(RecordingStack, ACancelLeavesStacksBeingCommittedToFinish)
{
    StackRig rig;
    rig.host.transform = AITextTransform::polish;
    rig.transformer.delay = 5s;
    rig.transformer.output = QStringLiteral("Polished.");
    const Recording a = rig.dictate(RecordingDestination::insert);
    rig.advance(3100ms); // a detached; its transform runs for 5 s
    const Recording b = rig.dictate(RecordingDestination::insert);
    rig.advance(3100ms); // b detached too, waiting behind a's commit
    ASSERT_EQ(rig.stacks->pendingCommitCount(), 2);
    const Recording c = rig.dictate(RecordingDestination::insert);
    ASSERT_TRUE(rig.stacks->hasActiveStacks());

    rig.coordinator->cancelCurrentDictation(); // cancels c, the dictation in progress

    rig.advance(10s);
    EXPECT_EQ(rig.inserted(), QStringLiteral("Polished. Polished. "));
    EXPECT_EQ(rig.stacks->pendingCommitCount(), 0);
    EXPECT_TRUE(rig.keeps(a));
    EXPECT_TRUE(rig.keeps(b));
    EXPECT_TRUE(rig.keeps(c)) << "not typed, but kept as \"Keep recordings\" says";
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
    EXPECT_FALSE(rig.host.overlayVisible);
}

TEST(RecordingStack, AStackWaitsForTheTextOfAnOlderRealtimeDictation)
{
    StackRig rig;
    const QUuid realtime = QUuid::createUuid(); // stopped, its pass still finishing
    rig.output->joinDeliveryLine(realtime);
    rig.dictate(RecordingDestination::insert);
    rig.advance(5s);
    EXPECT_TRUE(rig.inserted().isEmpty()) << "the newer dictation's text waits";
    auto older = rig.output->insertDictationText(QStringLiteral("older"), 0, realtime, CancelToken());
    EXPECT_EQ(test::runTask(std::move(older)), QStringLiteral("inserted"));
    rig.output->leaveDeliveryLine(realtime);
    rig.advance(100ms);
    EXPECT_EQ(rig.inserted(), QStringLiteral("older file-1 "));
    EXPECT_EQ(rig.host.status, DictationStatus::inserted());
    rig.advance(650ms);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
}

TEST(RecordingStack, ACancelDropsEveryCurrentStackWithAllItsSegments)
{
    // Stacked recordings are one dictation to the user: a cancel after the last stop drops all
    // of them, whether queued, in flight or done, in both destinations (here nothing is to be
    // kept; what the retention settings keep is the next test's).
    struct Case {
        const char* name;
        RecordingDestination first;
        RecordingDestination second;
        std::chrono::milliseconds cancelAfterStop;
    };
    const Case cases[] = {
        {"insertQueued", RecordingDestination::insert, RecordingDestination::insert, 0ms},
        {"insertInFlight", RecordingDestination::insert, RecordingDestination::insert, 700ms},
        {"insertDone", RecordingDestination::insert, RecordingDestination::insert, 1700ms},
        {"inboxQueued", RecordingDestination::inbox, RecordingDestination::inbox, 0ms},
        {"inboxInFlight", RecordingDestination::inbox, RecordingDestination::inbox, 700ms},
        {"inboxBesideInsert", RecordingDestination::inbox, RecordingDestination::insert, 700ms},
        {"insertBesideInbox", RecordingDestination::insert, RecordingDestination::inbox, 0ms},
    };
    for (const Case& c : cases) {
        StackRig rig;
        rig.host.keepRecordingsSetting = false;
        rig.host.keepTranscriptsSetting = false;
        rig.scripted->delay = 1s;
        const Recording first = rig.dictate(c.first, 1500ms);
        const Recording second = rig.dictate(c.second);
        rig.advance(c.cancelAfterStop);

        rig.coordinator->cancelCurrentDictation();
        EXPECT_FALSE(rig.stacks->hasActiveStacks()) << c.name;
        rig.advance(10s);

        EXPECT_TRUE(rig.inserted().isEmpty()) << c.name;
        EXPECT_TRUE(rig.history.items.empty()) << c.name;
        for (const Recording& r : {first, second}) {
            EXPECT_FALSE(QFile::exists(r.audioURL->toLocalFile())) << c.name;
            EXPECT_FALSE(rig.keeps(r)) << c.name;
            EXPECT_EQ(rig.history.savedRecords.count(r.id), 0u) << c.name << " " << r.id.toStdString();
        }
        EXPECT_TRUE(rig.history.retentions.isEmpty()) << c.name;
        EXPECT_EQ(rig.host.status, DictationStatus::idle()) << c.name;
        EXPECT_FALSE(rig.host.overlayVisible) << c.name;
    }
}

TEST(RecordingStack, ACancelledInsertStackFollowsItsSnapshotsRetentionAndAnInboxStackLeavesNothing)
{
    // The settings are those of the stack's snapshot: changing them after the stack began does
    // not matter. A recording without its audio stays listed only for the words it got.
    struct Case {
        const char* name;
        RecordingDestination destination;
        bool keepRecordings;
        bool keepTranscripts;
        bool transcribed; // the segment got its text before the cancel
        bool audioStays;
        bool listed;
        bool recordStays;
    };
    const RecordingDestination insert = RecordingDestination::insert;
    const RecordingDestination inbox = RecordingDestination::inbox;
    const Case cases[] = {
        {"keepAll", insert, true, true, true, true, true, true},
        {"keepAllInFlight", insert, true, true, false, true, true, false},
        {"keepAudioOnly", insert, true, false, true, true, true, false},
        {"keepTranscriptOnly", insert, false, true, true, false, true, true},
        {"keepTranscriptOnlyInFlight", insert, false, true, false, false, false, false},
        {"keepNothing", insert, false, false, true, false, false, false},
        {"inboxKeepAll", inbox, true, true, true, false, false, false},
        {"inboxKeepAllInFlight", inbox, true, true, false, false, false, false},
        {"inboxKeepNothing", inbox, false, false, true, false, false, false},
    };
    for (const Case& c : cases) {
        StackRig rig;
        rig.host.keepRecordingsSetting = c.keepRecordings;
        rig.host.keepTranscriptsSetting = c.keepTranscripts;
        rig.scripted->delay = 1s;
        const Recording r = rig.dictate(c.destination);
        rig.host.keepRecordingsSetting = !c.keepRecordings; // too late for this stack
        rig.host.keepTranscriptsSetting = !c.keepTranscripts;
        rig.advance(c.transcribed ? 1500ms : 300ms);
        ASSERT_TRUE(rig.stacks->hasActiveStacks()) << c.name;

        rig.coordinator->cancelCurrentDictation();

        EXPECT_FALSE(rig.stacks->hasActiveStacks()) << c.name;
        EXPECT_EQ(rig.host.status, DictationStatus::canceled()) << c.name;
        rig.advance(20s);
        EXPECT_EQ(QFile::exists(r.audioURL->toLocalFile()), c.audioStays) << c.name;
        const bool listed = std::any_of(rig.host.recordings.begin(), rig.host.recordings.end(),
                                        [&](const Recording& entry) { return entry.id == r.id; });
        EXPECT_EQ(listed, c.listed) << c.name;
        EXPECT_EQ(rig.history.savedRecords.count(r.id), c.recordStays ? 1u : 0u) << c.name;
        EXPECT_TRUE(rig.history.items.empty()) << c.name;
        EXPECT_TRUE(rig.inserted().isEmpty()) << c.name;
        EXPECT_EQ(rig.host.status, DictationStatus::idle()) << c.name;
        EXPECT_FALSE(rig.host.overlayVisible) << c.name;
    }
}

TEST(RecordingStack, InboxStackCreatesOneItemAndCommitsTheJoinedText)
{
    StackRig rig;
    rig.host.transform = AITextTransform::polish; // never applied to the Inbox
    rig.stacks->enqueueToInbox(rig.recording(QStringLiteral("a")), SourceApp{QStringLiteral("gedit"), QStringLiteral("Text Editor")},
                               std::nullopt);
    rig.stacks->enqueueToInbox(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    ASSERT_EQ(rig.history.items.size(), 1u);
    const InboxItem& item = rig.history.items.begin()->second;
    EXPECT_EQ(item.recordingID, QStringLiteral("a"));
    EXPECT_EQ(item.recordingIDs, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(item.sourceAppName, QStringLiteral("Text Editor"));
    EXPECT_EQ(item.id, item.id.toUpper());
    EXPECT_EQ(item.transcriptStatus, InboxItem::TranscriptStatus::transcribing);

    rig.advance(3100ms);
    const InboxItem& done = rig.history.items.begin()->second;
    EXPECT_EQ(done.transcriptStatus, InboxItem::TranscriptStatus::completed);
    EXPECT_EQ(done.transcriptText, QStringLiteral("a b"));
    EXPECT_EQ(rig.host.status, DictationStatus::toast(DictationToastKind::info, QStringLiteral("Saved to Inbox")));
    EXPECT_TRUE(rig.transformer.requests.isEmpty());
    EXPECT_TRUE(rig.inserted().isEmpty());
    EXPECT_EQ(rig.history.retentions.size(), 2);
    rig.advance(600ms);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
}

TEST(RecordingStack, InboxItemThatWasNeverWrittenKeepsTheRecordingsAndSaysSo)
{
    StackRig rig;
    rig.history.failInboxSaves = true;
    rig.host.keepRecordingsSetting = false;
    const Recording r = rig.recording(QStringLiteral("a"));
    rig.stacks->enqueueToInbox(r, std::nullopt, std::nullopt);
    rig.advance(3100ms);
    EXPECT_EQ(rig.host.status, DictationStatus::error(RecordingStackCoordinator::kInboxSaveFailedMessage));
    EXPECT_TRUE(rig.history.retentions.isEmpty());
    EXPECT_TRUE(QFile::exists(r.audioURL->toLocalFile()));
    rig.advance(2s);
    EXPECT_EQ(rig.host.status, DictationStatus::idle());
}

TEST(RecordingStack, OutcomesOfFailedAndEmptyStacks)
{
    struct Case {
        const char* name;
        RecordingDestination destination;
        bool allFail;
        DictationStatus status;          // right after the commit
        std::chrono::milliseconds hide;  // then the panel goes and the status rests
    };
    const DictationStatus failed = DictationStatus::error(QStringLiteral("Transcription failed."));
    const Case cases[] = {
        {"insertAllFailed", RecordingDestination::insert, true, failed, 2000ms},
        {"insertBlank", RecordingDestination::insert, false, DictationStatus::noSpeech(), 1300ms},
        {"inboxAllFailed", RecordingDestination::inbox, true, failed, 2000ms},
        {"inboxBlank", RecordingDestination::inbox, false, DictationStatus::noSpeech(), 1300ms},
    };
    for (const Case& c : cases) {
        StackRig rig;
        rig.host.keepRecordingsSetting = false; // what came to nothing is kept all the same
        rig.scripted->texts = {{QStringLiteral("file-1"), QStringLiteral("   ")}};
        if (c.allFail) {
            rig.scripted->errors = {QStringLiteral("Invalid API key.")};
        }
        const Recording r = rig.dictate(c.destination);
        EXPECT_EQ(rig.host.status, DictationStatus::transcribing()) << c.name;
        rig.advance(3100ms);
        EXPECT_EQ(rig.host.status, c.status) << c.name;
        EXPECT_TRUE(rig.history.retentions.isEmpty()) << c.name;
        EXPECT_TRUE(rig.keeps(r)) << c.name;
        if (c.destination == RecordingDestination::inbox) {
            const InboxItem* item = rig.onlyItem();
            ASSERT_NE(item, nullptr) << c.name;
            EXPECT_EQ(item->transcriptStatus, InboxItem::TranscriptStatus::failed) << c.name;
            EXPECT_FALSE(item->transcriptText.has_value()) << c.name;
            EXPECT_EQ(item->recordingIDs, QStringList{r.id}) << c.name;
        }
        rig.advance(c.hide);
        EXPECT_EQ(rig.host.status, DictationStatus::idle()) << c.name;
        EXPECT_FALSE(rig.host.overlayVisible) << c.name;
        EXPECT_TRUE(rig.keeps(r)) << c.name;
    }
}

TEST(RecordingStack, RetriesOnlyWhatMayPass)
{
    struct Case {
        QString error;
        int attempts;
    };
    const Case cases[] = {
        {QStringLiteral("Model not installed. Download it in Preferences \u2192 Models."), 1},
        {QStringLiteral("Add an OpenAI API key in Preferences \u2192 Models to enable cloud transcription."), 1},
        {QStringLiteral("Request FORBIDDEN by the provider."), 1},
        {QStringLiteral("Unauthorized"), 1},
        {QStringLiteral("Request failed with status 403."), 3},
    };
    for (const Case& c : cases) {
        StackRig rig;
        rig.scripted->errors = {c.error, c.error, c.error};
        rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
        rig.advance(10s);
        EXPECT_EQ(rig.scripted->calls.size(), c.attempts) << c.error.toStdString();
    }
}

TEST(RecordingStack, ErrorsThatCannotPassAreNotRetried)
{
    struct Case {
        const char* name;
        bool audio;
        double duration;
        QString message;
    };
    const Case cases[] = {
        {"missingAudio", false, 1.0, QStringLiteral("Recording audio is missing.")},
        {"beyondTheModelsLimit", true, 120.0, QStringLiteral("Recording exceeds 1 min duration limit.")},
    };
    for (const Case& c : cases) {
        StackRig rig;
        rig.host.listedLimits[rig.host.modelId] = TranscriptionModelLimits{60.0, std::nullopt};
        Recording r = rig.recording(QStringLiteral("a"), c.duration);
        if (!c.audio) {
            r.audioURL.reset();
        }
        rig.stacks->enqueueToInsert(r, std::nullopt, std::nullopt);
        rig.advance(10ms);
        const auto& stack = rig.stacks->currentStack(RecordingDestination::insert);
        ASSERT_TRUE(stack.has_value()) << c.name;
        EXPECT_EQ(stack->segments[0].state, SegmentState::failed(c.message, 1)) << c.name;
        EXPECT_TRUE(rig.scripted->calls.isEmpty()) << c.name;
    }
}

TEST(RecordingStack, EveryAttemptUsesThePromptTheStackBeganWith)
{
    StackRig rig;
    rig.host.prompt = QStringLiteral("Velka, Qt");
    rig.scripted->errors = {QStringLiteral("Request timed out.")};
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    rig.host.prompt = QStringLiteral("changed meanwhile");
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    rig.advance(5s);
    EXPECT_EQ(rig.scripted->calls, (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(rig.scripted->prompts, (QStringList{QStringLiteral("Velka, Qt"), QStringLiteral("Velka, Qt"),
                                                  QStringLiteral("Velka, Qt")}));
}

TEST(RecordingStack, InboxItemIsMarkedTranscribingOnceWhileTheUserKeepsRecording)
{
    StackRig rig;
    rig.stacks->enqueueToInbox(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    rig.host.recordingFlag = true;
    rig.host.destination = RecordingDestination::inbox;
    rig.advance(2s);
    const QString id = rig.history.items.begin()->first;
    EXPECT_EQ(rig.history.statusUpdates, QStringList{id + QStringLiteral(":transcribing")});
    rig.host.recordingFlag = false;
    rig.advance(3600ms);
    EXPECT_EQ(rig.history.items.begin()->second.transcriptStatus, InboxItem::TranscriptStatus::completed);
}

TEST(RecordingStack, RetryWaitsAndTheFinalFailure)
{
    StackRig rig;
    rig.scripted->errors = {QStringLiteral("timeout 1"), QStringLiteral("timeout 2"), QStringLiteral("timeout 3")};
    rig.scripted->texts = {{QStringLiteral("b"), QStringLiteral("b text")}};
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    EXPECT_EQ(rig.scripted->calls.size(), 1);
    rig.advance(499ms);
    EXPECT_EQ(rig.scripted->calls.size(), 1);
    rig.advance(1ms);
    EXPECT_EQ(rig.scripted->calls.size(), 2);
    rig.advance(1499ms);
    EXPECT_EQ(rig.scripted->calls.size(), 2);
    rig.advance(1ms);
    EXPECT_EQ(rig.scripted->calls.size(), 3);
    const auto& stack = rig.stacks->currentStack(RecordingDestination::insert);
    ASSERT_TRUE(stack.has_value());
    EXPECT_EQ(stack->segments[0].state, SegmentState::failed(QStringLiteral("timeout 3"), 3));
    // A failed segment does not stop the next one.
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    rig.advance(3100ms);
    EXPECT_EQ(rig.inserted(), QStringLiteral("b text "));
}

// What a stack's segments add up to at its commit: only completed segments give text, and the
// joined text is every completed text trimmed, blanks left out, with one space between.
TEST(RecordingStack, WhatItsSegmentsAddUpTo)
{
    const SegmentState failed = SegmentState::failed(QStringLiteral("Transcription failed."), 3);
    const auto done = [](const char* text) { return SegmentState::completed(QString::fromUtf8(text), TranscriptRecord{}); };
    struct Case {
        const char* name;
        std::vector<SegmentState> states;
        QStringList texts;
        int failedCount;
        bool anySuccess;
        QString joined;
    };
    const Case cases[] = {
        {"completed, failed, completed", {done("one"), failed, done("two")}, {"one", "two"}, 1, true, "one two"},
        {"all failed", {failed, failed}, {}, 2, false, ""},
        {"queued and transcribing give nothing yet",
         {SegmentState::queued(), SegmentState::transcribing(1), done("words")}, {"words"}, 0, true, "words"},
        {"spaces around the texts become one", {done("first "), done("  second\n")}, {"first ", "  second\n"}, 0, true,
         "first second"},
        {"a blank segment keeps the words of the ones after it",
         {done("  "), done("later words"), done("\n"), done("last")}, {"  ", "later words", "\n", "last"}, 0, true,
         "later words last"},
        {"only blanks", {done(" "), done("")}, {" ", ""}, 0, true, ""},
    };
    for (const Case& c : cases) {
        RecordingStack stack;
        for (const SegmentState& state : c.states) {
            RecordingSegment segment;
            segment.state = state;
            stack.segments.push_back(segment);
        }
        EXPECT_EQ(stack.completedTexts(), c.texts) << c.name;
        EXPECT_EQ(stack.failedCount(), c.failedCount) << c.name;
        EXPECT_EQ(stack.hasAnySuccess(), c.anySuccess) << c.name;
        EXPECT_EQ(stack.joinedText().toStdString(), c.joined.toStdString()) << c.name;
    }
}

TEST(RecordingStack, RetryPolicyWaits)
{
    RetryPolicy policy;
    EXPECT_EQ(policy.delayAfter(1), 0.5);
    EXPECT_EQ(policy.delayAfter(2), 1.5);
    EXPECT_EQ(policy.delayAfter(7), 3.0);
    policy.delays.clear();
    EXPECT_EQ(policy.delayAfter(1), 1.0);
}

TEST(RecordingStack, CancelledBeforeOrDuringAWait)
{
    StackRig rig;
    rig.scripted->errors = {QStringLiteral("timeout")};
    Recording r = rig.recording(QStringLiteral("a"));
    RecordingStack stack;
    stack.snapshot = rig.stacks->createSnapshot(RecordingDestination::insert, std::nullopt);
    RecordingSegment segment{SegmentID{}, r, SegmentState::queued(), std::nullopt};
    stack.segments.push_back(segment);

    CancelToken before;
    before.cancel();
    auto first = rig.stacks->transcribeSegmentWithRetry(segment, stack, before);
    EXPECT_EQ(test::runTask(std::move(first)), SegmentState::failed(QStringLiteral("Cancelled"), 1));
    EXPECT_TRUE(rig.scripted->calls.isEmpty());

    CancelToken during;
    auto second = rig.stacks->transcribeSegmentWithRetry(segment, stack, during);
    rig.advance(100ms);
    during.cancel();
    EXPECT_EQ(test::runTask(std::move(second)), SegmentState::failed(QStringLiteral("Cancelled"), 2));
    EXPECT_EQ(rig.scripted->calls.size(), 1);

    rig.stacks->retryPolicy().maxAttempts = 0;
    auto none = rig.stacks->transcribeSegmentWithRetry(segment, stack, CancelToken());
    EXPECT_EQ(test::runTask(std::move(none)), SegmentState::failed(QStringLiteral("Max retry attempts exceeded"), 1));
}

TEST(RecordingStack, SegmentRecordFields)
{
    struct Case {
        const char* name;
        QString raw;
        std::optional<double> duration;
        std::optional<QString> expectedRaw;
        std::optional<double> expectedDuration;
    };
    const Case cases[] = {
        {"trimmedEqual", QStringLiteral("  hello there \n"), 2.5, std::nullopt, 2.5},
        {"differs", QStringLiteral("um hello there"), 0.0, QStringLiteral("um hello there"), std::nullopt},
        {"negative", QStringLiteral(""), -1.0, std::nullopt, std::nullopt},
        {"infinite", QStringLiteral("hello there"), std::numeric_limits<double>::infinity(), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        StackRig rig;
        rig.scripted->texts = {{QStringLiteral("rec"), c.raw}};
        rig.host.prompt = QStringLiteral("Velka, Qt");
        // The cleaned text is the pipeline's: here the post-processing keeps the raw text, and
        // a fixed cleaned text is what a real post-processor would give.
        class Cleaner final : public TranscriptPostProcessing {
        public:
            QStringList vocabularyHints(const QList<VocabularyEntry>&, int) const override { return {}; }
            std::optional<QString> combinedPrompt(const std::optional<QString>& p, const QStringList&) const override { return p; }
            QString process(const QString&, const TextProcessingSettings&, const std::optional<QString>&) const override
            {
                return QStringLiteral("  hello there \n");
            }
        };
        rig.services.postProcessing = std::make_shared<Cleaner>();
        RecordingStackCoordinator stacks(rig.host, rig.services, *rig.output);
        const Recording r = rig.recording(QStringLiteral("rec"), c.duration);
        auto task = stacks.transcribeSegment(r, stacks.createSnapshot(RecordingDestination::insert, std::nullopt),
                                             std::nullopt, CancelToken());
        const auto [cleaned, record] = test::runTask(std::move(task));
        EXPECT_EQ(cleaned, QStringLiteral("  hello there \n")) << c.name;
        EXPECT_EQ(record.text, QStringLiteral("hello there")) << c.name;
        EXPECT_EQ(record.rawText, c.expectedRaw) << c.name;
        EXPECT_EQ(record.audioDuration, c.expectedDuration) << c.name;
        EXPECT_EQ(record.recordingID, QStringLiteral("rec"));
        EXPECT_EQ(record.sourceFilename, QStringLiteral("rec.wav"));
        EXPECT_EQ(record.engine, QStringLiteral("Scripted"));
        EXPECT_EQ(record.transcriptionMode, QStringLiteral("openai"));
        EXPECT_EQ(record.languageCode, QStringLiteral("en"));
        EXPECT_FALSE(record.localEngine.has_value());
        EXPECT_EQ(rig.scripted->prompts.value(0), QStringLiteral("Velka, Qt")) << "the OpenAI mode sends the prompt";
        EXPECT_EQ(rig.history.savedRecords.count(QStringLiteral("rec")), 1u);
        EXPECT_EQ(rig.history.appliedRecords.size(), 1);
    }
}

TEST(RecordingStack, MissingAudioAndTheSnapshotsLimits)
{
    StackRig rig;
    Recording noAudio = rig.recording(QStringLiteral("x"));
    noAudio.audioURL.reset();
    const StackSnapshot snapshot = rig.stacks->createSnapshot(RecordingDestination::insert, std::nullopt);
    auto missing = rig.stacks->transcribeSegment(noAudio, snapshot, std::nullopt, CancelToken());
    EXPECT_THROW(
        {
            try {
                test::runTask(std::move(missing));
            } catch (const SegmentTranscriptionError& e) {
                EXPECT_EQ(e.code(), -1);
                EXPECT_EQ(e.message(), QStringLiteral("Recording audio is missing."));
                throw;
            }
        },
        SegmentTranscriptionError);

    // The stack's model takes 5 minutes; the settings now name a model that takes 1 minute.
    rig.host.listedLimits[snapshot.modelId] = TranscriptionModelLimits{300.0, std::nullopt};
    rig.host.selectedLimits[TranscriptionMode::groq] = TranscriptionModelLimits{60.0, std::nullopt};
    rig.host.mode = TranscriptionMode::groq;
    auto fits = rig.stacks->transcribeSegment(rig.recording(QStringLiteral("two-minutes"), 120.0), snapshot,
                                              std::nullopt, CancelToken());
    EXPECT_NO_THROW(test::runTask(std::move(fits)));
    auto tooLong = rig.stacks->transcribeSegment(rig.recording(QStringLiteral("ten-minutes"), 600.0), snapshot,
                                                 std::nullopt, CancelToken());
    try {
        test::runTask(std::move(tooLong));
        ADD_FAILURE() << "expected the limit error";
    } catch (const SegmentTranscriptionError& e) {
        EXPECT_EQ(e.code(), -2);
        EXPECT_EQ(e.message(), QStringLiteral("Recording exceeds 5 min duration limit."));
    }
}

TEST(RecordingStack, FailedRecordWriteKeepsTheTranscriptionAndDoesNotRepeatIt)
{
    StackRig rig;
    rig.history.failRecordWrites = true;
    rig.host.keepRecordingsSetting = false;
    rig.scripted->texts = {{QStringLiteral("a"), QStringLiteral("paid for")}};
    const Recording r = rig.recording(QStringLiteral("a"));
    rig.stacks->enqueueToInsert(r, std::nullopt, std::nullopt);
    rig.advance(3100ms);
    EXPECT_EQ(rig.scripted->calls.size(), 1);
    EXPECT_EQ(rig.inserted(), QStringLiteral("paid for "));
    EXPECT_EQ(rig.history.appliedRecords.size(), 1);
    // No record of its words was written: its audio is all the History keeps of it.
    EXPECT_TRUE(rig.history.retentions.isEmpty());
    EXPECT_TRUE(QFile::exists(r.audioURL->toLocalFile()));

    // The same when the stack is cancelled after its words came through.
    rig.scripted->texts = {{QStringLiteral("b"), QStringLiteral("also paid for")}};
    const Recording b = rig.recording(QStringLiteral("b"));
    rig.stacks->enqueueToInsert(b, std::nullopt, std::nullopt);
    rig.advance(100ms);
    ASSERT_EQ(rig.scripted->calls.size(), 2);
    rig.stacks->cancelStacks();
    EXPECT_TRUE(rig.history.retentions.isEmpty());
    EXPECT_TRUE(QFile::exists(b.audioURL->toLocalFile()));
}

TEST(RecordingStack, InboxSegmentsAreNotAppliedToHistoryAndNotKeptWhenTranscriptsAreOff)
{
    StackRig rig;
    rig.host.keepTranscriptsSetting = false;
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    rig.host.keepTranscriptsSetting = true;
    rig.stacks->enqueueToInbox(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    EXPECT_EQ(rig.history.savedRecords.count(QStringLiteral("a")), 0u);
    EXPECT_EQ(rig.history.savedRecords.count(QStringLiteral("b")), 1u);
    ASSERT_EQ(rig.history.appliedRecords.size(), 1);
    EXPECT_EQ(rig.history.appliedRecords[0].recordingID, QStringLiteral("a"));
}

TEST(RecordingStack, CancelInboxItem)
{
    StackRig rig;
    rig.stacks->enqueueToInbox(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    const QString current = rig.history.items.begin()->first;
    rig.stacks->cancelInboxItem(QStringLiteral("other"));
    EXPECT_TRUE(rig.stacks->hasActiveStacks());
    rig.stacks->cancelInboxItem(current);
    EXPECT_FALSE(rig.stacks->hasActiveStacks());
    EXPECT_FALSE(rig.stacks->isProcessing(RecordingDestination::inbox));

    // An item whose stack is detached but whose commit has not run: the commit is dropped and
    // finds its recordings discarded.
    const Recording b = rig.recording(QStringLiteral("b"));
    rig.stacks->enqueueToInbox(b, std::nullopt, std::nullopt);
    QString committing;
    for (const auto& [id, item] : rig.history.items) {
        if (id != current) {
            committing = id;
        }
    }
    // The item is deleted in the turn its stack is detached, before the commit runs.
    int pendingAtDeletion = -1;
    rig.host.onStackedCount = [&](int count) {
        if (count == 0 && pendingAtDeletion < 0) {
            pendingAtDeletion = rig.stacks->pendingCommitCount();
            rig.stacks->cancelInboxItem(committing);
        }
    };
    rig.advance(3100ms);
    EXPECT_EQ(pendingAtDeletion, 1);
    EXPECT_EQ(rig.stacks->pendingCommitCount(), 0);
    EXPECT_NE(rig.history.items[committing].transcriptStatus, InboxItem::TranscriptStatus::completed);
    EXPECT_FALSE(QFile::exists(b.audioURL->toLocalFile()));
}

TEST(RecordingStack, PublishesTheLargerCountOncePerTurn)
{
    StackRig rig;
    rig.scripted->delay = 10s;
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    rig.stacks->enqueueToInbox(rig.recording(QStringLiteral("c")), std::nullopt, std::nullopt);
    EXPECT_EQ(rig.host.stackedCount, 0) << "published after the turn";
    rig.host.calls.clear();
    rig.clock.runDue();
    EXPECT_EQ(rig.host.stackedCount, 2);
    EXPECT_EQ(rig.host.calls.count(QStringLiteral("showOverlay")), 1);
}

TEST(RecordingStack, AnEmptiedStackDoesNotShowThePanel)
{
    StackRig rig;
    rig.scripted->delay = 10s;
    rig.stacks->enqueueToInbox(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    rig.clock.runDue();
    EXPECT_EQ(rig.host.stackedCount, 1);
    rig.host.hideOverlay();
    rig.host.calls.clear();
    rig.stacks->cancelInboxItem(rig.history.items.begin()->first);
    rig.clock.runDue();
    EXPECT_EQ(rig.host.stackedCount, 0);
    EXPECT_FALSE(rig.host.calls.contains(QStringLiteral("showOverlay")));
    EXPECT_FALSE(rig.host.overlayVisible);
}

TEST(RecordingStack, SnapshotFollowsLocalOnlyMode)
{
    StackRig rig;
    rig.host.localOnly = true;
    rig.host.engineKind = LocalTranscriptionEngine::parakeet;
    rig.host.transform = AITextTransform::polish;
    StackSnapshot local = rig.stacks->createSnapshot(RecordingDestination::insert, SourceApp{QStringLiteral("gedit"), std::nullopt});
    EXPECT_EQ(local.mode, TranscriptionMode::local);
    EXPECT_EQ(local.localEngine, LocalTranscriptionEngine::parakeet);
    EXPECT_EQ(local.aiTransform, AITextTransform::none);
    EXPECT_EQ(local.sourceAppBundleIdentifier, QStringLiteral("gedit"));
    EXPECT_FALSE(local.sourceAppName.has_value());
    rig.host.localOnly = false;
    StackSnapshot cloud = rig.stacks->createSnapshot(RecordingDestination::inbox, std::nullopt);
    EXPECT_EQ(cloud.mode, TranscriptionMode::openAI);
    EXPECT_FALSE(cloud.localEngine.has_value());
}

TEST(RecordingStack, TelemetryOfAStack)
{
    auto recorder = std::make_shared<test::RecordingTelemetryRecorder>();
    test::ScopedTelemetryRecorder installed(recorder);
    StackRig rig;
    const QUuid job = QUuid::createUuid();
    const TelemetryContext dictation = TelemetryContext::forJob(job, 3);
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, dictation);
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    rig.advance(3100ms);
    const auto session = recorder->span(QStringLiteral("velka.stack.session"));
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->span.traceID, dictation.traceID);
    EXPECT_EQ(session->startAttributes.value(QStringLiteral("velka.provider")).stringValue(), QStringLiteral("Scripted"));
    const auto all = session->allAttributes();
    EXPECT_EQ(all.value(QStringLiteral("velka.result")).stringValue(), QStringLiteral("inserted"));
    EXPECT_EQ(all.value(QStringLiteral("velka.stack.segment_count")).intValue(), 2);
    const auto segment = recorder->span(QStringLiteral("velka.stack.segment"));
    ASSERT_TRUE(segment.has_value());
    EXPECT_EQ(segment->span.parentSpanID, session->span.spanID);
    ASSERT_EQ(segment->links.size(), 1);
    EXPECT_EQ(segment->links[0].attributes.value(QStringLiteral("velka.job_id")).stringValue(), uppercaseUuidString(job));
}

} // namespace
} // namespace velka

#include <QJsonDocument>

namespace velka {
namespace {

TEST(RecordingStack, RetentionFollowsTheStacksSnapshot)
{
    struct Case {
        bool keepRecordings;
        bool keepTranscripts;
    };
    for (const Case c : {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
        StackRig rig;
        rig.host.keepRecordingsSetting = c.keepRecordings;
        rig.host.keepTranscriptsSetting = c.keepTranscripts;
        rig.scripted->delay = 1s;
        rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt,
                                    TelemetryContext::forJob(QUuid::createUuid(), 1));
        // Changed after the stack began: the stack's own settings decide.
        rig.host.keepRecordingsSetting = !c.keepRecordings;
        rig.host.keepTranscriptsSetting = !c.keepTranscripts;
        rig.advance(4s);
        ASSERT_EQ(rig.history.retentions.size(), 1);
        EXPECT_EQ(rig.history.retentions[0].recordingID, QStringLiteral("a"));
        EXPECT_EQ(rig.history.retentions[0].keepRecordings, c.keepRecordings);
        EXPECT_EQ(rig.history.retentions[0].keepTranscripts, c.keepTranscripts);
    }
}

TEST(RecordingStack, NewInboxItemFile)
{
    StackRig rig;
    rig.clock.setWallStart(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30), Qt::UTC));
    rig.scripted->delay = 10s;
    rig.stacks->enqueueToInbox(rig.recording(QStringLiteral("2026-03-04_10-20-30")),
                               SourceApp{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")}, std::nullopt);
    ASSERT_EQ(rig.history.items.size(), 1u);
    InboxItem item = rig.history.items.begin()->second;
    item.transcriptStatus = InboxItem::TranscriptStatus::pending; // as created, before the loop marks it
    QJsonObject json = item.toJson();
    json.remove(QStringLiteral("id"));
    const QByteArray golden = R"({"createdAt":"2026-03-04T10:20:30Z","isArchived":false,)"
                              R"("recordingID":"2026-03-04_10-20-30","recordingIDs":["2026-03-04_10-20-30"],)"
                              R"("sourceAppBundleIdentifier":"org.gnome.TextEditor","sourceAppName":"Text Editor",)"
                              R"("transcriptStatus":"pending"})";
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact), golden);
    EXPECT_TRUE(QUuid::fromString(item.id).isNull() == false);
}

} // namespace
} // namespace velka

namespace velka {
namespace {

TEST(RecordingStack, ASecondStackAfterAFinishedCommitIsCommittedToo)
{
    StackRig rig;
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("a")), std::nullopt, std::nullopt);
    rig.advance(3100ms);
    EXPECT_EQ(rig.inserted(), QStringLiteral("a "));
    rig.stacks->enqueueToInsert(rig.recording(QStringLiteral("b")), std::nullopt, std::nullopt);
    rig.advance(3100ms);
    EXPECT_EQ(rig.inserted(), QStringLiteral("a b "));
    EXPECT_EQ(rig.stacks->pendingCommitCount(), 0);
}

} // namespace
} // namespace velka
