#include "ModelsFixture.h"

#include "ui/models/ProviderModelSectionConfig.h"
#include "ui/models/ProviderModelSectionPresenter.h"

namespace velka::test {
namespace {

using ui::ModelOptionListModel;
using ui::ProviderModelSectionConfig;
using ui::ProviderModelSectionPresenter;
using Mode = TranscriptionMode;

class ProviderModelTable : public ModelsFixture {};

TEST_F(ProviderModelTable, EntriesInRegistryOrderWithTitlesIconsAndOptions)
{
    struct Row {
        Mode mode;
        QString title;
        QString icon;
        QStringList ids;
    };
    const QList<Row> rows = {
        {Mode::velka, "Velka Cloud Model", "sparkles", {"fast", "quality"}},
        {Mode::openAI, "OpenAI Model", "brain", {"gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"}},
        {Mode::groq, "Groq Model", "bolt.fill", {"whisper-large-v3-turbo", "custom"}},
        {Mode::mistral, "Mistral Model", "wind",
         {"voxtral-mini-latest", "voxtral-mini-2602", "voxtral-mini-transcribe-realtime-2602", "custom"}},
        {Mode::elevenLabs, "ElevenLabs Model", "waveform", {"scribe_v1", "scribe_v1_experimental", "scribe_v2", "custom"}},
        {Mode::deepgram, "Deepgram Model", "waveform.path", {"nova-3", "nova-2", "custom"}},
        {Mode::assemblyAI, "AssemblyAI Model", "cpu", {"best", "slam-1", "custom"}},
        {Mode::azureSpeech, "Azure Speech", "cloud", {"fast"}},
    };
    const auto& configs = ProviderModelSectionConfig::configs();
    ASSERT_EQ(configs.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].title.toStdString());
        EXPECT_EQ(configs[i].id, rows[i].mode);
        EXPECT_EQ(configs[i].title, rows[i].title);
        EXPECT_EQ(configs[i].icon, rows[i].icon);
        QStringList ids;
        for (const auto& option : configs[i].options) {
            ids << option.id;
            EXPECT_EQ(option.icon, rows[i].icon) << "every card carries the entry's symbol";
        }
        EXPECT_EQ(ids, rows[i].ids);
        ASSERT_TRUE(ProviderModelSectionConfig::config(rows[i].mode));
        EXPECT_EQ(ProviderModelSectionConfig::config(rows[i].mode)->title, rows[i].title);
    }
    EXPECT_FALSE(ProviderModelSectionConfig::config(Mode::local));
    EXPECT_EQ(ProviderModelSectionConfig::config(Mode::velka)->options[0].badge, ui::ModelBadge::fastest);
    EXPECT_EQ(ProviderModelSectionConfig::config(Mode::openAI)->options[2].badge, std::nullopt);
    EXPECT_EQ(ProviderModelSectionConfig::config(Mode::assemblyAI)->options[1].badge, ui::ModelBadge::new_);
}

TEST_F(ProviderModelTable, UnknownIdsFallBackAndWhichWritesResetTheKeyCheck)
{
    struct Row {
        Mode mode;
        QString other;     // a listed id that is not the fallback
        QString fallback;  // what an unknown id selects
        bool resetsCheck;
    };
    const QList<Row> rows = {
        {Mode::velka, "fast", "quality", false},
        {Mode::openAI, "whisper-1", "gpt-4o-mini-transcribe", true},
        {Mode::groq, "custom", "whisper-large-v3-turbo", true},
        {Mode::mistral, "custom", "voxtral-mini-latest", true},
        {Mode::elevenLabs, "scribe_v1", "scribe_v2", false},
        {Mode::deepgram, "nova-2", "nova-3", true},
        {Mode::assemblyAI, "slam-1", "best", true},
        {Mode::azureSpeech, "fast", "fast", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(rawValue(row.mode).toStdString());
        const auto config = *ProviderModelSectionConfig::config(row.mode);
        config.setSelectionId(*model, row.other);
        settle();
        EXPECT_EQ(config.selectionId(*model), row.other);

        APIKeyStates states = model->apiKeyStates();
        states.insert(row.mode, APIKeyState{true, APIKeyValidationState::invalid("Unauthorized")});
        model->setApiKeyStates(states);
        config.setSelectionId(*model, QStringLiteral("no-such-model"));
        settle();
        EXPECT_EQ(config.selectionId(*model), row.fallback);
        EXPECT_EQ(model->apiKeyState(row.mode).validation.kind == APIKeyValidationState::Kind::idle, row.resetsCheck);
    }
    // Persisted through the model's setters.
    EXPECT_EQ(env.defaults.stringValue(AppSettingsKey::mistralModel).value_or(QString()), QStringLiteral("voxtral-mini-latest"));
}

TEST_F(ProviderModelTable, CustomIdsAreStoredAsTypedAndSomeResetTheKeyCheck)
{
    const QList<std::pair<Mode, bool>> rows = {
        {Mode::groq, true}, {Mode::mistral, true}, {Mode::elevenLabs, false}, {Mode::deepgram, true}, {Mode::assemblyAI, true}};
    for (const auto& [mode, resets] : rows) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        const auto config = *ProviderModelSectionConfig::config(mode);
        ASSERT_TRUE(config.customModelField);
        EXPECT_EQ(config.customModelField->optionId, QStringLiteral("custom"));
        EXPECT_EQ(config.customModelField->placeholder, QStringLiteral("Model ID"));
        APIKeyStates states = model->apiKeyStates();
        states.insert(mode, APIKeyState{true, APIKeyValidationState::invalid("Unauthorized")});
        model->setApiKeyStates(states);
        config.customModelField->setText(*model, QStringLiteral("  my-model  "));
        settle();
        EXPECT_EQ(config.customModelField->text(*model), QStringLiteral("  my-model  "));
        EXPECT_EQ(model->apiKeyState(mode).validation.kind == APIKeyValidationState::Kind::idle, resets);
    }
    for (Mode mode : {Mode::velka, Mode::openAI, Mode::azureSpeech}) {
        EXPECT_FALSE(ProviderModelSectionConfig::config(mode)->customModelField);
    }
}

