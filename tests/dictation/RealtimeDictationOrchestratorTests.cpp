#include "dictation/RealtimeDictationOrchestrator.h"

#include "dictation/RealtimeEngineLabels.h"
#include "dictation/RealtimeLiveTranscript.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/realtime/FakeRealtimeDictationHost.h"
#include "support/telemetry/RecordingTelemetryRecorder.h"

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

using Kind = StreamingRecorderKind;

// A session whose events the test plays; it records what the audio send task hands it.
struct FakeSession final : RealtimeSessionHandle {
    FakeSession()
    {
        auto made = RealtimeTranscriptionStream::make({});
        stream = std::make_shared<RealtimeTranscriptionStream>(std::move(made.first));
        events = made.second;
    }
    QCoro::Task<RealtimeTranscriptionStream> start() override
    {
        ++starts;
        if (startError) {
            std::rethrow_exception(startError);
        }
        co_return std::move(*stream);
    }
    QCoro::Task<void> appendAudio(QByteArray chunk) override
    {
        if (appendError) {
            std::rethrow_exception(appendError);
        }
        appended << chunk;
        co_return;
    }
    QCoro::Task<void> commit() override
    {
        ++commits;
        co_return;
    }
    void cancel() override
    {
        ++cancels;
        events.finish();
    }
    bool audioWasDropped() const override { return dropped; }

    std::shared_ptr<RealtimeTranscriptionStream> stream;
    RealtimeEventContinuation<RealtimeTranscriptionEvent> events;
    QList<QByteArray> appended;
    int starts = 0;
    int commits = 0;
    int cancels = 0;
    bool dropped = false;
    std::exception_ptr startError;
    std::exception_ptr appendError;
};

class RealtimeOrchestratorTest : public ::testing::Test {
protected:
    RealtimeOrchestratorTest() : orchestrator(host, environment())
    {
        host.currentJob = job;
        orchestrator.setSessionMaker([this](Kind, const RealtimeStartParameters& p) {
            lastParameters = p;
            return session;
        });
    }

    RealtimeSessionEnvironment environment()
    {
        RealtimeSessionEnvironment env;
        env.keychain = &keychain;
        env.clock = &clock;
        return env;
    }

    // An audio stream that already holds `pieces` (and ends when `finished`).
    static std::shared_ptr<AudioChunkStream> audio(const QList<QByteArray>& pieces, bool finished = true)
    {
        auto stream = AudioChunkStream::create(1000);
        for (const auto& piece : pieces) {
            stream->yield(piece);
        }
        if (finished) {
            stream->finish();
        }
        return stream;
    }

    void settle() { waitUntil([] { return false; }, 20ms); }

    ManualClock clock;
    InMemoryKeychainStore keychain;
    FakeRealtimeDictationHost host;
    RealtimeDictationOrchestrator orchestrator;
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::optional<RealtimeStartParameters> lastParameters;
    QUuid job = QUuid::createUuid();
};

TEST_F(RealtimeOrchestratorTest, SelectionRules)
{
    struct Case {
        const char* name;
        bool localOnly;
        TranscriptionMode mode;
        bool realtimeOn;
        QString elevenLabsModel;
        Kind kind;
        bool expected;
    };
    const QList<Case> cases = {
        {"openai", false, TranscriptionMode::openAI, true, "scribe_v2", Kind::openAI, true},
        {"local only", true, TranscriptionMode::openAI, true, "scribe_v2", Kind::openAI, false},
        {"other mode", false, TranscriptionMode::groq, true, "scribe_v2", Kind::openAI, false},
        {"switch off", false, TranscriptionMode::mistral, false, "scribe_v2", Kind::mistral, false},
        {"mistral", false, TranscriptionMode::mistral, true, "scribe_v2", Kind::mistral, true},
        {"elevenlabs v2", false, TranscriptionMode::elevenLabs, true, "scribe_v2", Kind::elevenLabs, true},
        {"elevenlabs v1", false, TranscriptionMode::elevenLabs, true, "scribe_v1", Kind::elevenLabs, false},
        {"elevenlabs custom", false, TranscriptionMode::elevenLabs, true, "custom", Kind::elevenLabs, false},
        {"azure", false, TranscriptionMode::azureSpeech, true, "scribe_v1", Kind::azureSpeech, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.localOnly = c.localOnly;
        host.mode = c.mode;
        host.realtimeSwitches[int(c.kind)] = c.realtimeOn;
        host.elevenLabsModel = c.elevenLabsModel;
        EXPECT_EQ(orchestrator.shouldUseRealtimeForDictation(c.kind), c.expected);
        int trueCount = 0;
        for (Kind k : kStreamingRecorderKinds) {
            trueCount += orchestrator.shouldUseRealtimeForDictation(k) ? 1 : 0;
        }
        EXPECT_LE(trueCount, 1);
    }
}

TEST_F(RealtimeOrchestratorTest, DegradedMarkingAppliesOncePerJobAndOnlyWhileRecording)
{
    EXPECT_TRUE(orchestrator.markRealtimeDegraded(job, QStringLiteral("OpenAI"), QStringLiteral("Realtime failure"),
                                                  std::make_exception_ptr(Error(QStringLiteral("socket closed")))));
    EXPECT_EQ(host.degradedJob, job);
    EXPECT_EQ(host.degradedReason, QStringLiteral("Realtime failure: socket closed"));
    EXPECT_EQ(host.realtimeState, RealtimeDictationState::degraded);
    EXPECT_EQ(host.hintsShown, QStringList{"Realtime interrupted. Transcribing on stop."});
    EXPECT_EQ(host.overlayShows, 1);
    // The same job again: nothing.
    EXPECT_FALSE(orchestrator.markRealtimeDegraded(job, QStringLiteral("OpenAI"), QStringLiteral("Realtime failure")));
    EXPECT_EQ(host.hintsShown.size(), 1);

    const QUuid other = QUuid::createUuid();
    host.currentJob = other;
    host.state = RecordingState::stopping;
    host.realtimeState = RealtimeDictationState::streaming;
    EXPECT_FALSE(orchestrator.markRealtimeDegraded(other, QStringLiteral("Mistral"), QStringLiteral("x")));
    EXPECT_EQ(host.realtimeState, RealtimeDictationState::streaming);
    host.state = RecordingState::recording;
    EXPECT_FALSE(orchestrator.markRealtimeDegraded(job, QStringLiteral("Mistral"), QStringLiteral("stale job")));
    EXPECT_TRUE(orchestrator.markRealtimeDegraded(other, QStringLiteral("Mistral"), QStringLiteral("Realtime ended unexpectedly")));
    EXPECT_EQ(host.degradedReason, QStringLiteral("Realtime ended unexpectedly"));
}

TEST_F(RealtimeOrchestratorTest, ChunksTheStreamAppendsInOrderAndCommitsAtItsEnd)
{
    const QList<std::pair<Kind, QList<int>>> cases = {
        {Kind::openAI, {3840, 3840, 2320}},
        {Kind::mistral, {4800, 4800, 400}},
    };
    for (const auto& [kind, sizes] : cases) {
        SCOPED_TRACE(int(kind));
        session = std::make_shared<FakeSession>();
        QByteArray pcm(10000, 'a');
        for (int i = 0; i < pcm.size(); ++i) {
            pcm[i] = char(i % 251);
        }
        orchestrator.startRealtimeDictation(kind, audio({pcm.left(1000), pcm.mid(1000, 7000), pcm.mid(8000)}), job, 7);
        const auto context = orchestrator.realtimeDictationContext(kind);
        ASSERT_TRUE(context);
        runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(context->audioSendTask));
        QList<int> got;
        for (const auto& chunk : session->appended) {
            got << chunk.size();
        }
        EXPECT_EQ(got, sizes);
        EXPECT_EQ(session->appended.join(), pcm);
        EXPECT_EQ(session->commits, 1);
        EXPECT_FALSE(*context->audioDropped);
        orchestrator.cancelRealtimeDictation(kind, TelemetryStatus::ok(), QStringLiteral("realtime_finished"));
    }

    // An odd trailing byte is not sent (and is not lost audio); an empty stream commits at once.
    session = std::make_shared<FakeSession>();
    orchestrator.startRealtimeDictation(Kind::openAI, audio({QByteArray(10001, 'b')}), job, 8);
    auto context = orchestrator.realtimeDictationContext(Kind::openAI);
    runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(context->audioSendTask));
    EXPECT_EQ(session->appended.join().size(), 10000);
    EXPECT_FALSE(*context->audioDropped);
    orchestrator.cancelRealtimeDictation(Kind::openAI, TelemetryStatus::ok(), QStringLiteral("realtime_finished"));

    session = std::make_shared<FakeSession>();
    orchestrator.startRealtimeDictation(Kind::openAI, audio({}), job, 9);
    context = orchestrator.realtimeDictationContext(Kind::openAI);
    runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(context->audioSendTask));
    EXPECT_TRUE(session->appended.isEmpty());
    EXPECT_EQ(session->commits, 1);
}

