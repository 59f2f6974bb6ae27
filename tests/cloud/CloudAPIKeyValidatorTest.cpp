#include "cloud/CloudAPIKeyValidator.h"
#include "cloud/CloudErrorMessages.h"
#include "support/cloud/CloudTestHarness.h"
#include "support/cloud/FakeHttpServer.h"

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::test;
using Code = CloudAPIKeyValidationError::Code;

namespace {

struct Outcome {
    bool ok = false;
    std::optional<Code> code;
    QString message;
};

Outcome outcomeOf(CloudTestHarness& h, QCoro::Task<void>&& task)
{
    try {
        h.run(std::move(task));
        return {true, std::nullopt, {}};
    } catch (const CloudAPIKeyValidationError& e) {
        return {false, e.code(), e.message()};
    }
}

class KeyValidatorTest : public ::testing::Test {
protected:
    void setKey(const char* account, const QString& key) { keychain.upsertPassword(key, "com.velka.Velka", account); }
    CloudAPIKeyValidator validator() { return CloudAPIKeyValidator(h.session, keychain, CloudProviderEndpoints::allAt(server.baseUrl())); }

    FakeHttpServer server;
    CloudTestHarness h;
    InMemoryKeychainStore keychain;
};

} // namespace

TEST_F(KeyValidatorTest, RequestsCarryTheTrimmedKeyAndEncodedModelId)
{
    struct Row {
        const char* name;
        const char* account;
        std::function<QCoro::Task<void>(CloudAPIKeyValidator&)> call;
        const char* rawPath;
        const char* header;
        const char* headerValue;
    };
    const Row rows[] = {
        {"openai", "openai.apiKey", [](auto& v) { return v.validateOpenAI("gpt-4o-transcribe"); }, "/v1/models/gpt-4o-transcribe",
         "Authorization", "Bearer sk-1"},
        {"groq", "groq.apiKey", [](auto& v) { return v.validateGroq("whisper-large-v3-turbo"); },
         "/openai/v1/models/whisper-large-v3-turbo", "Authorization", "Bearer sk-1"},
        {"mistral custom id with slash", "mistral.apiKey", [](auto& v) { return v.validateMistral("../x y?z"); },
         "/v1/models/..%2Fx%20y%3Fz", "Authorization", "Bearer sk-1"},
        {"elevenlabs", "elevenlabs.apiKey", [](auto& v) { return v.validateElevenLabs(); }, "/v1/user", "xi-api-key", "sk-1"},
    };
    for (const auto& row : rows) {
        server.clear();
        setKey(row.account, " sk-1\n");
        server.setFallback(FakeHttpReply::json(200, "{}"));
        auto v = validator();
        EXPECT_TRUE(outcomeOf(h, row.call(v)).ok) << row.name;
        ASSERT_EQ(server.requestCount(), 1) << row.name;
        const auto& r = server.requests()[0];
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.rawPath, row.rawPath) << row.name;
        EXPECT_EQ(r.header(row.header), row.headerValue) << row.name;
        EXPECT_EQ(r.header("Accept"), "application/json");
    }
}

TEST_F(KeyValidatorTest, StatusMappingPerProvider)
{
    struct Row {
        const char* name;
        const char* account;
        std::function<QCoro::Task<void>(CloudAPIKeyValidator&)> call;
        const char* path;
        QList<FakeHttpReply> replies;
        Outcome expected;
    };
    const auto openAI = [](auto& v) { return v.validateOpenAI("whisper-1"); };
    const auto groq = [](auto& v) { return v.validateGroq("whisper-large-v3-turbo"); };
    const auto mistral = [](auto& v) { return v.validateMistral("voxtral-mini-latest"); };
    const auto eleven = [](auto& v) { return v.validateElevenLabs(); };
    const QList<Row> rows = {
        {"openai 401 message", "openai.apiKey", openAI, "/v1/models/whisper-1",
         {FakeHttpReply::json(401, R"({"error":{"message":"  Incorrect API key provided. "}})")},
         {false, Code::invalidKey, "Incorrect API key provided."}},
        {"groq 404 empty", "groq.apiKey", groq, "/openai/v1/models/whisper-large-v3-turbo",
         {FakeHttpReply::text(404, "")}, {false, Code::invalidModel, "Request failed with status 404."}},
        {"openai 403 is not a key error", "openai.apiKey", openAI, "/v1/models/whisper-1",
         {FakeHttpReply::text(403, "Country not supported")}, {false, Code::requestFailed, "Country not supported"}},
        {"elevenlabs detail list", "elevenlabs.apiKey", eleven, "/v1/user",
         {FakeHttpReply::json(422, R"({"detail":[{"msg":" first "},{"msg":""},{"msg":"second"}]})")},
         {false, Code::requestFailed, "first\nsecond"}},
        {"elevenlabs 404 without model", "elevenlabs.apiKey", eleven, "/v1/user",
         {FakeHttpReply::json(404, R"({"message":"no such user"})")}, {false, Code::invalidModel, "no such user"}},
        {"mistral message form", "mistral.apiKey", mistral, "/v1/models/voxtral-mini-latest",
         {FakeHttpReply::json(401, R"({"message":"Unauthorized","code":401})")}, {false, Code::invalidKey, "Unauthorized"}},
        {"503 twice", "openai.apiKey", openAI, "/v1/models/whisper-1",
         {FakeHttpReply::text(503, "busy"), FakeHttpReply::text(503, "still busy")},
         {false, Code::requestFailed, "still busy"}},
        {"html page", "openai.apiKey", openAI, "/v1/models/whisper-1",
         {FakeHttpReply::text(502, "<html><body><h1>502 Bad Gateway</h1></body></html>"),
          FakeHttpReply::text(502, "<!DOCTYPE html><html><body>Bad Gateway</body></html>")},
         {false, Code::requestFailed, "Request failed with status 502."}},
        {"any 2xx", "groq.apiKey", groq, "/openai/v1/models/whisper-large-v3-turbo",
         {FakeHttpReply::text(204, "")}, {true, std::nullopt, {}}},
    };
    for (const auto& row : rows) {
        server.clear();
        setKey(row.account, "key");
        for (const auto& reply : row.replies) {
            server.enqueue("GET", row.path, reply);
        }
        auto v = validator();
        const Outcome got = outcomeOf(h, row.call(v));
        EXPECT_EQ(got.ok, row.expected.ok) << row.name;
        EXPECT_EQ(got.code, row.expected.code) << row.name;
        EXPECT_EQ(got.message, row.expected.message) << row.name;
        EXPECT_EQ(server.requestCount(), row.replies.size()) << row.name;
    }
}

