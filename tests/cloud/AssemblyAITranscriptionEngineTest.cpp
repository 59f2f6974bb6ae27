#include "CloudEngineTestSupport.h"

#include "cloud/AssemblyAITranscriptionEngine.h"
#include "cloud/CloudJSON.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

FakeHttpReply uploaded()
{
    return FakeHttpReply::json(200, R"({"upload_url":"https://cdn.example/upload/abc"})");
}

FakeHttpReply submitted(const QByteArray& id = "tr/1 ?")
{
    return FakeHttpReply::json(200, R"({"id":")" + id + R"(","status":"queued"})");
}

FakeHttpReply job(const QByteArray& fields)
{
    return FakeHttpReply::json(200, R"({"id":"tr","status":)" + fields + "}");
}

// Drives `task` like the harness does, and also passes each poll wait: once `polls` request
// spans have ended the engine is asleep between polls, so the clock moves by one interval.
template<typename T>
T drive(EngineTestBed& bed, QCoro::Task<T>&& task, std::chrono::milliseconds interval)
{
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
    // The lambda must outlive its coroutine, which reaches its locals through the closure.
    auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            value.emplace(co_await t);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto wrapper = runner(std::move(task));
    int passedPolls = 0;
    QDeadlineTimer deadline(20s);
    while (!done && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        bed.harness.passAnnouncedWaits();
        int ended = 0;
        for (const auto& span : bed.harness.requestSpans()) {
            ended += span.end ? 1 : 0;
        }
        // The upload and the submission come first; every later ended span is a poll.
        const int polls = ended - 2;
        if (!done && polls > passedPolls) {
            passedPolls = polls;
            bed.harness.clock.advance(interval);
        }
    }
    if (!done) {
        throw std::runtime_error("did not finish");
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

template<typename T>
std::exception_ptr driveForError(EngineTestBed& bed, QCoro::Task<T>&& task, std::chrono::milliseconds interval)
{
    try {
        drive(bed, std::move(task), interval);
    } catch (...) {
        return std::current_exception();
    }
    ADD_FAILURE() << "the task succeeded";
    return nullptr;
}

} // namespace

TEST(AssemblyAITranscriptionEngineTest, UploadsSubmitsAndPollsUntilCompleted)
{
    EngineTestBed bed;
    bed.setKey(QStringLiteral("assemblyai.apiKey"), QStringLiteral(" aai-key\n"));
    bed.server.enqueue("POST", QStringLiteral("/v2/upload"), uploaded());
    bed.server.enqueue("POST", QStringLiteral("/v2/transcript"), submitted());
    const QString pollPath = QStringLiteral("/v2/transcript/tr/1 ?");
    bed.server.enqueue("GET", pollPath, job(R"("queued")"));
    bed.server.enqueue("GET", pollPath, job(R"("processing")"));
    bed.server.enqueue("GET", pollPath, job(R"("weird")"));
    bed.server.enqueue("GET", pollPath, job(R"("completed","text":"  the text ","language_code":" de ")"));
    AssemblyAITranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
    TranscriptionOptions options;
    options.modelId = QStringLiteral(" best ");
    options.prompt = QStringLiteral("not sent");
    options.vocabularyHints = QStringList{QStringLiteral("Velka")};
    const auto out = drive(bed, engine.transcribe(bed.audioPath, options, CancelToken(), std::nullopt), 1500ms);

    EXPECT_EQ(out.text, QStringLiteral("the text"));
    EXPECT_EQ(out.languageCode, QStringLiteral("de"));
    EXPECT_EQ(out.engineName, QStringLiteral("AssemblyAI  best "));
    EXPECT_EQ(out.transcriptionDuration, 4.5); // three waits of 1.5 s
    ASSERT_EQ(bed.server.requestCount(), 6);
    const auto& upload = bed.server.requests()[0];
    EXPECT_EQ(upload.header("Authorization"), "aai-key");
    EXPECT_EQ(upload.header("Content-Type"), "audio/wav");
    EXPECT_EQ(upload.body, bed.audio);
    const auto& submit = bed.server.requests()[1];
    EXPECT_EQ(submit.header("Authorization"), "aai-key");
    EXPECT_EQ(submit.header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(submit.body).object();
    EXPECT_EQ(body, (QJsonObject{{"audio_url", "https://cdn.example/upload/abc"},
                                 {"speech_model", "best"},
                                 {"word_boost", QJsonArray{"Velka"}},
                                 {"boost_param", "default"}}));
    const auto& poll = bed.server.requests()[2];
    EXPECT_EQ(poll.method, "GET");
    EXPECT_EQ(poll.rawPath, "/v2/transcript/tr%2F1%20%3F");
    EXPECT_EQ(poll.header("Authorization"), "aai-key");
}

TEST(AssemblyAITranscriptionEngineTest, SubmissionBody)
{
    QStringList hints;
    for (int i = 0; i < 150; ++i) {
        hints << QStringLiteral("h%1").arg(i);
    }
    struct Row {
        QString model;
        std::optional<QString> language;
        std::optional<QStringList> hints;
        QStringList keys;
    } rows[] = {
        {" custom ", QStringLiteral("  "), std::nullopt, {"audio_url"}},
        {"  ", std::nullopt, QStringList{}, {"audio_url"}},
        {"slam-1", QStringLiteral(" en_us "), hints, {"audio_url", "boost_param", "language_code", "speech_model", "word_boost"}},
    };
    for (const auto& row : rows) {
        TranscriptionOptions options;
        options.modelId = row.model;
        options.languageCode = row.language;
        options.vocabularyHints = row.hints;
        const auto body = AssemblyAITranscriptionEngine::buildTranscriptSubmissionBody(QStringLiteral("u"), options);
        EXPECT_EQ(body.keys(), row.keys) << str(row.model);
        if (body.contains(QStringLiteral("word_boost"))) {
            const auto boost = body.value(QStringLiteral("word_boost")).toArray();
            ASSERT_EQ(boost.size(), 100);
            EXPECT_EQ(boost.last().toString(), QStringLiteral("h99"));
            EXPECT_EQ(body.value(QStringLiteral("language_code")).toString(), QStringLiteral("en_us"));
            EXPECT_EQ(body.value(QStringLiteral("speech_model")).toString(), QStringLiteral("slam-1"));
        }
    }
    EXPECT_EQ(AssemblyAITranscriptionEngine::engineLabel(QStringLiteral("best")), QStringLiteral("AssemblyAI Universal-2"));
    EXPECT_EQ(AssemblyAITranscriptionEngine::engineLabel(QStringLiteral("slam-1")), QStringLiteral("AssemblyAI Slam-1"));
    EXPECT_EQ(AssemblyAITranscriptionEngine::engineLabel(QStringLiteral("custom")), QStringLiteral("AssemblyAI Custom"));
}

TEST(AssemblyAITranscriptionEngineTest, FailuresOfEachPhase)
{
    using Expect = ExpectedFailure;
    struct Row {
        QList<std::pair<QByteArray, FakeHttpReply>> replies; // path suffix, reply
        Expect expect;
        QString message;
        std::optional<QString> requestedLanguage = std::nullopt;
    } rows[] = {
        {{{"upload", FakeHttpReply::text(400, "")}}, Expect::unavailable, "Upload failed with status 400."},
        {{{"upload", FakeHttpReply::json(401, R"({"error":"  Invalid API key "})")}}, Expect::unavailable,
         "Invalid API key"},
        {{{"upload", FakeHttpReply::json(200, R"({"url":"x"})")}}, Expect::decoding, {}},
        {{{"upload", uploaded()}, {"transcript", FakeHttpReply::json(400, R"({"status":"bad"})")}}, Expect::unavailable,
         R"({"status":"bad"})"},
        {{{"upload", uploaded()}, {"transcript", FakeHttpReply::text(422, "")}}, Expect::unavailable,
         "Transcript submission failed with status 422."},
        {{{"upload", uploaded()}, {"transcript", FakeHttpReply::json(200, R"({"id":"tr"})")}}, Expect::decoding, {}},
        // A job id that cannot stay one path segment of its own is never polled.
        {{{"upload", uploaded()}, {"transcript", submitted("..")}}, Expect::badURL, {}},
        {{{"upload", uploaded()}, {"transcript", submitted("")}}, Expect::badURL, {}},
        {{{"upload", uploaded()}, {"transcript", submitted("tr")}, {"poll", FakeHttpReply::text(404, "")}},
         Expect::unavailable, "Polling failed with status 404."},
        {{{"upload", uploaded()}, {"transcript", submitted("tr")}, {"poll", job(R"("error","error":"Audio too short")")}},
         Expect::unavailable, "Audio too short"},
        {{{"upload", uploaded()}, {"transcript", submitted("tr")}, {"poll", job(R"("error")")}}, Expect::unavailable,
         "Transcription failed."},
        {{{"upload", uploaded()}, {"transcript", submitted("tr")}, {"poll", job(R"("completed","text":null)")}},
         Expect::empty, {}},
        {{{"upload", uploaded()}, {"transcript", submitted("tr")}, {"poll", job(R"("completed","text":"  ")")}},
         Expect::empty, {}},
        {{{"upload", uploaded()}, {"transcript", submitted("tr")}, {"poll", job(R"("completed","text":7)")}},
         Expect::decoding, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(str(row.message));
        EngineTestBed bed;
        bed.setKey(QStringLiteral("assemblyai.apiKey"), QStringLiteral("k"));
        for (const auto& [which, reply] : row.replies) {
            if (which == "upload") {
                bed.server.enqueue("POST", QStringLiteral("/v2/upload"), reply);
            } else if (which == "transcript") {
                bed.server.enqueue("POST", QStringLiteral("/v2/transcript"), reply);
            } else {
                bed.server.enqueue("GET", QStringLiteral("/v2/transcript/tr"), reply);
            }
        }
        AssemblyAITranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        TranscriptionOptions options;
        options.modelId = QStringLiteral("best");
        const auto error =
            driveForError(bed, engine.transcribe(bed.audioPath, options, CancelToken(), std::nullopt), 1500ms);
        expectEngineFailure(error, row.expect, row.message);
        if (row.expect == Expect::badURL) {
            EXPECT_EQ(bed.server.requestCount(), 2);
        }
    }
}

TEST(AssemblyAITranscriptionEngineTest, PollingGivesUpOnlyAfterTwoHours)
{
    // With an hour between polls the check after the second wait is at exactly 7200 s (go on);
    // the one after the third wait is past it.
    EngineTestBed bed;
    bed.setKey(QStringLiteral("assemblyai.apiKey"), QStringLiteral("k"));
    bed.server.enqueue("POST", QStringLiteral("/v2/upload"), uploaded());
    bed.server.enqueue("POST", QStringLiteral("/v2/transcript"), submitted("tr"));
    for (int i = 0; i < 5; ++i) {
        bed.server.enqueue("GET", QStringLiteral("/v2/transcript/tr"), job(R"("processing")"));
    }
    AssemblyAITranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl(), 3600s);
    const auto error = driveForError(bed, engine.transcribe(bed.audioPath, {}, CancelToken(), std::nullopt), 3600s);
    EXPECT_EQ(errorMessage(error), QStringLiteral("Transcription timed out."));
    EXPECT_EQ(bed.server.requestsFor("GET", QStringLiteral("/v2/transcript/tr")).size(), 3);
}

TEST(AssemblyAITranscriptionEngineTest, CancellingBetweenPollsEndsAtOnce)
{
    EngineTestBed bed;
    bed.setKey(QStringLiteral("assemblyai.apiKey"), QStringLiteral("k"));
    bed.server.enqueue("POST", QStringLiteral("/v2/upload"), uploaded());
    bed.server.enqueue("POST", QStringLiteral("/v2/transcript"), submitted("tr"));
    bed.server.enqueue("GET", QStringLiteral("/v2/transcript/tr"), job(R"("processing")"));
    AssemblyAITranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
    CancelToken cancel;
    bool done = false;
    std::exception_ptr error;
    auto runner = [&](QCoro::Task<TranscriptionOutput> t) -> QCoro::Task<void> {
        try {
            co_await t;
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto wrapper = runner(engine.transcribe(bed.audioPath, {}, cancel, std::nullopt));
    ASSERT_TRUE(waitUntil([&] {
        int ended = 0;
        for (const auto& span : bed.harness.requestSpans()) {
            ended += span.end ? 1 : 0;
        }
        return ended == 3;
    }));
    EXPECT_FALSE(done);
    cancel.cancel();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_TRUE(isCancellation(error));
    EXPECT_EQ(bed.server.requestCount(), 3);
}