TEST_F(RealtimeOrchestratorTest, AudioLostOnTheWayMarksThePassIncomplete)
{
    session->dropped = true;
    orchestrator.startRealtimeDictation(Kind::mistral, audio({QByteArray(9600, 'a')}), job, 1);
    const auto context = orchestrator.realtimeDictationContext(Kind::mistral);
    runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(context->audioSendTask));
    EXPECT_TRUE(*context->audioDropped);
}

TEST_F(RealtimeOrchestratorTest, ALiveTextFailureMidRecordingIsMarkedAtOnce)
{
    // The recording goes on (the audio stream stays open) while the live pass dies.
    auto stream = audio({QByteArray(4800, 'a')}, false);
    orchestrator.startRealtimeDictation(Kind::mistral, stream, job, 1);
    session->events.yield(RealtimeTranscriptionEvent::sessionReady());
    session->events.finish(std::make_exception_ptr(Error(QStringLiteral("provider went away"))));
    ASSERT_TRUE(waitUntil([&] { return host.degradedJob == job; }));
    EXPECT_EQ(host.degradedReason, QStringLiteral("Realtime failure: provider went away"));
    EXPECT_EQ(host.realtimeState, RealtimeDictationState::degraded);
    EXPECT_GE(session->cancels, 1);
    // The audio send task was told to stop; it ends at its next chunk without a commit.
    stream->yield(QByteArray(4800, 'b'));
    const auto context = orchestrator.realtimeDictationContext(Kind::mistral);
    EXPECT_THROW(runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(context->audioSendTask)),
                 CancelledError);
    EXPECT_EQ(session->commits, 0);
}

TEST_F(RealtimeOrchestratorTest, APassEndingAfterTheOrchestratorIsGoneIsLeftAlone)
{
    // The live pass outlives its orchestrator (the application is shutting down): when its
    // stream ends afterwards, nothing of the orchestrator is touched.
    auto stream = audio({QByteArray(4800, 'a')}, false);
    auto shortLived = std::make_unique<RealtimeDictationOrchestrator>(host, environment());
    shortLived->setSessionMaker([this](Kind, const RealtimeStartParameters&) { return session; });
    shortLived->startRealtimeDictation(Kind::mistral, stream, job, 1);
    session->events.yield(RealtimeTranscriptionEvent::sessionReady());
    settle();
    shortLived.reset();
    session->events.finish(std::make_exception_ptr(Error(QStringLiteral("provider went away"))));
    stream->finish();
    settle();
    EXPECT_FALSE(host.degradedJob.has_value());
}