TEST_F(KeyValidatorTest, MissingOrUnsafeKeysSendNothing)
{
    struct Row {
        const char* name;
        std::optional<QString> key;
        Code code;
        QString message;
    } rows[] = {
        {"absent", std::nullopt, Code::missingKey, "OpenAI API key is not set. Add it in Preferences \u2192 Models."},
        {"spaces", QStringLiteral("   "), Code::missingKey, "OpenAI API key is not set. Add it in Preferences \u2192 Models."},
        {"inner line break", QStringLiteral("sk-1\r\nX-Evil: 1"), Code::invalidKey,
         "OpenAI API key contains a line break or control character. Paste it again in Preferences \u2192 Models."},
    };
    for (const auto& row : rows) {
        keychain.deletePassword("com.velka.Velka", "openai.apiKey");
        if (row.key) {
            setKey("openai.apiKey", *row.key);
        }
        auto v = validator();
        const Outcome got = outcomeOf(h, v.validateOpenAI("whisper-1"));
        EXPECT_EQ(got.code, row.code) << row.name;
        EXPECT_EQ(got.message, row.message) << row.name;
    }
    EXPECT_EQ(server.requestCount(), 0);

    // Keychain failures pass through unchanged.
    keychain.setFailureStatus(KeychainStatus::interactionNotAllowed);
    auto v = validator();
    EXPECT_THROW(h.run(v.validateOpenAI("whisper-1")), KeychainError);
}

TEST_F(KeyValidatorTest, AzureSpeech)
{
    setKey("azureSpeech.apiKey", "az-key ");
    const QString base = server.baseUrl().toString();
    const QString path = "/speechtotext/models/locales";
    struct Row {
        const char* name;
        QString region;
        std::optional<QString> endpoint;
        std::optional<FakeHttpReply> reply;
        Outcome expected;
    };
    const QList<Row> rows = {
        {"no region", "", std::nullopt, std::nullopt,
         {false, Code::missingRegion, "Azure Speech region is not set. Add it in Preferences \u2192 Models."}},
        {"invalid endpoint", "eastus", QStringLiteral("nohost"), std::nullopt,
         {false, Code::requestFailed, "Azure Speech endpoint is invalid: nohost. Check it in Preferences \u2192 Models."}},
        {"region smuggling a host", "evil.com/x", std::nullopt, std::nullopt,
         {false, Code::requestFailed,
          "Azure Speech endpoint is invalid: https://evil.com/x.api.cognitive.microsoft.com. Check it in Preferences \u2192 Models."}},
        {"custom ok", "", base + "/", FakeHttpReply::json(200, "[]"), {true, std::nullopt, {}}},
        {"custom 403", "", base, FakeHttpReply::json(403, R"({"error":{"code":"x","message":"Access denied"}})"),
         {false, Code::invalidKey, "Access denied Endpoint: " + base}},
        {"custom 404", "", base, FakeHttpReply::text(404, ""),
         {false, Code::requestFailed, "Request failed with status 404. Endpoint: " + base}},
        {"custom top-level message", "", base, FakeHttpReply::json(400, R"({"message":"Bad request"})"),
         {false, Code::requestFailed, "Bad request Endpoint: " + base}},
    };
    for (const auto& row : rows) {
        server.clear();
        if (row.reply) {
            server.enqueue("GET", path, *row.reply);
        }
        auto v = validator();
        const Outcome got = outcomeOf(h, v.validateAzureSpeech(row.region, row.endpoint));
        EXPECT_EQ(got.ok, row.expected.ok) << row.name;
        EXPECT_EQ(got.code, row.expected.code) << row.name;
        EXPECT_EQ(got.message, row.expected.message) << row.name;
        EXPECT_EQ(server.requestCount(), row.reply ? 1 : 0) << row.name;
        if (row.reply && server.requestCount() == 1) {
            const auto& r = server.requests()[0];
            EXPECT_EQ(r.header("Ocp-Apim-Subscription-Key"), "az-key");
            EXPECT_EQ(r.query.queryItemValue("api-version"), "2025-10-15");
        }
    }
    EXPECT_TRUE(CloudAPIKeyValidator::isAzureRegionResolutionError(
        std::make_exception_ptr(CloudTransportError(CloudTransportErrorCode::cannotFindHost))));
    EXPECT_TRUE(CloudAPIKeyValidator::isAzureRegionResolutionError(
        std::make_exception_ptr(CloudTransportError(CloudTransportErrorCode::dnsLookupFailed))));
    EXPECT_FALSE(CloudAPIKeyValidator::isAzureRegionResolutionError(
        std::make_exception_ptr(CloudTransportError(CloudTransportErrorCode::timedOut))));
}

