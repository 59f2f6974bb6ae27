#include "text/OpenAITextTransformService.h"

#include "support/cloud/CloudTestHarness.h"
#include "support/cloud/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace velka;
using velka::test::FakeHttpReply;
using velka::test::FakeHttpServer;

namespace {

const QString kPath = QStringLiteral("/v1/responses");

// A Responses reply whose first output_text part holds `outputText`.
QByteArray responseWithText(const QString& outputText, const QJsonObject& extra = {})
{
    QJsonObject root = extra;
    root.insert(QStringLiteral("output"),
                QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("message")},
                                       {QStringLiteral("content"),
                                        QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("output_text")},
                                                               {QStringLiteral("text"), outputText}}}}}});
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QString structured(const QString& text, const QString& rest = QStringLiteral(R"("metadata":{},"warnings":[])"))
{
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    return QStringLiteral("{\"transformed_text\":%1,%2}").arg(quoted, rest);
}

TextTransformRequest request(AITextTransform transform, const QString& text, std::optional<QString> custom = std::nullopt)
{
    TextTransformRequest r;
    r.inputText = text;
    r.transform = transform;
    r.customInstruction = std::move(custom);
    return r;
}

class ServiceFixture : public ::testing::Test {
protected:
    OpenAITextTransformService makeService(std::optional<QString> key = QStringLiteral("sk-test"))
    {
        return OpenAITextTransformService(
            harness.session, QStringLiteral("gpt-4o-mini"),
            [this, key] {
                ++keyReads;
                return key;
            },
            server.baseUrl());
    }

    std::optional<velka::test::RecordingTelemetryRecorder::SpanSummary> transformSpan() const
    {
        return harness.recorder->span(QStringLiteral("velka.text_transform.provider"));
    }

    // Runs a transform expected to fail; returns the thrown error's message.
    QString failureMessage(OpenAITextTransformService& service, TextTransformRequest r)
    {
        try {
            harness.run(service.transform(std::move(r), std::nullopt, CancelToken::none()));
        } catch (const Error& e) {
            lastErrorType = e.typeName();
            return e.message();
        }
        ADD_FAILURE() << "transform did not fail";
        return {};
    }

    FakeHttpServer server;
    velka::test::CloudTestHarness harness;
    int keyReads = 0;
    QString lastErrorType;
};

} // namespace

