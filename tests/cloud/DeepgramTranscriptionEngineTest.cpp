#include "CloudEngineTestSupport.h"

#include "cloud/CloudJSON.h"
#include "cloud/DeepgramTranscriptionEngine.h"

#include <QUrlQuery>

using namespace velka;
using namespace velka::test;

namespace {

const QString kPath = QStringLiteral("/v1/listen");

QList<std::pair<QString, QString>> items(const QUrlQuery& query)
{
    QList<std::pair<QString, QString>> out;
    for (const auto& [k, v] : query.queryItems(QUrl::FullyDecoded)) {
        out.append({k, v});
    }
    return out;
}

} // namespace

TEST(DeepgramTranscriptionEngineTest, SendsTheAudioAsTheBodyWithOptionsInTheQuery)
{
    struct Row {
        QString model;
        std::optional<QString> language;
        std::optional<QStringList> hints;
        QList<std::pair<QString, QString>> query;
        QString label;
        std::optional<QString> outLanguage;
    } rows[] = {
        {" NOVA-3 ", QStringLiteral(" en "), QStringList{QStringLiteral("Velka & co"), QStringLiteral(" ")},
         {{"model", " NOVA-3 "}, {"smart_format", "true"}, {"punctuate", "true"}, {"language", "en"},
          {"keyterm", "Velka & co"}, {"keyterm", " "}},
         "Deepgram  NOVA-3 ", QStringLiteral("en")},
        {"nova-2", QStringLiteral("  "), QStringList{QStringLiteral("a=b?c")},
         {{"model", "nova-2"}, {"smart_format", "true"}, {"punctuate", "true"}, {"keywords", "a=b?c"}},
         "Deepgram Nova-2", std::nullopt},
        {"nova-3", std::nullopt, QStringList{},
         {{"model", "nova-3"}, {"smart_format", "true"}, {"punctuate", "true"}}, "Deepgram Nova-3", std::nullopt},
        {"custom", std::nullopt, std::nullopt,
         {{"model", "custom"}, {"smart_format", "true"}, {"punctuate", "true"}}, "Deepgram Custom", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(str(row.model));
        EngineTestBed bed;
        bed.setKey(QStringLiteral("deepgram.apiKey"), QStringLiteral(" dg-key "));
        bed.server.enqueue("POST", kPath,
                           FakeHttpReply::json(200, R"({"results":{"channels":[{"alternatives":[
                               {"transcript":"  hello ","confidence":0.9},{"transcript":"other"}]}]}})"));
        DeepgramTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        TranscriptionOptions options;
        options.modelId = row.model;
        options.languageCode = row.language;
        options.vocabularyHints = row.hints;
        options.prompt = QStringLiteral("unused");
        const auto out = bed.harness.run(engine.transcribe(bed.audioPath, options, CancelToken(), std::nullopt));
        EXPECT_EQ(out.text, QStringLiteral("hello"));
        EXPECT_EQ(out.engineName, row.label);
        EXPECT_EQ(out.languageCode, row.outLanguage);
        const auto& req = bed.server.requests()[0];
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, kPath);
        EXPECT_EQ(items(req.query), row.query);
        EXPECT_EQ(req.header("Authorization"), "Token dg-key");
        EXPECT_EQ(req.header("Content-Type"), "audio/wav");
        EXPECT_EQ(req.body, bed.audio);
    }
}

TEST(DeepgramTranscriptionEngineTest, AtMostAHundredHints)
{
    TranscriptionOptions options;
    options.modelId = QStringLiteral("nova-2");
    QStringList hints;
    for (int i = 0; i < 150; ++i) {
        hints << QStringLiteral("w%1").arg(i);
    }
    options.vocabularyHints = hints;
    const QUrlQuery query(DeepgramTranscriptionEngine::buildListenURL(QUrl(QStringLiteral("https://x")), options));
    const auto values = query.allQueryItemValues(QStringLiteral("keywords"));
    ASSERT_EQ(values.size(), 100);
    EXPECT_EQ(values.first(), QStringLiteral("w0"));
    EXPECT_EQ(values.last(), QStringLiteral("w99"));
}

TEST(DeepgramTranscriptionEngineTest, RepliesMapToErrors)
{
    using Expect = ExpectedFailure;
    struct Row {
        int status;
        QByteArray body;
        Expect expect;
        QString message;
    } rows[] = {
        {401, R"({"err_code":"INVALID_AUTH","err_msg":"  Invalid credentials. "})", Expect::unavailable,
         "Invalid credentials."},
        {400, R"({"err_code":"Bad"})", Expect::unavailable, R"({"err_code":"Bad"})"},
        {400, "", Expect::unavailable, "Request failed with status 400."},
        {402, " out of credit \n", Expect::unavailable, "out of credit"},
        {200, R"({"results":{"channels":[{"alternatives":[{"transcript":" \n"}]},{"alternatives":[{"transcript":"x"}]}]}})",
         Expect::empty, {}},
        {200, R"({"results":{"channels":[]}})", Expect::empty, {}},
        {200, R"({"results":{"channels":[{"alternatives":[]}]}})", Expect::empty, {}},
        {200, R"({"metadata":{}})", Expect::decoding, {}},
        {200, R"({"results":{"channels":[{"alternatives":[{"confidence":1}]}]}})", Expect::decoding, {}},
        {200, R"({"results":{"channels":[{"alternatives":[{"transcript":"x","confidence":"high"}]}]}})",
         Expect::decoding, {}},
        {200, "<html>oops</html>", Expect::decoding, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.body.toStdString());
        EngineTestBed bed;
        bed.setKey(QStringLiteral("deepgram.apiKey"), QStringLiteral("k"));
        bed.server.enqueue("POST", kPath, FakeHttpReply::json(row.status, row.body));
        DeepgramTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
        TranscriptionOptions options;
        options.modelId = QStringLiteral("nova-3");
        const auto error = bed.runForError(engine.transcribe(bed.audioPath, options, CancelToken(), std::nullopt));
        expectEngineFailure(error, row.expect, row.message);
    }
}

TEST(DeepgramTranscriptionEngineTest, KeyOfZeroLengthIsMissing)
{
    EngineTestBed bed;
    bed.setKey(QStringLiteral("deepgram.apiKey"), QString());
    DeepgramTranscriptionEngine engine(bed.harness.session, bed.keychain, bed.server.baseUrl());
    const auto error = bed.runForError(engine.transcribe(bed.audioPath, {}, CancelToken(), std::nullopt));
    EXPECT_EQ(errorMessage(error),
              QStringLiteral("Add a Deepgram API key in Preferences \u2192 Models to enable cloud transcription."));
    EXPECT_EQ(bed.server.requestCount(), 0);
}
