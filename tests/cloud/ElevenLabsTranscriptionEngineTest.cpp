#include "CloudEngineTestSupport.h"

#include "cloud/CloudJSON.h"
#include "cloud/ElevenLabsTranscriptionEngine.h"

using namespace velka;
using namespace velka::test;

namespace {

const QString kPath = QStringLiteral("/v1/speech-to-text");

QList<std::pair<QByteArray, QByteArray>> textParts(const RecordedRequest& request)
{
    QList<std::pair<QByteArray, QByteArray>> out;
    for (const auto& part : request.multipartParts()) {
        out.append({part.name, part.filename ? QByteArray("<file>") : part.body});
    }
    return out;
}

} // namespace

TEST(ElevenLabsTranscriptionEngineTest, KeytermsAndLanguageCodes)
{
    const QString fiftyOne(51, QLatin1Char('a'));
    EXPECT_EQ(ElevenLabsTranscriptionEngine::sanitizeElevenLabsKeyterms(
                  {QStringLiteral("  Ada  Lovelace "), QString(), QStringLiteral("one two three four five six"),
                   fiftyOne, QStringLiteral("one two three four five"), QStringLiteral("Ada  Lovelace")}),
              (QStringList{QStringLiteral("Ada  Lovelace"), QStringLiteral("one two three four five"),
                           QStringLiteral("Ada  Lovelace")}));
    // Fifty user-perceived characters are allowed even when they take more code units.
    const QString flags = QString(50, QChar(0x00e9)).normalized(QString::NormalizationForm_D);
    EXPECT_EQ(ElevenLabsTranscriptionEngine::sanitizeElevenLabsKeyterms({flags}).size(), 1);
    QStringList many;
    for (int i = 0; i < 150; ++i) {
        many << QStringLiteral("k%1").arg(i);
    }
    const auto limited = ElevenLabsTranscriptionEngine::sanitizeElevenLabsKeyterms(many);
    ASSERT_EQ(limited.size(), 100);
    EXPECT_EQ(limited.last(), QStringLiteral("k99"));

    const std::pair<const char*, const char*> codes[] = {
        {"ger", "de"}, {"GER", "de"}, {"eng", "en"}, {"fre", "fr"}, {"DE", "DE"}, {"xyz", "xyz"}, {"Xyz", "Xyz"},
        {"en-US", "en-US"}, {"chi", "zh"},
    };
    for (const auto& [in, out] : codes) {
        EXPECT_EQ(ElevenLabsTranscriptionEngine::normalizeLanguageCode(QString::fromLatin1(in)), QString::fromLatin1(out))
            << in;
    }
}

