#include "ModelsFixture.h"

#include "ui/models/ModelsPanePresenter.h"

namespace velka::test {
namespace {

using ui::EngineSelectorPresenter;
using ui::LanguageListModel;
using ui::LocalEngineSelectorPresenter;
using ui::ModelsPanePresenter;
using Mode = TranscriptionMode;

class ModelsPane : public ModelsFixture {
protected:
    void SetUp() override
    {
        ModelsFixture::SetUp();
        pane = std::make_unique<ModelsPanePresenter>(*model);
    }
    QStringList titles(const ui::ModelOptionListModel& list) const
    {
        QStringList out;
        for (const auto& row : list.rows()) {
            out << row.title;
        }
        return out;
    }

    std::unique_ptr<ModelsPanePresenter> pane;
};

TEST_F(ModelsPane, SectionsPerModeAndLocalOnly)
{
    struct Case {
        Mode mode;
        bool localOnly;
        bool localEngine;
        bool provider;
        bool apiKeys;
        int engineRows;
    };
    const QList<Case> cases = {
        {Mode::local, false, true, false, true, 9},
        {Mode::openAI, false, false, true, true, 9},
        {Mode::velka, false, false, true, true, 9},
        {Mode::azureSpeech, false, false, true, true, 9},
        {Mode::local, true, true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.mode).toStdString() + (c.localOnly ? " local-only" : ""));
        model->setLocalOnlyMode(c.localOnly);
        model->setTranscriptionMode(c.mode);
        settle();
        EXPECT_EQ(pane->showsLocalEngine(), c.localEngine);
        EXPECT_EQ(pane->showsLocalModels(), c.localEngine);
        EXPECT_EQ(pane->showsProviderSection(), c.provider);
        EXPECT_EQ(pane->showsAPIKeys(), c.apiKeys);
        EXPECT_EQ(pane->engines()->rows()->rowCount(), c.engineRows);
    }
    // Turning local-only on moves a cloud mode to local; off brings the keys back.
    model->setLocalOnlyMode(false);
    model->setTranscriptionMode(Mode::groq);
    settle();
    pane->setLocalOnly(true);
    settle();
    EXPECT_EQ(model->transcriptionMode(), Mode::local);
    EXPECT_FALSE(pane->showsAPIKeys());
    pane->setLocalOnly(false);
    EXPECT_TRUE(pane->showsAPIKeys());
}

TEST_F(ModelsPane, EngineRowsAndCardsApplyAtOnceUnlessRecording)
{
    EngineSelectorPresenter& engines = *pane->engines();
    EXPECT_EQ(titles(*engines.rows()), (QStringList{"Local", "Velka Cloud", "OpenAI", "Groq", "Mistral", "ElevenLabs",
                                                     "Deepgram", "AssemblyAI", "Azure Speech"}));
    EXPECT_EQ(engines.rows()->rows()[0].detail, QString::fromUtf16(u"On-device \u2022 Private"));
    EXPECT_EQ(engines.rows()->rows()[0].symbol, QStringLiteral("desktopcomputer"));
    engines.select(3);
    EXPECT_EQ(model->transcriptionMode(), Mode::groq) << "applied in the call, not a loop turn later";
    EXPECT_TRUE(engines.rows()->rows()[3].selected);

    LocalEngineSelectorPresenter& local = *pane->localEngines();
    EXPECT_EQ(titles(*local.cards()), (QStringList{"Whisper", "Parakeet"}));
    EXPECT_EQ(local.cards()->rows()[1].detail, QStringLiteral("Runs on the CPU"));
    local.select(1);
    EXPECT_EQ(model->localEngine(), LocalTranscriptionEngine::parakeet);

    model->setIsRecording(true);
    EXPECT_FALSE(engines.isEnabled());
    EXPECT_FALSE(local.isEnabled());
    EXPECT_FALSE(pane->controlsEnabled());
    engines.select(0);
    local.select(0);
    pane->setLocalOnly(true);
    pane->selectLanguage(pane->languages()->rowOf(TranscriptionLanguageOption::danish));
    settle();
    EXPECT_EQ(model->transcriptionMode(), Mode::groq);
    EXPECT_EQ(model->localEngine(), LocalTranscriptionEngine::parakeet);
    EXPECT_FALSE(model->localOnlyMode());
    EXPECT_EQ(model->transcriptionLanguage(), TranscriptionLanguageOption::auto_);
}

TEST_F(ModelsPane, PresetsFollowRecordingLocalOnlyAndProviderHints)
{
    auto preset = [&](int row) { return pane->presets()->rows()[row]; };
    EXPECT_EQ(preset(0).title, QStringLiteral("Quality First"));
    EXPECT_EQ(preset(0).subtitle, QStringLiteral("OpenAI GPT-4o Transcribe (Add API key)"));
    EXPECT_TRUE(preset(0).enabled) << "a missing key does not stop the preset";
    EXPECT_EQ(preset(0).help, QString::fromUtf16(u"OpenAI not configured: Add API key in Preferences \u2192 Models."));
    EXPECT_EQ(preset(2).subtitle, QStringLiteral("Parakeet v3 (on-device)"));
    EXPECT_TRUE(preset(2).help.isEmpty());

    env.storeKey(Mode::openAI, QStringLiteral("sk"));
    model->refreshAPIKeyStatuses();
    EXPECT_EQ(preset(0).subtitle, QStringLiteral("OpenAI GPT-4o Transcribe"));
    pane->applyPreset(0);
    EXPECT_EQ(model->transcriptionMode(), Mode::openAI);
    EXPECT_EQ(model->openAIModel(), OpenAITranscriptionModelOption::gpt4oTranscribe);

    model->setLocalOnlyMode(true);
    settle();
    EXPECT_FALSE(preset(0).enabled);
    EXPECT_FALSE(preset(1).enabled);
    EXPECT_TRUE(preset(2).enabled);
    EXPECT_EQ(preset(1).help, QStringLiteral("Cloud presets disabled while Local-only mode is enabled."));
    pane->applyPreset(1);
    settle();
    EXPECT_EQ(model->transcriptionMode(), Mode::local);
    pane->applyPreset(2);
    EXPECT_EQ(model->localEngine(), LocalTranscriptionEngine::parakeet);
    EXPECT_EQ(model->parakeetModel(), ParakeetModelOption::v3);

    model->setIsRecording(true);
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(preset(row).enabled);
        EXPECT_EQ(preset(row).help, QStringLiteral("Disabled while recording."));
    }
}