TEST_F(RealtimeOrchestratorTest, OutcomesOfTheFirstTaskToEnd)
{
    // Both end normally while the same job still records: ended unexpectedly, no error.
    orchestrator.startRealtimeDictation(Kind::openAI, audio({}), job, 1);
    session->events.finish();
    ASSERT_TRUE(waitUntil([&] { return host.degradedJob == job; }));
    EXPECT_EQ(host.degradedReason, QStringLiteral("Realtime ended unexpectedly"));
    orchestrator.cancelRealtimeDictation(Kind::openAI, TelemetryStatus::ok(), QStringLiteral("realtime_finished"));

    // At an ordinary stop (no longer recording) nothing is marked.
    session = std::make_shared<FakeSession>();
    host.state = RecordingState::stopping;
    orchestrator.startRealtimeDictation(Kind::openAI, audio({}), job, 2);
    session->events.yield(RealtimeTranscriptionEvent::completed(QStringLiteral("done")));
    session->events.finish();
    const auto context = orchestrator.realtimeDictationContext(Kind::openAI);
    EXPECT_EQ(runTask([](SharedTask<QString> t) -> QCoro::Task<QString> { co_return co_await t; }(context->transcriptionTask)),
              QStringLiteral("done"));
    settle();
    EXPECT_FALSE(host.degradedJob);
    EXPECT_EQ(session->cancels, 0);
}

TEST_F(RealtimeOrchestratorTest, LiveTextReachesTheModelOnlyForTheCurrentUndegradedJob)
{
    host.languageCode = QStringLiteral("de");
    host.prompt = QStringLiteral("Names");
    host.hints = {QStringLiteral("Velka")};
    orchestrator.startRealtimeDictation(Kind::openAI, audio({}, false), job, 1);
    EXPECT_EQ(lastParameters->modelId, QStringLiteral("gpt-4o-transcribe"));
    EXPECT_EQ(lastParameters->prompt, QStringLiteral("Names\n\nVocabulary: Velka"));
    EXPECT_EQ(lastParameters->telemetryContext->jobID, job);

    clock.advance(1500ms);
    session->events.yield(RealtimeTranscriptionEvent::sessionReady());
    session->events.yield(RealtimeTranscriptionEvent::delta(QStringLiteral("  ... hello world  ")));
    session->events.yield(RealtimeTranscriptionEvent::delta(QStringLiteral("…")));
    ASSERT_TRUE(waitUntil([&] { return host.liveText == QLatin1String("hello world"); }));
    EXPECT_EQ(host.realtimeState, RealtimeDictationState::streaming);
    EXPECT_EQ(host.timeToFirstToken, 1.5);
    EXPECT_EQ(host.overlayShows, 1);

    clock.advance(1s);
    session->events.yield(RealtimeTranscriptionEvent::completed(QString()));
    ASSERT_TRUE(waitUntil([&] { return host.liveTextHistory.size() == 2; }));
    EXPECT_EQ(host.liveTextHistory, (QStringList{"hello world", "hello world"}));
    EXPECT_EQ(host.timeToFirstToken, 1.5); // measured once

    // A newer job: updates of the old task are dropped; it still returns its text.
    host.currentJob = QUuid::createUuid();
    session->events.yield(RealtimeTranscriptionEvent::delta(QStringLiteral("late text")));
    session->events.finish();
    const auto context = orchestrator.realtimeDictationContext(Kind::openAI);
    EXPECT_EQ(runTask([](SharedTask<QString> t) -> QCoro::Task<QString> { co_return co_await t; }(context->transcriptionTask)),
              QStringLiteral("late text"));
    EXPECT_EQ(host.liveText, QStringLiteral("hello world"));
}

TEST_F(RealtimeOrchestratorTest, CancelTearsTheDictationDownOnceAndLeavesOtherProvidersAlone)
{
    host.liveText = QStringLiteral("kept");
    orchestrator.cancelRealtimeDictation(Kind::openAI, TelemetryStatus::ok(), QStringLiteral("realtime_finished"));
    EXPECT_EQ(host.liveText, QStringLiteral("kept")); // nothing ran: nothing changes

    auto recorder = std::make_shared<RecordingTelemetryRecorder>();
    ScopedTelemetryRecorder installed(recorder);
    QList<TelemetryAttributes> ended;
    QObject::connect(&orchestrator, &RealtimeDictationOrchestrator::realtimeDictationEnded,
                     [&](Kind, const TelemetryStatus&, const TelemetryAttributes& a) { ended << a; });
    orchestrator.startRealtimeDictation(Kind::elevenLabs, audio({}, false), job, 1);
    ASSERT_TRUE(orchestrator.markRealtimeDegraded(job, QStringLiteral("ElevenLabs"), QStringLiteral("x")));
    orchestrator.cancelRealtimeDictation(Kind::elevenLabs, TelemetryStatus::ok(), QStringLiteral("realtime_finished"));
    orchestrator.cancelRealtimeDictation(Kind::elevenLabs, TelemetryStatus::ok(), QStringLiteral("realtime_finished"));
    EXPECT_FALSE(orchestrator.realtimeDictationContext(Kind::elevenLabs));
    EXPECT_EQ(host.realtimeState, RealtimeDictationState::idle);
    EXPECT_FALSE(host.degradedJob);
    EXPECT_TRUE(host.liveText.isEmpty());
    EXPECT_FALSE(host.timeToFirstToken);
    ASSERT_EQ(ended.size(), 1);
    EXPECT_EQ(ended[0].value(TelemetryAttributeKey::result), TelemetryAttributeValue("realtime_finished"));
    int endEvents = 0;
    for (const auto& event : recorder->events()) {
        if (event.name == QLatin1String("velka.realtime.dictation_end")) {
            ++endEvents;
            EXPECT_EQ(event.attributes.value(TelemetryAttributeKey::provider), TelemetryAttributeValue("elevenlabs"));
            EXPECT_EQ(event.traceID.rawValue(), job.toString(QUuid::WithoutBraces).toUpper());
        }
    }
    EXPECT_EQ(endEvents, 1);
    EXPECT_EQ(session->cancels, 0); // from the event loop, not inside the cancel
    ASSERT_TRUE(waitUntil([&] { return session->cancels == 1; }));
}

