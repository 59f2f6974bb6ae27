#include "app/AppModel.h"
#include "cloud/CloudAPIKeyValidator.h"
#include "support/RunTask.h"
#include "support/app/FakeAppServices.h"
#include "support/cloud/CloudTestHarness.h"
#include "support/cloud/FakeHttpServer.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

using Kind = APIKeyValidationState::Kind;

class APIKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.keyValidator = std::make_shared<CloudAPIKeyValidator>(harness.session, *env.keychain,
                                                                  CloudProviderEndpoints::allAt(server.baseUrl()));
        env.storeKey(TranscriptionMode::openAI, QStringLiteral("sk-open"));
        model = env.makeModel();
        env.clock.runDue();
    }

    Kind validationKind(TranscriptionMode mode) const { return model->apiKeyState(mode).validation.kind; }
    bool settle(TranscriptionMode mode)
    {
        return waitUntil([&] { return !model->isValidatingAPIKey(mode) && validationKind(mode) != Kind::validating; });
    }

    FakeHttpServer server;
    CloudTestHarness harness;
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
};

TEST_F(APIKeys, RefreshPublishesStoredKeysOnlyForKeyProviders)
{
    EXPECT_TRUE(model->apiKeyState(TranscriptionMode::openAI).hasKey);
    EXPECT_FALSE(model->apiKeyState(TranscriptionMode::groq).hasKey);
    EXPECT_FALSE(model->apiKeyStates().contains(TranscriptionMode::velka));
    EXPECT_FALSE(model->apiKeyStates().contains(TranscriptionMode::local));
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::velka), APIKeyState::empty());

    // A blank key, or a keychain that refuses, counts as no key.
    env.storeKey(TranscriptionMode::groq, QStringLiteral(" \n"));
    model->refreshAPIKeyStatus(TranscriptionMode::groq);
    EXPECT_FALSE(model->apiKeyState(TranscriptionMode::groq).hasKey);
    env.keychain->setFailureStatus(KeychainStatus::interactionNotAllowed);
    model->refreshAPIKeyStatus(TranscriptionMode::openAI);
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::openAI), (APIKeyState{false, APIKeyValidationState::idle()}));
}

TEST_F(APIKeys, SavingTrimsAndBlankTextChangesNothing)
{
    model->saveAPIKey(TranscriptionMode::groq, QStringLiteral("  gsk-1 \n"));
    EXPECT_EQ(env.keychain->readPassword(QStringLiteral("com.velka.Velka"), QStringLiteral("groq.apiKey")),
              QStringLiteral("gsk-1"));
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::groq), (APIKeyState{true, APIKeyValidationState::idle()}));

    const int items = env.keychain->itemCount();
    model->saveAPIKey(TranscriptionMode::deepgram, QStringLiteral(" \n\t"));
    EXPECT_EQ(env.keychain->itemCount(), items);
    EXPECT_FALSE(model->apiKeyState(TranscriptionMode::deepgram).hasKey);

    env.keychain->setFailureStatus(KeychainStatus::authFailed);
    EXPECT_THROW(model->saveAPIKey(TranscriptionMode::mistral, QStringLiteral("m-1")), KeychainError);
}

TEST_F(APIKeys, ACheckWithoutAKeyFailsAtOnceWithoutARequest)
{
    model->validateGroqAPIKey();
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::groq).validation,
              APIKeyValidationState::invalid(QStringLiteral("No API key saved.")));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(APIKeys, AzureWithoutRegionOrEndpointFailsEvenWithoutAKey)
{
    model->setAzureSpeechRegion(QStringLiteral("  "));
    model->validateAzureSpeechAPIKey();
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::azureSpeech).validation,
              APIKeyValidationState::invalid(
                  QStringLiteral("Azure Speech region is not set. Add it in Preferences → Models.")));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(APIKeys, AnEndpointAloneIsEnoughForAnAzureCheck)
{
    env.storeKey(TranscriptionMode::azureSpeech, QStringLiteral("az-1"));
    model->refreshAPIKeyStatus(TranscriptionMode::azureSpeech);
    model->setAzureSpeechEndpoint(server.baseUrl().toString());
    env.clock.runDue();
    server.setFallback(FakeHttpReply::json(200, "[]"));
    model->validateAzureSpeechAPIKey();
    EXPECT_EQ(validationKind(TranscriptionMode::azureSpeech), Kind::validating);
    ASSERT_TRUE(settle(TranscriptionMode::azureSpeech));
    EXPECT_EQ(validationKind(TranscriptionMode::azureSpeech), Kind::valid);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(APIKeys, ASuccessfulCheckIsStampedAndAFailureShowsTheProvidersMessage)
{
    server.enqueue("GET", "/v1/models/gpt-4o-mini-transcribe", FakeHttpReply::json(200, "{}"));
    model->validateOpenAIAPIKey();
    ASSERT_TRUE(settle(TranscriptionMode::openAI));
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::openAI).validation, APIKeyValidationState::valid(env.clock.now()));

    server.enqueue("GET", "/v1/models/gpt-4o-mini-transcribe",
                   FakeHttpReply::json(401, R"({"error":{"message":"Incorrect API key provided."}})"));
    model->validateOpenAIAPIKey();
    ASSERT_TRUE(settle(TranscriptionMode::openAI));
    const APIKeyValidationState state = model->apiKeyState(TranscriptionMode::openAI).validation;
    EXPECT_EQ(state.kind, Kind::invalid);
    EXPECT_FALSE(state.message.isEmpty());
}