TEST_F(ProviderModelTable, LimitLines)
{
    const QList<std::pair<Mode, QString>> rows = {
        {Mode::velka, QString::fromUtf16(u"Max 13:39 \u00b7 26.2 MB")},
        {Mode::openAI, QString::fromUtf16(u"Max 13:39 \u00b7 26.2 MB")},
        {Mode::mistral, QString::fromUtf16(u"Max 3 hr \u00b7 1.07 GB")},
        {Mode::azureSpeech, QString::fromUtf16(u"Max 2 hr \u00b7 314.6 MB")},
        {Mode::groq, QString()},
        {Mode::elevenLabs, QString()},
        {Mode::deepgram, QString()},
        {Mode::assemblyAI, QString()},
    };
    for (const auto& [mode, line] : rows) {
        EXPECT_EQ(ProviderModelSectionConfig::config(mode)->limitSummary(*model).value_or(QString()), line)
            << rawValue(mode).toStdString();
    }
}

class ProviderModelSection : public ModelsFixture {
protected:
    void SetUp() override
    {
        ModelsFixture::SetUp();
        section = std::make_unique<ProviderModelSectionPresenter>(*model);
    }
    void useMode(Mode mode)
    {
        model->setTranscriptionMode(mode);
        settle();
    }
    QStringList selectedIds() const
    {
        QStringList out;
        for (const auto& row : section->options()->rows()) {
            if (row.selected) {
                out << row.id;
            }
        }
        return out;
    }

    std::unique_ptr<ProviderModelSectionPresenter> section;
};

TEST_F(ProviderModelSection, FollowsTheModeAndAppliesAChoiceAtOnce)
{
    useMode(Mode::local);
    EXPECT_FALSE(section->isVisible());
    EXPECT_EQ(section->options()->rowCount(), 0);

    useMode(Mode::openAI);
    EXPECT_TRUE(section->isVisible());
    EXPECT_EQ(section->title(), QStringLiteral("OpenAI Model"));
    EXPECT_EQ(selectedIds(), QStringList{QStringLiteral("gpt-4o-mini-transcribe")});
    EXPECT_EQ(section->options()->rows()[1].badge, QStringLiteral("Best Quality"));
    EXPECT_EQ(section->options()->rows()[1].badgeTone, QStringLiteral("purple"));
    section->selectOption(1);
    EXPECT_EQ(model->openAIModel(), OpenAITranscriptionModelOption::gpt4oTranscribe) << "no later loop turn needed";
    EXPECT_EQ(selectedIds(), QStringList{QStringLiteral("gpt-4o-transcribe")});

    // A change made elsewhere (the switcher targets) shows at once.
    model->setOpenAIModel(OpenAITranscriptionModelOption::whisper1);
    EXPECT_EQ(selectedIds(), QStringList{QStringLiteral("whisper-1")});
    EXPECT_TRUE(section->showsPrompt());
    EXPECT_TRUE(section->showsRealtime());
    EXPECT_EQ(section->realtimeTitle(), QStringLiteral("Realtime dictation (lower latency)"));
    EXPECT_FALSE(section->showsCustomField());
    EXPECT_EQ(section->limitSummary(), QString::fromUtf16(u"Max 13:39 \u00b7 26.2 MB"));
}