class RealtimeFinishTest : public RealtimeOrchestratorTest {
protected:
    RealtimeFinishTest()
    {
        recording.id = QStringLiteral("2026-01-15_09-00-00");
        recording.filename = recording.id + QStringLiteral(".wav");
        recording.audioURL = QUrl::fromLocalFile(QStringLiteral("/tmp/") + recording.filename);
        recording.createdAt = QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC);
        recording.duration = 0.3; // the 9,600 bytes the tests stream at 16 kHz
        host.engine.output.text = QStringLiteral("batch text");
        host.engine.output.engineName = QStringLiteral("Mistral Voxtral Mini (Latest Batch)");
    }

    // A realtime dictation that streamed `texts` (as completed events) and then stopped.
    void streamAndStop(Kind kind, const QStringList& texts, bool failPass = false)
    {
        auto stream = audio({QByteArray(9600, 'a')}, false);
        orchestrator.startRealtimeDictation(kind, stream, job, host.generation);
        for (const auto& text : texts) {
            session->events.yield(RealtimeTranscriptionEvent::completed(text));
        }
        settle();
        // The stop: recording control leaves the recording state, then the recorder's stream ends.
        host.state = RecordingState::stopping;
        stream->finish();
        if (failPass) {
            session->events.finish(std::make_exception_ptr(Error(QStringLiteral("socket lost"))));
        } else {
            session->events.finish();
        }
    }

    void finishAndWait(Kind kind)
    {
        orchestrator.finishRealtimeDictation(kind, recording, host.generation, job);
        if (const auto task = orchestrator.finishTask(job)) {
            runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(*task));
        }
    }

    Recording recording;
    QList<std::pair<TelemetryStatus, TelemetryAttributes>> endings;
    void watchEndings()
    {
        QObject::connect(&orchestrator, &RealtimeDictationOrchestrator::realtimeDictationEnded,
                         [this](Kind, const TelemetryStatus& s, const TelemetryAttributes& a) { endings.append({s, a}); });
    }
    QString lastResult() const
    {
        return endings.isEmpty() ? QString() : endings.last().second.value(TelemetryAttributeKey::result).stringValue();
    }
};

TEST_F(RealtimeFinishTest, TheLiveTextIsRecordedInsertedAndRetained)
{
    watchEndings();
    host.transform = AppliedAITransform{AITextTransform::polish, QStringLiteral("openai"), QStringLiteral("gpt-4o-mini")};
    clock.advance(2s);
    streamAndStop(Kind::mistral, {QStringLiteral("hello world")});
    EXPECT_EQ(orchestrator.realtimeProvider(job), Kind::mistral);
    // Recording control reaches it through its seam.
    RealtimeDictationSeam& seam = orchestrator;
    ASSERT_TRUE(seam.realtimeContext(Kind::mistral));
    EXPECT_EQ(seam.realtimeContext(Kind::mistral)->jobID, job);
    host.mode = TranscriptionMode::openAI; // changed while recording: the finish still knows its provider
    host.mistralModel = QStringLiteral("voxtral-mini-2602");
    finishAndWait(Kind::mistral);

    EXPECT_EQ(host.statuses.first(), DictationStatus::transcribing());
    EXPECT_EQ(host.inserted, QStringList{"hello world (polished)"});
    ASSERT_EQ(host.savedRecords.size(), 1);
    const TranscriptRecord& record = host.savedRecords[0];
    EXPECT_EQ(record.recordingID, recording.id);
    EXPECT_EQ(record.sourceFilename, recording.filename);
    EXPECT_EQ(record.text, QStringLiteral("hello world (polished)"));
    EXPECT_EQ(record.cleanedText, QStringLiteral("hello world"));
    EXPECT_EQ(record.rawText, std::nullopt);
    EXPECT_EQ(record.engine, QStringLiteral("Mistral Realtime Voxtral Mini (Realtime 26-02) \u2022 AI Polish via openai/gpt-4o-mini"));
    EXPECT_EQ(record.modelId, QStringLiteral("voxtral-mini-transcribe-realtime-2602"));
    EXPECT_EQ(record.transcriptionMode, QStringLiteral("mistral"));
    EXPECT_EQ(record.aiTransform, QStringLiteral("polish"));
    EXPECT_EQ(record.audioDuration, 0.3);
    EXPECT_EQ(record.timeToFirstToken, 0.0);
    EXPECT_EQ(host.historyRecords.size(), 1);
    EXPECT_EQ(host.lastTranscript, record.text);
    EXPECT_EQ(host.retention, QStringList{recording.id});
    EXPECT_TRUE(host.engine.calls.isEmpty());
    EXPECT_EQ(lastResult(), QStringLiteral("realtime_finished"));
    EXPECT_FALSE(orchestrator.activeDictationContext());
    // Its place in the delivery line is taken at the stop and left at the end.
    EXPECT_EQ(host.deliveryLine, (QStringList{QStringLiteral("join:") + job.toString(), QStringLiteral("leave:") + job.toString()}));
}

TEST_F(RealtimeFinishTest, AudioTheRecorderStreamLostMakesTheLivePassFail)
{
    // The file holds 3.5 s, but only 0.3 s reached the pass: its text cannot be the whole.
    recording.duration = 3.5;
    streamAndStop(Kind::mistral, {QStringLiteral("only the start")});
    finishAndWait(Kind::mistral);
    EXPECT_EQ(host.engine.calls.size(), 1);
    EXPECT_EQ(host.inserted, QStringList{"batch text"});

    using O = RealtimeDictationOrchestrator;
    EXPECT_FALSE(O::streamMissedAudio(Kind::openAI, 48000, 1.0));
    EXPECT_FALSE(O::streamMissedAudio(Kind::openAI, 36000, 1.0)); // the last buffers may be missing
    EXPECT_TRUE(O::streamMissedAudio(Kind::openAI, 30000, 1.0));
    EXPECT_FALSE(O::streamMissedAudio(Kind::mistral, 0, std::nullopt));
    EXPECT_FALSE(O::streamMissedAudio(Kind::mistral, 0, 0.1));
}

TEST_F(RealtimeFinishTest, EmptyLiveTextEndsAsNoSpeechWithoutBatch)
{
    watchEndings();
    streamAndStop(Kind::openAI, {QStringLiteral("  ")});
    finishAndWait(Kind::openAI);
    EXPECT_TRUE(host.inserted.isEmpty());
    EXPECT_TRUE(host.engine.calls.isEmpty());
    EXPECT_EQ(host.statuses.last(), DictationStatus::noSpeech());
    EXPECT_EQ(host.hideAfterCalls, QStringList{"1300:reset"});
    ASSERT_EQ(host.savedRecords.size(), 1);
    EXPECT_EQ(host.savedRecords[0].text, QString());
    EXPECT_TRUE(host.retention.isEmpty()) << "nothing was heard: the recording stays to be transcribed again";
    EXPECT_EQ(lastResult(), QStringLiteral("no_speech"));
}

