#include "CloudEngineTestSupport.h"

#include "cloud/CloudJSON.h"
#include "cloud/GroqTranscriptionEngine.h"
#include "cloud/OpenAITranscriptionEngine.h"

#include <QTimer>

using namespace velka;
using namespace velka::test;

namespace {

struct Provider {
    const char* name;
    const char* account;
    const char* path;
    const char* missingKey;
    std::function<std::unique_ptr<TranscriptionEngine>(EngineTestBed&)> make;
};

const Provider kProviders[] = {
    {"OpenAI", "openai.apiKey", "/v1/audio/transcriptions",
     "Add an OpenAI API key in Preferences \u2192 Models to enable cloud transcription.",
     [](EngineTestBed& bed) {
         return std::make_unique<OpenAITranscriptionEngine>(bed.harness.session, bed.keychain, bed.server.baseUrl());
     }},
    {"Groq", "groq.apiKey", "/openai/v1/audio/transcriptions",
     "Add a Groq API key in Preferences \u2192 Models to enable cloud transcription.",
     [](EngineTestBed& bed) {
         return std::make_unique<GroqTranscriptionEngine>(bed.harness.session, bed.keychain, bed.server.baseUrl());
     }},
};

TranscriptionOptions options(QString model, std::optional<QString> language = {}, std::optional<QString> prompt = {})
{
    TranscriptionOptions o;
    o.modelId = std::move(model);
    o.languageCode = std::move(language);
    o.prompt = std::move(prompt);
    o.vocabularyHints = QStringList{QStringLiteral("Velka")};
    return o;
}

} // namespace