TEST_F(ServiceFixture, SkipsWithoutRequestOrKey)
{
    auto service = makeService(std::nullopt);
    struct Case {
        const char* name;
        TextTransformRequest request;
        QString expected;
    };
    const Case cases[] = {
        {"blankInput", request(AITextTransform::polish, QStringLiteral(" \n\t ")), QString()},
        {"none", request(AITextTransform::none, QStringLiteral("  keep me \n")), QStringLiteral("keep me")},
        {"customBlank", request(AITextTransform::custom, QStringLiteral(" t "), QStringLiteral("  \n")), QStringLiteral("t")},
        {"customAbsent", request(AITextTransform::custom, QStringLiteral("t")), QStringLiteral("t")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextTransformResult result = harness.run(service.transform(c.request, QStringLiteral("  "), CancelToken::none()));
        EXPECT_EQ(result.outputText, c.expected);
        EXPECT_EQ(result.provider, QStringLiteral("openai"));
        EXPECT_EQ(result.modelId, QStringLiteral("gpt-4o-mini"));
        EXPECT_TRUE(result.warnings.isEmpty());
        EXPECT_FALSE(result.inferredIntent.has_value());
        EXPECT_FALSE(result.metadata.has_value());
    }
    EXPECT_EQ(keyReads, 0);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(harness.recorder->spans().isEmpty());
}

TEST_F(ServiceFixture, SendsTheRequestAndReadsTheAnswer)
{
    auto service = makeService(QStringLiteral("  sk-test \n"));
    server.enqueue("POST", kPath,
                   FakeHttpReply::json(200, responseWithText(
                                                structured(QStringLiteral("\r\nDear team,\r\nthanks\rbye\n"),
                                                           QStringLiteral(R"("inferred_intent":"  ","metadata":{"detected_language":" en ","target_language":null,"tone":""},"warnings":["  missing name ","",  "   "])")),
                                                QJsonObject{{QStringLiteral("incomplete_details"),
                                                             QJsonObject{{QStringLiteral("reason"), QStringLiteral("max_output_tokens")}}}})));
    TextTransformRequest r = request(AITextTransform::professionalEmail, QStringLiteral("  hi team 👋🏽 \n"));
    r.destination = TextTransformDestination::inbox;
    const TextTransformResult result = harness.run(service.transform(r, QStringLiteral(" gpt-5.5 "), CancelToken::none()));

    EXPECT_EQ(result.outputText, QStringLiteral("Dear team,\nthanks\nbye"));
    EXPECT_EQ(result.provider, QStringLiteral("openai"));
    EXPECT_EQ(result.modelId, QStringLiteral("gpt-5.5"));
    EXPECT_EQ(result.warnings,
              (QStringList{QStringLiteral("missing name"), QStringLiteral("Response incomplete: max_output_tokens")}));
    EXPECT_FALSE(result.inferredIntent.has_value());
    ASSERT_TRUE(result.metadata.has_value());
    EXPECT_EQ(result.metadata->detectedLanguage, QStringLiteral("en"));
    EXPECT_FALSE(result.metadata->targetLanguage.has_value());
    EXPECT_FALSE(result.metadata->tone.has_value());

    ASSERT_EQ(server.requestCount(), 1);
    const auto& sent = server.requests().first();
    EXPECT_EQ(sent.method, QByteArray("POST"));
    EXPECT_EQ(sent.path, kPath);
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer sk-test"));
    EXPECT_EQ(sent.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(sent.header("Content-Type"), QByteArray("application/json"));
    const QJsonObject body = QJsonDocument::fromJson(sent.body).object();
    EXPECT_EQ(body.value(QLatin1String("model")).toString(), QStringLiteral("gpt-5.5"));
    EXPECT_EQ(body.value(QLatin1String("input")).toString(),
              QStringLiteral("Rewrite the text as a professional email. If names or details are missing, use concise "
                             "neutral placeholders only when needed and include a warning. Keep it concise.\n\n"
                             "Text:\n---\nhi team 👋🏽\n---"));
    EXPECT_EQ(body.value(QLatin1String("temperature")).toDouble(), 0.2);
    EXPECT_EQ(body.value(QLatin1String("store")), QJsonValue(false));

    const auto span = transformSpan();
    ASSERT_TRUE(span.has_value());
    const TelemetryAttributes a = span->allAttributes();
    EXPECT_EQ(a.value(QStringLiteral("velka.phase")), TelemetryAttributeValue("transform"));
    EXPECT_EQ(a.value(QStringLiteral("velka.provider")), TelemetryAttributeValue("openai"));
    EXPECT_EQ(a.value(QStringLiteral("velka.model_id")), TelemetryAttributeValue("gpt-5.5"));
    EXPECT_EQ(a.value(QStringLiteral("velka.transform")), TelemetryAttributeValue("professional_email"));
    EXPECT_EQ(a.value(QStringLiteral("velka.destination")), TelemetryAttributeValue("inbox"));
    // Characters are user-perceived: the waving hand with its skin tone counts once.
    EXPECT_EQ(a.value(QStringLiteral("velka.text.input_chars")), TelemetryAttributeValue(9));
    EXPECT_EQ(a.value(QStringLiteral("velka.text.output_chars")), TelemetryAttributeValue(21));
    EXPECT_EQ(a.value(QStringLiteral("velka.warning.count")), TelemetryAttributeValue(2));
    ASSERT_TRUE(span->end.has_value());
    EXPECT_EQ(span->end->status, TelemetryStatus::ok());
    // The runner's request span is a child of the transform span.
    const auto requests = harness.requestSpans();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().span.parentSpanID, span->span.spanID);
    EXPECT_EQ(requests.first().span.traceID, span->span.traceID);
}

TEST_F(ServiceFixture, BlankModelUsesDefault)
{
    auto service = makeService();
    server.enqueue("POST", kPath, FakeHttpReply::json(200, responseWithText(structured(QStringLiteral("ok")))));
    const auto result = harness.run(service.transform(request(AITextTransform::polish, QStringLiteral("x")), QStringLiteral(" \n"),
                                                      CancelToken::none()));
    EXPECT_EQ(result.modelId, QStringLiteral("gpt-4o-mini"));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().first().body).object().value(QLatin1String("model")).toString(),
              QStringLiteral("gpt-4o-mini"));
}