TEST_F(RealtimeFinishTest, FailedLiveOrBatchPassesFollowTheirRows)
{
    struct Case {
        const char* name;
        bool failPass;
        bool dropAudio;
        int writeFailures;
        bool batchFails;
        QString insertion;
        QStringList inserted;
        QStringList retention;
        QString result;
        int batchCalls;
    };
    const QList<Case> cases = {
        {"live pass failed: batch text inserted", true, false, 0, false, "inserted", {"batch text"}, {"R"}, "failed", 1},
        {"audio lost on the way counts as failed", false, true, 0, false, "inserted", {"batch text"}, {"R"}, "failed", 1},
        {"live record write failed: live text inserted, no retention", false, false, 1, false, "inserted", {"live"}, {}, "failed", 0},
        {"live record write failed, batch would fail: live text inserted", false, false, 1, true, "inserted", {"live"}, {}, "failed", 0},
        {"batch record write failed: inserted, no retention", true, false, 1, false, "inserted", {"batch text"}, {}, "failed", 1},
        {"batch engine failed", true, false, 0, true, "inserted", {}, {}, "failed", 1},
        {"cancelled insertion: no retention", false, false, 0, false, "cancelled", {"live"}, {}, "realtime_finished", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.inserted.clear();
        host.retention.clear();
        host.engine.calls.clear();
        host.statuses.clear();
        host.hideAfterCalls.clear();
        host.state = RecordingState::recording;
        host.recordWriteFailures = c.writeFailures;
        host.insertionResult = c.insertion;
        host.engine.error = c.batchFails ? std::make_exception_ptr(Error(QStringLiteral("Batch refused."))) : nullptr;
        // The fake engine's answer does not survive being given out (it is moved out): set it each time.
        host.engine.output.text = QStringLiteral("batch text");
        host.engine.output.engineName = QStringLiteral("Mistral Voxtral Mini (Latest Batch)");
        recording.id = QStringLiteral("R");
        job = QUuid::createUuid();
        host.currentJob = job;
        session = std::make_shared<FakeSession>();
        session->dropped = c.dropAudio;
        watchEndings();
        streamAndStop(Kind::mistral, {QStringLiteral("live")}, c.failPass);
        finishAndWait(Kind::mistral);
        EXPECT_EQ(host.inserted, c.inserted) << (host.savedRecords.isEmpty() ? std::string("no record")
                                                  : host.savedRecords.last().engine.toStdString() + " raw="
                                                      + host.savedRecords.last().rawText.value_or("-").toStdString());
        EXPECT_EQ(host.retention, c.retention);
        EXPECT_EQ(lastResult(), c.result);
        EXPECT_EQ(host.engine.calls.size(), c.batchCalls);
        if (c.batchCalls > 0) {
            // The realtime-only model cannot transcribe a file: its batch twin is asked.
            EXPECT_EQ(host.engine.calls[0].options.modelId, QStringLiteral("voxtral-mini-latest"));
        }
        if (c.batchFails && c.batchCalls > 0) {
            EXPECT_EQ(host.statuses.last(), DictationStatus::error(QStringLiteral("Batch refused.")));
            EXPECT_EQ(host.hideAfterCalls, QStringList{"2000:reset"}) << "the error goes with the panel";
        }
    }
}

TEST_F(RealtimeFinishTest, ANewStartLeavesAFinishingPassAloneAndACancelledPassFallsBackToBatch)
{
    // The recording stopped; the live text is still on its way when a new dictation starts.
    host.state = RecordingState::stopping;
    orchestrator.startRealtimeDictation(Kind::openAI, audio({QByteArray(9600, 'a')}), job, 1);
    session->events.yield(RealtimeTranscriptionEvent::delta(QStringLiteral("partial")));
    host.state = RecordingState::idle;
    orchestrator.finishRealtimeDictation(Kind::openAI, recording, 1, job);
    const auto finish = orchestrator.finishTask(job);
    ASSERT_TRUE(finish);

    // The new start cancels every running realtime context: the finishing one is not among them.
    for (Kind k : kStreamingRecorderKinds) {
        orchestrator.cancelRealtimeDictation(k, TelemetryStatus::ok(), QStringLiteral("realtime_finished"));
    }
    const QUuid newer = QUuid::createUuid();
    host.currentJob = newer;
    host.generation = 2;
    orchestrator.cancelActiveDictationTask(); // the user cancels the new dictation: not the old finish
    session->events.yield(RealtimeTranscriptionEvent::completed(QStringLiteral("partial and the rest")));
    session->events.finish();
    runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(*finish));
    EXPECT_EQ(host.inserted, QStringList{"partial and the rest"});
    EXPECT_TRUE(host.engine.calls.isEmpty());
    EXPECT_FALSE(host.lastTranscript); // not the current job any more
}

TEST_F(RealtimeFinishTest, AUserCancelOfTheCurrentDictationDeliversNothing)
{
    host.state = RecordingState::stopping;
    orchestrator.startRealtimeDictation(Kind::openAI, audio({QByteArray(9600, 'a')}), job, 1);
    host.state = RecordingState::idle;
    orchestrator.finishRealtimeDictation(Kind::openAI, recording, 1, job);
    const auto finish = orchestrator.finishTask(job);
    ASSERT_TRUE(finish);
    EXPECT_TRUE(orchestrator.hasActiveDictationTask());
    orchestrator.cancelActiveDictationTask();
    session->events.yield(RealtimeTranscriptionEvent::completed(QStringLiteral("text")));
    session->events.finish();
    runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(*finish));
    EXPECT_TRUE(host.inserted.isEmpty());
    EXPECT_TRUE(host.retention.isEmpty());
    EXPECT_FALSE(orchestrator.hasActiveDictationTask());
}

