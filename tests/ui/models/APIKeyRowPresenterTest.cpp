#include "ModelsFixture.h"

#include "cloud/CloudProviderRegistry.h"
#include "ui/models/APIKeyRowPresenter.h"

namespace velka::test {
namespace {

using ui::APIKeyRowListModel;
using ui::APIKeyRowPresenter;
using Mode = TranscriptionMode;
using Kind = APIKeyValidationState::Kind;

class APIKeyRow : public ModelsFixture {
protected:
    void SetUp() override
    {
        ModelsFixture::SetUp();
        rows = std::make_unique<APIKeyRowListModel>(*model);
    }
    APIKeyRowPresenter& row(Mode mode) { return *rows->row(mode); }
    std::optional<QString> stored(Mode mode)
    {
        return env.keychain->readPassword(*CloudProviderRegistry::apiKeyStore(mode));
    }
    void setValidation(Mode mode, APIKeyValidationState validation)
    {
        APIKeyStates states = model->apiKeyStates();
        APIKeyState state = model->apiKeyState(mode);
        state.validation = std::move(validation);
        states.insert(mode, state);
        model->setApiKeyStates(states);
    }

    std::unique_ptr<APIKeyRowListModel> rows;
};

TEST_F(APIKeyRow, OneRowPerProviderThatNeedsAKey)
{
    QStringList providers;
    for (APIKeyRowPresenter* presenter : rows->rows()) {
        providers << presenter->provider();
    }
    EXPECT_EQ(providers, (QStringList{"OpenAI", "Groq", "Mistral", "ElevenLabs", "Deepgram", "AssemblyAI", "Azure Speech"}));
    for (Mode mode : {Mode::deepgram, Mode::assemblyAI}) {
        EXPECT_FALSE(row(mode).hasValidateButton());
    }
    for (Mode mode : {Mode::openAI, Mode::groq, Mode::mistral, Mode::elevenLabs, Mode::azureSpeech}) {
        EXPECT_TRUE(row(mode).hasValidateButton());
    }
}

TEST_F(APIKeyRow, SavingStoresTheTrimmedKeyAndForgetsTheText)
{
    APIKeyRowPresenter& openAI = row(Mode::openAI);
    EXPECT_FALSE(openAI.isEditing());
    EXPECT_EQ(openAI.statusLabel(), QStringLiteral("Not set"));
    EXPECT_EQ(openAI.statusSymbol(), QStringLiteral("key.slash"));
    openAI.setApiKey(QStringLiteral("ignored while viewing"));
    EXPECT_TRUE(openAI.apiKey().isEmpty());

    openAI.beginEditing();
    EXPECT_TRUE(openAI.isEditing());
    openAI.setApiKey(QStringLiteral(" \n\t "));
    EXPECT_FALSE(openAI.saveEnabled()) << "blank text cannot be saved";
    openAI.save();
    EXPECT_TRUE(openAI.isEditing());
    EXPECT_FALSE(stored(Mode::openAI));

    openAI.setApiKey(QStringLiteral("  sk-test-123  "));
    EXPECT_TRUE(openAI.saveEnabled());
    openAI.save();
    EXPECT_FALSE(openAI.isEditing());
    EXPECT_TRUE(openAI.apiKey().isEmpty()) << "the row keeps no key text after saving";
    EXPECT_EQ(stored(Mode::openAI), QStringLiteral("sk-test-123"));
    EXPECT_TRUE(openAI.hasKey());
    EXPECT_EQ(openAI.statusLabel(), QStringLiteral("Configured"));
    EXPECT_EQ(openAI.statusTone(), QStringLiteral("green"));
    EXPECT_TRUE(openAI.showsValidation());
    EXPECT_EQ(openAI.pillLabel(), QStringLiteral("Not validated")) << "saving starts no check";

    openAI.beginEditing();
    EXPECT_TRUE(openAI.apiKey().isEmpty());
    EXPECT_FALSE(openAI.showsValidation()) << "hidden while editing";
    openAI.setApiKey(QStringLiteral("sk-other"));
    openAI.cancel();
    EXPECT_TRUE(openAI.apiKey().isEmpty()) << "the row keeps no key text after cancelling";
    EXPECT_EQ(stored(Mode::openAI), QStringLiteral("sk-test-123"));
}

TEST_F(APIKeyRow, AKeyringThatRefusesShowsAsTheRowsError)
{
    struct Case {
        int status;
        QString message;
    };
    const QList<Case> cases = {
        {KeychainStatus::notAvailable,
         "No keyring is available. Start your desktop's keyring (Secret Service) and try again."},
        {KeychainStatus::interactionNotAllowed, "The keyring is locked. Unlock it and try again."},
        {KeychainStatus::internalComponent, "Keychain error (-2070)."},
    };
    APIKeyRowPresenter& groq = row(Mode::groq);
    for (const Case& c : cases) {
        env.keychain->setFailureStatus(c.status);
        groq.beginEditing();
        groq.setApiKey(QStringLiteral("gsk-1"));
        groq.save();
        EXPECT_TRUE(groq.isEditing());
        EXPECT_EQ(groq.errorMessage(), c.message);
        EXPECT_EQ(groq.apiKey(), QStringLiteral("gsk-1")) << "the typed text stays for another try";
        EXPECT_FALSE(groq.hasKey());
        groq.cancel();
        EXPECT_TRUE(groq.errorMessage().isEmpty());
        EXPECT_TRUE(groq.apiKey().isEmpty());
    }
    env.keychain->setFailureStatus(std::nullopt);
    groq.beginEditing();
    EXPECT_TRUE(groq.errorMessage().isEmpty());
    groq.setApiKey(QStringLiteral("gsk-1"));
    groq.save();
    EXPECT_EQ(stored(Mode::groq), QStringLiteral("gsk-1"));
}

TEST_F(APIKeyRow, RemoveAsksFirstAndCancelKeepsTheKey)
{
    env.storeKey(Mode::mistral, QStringLiteral("m-key"));
    model->refreshAPIKeyStatuses();
    APIKeyRowPresenter& mistral = row(Mode::mistral);
    ASSERT_TRUE(mistral.hasKey());
    mistral.requestRemove();
    EXPECT_TRUE(mistral.isConfirmingRemove());
    EXPECT_EQ(mistral.removeQuestion(), QStringLiteral("Remove the Mistral API key?"));
    EXPECT_EQ(stored(Mode::mistral), QStringLiteral("m-key")) << "nothing is deleted before the answer";
    mistral.cancelRemove();
    EXPECT_FALSE(mistral.isConfirmingRemove());
    EXPECT_EQ(stored(Mode::mistral), QStringLiteral("m-key"));
    mistral.confirmRemove();
    EXPECT_EQ(stored(Mode::mistral), QStringLiteral("m-key")) << "a confirmation needs a question";

    mistral.requestRemove();
    mistral.confirmRemove();
    EXPECT_FALSE(stored(Mode::mistral));
    EXPECT_FALSE(mistral.hasKey());
    EXPECT_EQ(mistral.statusLabel(), QStringLiteral("Not set"));
    EXPECT_FALSE(mistral.showsValidation());

    // Without a key there is nothing to remove.
    mistral.requestRemove();
    EXPECT_FALSE(mistral.isConfirmingRemove());
}

TEST_F(APIKeyRow, ValidationPillPerState)
{
    env.storeKey(Mode::openAI, QStringLiteral("sk"));
    env.storeKey(Mode::deepgram, QStringLiteral("dg"));
    model->refreshAPIKeyStatuses();
    struct Case {
        APIKeyValidationState state;
        QString pill;
        QString tone;
        QString button;
        bool buttonEnabled;
        bool busy;
    };
    const QDateTime checked = env.clock.now().addSecs(-150);
    const QList<Case> cases = {
        {APIKeyValidationState::valid(checked), "Valid", "green", "Revalidate", true, false},
        {APIKeyValidationState::invalid("Incorrect API key provided."), "Invalid", "orange", "Retry", true, false},
        {APIKeyValidationState::idle(), "Not validated", "secondary", "Validate", true, false},
        {APIKeyValidationState::validating(), "Validating", "accent", QString::fromUtf16(u"Validating\u2026"), false, true},
    };
    APIKeyRowPresenter& openAI = row(Mode::openAI);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pill.toStdString());
        setValidation(Mode::openAI, c.state);
        EXPECT_TRUE(openAI.showsValidation());
        EXPECT_EQ(openAI.statusLabel(), QStringLiteral("Configured")) << "a failed check still has a key";
        EXPECT_EQ(openAI.pillLabel(), c.pill);
        EXPECT_EQ(openAI.pillTone(), c.tone);
        EXPECT_EQ(openAI.validateTitle(), c.button);
        EXPECT_EQ(openAI.validateEnabled(), c.buttonEnabled);
        EXPECT_EQ(openAI.pillBusy(), c.busy);
    }
    setValidation(Mode::openAI, APIKeyValidationState::valid(checked));
    EXPECT_EQ(openAI.checkedText(), QStringLiteral("Checked 2 minutes ago"));
    env.clock.advance(std::chrono::hours(3));
    EXPECT_EQ(openAI.checkedText(), QStringLiteral("Checked 3 hours ago"));
    setValidation(Mode::openAI, APIKeyValidationState::invalid("Incorrect API key provided."));
    EXPECT_EQ(openAI.invalidMessage(), QStringLiteral("Incorrect API key provided."));
    EXPECT_TRUE(openAI.checkedText().isEmpty());

    // No check for Deepgram; no row without a key, even with a state passed in.
    EXPECT_FALSE(row(Mode::deepgram).showsValidation());
    setValidation(Mode::groq, APIKeyValidationState::invalid("x"));
    EXPECT_FALSE(row(Mode::groq).showsValidation());
}

TEST_F(APIKeyRow, ValidateRunsTheModelsCheck)
{
    APIKeyRowPresenter& azure = row(Mode::azureSpeech);
    env.storeKey(Mode::azureSpeech, QStringLiteral("az"));
    model->refreshAPIKeyStatuses();
    azure.validate();
    settle();
    EXPECT_EQ(model->apiKeyState(Mode::azureSpeech).validation.kind, Kind::invalid);
    EXPECT_EQ(azure.invalidMessage(),
              QString::fromUtf16(u"Azure Speech region is not set. Add it in Preferences \u2192 Models."));
    EXPECT_EQ(azure.validateTitle(), QStringLiteral("Retry"));
}

} // namespace
} // namespace velka::test
