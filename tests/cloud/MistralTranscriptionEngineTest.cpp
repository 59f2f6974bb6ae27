#include "CloudEngineTestSupport.h"

#include "cloud/MistralTranscriptionEngine.h"

using namespace velka;
using namespace velka::test;

namespace {

const QString kPath = QStringLiteral("/v1/audio/transcriptions");

QList<QByteArray> partNames(const RecordedRequest& request)
{
    QList<QByteArray> names;
    for (const auto& part : request.multipartParts()) {
        names << part.name;
    }
    return names;
}

} // namespace

TEST(MistralTranscriptionEngineTest, LanguageCodesAndContextBiasTerms)
{
    struct LanguageRow {
        std::optional<QString> in;
        std::optional<QString> out;
    } languages[] = {
        {QStringLiteral(" DE "), QStringLiteral("de")}, {QStringLiteral("en-US"), std::nullopt},
        {QStringLiteral("eng"), std::nullopt},           {QStringLiteral("auto"), std::nullopt},
        {QStringLiteral("1a"), std::nullopt},            {QStringLiteral("\u00e9\u00e8"), QStringLiteral("\u00e9\u00e8")},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : languages) {
        EXPECT_EQ(MistralTranscriptionEngine::normalizedLanguageCode(row.in), row.out) << str(row.in.value_or("-"));
    }

    EXPECT_EQ(MistralTranscriptionEngine::sanitizedContextBiasTerms(
                  QStringList{QStringLiteral(" Velka "), QStringLiteral("velka"), QStringLiteral(",,,"),
                              QStringLiteral(", ,"), QStringLiteral("New  York,\tCity"), QStringLiteral("Velka"),
                              QStringLiteral("   ")},
                  100),
              (QStringList{QStringLiteral("Velka"), QStringLiteral("velka"), QStringLiteral("_"),
                           QStringLiteral("New_York_City")}));
    QStringList many;
    for (int i = 0; i < 150; ++i) {
        many << QStringLiteral("term%1").arg(i);
    }
    const auto limited = MistralTranscriptionEngine::sanitizedContextBiasTerms(many, 100);
    ASSERT_EQ(limited.size(), 100);
    EXPECT_EQ(limited.last(), QStringLiteral("term99"));
    EXPECT_TRUE(MistralTranscriptionEngine::sanitizedContextBiasTerms(std::nullopt, 100).isEmpty());
}