TEST_F(ServiceFixture, ReplyErrorsTable)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        QString message;
        QString category;
    };
    const Case cases[] = {
        {"401WithMessage", 401, R"({"error":{"message":"  Incorrect API key provided. \n"}})",
         QStringLiteral("Incorrect API key provided."), QStringLiteral("auth")},
        {"403NoMessage", 403, R"({"error":{}})", QStringLiteral(R"({"error":{}})"), QStringLiteral("auth")},
        {"500Empty", 500, QByteArray(), QStringLiteral("Request failed with status 500."), QStringLiteral("provider")},
        {"502PlainText", 502, "  Bad gateway \n", QStringLiteral("Bad gateway"), QStringLiteral("provider")},
        {"404NotUtf8", 404, QByteArray("\xff\xfe\xfd", 3), QStringLiteral("Request failed with status 404."),
         QStringLiteral("provider")},
        {"408", 408, "{}", QStringLiteral("{}"), QStringLiteral("timeout")},
        {"429BothAttempts", 429, R"({"error":{"message":"Rate limit reached"}})", QStringLiteral("Rate limit reached"),
         QStringLiteral("quota")},
        {"200NotJson", 200, "<html>oops</html>", QStringLiteral("AI transform returned an unexpected response."),
         QStringLiteral("provider")},
        {"200WrongTypes", 200, R"({"output":"text"})", QStringLiteral("AI transform returned an unexpected response."),
         QStringLiteral("provider")},
        {"200Failed", 200, R"({"status":"failed"})", QStringLiteral("AI transform failed."), QStringLiteral("provider")},
        {"200FailedWithError", 200, R"({"status":"failed","error":{"message":" overloaded "}})", QStringLiteral("overloaded"),
         QStringLiteral("provider")},
        {"200BlankErrorMessage", 200, R"({"status":"failed","error":{"message":"  "}})", QStringLiteral("AI transform failed."),
         QStringLiteral("provider")},
        {"200TokenLimit", 200, R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"}})",
         QStringLiteral("AI transform exceeded the output token limit."), QStringLiteral("provider")},
        {"200OtherReason", 200, R"({"incomplete_details":{"reason":" content_filter "}})",
         QStringLiteral("AI transform response incomplete: content_filter."), QStringLiteral("provider")},
        {"200NoOutput", 200, "{}", QStringLiteral("AI transform returned malformed structured output."),
         QStringLiteral("provider")},
        {"200Refusal", 200, R"({"output":[{"content":[{"type":"refusal","refusal":"I can't help"}]}]})",
         QStringLiteral("AI transform returned malformed structured output."), QStringLiteral("provider")},
        {"200LacksWarnings", 200, responseWithText(QStringLiteral(R"({"transformed_text":"t","metadata":{}})")),
         QStringLiteral("AI transform returned malformed structured output."), QStringLiteral("provider")},
        {"200CodeFence", 200, responseWithText(QStringLiteral("```json\n") + structured(QStringLiteral("t")) + QStringLiteral("\n```")),
         QStringLiteral("AI transform returned malformed structured output."), QStringLiteral("provider")},
        {"200TruncatedWithTokenLimit", 200,
         responseWithText(QStringLiteral(R"({"transformed_text":"t)"),
                          QJsonObject{{QStringLiteral("incomplete_details"),
                                       QJsonObject{{QStringLiteral("reason"), QStringLiteral("max_output_tokens")}}}}),
         QStringLiteral("AI transform exceeded the output token limit."), QStringLiteral("provider")},
        {"200BlankText", 200, responseWithText(structured(QStringLiteral(" \r\n "))),
         QStringLiteral("AI transform returned empty text."), QStringLiteral("validation")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer caseServer;
        velka::test::CloudTestHarness caseHarness;
        // Enough replies for every attempt the policy may make.
        caseServer.enqueue("POST", kPath, FakeHttpReply::json(c.status, c.body));
        caseServer.enqueue("POST", kPath, FakeHttpReply::json(c.status, c.body));
        OpenAITextTransformService service(caseHarness.session, QStringLiteral("gpt-4o-mini"),
                                           [] { return std::optional<QString>(QStringLiteral("k")); }, caseServer.baseUrl());
        QString message;
        QString type;
        try {
            caseHarness.run(service.transform(request(AITextTransform::polish, QStringLiteral("x")), std::nullopt,
                                              CancelToken::none()));
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            message = e.message();
            type = e.typeName();
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(type, QStringLiteral("AITextTransformError"));
        const auto span = caseHarness.recorder->span(QStringLiteral("velka.text_transform.provider"));
        ASSERT_TRUE(span.has_value());
        const TelemetryAttributes a = span->allAttributes();
        EXPECT_EQ(a.value(QStringLiteral("error.category")), TelemetryAttributeValue(c.category));
        EXPECT_EQ(a.value(QStringLiteral("error.type")), TelemetryAttributeValue("AITextTransformError"));
        ASSERT_TRUE(span->end.has_value());
        EXPECT_EQ(span->end->status, TelemetryStatus::error(c.category));
        if (c.status != 200) {
            EXPECT_EQ(a.value(QStringLiteral("http.response.status_code")), TelemetryAttributeValue(c.status));
        }
        if (c.status == 429) {
            EXPECT_EQ(caseServer.requestCount(), 2); // both attempts of the policy, judged once
        }
    }
}

TEST_F(ServiceFixture, KeyProblems)
{
    struct Case {
        const char* name;
        std::optional<QString> key;
        QString message;
    };
    const Case cases[] = {
        {"absent", std::nullopt, QStringLiteral("Add an OpenAI API key in Preferences → Models to enable AI transforms.")},
        {"blank", QStringLiteral(" \n "), QStringLiteral("Add an OpenAI API key in Preferences → Models to enable AI transforms.")},
        {"lineBreakInside", QStringLiteral("sk-a\r\nX-Injected: 1"),
         QStringLiteral("The OpenAI API key contains a line break or another control character. "
                        "Enter it again in Preferences → Models.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velka::test::CloudTestHarness keyHarness;
        OpenAITextTransformService service(keyHarness.session, QStringLiteral("gpt-4o-mini"), [key = c.key] { return key; },
                                           server.baseUrl());
        EXPECT_EQ(failureMessage(service, request(AITextTransform::custom, QStringLiteral("x"), QStringLiteral("Shout"))),
                  c.message);
        const auto span = keyHarness.recorder->span(QStringLiteral("velka.text_transform.provider"));
        ASSERT_TRUE(span.has_value());
        EXPECT_EQ(span->allAttributes().value(QStringLiteral("error.category")),
                  TelemetryAttributeValue(c.key && !c.key->trimmed().isEmpty() ? "provider" : "auth"));
    }
    EXPECT_EQ(server.requestCount(), 0);

    // A keychain failure passes through unchanged.
    OpenAITextTransformService failing(harness.session, QStringLiteral("gpt-4o-mini"),
                                       []() -> std::optional<QString> { throw Error(QStringLiteral("Keychain error (-25308)."), QStringLiteral("KeychainError")); },
                                       server.baseUrl());
    EXPECT_EQ(failureMessage(failing, request(AITextTransform::polish, QStringLiteral("x"))), QStringLiteral("Keychain error (-25308)."));
    EXPECT_EQ(lastErrorType, QStringLiteral("KeychainError"));
}

TEST_F(ServiceFixture, CancellationSurfacesAsCancellation)
{
    auto service = makeService();
    // Cancelled before anything is sent.
    CancelToken early;
    early.cancel();
    EXPECT_THROW(harness.run(service.transform(request(AITextTransform::polish, QStringLiteral("x")), std::nullopt, early)),
                 CancelledError);
    EXPECT_EQ(server.requestCount(), 0);

    // Cancelled while the server keeps the request waiting.
    server.enqueue("POST", kPath, FakeHttpReply::withAction(FakeHttpReply::Action::stall));
    CancelToken during;
    QObject::connect(&server, &FakeHttpServer::requestReceived, [during] { during.cancel(); });
    EXPECT_THROW(harness.run(service.transform(request(AITextTransform::polish, QStringLiteral("x")), std::nullopt, during)),
                 CancelledError);
    const auto spans = harness.recorder->spans();
    const auto last = std::find_if(spans.rbegin(), spans.rend(), [](const auto& s) {
        return s.span.name == QLatin1String("velka.text_transform.provider");
    });
    ASSERT_NE(last, spans.rend());
    ASSERT_TRUE(last->end.has_value());
    EXPECT_EQ(last->end->status, TelemetryStatus::cancelled());
    EXPECT_FALSE(last->allAttributes().contains(QStringLiteral("error.category")));
}