TEST_F(ProviderModelSection, RecordingLocksCardsAndSwitchesButNotTheTextFields)
{
    useMode(Mode::groq);
    section->selectOption(1);
    ASSERT_TRUE(section->showsCustomField());
    useMode(Mode::azureSpeech);
    model->setIsRecording(true);
    EXPECT_FALSE(section->selectorEnabled());
    EXPECT_FALSE(section->controlsEnabled());
    section->setRealtime(!model->azureSpeechRealtimeDictation());
    EXPECT_FALSE(model->azureSpeechRealtimeDictation());
    section->setRegion(QStringLiteral("westeurope"));
    section->setEndpoint(QStringLiteral("https://speech.example"));
    EXPECT_EQ(model->azureSpeechRegion(), QStringLiteral("westeurope"));
    EXPECT_EQ(model->azureSpeechEndpoint(), QStringLiteral("https://speech.example"));

    useMode(Mode::groq);
    model->setIsRecording(true);
    section->selectOption(0);
    EXPECT_EQ(model->groqModel(), GroqTranscriptionModelOption::custom) << "a tap during a recording changes nothing";
    section->setCustomModelId(QStringLiteral(" whisper-x "));
    EXPECT_EQ(model->groqCustomModelId(), QStringLiteral(" whisper-x "));

    useMode(Mode::openAI);
    const QString before = model->openAITranscriptionPrompt();
    section->setPrompt(QStringLiteral("Names: Velka"));
    EXPECT_EQ(model->openAITranscriptionPrompt(), before);
    model->setIsRecording(false);
    section->setPrompt(QStringLiteral("Names: Velka"));
    EXPECT_EQ(model->openAITranscriptionPrompt(), QStringLiteral("Names: Velka"));
}

TEST_F(ProviderModelSection, CustomFieldAndElevenLabsSwitchFollowTheChosenModel)
{
    useMode(Mode::elevenLabs);
    model->setElevenLabsRealtimeDictation(true);
    section->selectOption(2);
    EXPECT_TRUE(section->showsRealtime());
    EXPECT_EQ(section->realtimeTitle(), QStringLiteral("Realtime dictation"));
    EXPECT_TRUE(section->realtimeCaption().isEmpty());
    EXPECT_FALSE(section->showsLimit());

    section->selectOption(3);
    EXPECT_TRUE(section->showsCustomField());
    EXPECT_FALSE(section->showsRealtime());
    EXPECT_TRUE(model->elevenLabsRealtimeDictation()) << "hiding the switch keeps its value";
    section->setCustomModelId(QStringLiteral("scribe_v3"));
    section->selectOption(0);
    EXPECT_FALSE(section->showsCustomField());
    EXPECT_EQ(model->elevenLabsCustomModelId(), QStringLiteral("scribe_v3")) << "another choice keeps the typed ID";

    useMode(Mode::deepgram);
    EXPECT_FALSE(section->showsRealtime());
    EXPECT_FALSE(section->showsPrompt());
    EXPECT_FALSE(section->showsAzureFields());
}

} // namespace
} // namespace velka::test

namespace velka::test {
namespace {

TEST(ModelBadges, LabelsTonesAndOneSymbolEach)
{
    using ui::ModelBadge;
    const QList<std::tuple<ModelBadge, QString, QString>> rows = {
        {ModelBadge::recommended, "Recommended", "orange"}, {ModelBadge::fastest, "Fastest", "yellow"},
        {ModelBadge::highestAccuracy, "Best Quality", "purple"}, {ModelBadge::realtime, "Realtime", "cyan"},
        {ModelBadge::experimental, "Beta", "pink"},         {ModelBadge::custom, "Custom", "gray"},
        {ModelBadge::local, "Local", "green"},              {ModelBadge::cloud, "Cloud", "blue"},
        {ModelBadge::new_, "New", "mint"},
    };
    QSet<QString> symbols;
    for (const auto& [badge, label, tone] : rows) {
        EXPECT_EQ(ui::badgeLabel(badge), label);
        EXPECT_EQ(ui::badgeTone(badge), tone);
        symbols.insert(ui::badgeIcon(badge));
    }
    EXPECT_EQ(symbols.size(), rows.size()) << "every badge has a symbol of its own";
}

} // namespace
} // namespace velka::test