TEST(MistralTranscriptionEngineTest, SendsItsFieldsAndTakesTheReplyLanguage)
{
    struct Row {
        std::optional<QString> language;
        QStringList hints;
        QByteArray reply;
        QList<QByteArray> parts;
        std::optional<QString> outLanguage;
    } rows[] = {
        {QStringLiteral(" FR "), {QStringLiteral("Velka app"), QStringLiteral("Oslo")},
         R"({"text":" bonjour ","language":" fr-FR "})", {"model", "language", "context_bias", "context_bias", "file"},
         QStringLiteral("fr-FR")},
        // Not sent (does not normalize) but still reported, trimmed, when the reply names none.
        {QStringLiteral(" en-GB "), {}, R"({"text":"hi","language":"  "})", {"model", "file"}, QStringLiteral("en-GB")},
        {std::nullopt, {}, R"({"text":"hi","language":null})", {"model", "file"}, std::nullopt},
    };
    for (const auto& row : rows) {
        EngineTestBed bed;
        bed.setKey(QStringLiteral("mistral.apiKey"), QStringLiteral("mk"));
        bed.server.enqueue("POST", kPath, FakeHttpReply::json(200, row.reply));
        MistralTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        TranscriptionOptions options;
        options.modelId = QStringLiteral("voxtral-mini-latest");
        options.languageCode = row.language;
        options.prompt = QStringLiteral("never sent");
        options.vocabularyHints = row.hints;
        const auto out = bed.harness.run(engine.transcribe(bed.audioPath, options, CancelToken(), std::nullopt));
        EXPECT_EQ(out.engineName, QStringLiteral("Mistral Voxtral Mini (Latest Batch)"));
        EXPECT_EQ(out.languageCode, row.outLanguage);
        const auto& req = bed.server.requests()[0];
        EXPECT_EQ(req.header("Authorization"), "Bearer mk");
        EXPECT_EQ(req.header("Accept"), "application/json");
        EXPECT_EQ(partNames(req), row.parts);
        EXPECT_FALSE(req.body.contains("never sent"));
        if (row.parts.contains("context_bias")) {
            const auto parts = req.multipartParts();
            EXPECT_EQ(parts[1].body, "fr");
            EXPECT_EQ(parts[2].body, "Velka_app");
            EXPECT_EQ(parts[3].body, "Oslo");
        }
        EXPECT_TRUE(bed.harness.events.isEmpty());
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(MistralTranscriptionEngineTest, ErrorBodiesBecomeMessagesAndAnEvent)
{
    struct Row {
        int status;
        QByteArray body;
        QString message;
    } rows[] = {
        {422, R"({"detail":[{"msg":" first "},{"msg":""},{"msg":"second"}]})", "first\nsecond"},
        {400, R"({"message":" bad model ","code":3001})", "bad model"},
        {400, R"({"message":"with text code","code":"x"})", R"({"message":"with text code","code":"x"})"},
        {401, R"({"error":{"message":"Unauthorized"}})", "Unauthorized"},
        {404, R"({})", "{}"},
        {400, R"({"detail":"not a list"})", R"({"detail":"not a list"})"},
        {400, "", "Request failed with status 400."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        EngineTestBed bed;
        bed.setKey(QStringLiteral("mistral.apiKey"), QStringLiteral("mk"));
        bed.server.enqueue("POST", kPath, FakeHttpReply::json(row.status, row.body));
        MistralTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        TranscriptionOptions options;
        options.modelId = QStringLiteral("voxtral-mini-2602");
        const auto error = bed.runForError(engine.transcribe(bed.audioPath, options, CancelToken(), std::nullopt));
        EXPECT_EQ(engineErrorCode(error), TranscriptionEngineError::Code::engineUnavailable);
        EXPECT_EQ(errorMessage(error), row.message);
        const auto mistralEvents = [&] {
            QList<OperationalEvent> out;
            for (const auto& e : bed.harness.events) {
                if (e.source == QStringLiteral("Mistral")) {
                    out << e;
                }
            }
            return out;
        }();
        ASSERT_EQ(mistralEvents.size(), 1);
        EXPECT_EQ(mistralEvents[0].kind, OperationalEventKind::cloudFailure);
        EXPECT_EQ(mistralEvents[0].severity, OperationalEventSeverity::error);
        EXPECT_EQ(mistralEvents[0].message, QStringLiteral("Mistral batch transcription failed"));
        EXPECT_EQ(mistralEvents[0].detail,
                  QStringLiteral("model=voxtral-mini-2602\nstatus=%1\n%2").arg(row.status).arg(row.message));
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(MistralTranscriptionEngineTest, MissingKeyAndEmptyText)
{
    {
        EngineTestBed bed;
        MistralTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        const auto error = bed.runForError(engine.transcribe(bed.audioPath, {}, CancelToken(), std::nullopt));
        EXPECT_EQ(errorMessage(error),
                  QStringLiteral("Add a Mistral API key in Preferences \u2192 Models to enable cloud transcription."));
        EXPECT_EQ(bed.server.requestCount(), 0);
    }
    {
        EngineTestBed bed;
        bed.setKey(QStringLiteral("mistral.apiKey"), QStringLiteral("mk"));
        bed.server.enqueue("POST", kPath, FakeHttpReply::json(200, R"({"text":"\n \n","language":"en"})"));
        MistralTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        const auto error = bed.runForError(engine.transcribe(bed.audioPath, {}, CancelToken(), std::nullopt));
        EXPECT_EQ(engineErrorCode(error), TranscriptionEngineError::Code::emptyResult);
        EXPECT_TRUE(bed.harness.events.isEmpty());
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}