TEST(OpenAIStyleTranscriptionEngineTest, SendsTheMultipartRequestAndReadsTheTranscript)
{
    for (const auto& p : kProviders) {
        SCOPED_TRACE(p.name);
        EngineTestBed bed;
        bed.setKey(QString::fromLatin1(p.account), QStringLiteral("  sk-test\n"));
        bed.server.enqueue("POST", QString::fromLatin1(p.path),
                           FakeHttpReply::json(200, R"({"text":"  hello world \n","extra":1})"));
        auto engine = p.make(bed);
        const auto out = bed.harness.run(engine->transcribe(
            bed.audioPath, options(QStringLiteral("whisper-1"), QStringLiteral(" EN "), QStringLiteral(" Say hi ")),
            CancelToken(), std::nullopt));

        EXPECT_EQ(out.text, QStringLiteral("hello world"));
        EXPECT_EQ(out.languageCode, QStringLiteral("EN"));
        ASSERT_TRUE(out.transcriptionDuration.has_value());
        ASSERT_EQ(bed.server.requestCount(), 1);
        const auto& req = bed.server.requests()[0];
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, QString::fromLatin1(p.path));
        EXPECT_EQ(req.header("Authorization"), "Bearer sk-test");
        EXPECT_EQ(req.header("Accept"), "application/json");
        EXPECT_TRUE(req.header("Content-Type").startsWith("multipart/form-data; boundary=velka-"));
        const auto parts = req.multipartParts();
        QList<QByteArray> names;
        for (const auto& part : parts) {
            names << part.name;
        }
        EXPECT_EQ(names, (QList<QByteArray>{"model", "response_format", "language", "prompt", "file"}));
        ASSERT_EQ(parts.size(), 5);
        EXPECT_EQ(parts[0].body, "whisper-1");
        EXPECT_EQ(parts[1].body, "json");
        EXPECT_EQ(parts[2].body, "EN");
        EXPECT_EQ(parts[3].body, "Say hi");
        EXPECT_EQ(parts[4].filename, QByteArray("dictation.wav"));
        EXPECT_EQ(parts[4].contentType, "audio/wav");
        EXPECT_EQ(parts[4].body, bed.audio);
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(OpenAIStyleTranscriptionEngineTest, OptionalFieldsAndLabels)
{
    struct Row {
        int provider;
        QString model;
        std::optional<QString> language;
        std::optional<QString> prompt;
        QList<QByteArray> fields;
        QString label;
        std::optional<QString> outLanguage;
    } rows[] = {
        {0, "gpt-4o-mini-transcribe", QStringLiteral("   "), std::nullopt, {"model", "response_format", "file"},
         "OpenAI GPT-4o mini", std::nullopt},
        {0, "GPT-4o-transcribe", std::nullopt, QStringLiteral(" \n"), {"model", "response_format", "file"},
         "OpenAI GPT-4o-transcribe", std::nullopt},
        {0, "my-model", QStringLiteral("da"), QStringLiteral("p"), {"model", "response_format", "language", "prompt", "file"},
         "OpenAI my-model", QStringLiteral("da")},
        {1, "custom", std::nullopt, std::nullopt, {"model", "response_format", "file"}, "Groq Custom", std::nullopt},
        {1, "whisper-large-v3-turbo", QStringLiteral("de"), std::nullopt, {"model", "response_format", "language", "file"},
         "Groq Whisper Large V3 Turbo", QStringLiteral("de")},
    };
    for (const auto& row : rows) {
        const auto& p = kProviders[row.provider];
        SCOPED_TRACE(str(row.model));
        EngineTestBed bed;
        bed.setKey(QString::fromLatin1(p.account), QStringLiteral("k"));
        bed.server.enqueue("POST", QString::fromLatin1(p.path), FakeHttpReply::json(200, R"({"text":"ok"})"));
        auto engine = p.make(bed);
        const auto out = bed.harness.run(
            engine->transcribe(bed.audioPath, options(row.model, row.language, row.prompt), CancelToken(), std::nullopt));
        EXPECT_EQ(out.engineName, row.label);
        EXPECT_EQ(out.languageCode, row.outLanguage);
        QList<QByteArray> names;
        for (const auto& part : bed.server.requests()[0].multipartParts()) {
            names << part.name;
        }
        EXPECT_EQ(names, row.fields);
        EXPECT_EQ(bed.server.requests()[0].part("model")->body, row.model.toUtf8());
    }
}

TEST(OpenAIStyleTranscriptionEngineTest, RepliesMapToErrors)
{
    using Expect = ExpectedFailure;
    struct Row {
        FakeHttpReply reply;
        Expect expect;
        QString message;
    } rows[] = {
        {FakeHttpReply::json(401, R"({"error":{"message":"  Incorrect API key. "}})"), Expect::unavailable,
         "Incorrect API key."},
        {FakeHttpReply::json(400, R"({"error":{"message":""}})"), Expect::unavailable, R"({"error":{"message":""}})"},
        {FakeHttpReply::json(404, R"({"error":{}})"), Expect::unavailable, R"({"error":{}})"},
        {FakeHttpReply::text(500, ""), Expect::unavailable, "Request failed with status 500."},
        {FakeHttpReply::text(413, "  too big \n"), Expect::unavailable, "too big"},
        {FakeHttpReply::text(403, "<html><body><h1>403 Forbidden</h1></body></html>"), Expect::unavailable,
         "Request failed with status 403."},
        {FakeHttpReply::json(200, R"({"text":" \n\t"})"), Expect::empty, "No transcription text was returned."},
        {FakeHttpReply::json(200, R"({"transcript":"x"})"), Expect::decoding, {}},
        {FakeHttpReply::json(200, R"({"text":42})"), Expect::decoding, {}},
        {FakeHttpReply::text(200, "not json"), Expect::decoding, {}},
        {FakeHttpReply::text(200, ""), Expect::decoding, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply.body.toStdString());
        EngineTestBed bed;
        bed.setKey(QStringLiteral("openai.apiKey"), QStringLiteral("k"));
        for (int i = 0; i < 3; ++i) { // retryable statuses are asked three times
            bed.server.enqueue("POST", QStringLiteral("/v1/audio/transcriptions"), row.reply);
        }
        OpenAITranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        const auto error = bed.runForError(
            engine.transcribe(bed.audioPath, options(QStringLiteral("whisper-1")), CancelToken(), std::nullopt));
        expectEngineFailure(error, row.expect, row.message);
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(OpenAIStyleTranscriptionEngineTest, KeysAreCheckedBeforeAnythingIsSent)
{
    struct Row {
        std::optional<QString> key;
        bool keychainFails;
        QString message;
    } rows[] = {
        {std::nullopt, false, "Add an OpenAI API key in Preferences \u2192 Models to enable cloud transcription."},
        {QStringLiteral(""), false, "Add an OpenAI API key in Preferences \u2192 Models to enable cloud transcription."},
        {QStringLiteral("  \n "), false, "Add an OpenAI API key in Preferences \u2192 Models to enable cloud transcription."},
        {QStringLiteral("sk-a\r\nX-Injected: 1"), false,
         "The OpenAI API key contains a line break or another control character. Enter it again in Preferences "
         "\u2192 Models."},
        {QStringLiteral("sk"), true, "Keychain error (-25308)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(str(row.message));
        EngineTestBed bed;
        if (row.key) {
            bed.setKey(QStringLiteral("openai.apiKey"), *row.key);
        }
        if (row.keychainFails) {
            bed.keychain.setFailureStatus(KeychainStatus::interactionNotAllowed);
        }
        OpenAITranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        const auto error = bed.runForError(
            engine.transcribe(bed.audioPath, options(QStringLiteral("whisper-1")), CancelToken(), std::nullopt));
        EXPECT_EQ(errorMessage(error), row.message);
        EXPECT_EQ(holds<KeychainError>(error), row.keychainFails);
        EXPECT_EQ(bed.server.requestCount(), 0);
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(OpenAIStyleTranscriptionEngineTest, RetriesResendTheWholeBodyAndCountTheWaits)
{
    EngineTestBed bed;
    bed.setKey(QStringLiteral("groq.apiKey"), QStringLiteral("k"));
    const QString path = QStringLiteral("/openai/v1/audio/transcriptions");
    bed.server.enqueue("POST", path, FakeHttpReply::text(503, "busy").header("Retry-After", "2"));
    bed.server.enqueue("POST", path, FakeHttpReply::json(200, R"({"text":"done"})"));
    GroqTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
    const auto out = bed.harness.run(
        engine.transcribe(bed.audioPath, options(QStringLiteral("custom")), CancelToken(), std::nullopt));
    EXPECT_EQ(out.text, QStringLiteral("done"));
    ASSERT_EQ(bed.server.requestCount(), 2);
    EXPECT_EQ(bed.server.requests()[0].body, bed.server.requests()[1].body);
    EXPECT_EQ(out.transcriptionDuration, 2.0);
    EXPECT_TRUE(bed.leftoverBodies().isEmpty());
}

TEST(OpenAIStyleTranscriptionEngineTest, TransportFailuresAndCancellationLeaveNoBody)
{
    enum class Case { closedEveryTime, refused, cancelledWhileStalled, cancelledBefore, missingAudio, stalled,
                      truncated, notHttp };
    for (Case c : {Case::closedEveryTime, Case::refused, Case::cancelledWhileStalled, Case::cancelledBefore,
                   Case::missingAudio, Case::stalled, Case::truncated, Case::notHttp}) {
        SCOPED_TRACE(int(c));
        EngineTestBed bed;
        bed.setKey(QStringLiteral("openai.apiKey"), QStringLiteral("k"));
        QUrl base = bed.server.baseUrl();
        const QString path = QStringLiteral("/v1/audio/transcriptions");
        CancelToken cancel;
        QString audio = bed.audioPath;
        switch (c) {
        case Case::closedEveryTime:
            // Qt may repeat a request once on its own when a connection closes before any reply.
            for (int i = 0; i < 8; ++i) {
                bed.server.enqueue("POST", path, FakeHttpReply::withAction(FakeHttpReply::Action::closeWithoutReply));
            }
            break;
        case Case::refused:
            base.setPort(FakeHttpServer::refusedPort());
            break;
        case Case::cancelledWhileStalled:
            bed.server.enqueue("POST", path, FakeHttpReply::withAction(FakeHttpReply::Action::stall));
            QObject::connect(&bed.server, &FakeHttpServer::requestReceived, [cancel] { cancel.cancel(); });
            break;
        case Case::cancelledBefore:
            cancel.cancel();
            break;
        case Case::missingAudio:
            audio = bed.audioPath + QStringLiteral(".missing");
            break;
        case Case::stalled:
            // Each attempt goes quiet; once the server has it all, let the idle timeout pass.
            for (int i = 0; i < 3; ++i) {
                bed.server.enqueue("POST", path, FakeHttpReply::withAction(FakeHttpReply::Action::stall));
            }
            QObject::connect(&bed.server, &FakeHttpServer::requestReceived, &bed.server, [&bed] {
                QTimer::singleShot(20, &bed.server, [&bed] { bed.harness.clock.advance(std::chrono::seconds(181)); });
            });
            break;
        case Case::truncated:
            for (int i = 0; i < 8; ++i) {
                auto reply = FakeHttpReply::json(200, R"({"text":"this reply is cut in half"})");
                reply.action = FakeHttpReply::Action::truncated;
                bed.server.enqueue("POST", path, reply);
            }
            break;
        case Case::notHttp:
            // Qt may repeat the request once on its own after bytes it cannot read.
            for (int i = 0; i < 8; ++i) {
                bed.server.enqueue("POST", path,
                                   FakeHttpReply::withAction(FakeHttpReply::Action::sendRaw, "SSH-2.0-x\r\n\r\n"));
            }
            break;
        }
        OpenAITranscriptionEngine engine(bed.harness.session, bed.keychain, base);
        const auto error =
            bed.runForError(engine.transcribe(audio, options(QStringLiteral("whisper-1")), cancel, std::nullopt));
        switch (c) {
        case Case::closedEveryTime:
            EXPECT_TRUE(holds<CloudTransportError>(error)) << str(errorMessage(error));
            EXPECT_GE(bed.server.requestCount(), 3);
            EXPECT_LE(bed.server.requestCount(), 6);
            break;
        case Case::refused:
            EXPECT_TRUE(holds<CloudTransportError>(error));
            break;
        case Case::cancelledWhileStalled:
        case Case::cancelledBefore:
            EXPECT_TRUE(isCancellation(error)) << str(errorMessage(error));
            break;
        case Case::missingAudio:
            EXPECT_TRUE(holds<MultipartFormBuilderError>(error)) << str(errorMessage(error));
            EXPECT_EQ(bed.server.requestCount(), 0);
            break;
        case Case::stalled:
            EXPECT_TRUE(holds<CloudTransportError>(error)) << str(errorMessage(error));
            EXPECT_EQ(errorMessage(error), CloudTransportError::describe(CloudTransportErrorCode::timedOut));
            EXPECT_EQ(bed.server.requestCount(), 3);
            break;
        case Case::truncated:
        case Case::notHttp:
            EXPECT_TRUE(holds<CloudTransportError>(error)) << str(errorMessage(error));
            break;
        }
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(OpenAIStyleTranscriptionEngineTest, TheUploadSpanBelongsToTheCallersTrace)
{
    EngineTestBed bed;
    bed.setKey(QStringLiteral("openai.apiKey"), QStringLiteral("sk-secret-value"));
    bed.server.enqueue("POST", QStringLiteral("/v1/audio/transcriptions"), FakeHttpReply::json(200, R"({"text":"ok"})"));
    OpenAITranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
    const auto context = TelemetryContext::forJob(QUuid::createUuid(), 7);
    bed.harness.run(engine.transcribe(bed.audioPath, options(QStringLiteral("whisper-1")), CancelToken(), context));
    const auto spans = bed.harness.requestSpans();
    ASSERT_EQ(spans.size(), 1);
    EXPECT_EQ(spans[0].span.traceID, context.traceID);
    EXPECT_EQ(spans[0].span.generation, 7);
    EXPECT_EQ(spans[0].allAttributes().value(QStringLiteral("http.request.method")).stringValue(), QStringLiteral("upload"));
    // The key never reaches telemetry.
    for (const auto& [key, value] : spans[0].allAttributes().asKeyValueRange()) {
        EXPECT_FALSE(value.stringValue().contains(QStringLiteral("sk-secret"))) << str(key);
    }
}