TEST(ElevenLabsTranscriptionEngineTest, RequestPartsAndOutput)
{
    struct Row {
        QString model;
        std::optional<QString> language;
        QByteArray reply;
        QList<std::pair<QByteArray, QByteArray>> parts;
        QString text;
        std::optional<QString> outLanguage;
        QString label;
    } rows[] = {
        {"scribe_v1", QStringLiteral(" de "), R"({"text":"hallo","language_code":"eng"})",
         {{"model_id", "scribe_v1"}, {"timestamps_granularity", "none"}, {"language_code", "de"}, {"file", "<file>"}},
         "hallo", QStringLiteral("de"), "ElevenLabs Scribe v1"},
        {"scribe_v2", QStringLiteral("   "), R"({"text":"hi","language_code":" ger "})",
         {{"model_id", "scribe_v2"}, {"timestamps_granularity", "none"}, {"keyterms", "Velka"}, {"keyterms", "Oslo Fjord"},
          {"file", "<file>"}},
         "hi", QStringLiteral("de"), "ElevenLabs Scribe v2"},
        {"my-v2-model", std::nullopt, R"({"text":"","transcripts":[{"text":" a "},{"text":"  "},{"text":"b"}]})",
         {{"model_id", "my-v2-model"}, {"timestamps_granularity", "none"}, {"keyterms", "Velka"},
          {"keyterms", "Oslo Fjord"}, {"file", "<file>"}},
         "a \nb", std::nullopt, "ElevenLabs my-v2-model"},
        {"custom", std::nullopt, R"({"text":"x","language_code":"PT"})",
         {{"model_id", "custom"}, {"timestamps_granularity", "none"}, {"file", "<file>"}}, "x", QStringLiteral("PT"),
         "ElevenLabs Custom"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(str(row.model));
        EngineTestBed bed;
        bed.setKey(QStringLiteral("elevenlabs.apiKey"), QStringLiteral("xi-key "));
        bed.server.enqueue("POST", kPath, FakeHttpReply::json(200, row.reply));
        ElevenLabsTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        TranscriptionOptions options;
        options.modelId = row.model;
        options.languageCode = row.language;
        options.vocabularyHints = QStringList{QStringLiteral(" Velka "), QStringLiteral("Oslo Fjord")};
        const auto out = bed.harness.run(engine.transcribe(bed.audioPath, options, CancelToken(), std::nullopt));
        EXPECT_EQ(out.text, row.text);
        EXPECT_EQ(out.languageCode, row.outLanguage);
        EXPECT_EQ(out.engineName, row.label);
        const auto& req = bed.server.requests()[0];
        EXPECT_EQ(req.header("xi-api-key"), "xi-key");
        EXPECT_EQ(req.header("Accept"), "application/json");
        EXPECT_EQ(req.headerCount("Authorization"), 0);
        EXPECT_EQ(textParts(req), row.parts);
        EXPECT_EQ(req.part("file")->body, bed.audio);
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(ElevenLabsTranscriptionEngineTest, RepliesMapToErrors)
{
    using Expect = ExpectedFailure;
    struct Row {
        int status;
        QByteArray body;
        Expect expect;
        QString message;
    } rows[] = {
        {400, R"({"message":"  Bad audio  "})", Expect::unavailable, "Bad audio"},
        {422, R"({"detail":[{"msg":"field required"},{"msg":" too long "}]})", Expect::unavailable,
         "field required\ntoo long"},
        {422, R"({"detail":{"status":"invalid"}})", Expect::unavailable, R"({"detail":{"status":"invalid"}})"},
        {401, "", Expect::unavailable, "Request failed with status 401."},
        {200, R"({"text":"   "})", Expect::empty, {}},
        {200, R"({})", Expect::empty, {}},
        {200, R"({"transcripts":[{"speaker":"a"}]})", Expect::decoding, {}},
        {200, R"({"text":["a"]})", Expect::decoding, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        EngineTestBed bed;
        bed.setKey(QStringLiteral("elevenlabs.apiKey"), QStringLiteral("k"));
        bed.server.enqueue("POST", kPath, FakeHttpReply::json(row.status, row.body));
        ElevenLabsTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        TranscriptionOptions options;
        options.modelId = QStringLiteral("scribe_v1");
        const auto error = bed.runForError(engine.transcribe(bed.audioPath, options, CancelToken(), std::nullopt));
        expectEngineFailure(error, row.expect, row.message);
        EXPECT_TRUE(bed.leftoverBodies().isEmpty());
    }
}

TEST(ElevenLabsTranscriptionEngineTest, AudioWithoutAFileNameIsSentAsAudioWav)
{
    EngineTestBed bed;
    bed.setKey(QStringLiteral("elevenlabs.apiKey"), QStringLiteral("k"));
    bed.server.enqueue("POST", kPath, FakeHttpReply::json(200, R"({"text":"ok"})"));
    // A name that ends in '"' and a line break must not escape the part header either.
    const QString odd = bed.writeFile(QStringLiteral("take \"1\"\r\nX: y.mp3"), bed.audio);
    ElevenLabsTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
    bed.harness.run(engine.transcribe(odd, {}, CancelToken(), std::nullopt));
    const auto file = bed.server.requests()[0].part("file");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->contentType, "audio/mpeg");
    EXPECT_FALSE(file->filename->contains('\n'));
    EXPECT_FALSE(file->filename->contains('"'));
    EXPECT_EQ(CloudEngineSupport::uploadFileName(QStringLiteral("/tmp/")), QStringLiteral("audio.wav"));
}