TEST_F(ModelsPane, LanguagePickerAndCustomCode)
{
    const LanguageListModel& languages = *pane->languages();
    ASSERT_EQ(languages.rowCount(), 16);
    EXPECT_EQ(languages.label(0), QStringLiteral("Auto-detect"));
    EXPECT_FALSE(languages.option(1)) << "divider";
    EXPECT_EQ(languages.label(2), QStringLiteral("Danish (da)"));
    EXPECT_FALSE(languages.option(14)) << "divider";
    EXPECT_EQ(languages.label(15), QString::fromUtf16(u"Custom\u2026"));
    EXPECT_EQ(pane->languageIndex(), 0);

    pane->selectLanguage(1);
    EXPECT_EQ(model->transcriptionLanguage(), TranscriptionLanguageOption::auto_) << "a divider chooses nothing";
    pane->selectLanguage(15);
    EXPECT_TRUE(pane->showsCustomLanguage());
    model->setIsRecording(true);
    pane->setCustomLanguageCode(QStringLiteral(" gsw "));
    EXPECT_EQ(model->customLanguageCode(), QStringLiteral(" gsw ")) << "editable while recording, stored as typed";
    model->setIsRecording(false);
    pane->selectLanguage(languages.rowOf(TranscriptionLanguageOption::japanese));
    EXPECT_FALSE(pane->showsCustomLanguage());
    EXPECT_EQ(pane->languageLabel(), QStringLiteral("Japanese (ja)"));
    EXPECT_EQ(model->customLanguageCode(), QStringLiteral(" gsw "));
    EXPECT_EQ(pane->localOnlyHelp(), QStringLiteral("Restricts Velka to on-device transcription only. No data leaves this computer."));
}

} // namespace
} // namespace velka::test