// Of two quick checks only the second can change the state.
TEST_F(APIKeys, TheNewerCheckWins)
{
    server.enqueue("GET", "/v1/models/gpt-4o-mini-transcribe", FakeHttpReply::json(200, "{}").delayed(300));
    server.enqueue("GET", "/v1/models/gpt-4o-mini-transcribe", FakeHttpReply::json(401, R"({"error":{"message":"bad"}})"));
    model->validateOpenAIAPIKey();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    model->validateOpenAIAPIKey();
    ASSERT_TRUE(settle(TranscriptionMode::openAI));
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::openAI).validation, APIKeyValidationState::invalid(QStringLiteral("bad")));
    // The first reply arrives late and is dropped.
    QDeadlineTimer pause(500ms);
    waitUntil([&] { return pause.hasExpired(); }, 1s);
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::openAI).validation, APIKeyValidationState::invalid(QStringLiteral("bad")));
}

TEST_F(APIKeys, DeletingTheKeyMidCheckDropsTheResult)
{
    server.enqueue("GET", "/v1/models/gpt-4o-mini-transcribe", FakeHttpReply::json(200, "{}").delayed(200));
    model->validateOpenAIAPIKey();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    model->deleteAPIKey(TranscriptionMode::openAI);
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::openAI), (APIKeyState{false, APIKeyValidationState::idle()}));
    QDeadlineTimer pause(400ms);
    waitUntil([&] { return pause.hasExpired(); }, 1s);
    EXPECT_EQ(model->apiKeyState(TranscriptionMode::openAI), (APIKeyState{false, APIKeyValidationState::idle()}));
    EXPECT_FALSE(env.keychain->readPassword(QStringLiteral("com.velka.Velka"), QStringLiteral("openai.apiKey")));
}

// The model changed while its check ran: the result describes settings no longer in force.
TEST_F(APIKeys, ACheckOfChangedSettingsIsDropped)
{
    server.enqueue("GET", "/v1/models/gpt-4o-mini-transcribe", FakeHttpReply::json(200, "{}").delayed(200));
    model->validateOpenAIAPIKey();
    ASSERT_TRUE(waitUntil([&] { return server.requestCount() == 1; }));
    model->setOpenAIModel(OpenAITranscriptionModelOption::whisper1);
    env.clock.runDue();
    EXPECT_EQ(validationKind(TranscriptionMode::openAI), Kind::idle);
    ASSERT_TRUE(waitUntil([&] { return !model->isValidatingAPIKey(TranscriptionMode::openAI); }));
    EXPECT_EQ(validationKind(TranscriptionMode::openAI), Kind::idle);
}

TEST_F(APIKeys, TheRealtimeMistralModelIsCheckedAsItsBatchTwin)
{
    env.storeKey(TranscriptionMode::mistral, QStringLiteral("m-1"));
    model->refreshAPIKeyStatus(TranscriptionMode::mistral);
    model->setMistralModel(MistralTranscriptionModelOption::voxtralMiniTranscribeRealtime2602);
    env.clock.runDue();
    server.enqueue("GET", "/v1/models/voxtral-mini-latest", FakeHttpReply::json(200, "{}"));
    model->validateMistralAPIKey();
    ASSERT_TRUE(settle(TranscriptionMode::mistral));
    EXPECT_EQ(validationKind(TranscriptionMode::mistral), Kind::valid);
}

TEST_F(APIKeys, OnlyFiveProvidersOfferACheck)
{
    for (TranscriptionMode mode : allCases<TranscriptionMode>()) {
        const bool expected = mode == TranscriptionMode::openAI || mode == TranscriptionMode::groq
            || mode == TranscriptionMode::mistral || mode == TranscriptionMode::elevenLabs
            || mode == TranscriptionMode::azureSpeech;
        EXPECT_EQ(bool(model->apiKeyValidationAction(mode)), expected) << rawValue(mode).toStdString();
    }
}

} // namespace
} // namespace velka::test