TEST_F(RealtimeFinishTest, NothingToFinishHidesTheOverlayAtOnce)
{
    watchEndings();
    orchestrator.finishRealtimeDictation(Kind::elevenLabs, recording, 1, job);
    EXPECT_EQ(host.overlayHides, 1);
    EXPECT_TRUE(host.savedRecords.isEmpty());
    EXPECT_FALSE(orchestrator.finishTask(job));

    orchestrator.startRealtimeDictation(Kind::elevenLabs, audio({}), job, 1);
    Recording withoutAudio = recording;
    withoutAudio.audioURL.reset();
    orchestrator.finishRealtimeDictation(Kind::elevenLabs, withoutAudio, 1, job);
    EXPECT_EQ(host.overlayHides, 2);
    EXPECT_FALSE(orchestrator.realtimeDictationContext(Kind::elevenLabs));
    EXPECT_EQ(lastResult(), QStringLiteral("realtime_finished"));
}

class RealtimeInboxFinishTest : public RealtimeFinishTest {
protected:
    void finishInboxAndWait(Kind kind)
    {
        orchestrator.finishRealtimeInboxDictation(kind, recording, host.generation, job);
        if (const auto task = orchestrator.finishTask(job)) {
            runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(*task));
        }
    }
};

TEST_F(RealtimeInboxFinishTest, TheLiveTextCompletesTheItemFiledAtStop)
{
    watchEndings();
    host.frontmost = FrontmostApplication{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor"), false};
    host.transform = AppliedAITransform{AITextTransform::polish, QStringLiteral("openai"), std::nullopt};
    streamAndStop(Kind::openAI, {QStringLiteral(" note to self ")});
    finishInboxAndWait(Kind::openAI);

    ASSERT_EQ(host.inbox.size(), 1);
    const InboxItem& item = host.inbox[0];
    EXPECT_EQ(item.id.size(), 36);
    EXPECT_EQ(item.id, item.id.toUpper());
    EXPECT_EQ(item.recordingIDs, QStringList{recording.id});
    EXPECT_EQ(item.transcriptStatus, InboxItem::TranscriptStatus::completed);
    EXPECT_EQ(item.transcriptText, QStringLiteral("note to self"));
    EXPECT_EQ(item.sourceAppBundleIdentifier, QStringLiteral("org.gnome.TextEditor"));
    EXPECT_EQ(item.sourceAppName, QStringLiteral("Text Editor"));
    ASSERT_EQ(host.savedRecords.size(), 1);
    EXPECT_EQ(host.savedRecords[0].engine, QStringLiteral("OpenAI Realtime GPT-4o")); // no transform on this path
    EXPECT_EQ(host.savedRecords[0].aiTransform, std::nullopt);
    EXPECT_TRUE(host.inserted.isEmpty());
    EXPECT_TRUE(host.retention.isEmpty());
    EXPECT_TRUE(host.historyRecords.isEmpty());
    EXPECT_EQ(host.statuses.last(), DictationStatus::inserted());
    EXPECT_EQ(host.lastTranscript, QStringLiteral("note to self"));
    EXPECT_EQ(host.hideAfterCalls, QStringList{"900:reset"});
    EXPECT_EQ(lastResult(), QStringLiteral("saved_to_inbox"));
    EXPECT_FALSE(orchestrator.inboxItemID(job));
}

TEST_F(RealtimeInboxFinishTest, AFailedPassFailsTheItemExceptForMistralWhichTranscribesInBatch)
{
    watchEndings();
    streamAndStop(Kind::elevenLabs, {QStringLiteral("x")}, true);
    finishInboxAndWait(Kind::elevenLabs);
    ASSERT_EQ(host.inbox.size(), 1);
    EXPECT_EQ(host.inbox[0].transcriptStatus, InboxItem::TranscriptStatus::failed);
    EXPECT_EQ(host.statuses.last(), DictationStatus::error(QStringLiteral("socket lost")));
    EXPECT_EQ(host.hideAfterCalls, QStringList{"2000:reset"}) << "the error goes with the panel";
    EXPECT_EQ(lastResult(), QStringLiteral("failed"));
    EXPECT_TRUE(host.engine.calls.isEmpty());

    job = QUuid::createUuid();
    host.currentJob = job;
    host.state = RecordingState::recording;
    session = std::make_shared<FakeSession>();
    streamAndStop(Kind::mistral, {QStringLiteral("x")}, true);
    finishInboxAndWait(Kind::mistral);
    ASSERT_EQ(host.inbox.size(), 2);
    EXPECT_EQ(host.inbox[0].transcriptStatus, InboxItem::TranscriptStatus::completed);
    EXPECT_EQ(host.inbox[0].transcriptText, QStringLiteral("batch text"));
    ASSERT_EQ(host.engine.calls.size(), 1);
    EXPECT_EQ(host.engine.calls[0].options.prompt, std::nullopt);
    EXPECT_EQ(host.savedRecords.last().modelId, QStringLiteral("voxtral-mini-latest"));
    EXPECT_EQ(lastResult(), QStringLiteral("saved_to_inbox"));
}

TEST_F(RealtimeInboxFinishTest, AnItemThatCouldNotBeFiledIsWrittenAgainOrTheFailureIsShown)
{
    // The first write (at stop) fails, the one at completion succeeds: the item is there.
    host.inboxWriteFailures = 1;
    streamAndStop(Kind::azureSpeech, {QStringLiteral("kept")});
    finishInboxAndWait(Kind::azureSpeech);
    ASSERT_EQ(host.inbox.size(), 1);
    EXPECT_EQ(host.inbox[0].transcriptStatus, InboxItem::TranscriptStatus::completed);
    EXPECT_EQ(host.statuses.last(), DictationStatus::inserted());
    EXPECT_FALSE(orchestrator.activeDictationContext());

    // Both writes fail: the user is told, and the record keeps the text.
    watchEndings();
    job = QUuid::createUuid();
    host.currentJob = job;
    host.state = RecordingState::recording;
    host.inbox.clear();
    host.inboxWriteFailures = 2;
    session = std::make_shared<FakeSession>();
    streamAndStop(Kind::azureSpeech, {QStringLiteral("lost?")});
    finishInboxAndWait(Kind::azureSpeech);
    EXPECT_TRUE(host.inbox.isEmpty());
    EXPECT_EQ(host.statuses.last(), DictationStatus::error(QStringLiteral("Couldn't save to Inbox.")));
    EXPECT_EQ(host.savedRecords.last().text, QStringLiteral("lost?"));
    EXPECT_EQ(lastResult(), QStringLiteral("failed"));
    EXPECT_FALSE(orchestrator.activeDictationContext());
}

TEST_F(RealtimeInboxFinishTest, AFailedPassWhoseItemCannotBeFiledSaysSo)
{
    struct Case {
        const char* name;
        int inboxWriteFailures;
        qsizetype listed;
        QString shown;
    };
    const Case cases[] = {
        // The first write fails, the failed item is written: the Inbox offers the retry.
        {"filedAtTheEnd", 1, 1, QStringLiteral("socket lost")},
        // Neither write succeeds: no Inbox lists it, and the user is told where it is not.
        {"neverFiled", 2, 0, QStringLiteral("Couldn't save to Inbox.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.inbox.clear();
        host.state = RecordingState::recording;
        host.inboxWriteFailures = c.inboxWriteFailures;
        job = QUuid::createUuid();
        host.currentJob = job;
        session = std::make_shared<FakeSession>();
        watchEndings();
        streamAndStop(Kind::openAI, {QStringLiteral("x")}, true);
        finishInboxAndWait(Kind::openAI);
        ASSERT_EQ(host.inbox.size(), c.listed);
        if (c.listed > 0) {
            EXPECT_EQ(host.inbox[0].transcriptStatus, InboxItem::TranscriptStatus::failed);
        }
        EXPECT_EQ(host.statuses.last(), DictationStatus::error(c.shown));
        EXPECT_EQ(lastResult(), QStringLiteral("failed"));
        EXPECT_FALSE(orchestrator.activeDictationContext());
    }
}

TEST_F(RealtimeInboxFinishTest, BlankTextOrAFailedRecordWriteNeverLoseWhatWasSaid)
{
    struct Case {
        const char* name;
        Kind provider;
        QString text;
        int recordWriteFailures;
        InboxItem::TranscriptStatus status;
        std::optional<QString> itemText;
        DictationStatus dictationStatus;
        QString result;
    };
    const Case cases[] = {
        // Nothing heard: the item stays failed with its recording, to retry or delete.
        {"blank", Kind::openAI, QStringLiteral("  "), 0, InboxItem::TranscriptStatus::failed, std::nullopt,
         DictationStatus::noSpeech(), QStringLiteral("no_speech")},
        // The record could not be written: the live text still goes into the item.
        {"recordWriteFailed", Kind::elevenLabs, QStringLiteral("keep me"), 1, InboxItem::TranscriptStatus::completed,
         QStringLiteral("keep me"), DictationStatus::inserted(), QStringLiteral("saved_to_inbox")},
        {"mistralRecordWriteFailed", Kind::mistral, QStringLiteral("keep me"), 1, InboxItem::TranscriptStatus::completed,
         QStringLiteral("keep me"), DictationStatus::inserted(), QStringLiteral("saved_to_inbox")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.inbox.clear();
        host.statuses.clear();
        host.hideAfterCalls.clear();
        host.engine.calls.clear();
        host.state = RecordingState::recording;
        host.recordWriteFailures = c.recordWriteFailures;
        job = QUuid::createUuid();
        host.currentJob = job;
        session = std::make_shared<FakeSession>();
        watchEndings();
        streamAndStop(c.provider, {c.text});
        finishInboxAndWait(c.provider);
        ASSERT_EQ(host.inbox.size(), 1);
        EXPECT_EQ(host.inbox[0].transcriptStatus, c.status);
        EXPECT_EQ(host.inbox[0].transcriptText, c.itemText);
        EXPECT_EQ(host.inbox[0].recordingIDs, QStringList{recording.id});
        EXPECT_EQ(host.statuses.last(), c.dictationStatus);
        EXPECT_EQ(host.hideAfterCalls, QStringList{"900:reset"});
        EXPECT_TRUE(host.engine.calls.isEmpty()) << "the live text is not transcribed again";
        EXPECT_EQ(lastResult(), c.result);
    }
}

TEST_F(RealtimeInboxFinishTest, AnItemWriteThatFailsAtCompletionIsReportedAndTheListKeepsTheText)
{
    watchEndings();
    streamAndStop(Kind::openAI, {QStringLiteral("the text")});
    orchestrator.finishRealtimeInboxDictation(Kind::openAI, recording, host.generation, job);
    ASSERT_EQ(host.inbox.size(), 1); // filed at stop
    host.inboxWriteFailures = 1;     // the completion's write fails
    const auto task = orchestrator.finishTask(job);
    ASSERT_TRUE(task);
    runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(*task));
    EXPECT_EQ(host.inbox[0].transcriptStatus, InboxItem::TranscriptStatus::completed);
    EXPECT_EQ(host.inbox[0].transcriptText, QStringLiteral("the text"));
    EXPECT_EQ(host.statuses.last(), DictationStatus::error(QStringLiteral("Couldn't save to Inbox.")));
    EXPECT_EQ(host.hideAfterCalls, QStringList{"2000:reset"});
    EXPECT_EQ(lastResult(), QStringLiteral("failed"));
    EXPECT_EQ(host.savedRecords.last().text, QStringLiteral("the text"));
}

TEST_F(RealtimeFinishTest, TheBatchFallbackSendsTheHintsOfTheDictationsStart)
{
    host.hints = {QStringLiteral("Velka"), QStringLiteral("Qt")};
    auto stream = audio({QByteArray(9600, 'a')}, false);
    orchestrator.startRealtimeDictation(Kind::azureSpeech, stream, job, host.generation);
    host.hints = {QStringLiteral("changed")};
    host.state = RecordingState::stopping;
    stream->finish();
    session->events.finish(std::make_exception_ptr(Error(QStringLiteral("socket lost"))));
    finishAndWait(Kind::azureSpeech);
    ASSERT_EQ(host.engine.calls.size(), 1);
    EXPECT_EQ(host.engine.calls[0].options.vocabularyHints, (QStringList{QStringLiteral("Velka"), QStringLiteral("Qt")}));
    EXPECT_EQ(host.engine.calls[0].options.prompt, QStringLiteral("Velka, Qt"));
}

TEST_F(RealtimeInboxFinishTest, DeletingTheItemCancelsItsFinishAndPutsThePanelToRest)
{
    host.state = RecordingState::stopping;
    orchestrator.startRealtimeDictation(Kind::openAI, audio({QByteArray(9600, 'a')}), job, 1);
    orchestrator.finishRealtimeInboxDictation(Kind::openAI, recording, 1, job);
    const auto itemID = orchestrator.inboxItemID(job);
    ASSERT_TRUE(itemID);
    const auto finish = orchestrator.finishTask(job);
    ASSERT_TRUE(finish);
    EXPECT_EQ(host.statuses.last(), DictationStatus::transcribing());
    const int hides = host.overlayHides;

    orchestrator.cancelInboxTranscription(*itemID);

    // The finish ends without waiting for the provider to end the pass.
    runTask([](SharedTask<void> t) -> QCoro::Task<void> { co_await t; }(*finish), 2s);
    EXPECT_EQ(host.statuses.last(), DictationStatus::idle());
    EXPECT_EQ(host.overlayHides, hides + 1);
    EXPECT_EQ(host.inbox[0].transcriptStatus, InboxItem::TranscriptStatus::transcribing);
    EXPECT_TRUE(host.savedRecords.isEmpty());
    EXPECT_FALSE(orchestrator.inboxItemID(job));
    // Text arriving late changes nothing.
    session->events.yield(RealtimeTranscriptionEvent::completed(QStringLiteral("text")));
    session->events.finish();
    settle();
    EXPECT_TRUE(host.savedRecords.isEmpty());
    EXPECT_EQ(host.inbox[0].transcriptStatus, InboxItem::TranscriptStatus::transcribing);
}

TEST(RealtimeLiveTranscript, ProvidersTreatTheirEventsAsTheirTextsMean)
{
    using E = RealtimeTranscriptionEvent;
    struct Case {
        const char* name;
        Kind provider;
        QList<E> events;
        QStringList shown;
        QString final;
    };
    const QList<Case> cases = {
        {"openai replaces", Kind::openAI, {E::delta("Hi"), E::completed("")}, {"Hi", "Hi"}, "Hi"},
        {"openai drops a bare ellipsis", Kind::openAI, {E::delta("…"), E::delta(" ...a")}, {"a"}, "a"},
        {"elevenlabs keeps blanks", Kind::elevenLabs, {E::delta("Hello"), E::delta(" ")}, {"Hello", " "}, " "},
        {"azure joins utterances", Kind::azureSpeech,
         {E::completed("Hello there."), E::delta("how are"), E::completed("How are you?")},
         {"Hello there.", "Hello there. how are", "Hello there. How are you?"}, "Hello there. How are you?"},
        {"azure keeps the last hypothesis", Kind::azureSpeech, {E::completed("Done."), E::delta("so")}, {"Done.", "Done. so"}, "Done. so"},
        {"azure cleans only completed text", Kind::azureSpeech, {E::completed("…Yes"), E::delta("…ye")}, {"Yes", "Yes …ye"}, "Yes …ye"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RealtimeLiveTranscript transcript(c.provider);
        QStringList shown;
        for (const auto& e : c.events) {
            if (const auto update = transcript.accept(e)) {
                shown << update->text;
            }
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(transcript.finalTranscript(), c.final);
    }

    RealtimeLiveTranscript eleven(Kind::elevenLabs);
    EXPECT_FALSE(eleven.accept(E::delta("   "))->isFirstToken);
    EXPECT_TRUE(eleven.accept(E::delta("Hi"))->isFirstToken);
    EXPECT_FALSE(eleven.accept(E::delta("Hi there"))->isFirstToken);
}

TEST(RealtimeEngineLabels, LabelsNameTheModelAndTheTransform)
{
    EXPECT_EQ(mistralRealtimeEngineLabel(QStringLiteral("voxtral-mini-transcribe-realtime-2602")),
              QStringLiteral("Mistral Realtime Voxtral Mini (Realtime 26-02)"));
    EXPECT_EQ(elevenLabsRealtimeEngineLabel(QStringLiteral("scribe_v2_realtime")),
              QStringLiteral("ElevenLabs Realtime scribe_v2_realtime"));
    EXPECT_EQ(azureSpeechRealtimeEngineLabel(QStringLiteral("fast")), QStringLiteral("Azure Speech Realtime Fast Transcription"));
    EXPECT_EQ(openAIRealtimeEngineLabel(QStringLiteral("gpt-4o-mini-transcribe")), QStringLiteral("OpenAI Realtime GPT-4o mini"));

    const QString base = mistralRealtimeEngineLabel(QStringLiteral("voxtral-mini-transcribe-realtime-2602"));
    EXPECT_EQ(realtimeEngineLabel(base, AppliedAITransform{AITextTransform::polish, QStringLiteral("openai"), QStringLiteral("gpt-4o-mini")}),
              base + QStringLiteral(" \u2022 AI Polish via openai/gpt-4o-mini"));
    EXPECT_EQ(realtimeEngineLabel(base, AppliedAITransform{AITextTransform::polish, QStringLiteral("  "), QStringLiteral("gpt-4o-mini")}),
              base + QStringLiteral(" \u2022 AI Polish"));
    EXPECT_EQ(realtimeEngineLabel(base, AppliedAITransform{AITextTransform::translate, QStringLiteral("openai"), std::nullopt}),
              base + QStringLiteral(" \u2022 AI Translate \u2192 English via openai"));
    EXPECT_EQ(realtimeEngineLabel(base, AppliedAITransform{AITextTransform::none, QStringLiteral("openai"), std::nullopt}), base);
    EXPECT_EQ(realtimeEngineLabel(base, std::nullopt), base);
    EXPECT_EQ(mergeTranscript(QStringLiteral(" a "), QStringLiteral("\n")), QStringLiteral("a"));
}

} // namespace