TEST_F(KeyValidatorTest, ModelIdsThatCannotBeOnePathSegmentSendNothing)
{
    setKey("openai.apiKey", "k");
    setKey("groq.apiKey", "k");
    setKey("mistral.apiKey", "k");
    for (const char* modelId : {"", ".", ".."}) {
        auto v = validator();
        const std::function<QCoro::Task<void>()> calls[] = {
            [&] { return v.validateOpenAI(modelId); },
            [&] { return v.validateGroq(modelId); },
            [&] { return v.validateMistral(modelId); },
        };
        for (const auto& call : calls) {
            try {
                h.run(call());
                ADD_FAILURE() << "accepted '" << modelId << "'";
            } catch (const CloudTransportError& e) {
                EXPECT_EQ(e.code(), CloudTransportErrorCode::badURL) << modelId;
            }
        }
    }
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(h.requestSpans().isEmpty());
}

TEST_F(KeyValidatorTest, TransportErrorsPassThrough)
{
    setKey("openai.apiKey", "k");
    QUrl refused = server.baseUrl();
    refused.setPort(FakeHttpServer::refusedPort());
    CloudAPIKeyValidator v(h.session, keychain, CloudProviderEndpoints::allAt(refused));
    try {
        h.run(v.validateOpenAI("whisper-1"));
        FAIL();
    } catch (const CloudTransportError& e) {
        EXPECT_EQ(e.code(), CloudTransportErrorCode::cannotConnectToHost);
    }
    EXPECT_EQ(h.retryDelaysMs().size(), 1); // the validation preset: two attempts
}

TEST(CloudErrorMessagesTest, ProviderBodyForms)
{
    using namespace CloudErrorMessages;
    struct Row {
        const char* name;
        std::function<std::optional<QString>(const QByteArray&)> read;
        QByteArray body;
        std::optional<QString> expected;
    } rows[] = {
        {"openai", openAIStyle, R"({"error":{"message":" m "}})", "m"},
        {"openai message not text", openAIStyle, R"({"error":{"message":5}})", R"({"error":{"message":5}})"},
        {"openai empty", openAIStyle, "   ", std::nullopt},
        {"not utf8", openAIStyle, QByteArray("\xff\xfe\xfd", 3), std::nullopt},
        {"eleven detail", elevenLabs, R"({"detail":[{"msg":"a"},{"msg":"b"}]})", "a\nb"},
        {"eleven detail missing msg", elevenLabs, R"({"detail":[{"loc":1}]})", R"({"detail":[{"loc":1}]})"},
        {"azure nested", azureSpeech, R"({"error":{"message":"n"},"message":"t"})", "n"},
        {"azure top", azureSpeech, R"({"error":{"code":"c"},"message":"t"})", "t"},
        {"mistral detail", mistral, R"({"detail":[{"msg":"x"}]})", "x"},
        {"mistral code wrong type", mistral, R"({"message":"m","code":"401"})", R"({"message":"m","code":"401"})"},
        {"mistral openai form", mistral, R"({"error":{"message":"o"}})", "o"},
        // A code no integer can hold is shown as written, never converted.
        {"mistral code out of range", mistral, R"({"code":1e300,"message":"x"})", R"({"code":1e300,"message":"x"})"},
        {"mistral code not whole", mistral, R"({"code":4.5,"message":"x"})", R"({"code":4.5,"message":"x"})"},
        {"mistral whole code", mistral, R"({"code":401,"message":"x"})", "x"},
        {"long text is cut", openAIStyle, QByteArray(5000, 'e'), QString(1000, 'e') + QStringLiteral("\u2026")},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.read(row.body), row.expected) << row.name;
    }
    EXPECT_EQ(requestFailed(429), "Request failed with status 429.");
}
