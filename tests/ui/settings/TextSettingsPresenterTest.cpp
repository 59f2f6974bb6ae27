#include "ui/settings/InsertionProfilesPresenter.h"
#include "ui/settings/TextSettingsPresenter.h"
#include "ui/settings/VocabularyEditorPresenter.h"

#include "app/AppModel.h"
#include "support/app/FakeAppServices.h"

#include <gtest/gtest.h>

namespace velka::test {
namespace {

using namespace velka::ui;
using M = TextInsertionMethod;

QString rowText(const QAbstractListModel& list, int row, int role)
{
    return list.data(list.index(row), role).toString();
}

class TextPane : public ::testing::Test {
protected:
    void SetUp() override { model = makeModel(); }
    std::unique_ptr<AppModel> makeModel()
    {
        AppServices services = env.services();
        services.applicationName = [](const QString& id) -> std::optional<QString> {
            static const QHash<QString, QString> names = {{"org.gnome.TextEditor", "Text Editor"},
                                                          {"org.mozilla.firefox", "firefox"},
                                                          {"com.example.Alpha", "Alpha"},
                                                          {"com.example.alpha", "alpha"},
                                                          {"com.example.Beta", "beta"}};
            return names.contains(id) ? std::optional<QString>(names.value(id)) : std::nullopt;
        };
        auto made = std::make_unique<AppModel>(std::move(services), env.defaults, AppModelOptions{true});
        env.clock.runDue();
        return made;
    }
    void target(const QString& id, const QString& name)
    {
        model->setLastInsertionTargetApp(InsertionTargetApp{id, name});
    }
    TextInsertionProfiles storedProfiles() const
    {
        return decodeInsertionProfiles(env.defaults.dataValue("text.insertion.profiles").value_or(QByteArray()))
            .value_or(TextInsertionProfiles());
    }
    QStringList listedIds(InsertionProfilesPresenter& section) const
    {
        QStringList ids;
        for (const auto& row : section.profiles()->rows()) {
            ids << row.bundleIdentifier;
        }
        return ids;
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
};

// ---- insertion profiles

TEST_F(TextPane, InsertionSectionStatesFollowTheLastTargetAndTheStoredChoices)
{
    InsertionProfilesPresenter section(*model);
    EXPECT_FALSE(section.hasLastTarget()) << "no dictation since launch: only the hint";
    EXPECT_FALSE(section.hasProfiles());
    EXPECT_EQ(section.methodLabels(), (QStringList{"Accessibility + Paste", "Accessibility", "Paste"}));

    // A last target without a stored choice shows its default and no reset.
    target("org.gnome.TextEditor", "Text Editor");
    EXPECT_TRUE(section.hasLastTarget());
    EXPECT_EQ(section.lastTargetName(), QStringLiteral("Text Editor"));
    EXPECT_EQ(section.lastTargetMethodIndex(), 0);
    EXPECT_FALSE(section.resetToDefaultVisible());

    // Choosing Paste stores it: the app joins the list and the reset shows.
    section.setLastTargetMethod(2);
    EXPECT_EQ(model->appInsertionProfiles().value("org.gnome.TextEditor"), M::paste);
    EXPECT_EQ(storedProfiles().value("org.gnome.TextEditor"), M::paste);
    EXPECT_EQ(section.lastTargetMethodIndex(), 2);
    EXPECT_TRUE(section.resetToDefaultVisible());
    ASSERT_TRUE(section.hasProfiles());
    EXPECT_EQ(rowText(*section.profiles(), 0, InsertionProfileListModel::DisplayNameRole), QStringLiteral("Text Editor"));
    EXPECT_EQ(section.profiles()->data(section.profiles()->index(0), InsertionProfileListModel::MethodIndexRole), 2);

    // Choosing the default again removes the choice; so does "Reset to default".
    section.setLastTargetMethod(0);
    EXPECT_TRUE(model->appInsertionProfiles().isEmpty());
    EXPECT_TRUE(storedProfiles().isEmpty());
    EXPECT_FALSE(section.resetToDefaultVisible());
    EXPECT_FALSE(section.hasProfiles());
    section.setLastTargetMethod(1);
    section.resetLastTarget();
    EXPECT_TRUE(storedProfiles().isEmpty());
    EXPECT_FALSE(section.hasProfiles());

    // Stored choices without a last target still list.
    model->setLastInsertionTargetApp(std::nullopt);
    model->setInsertionProfile("com.example.Beta", M::accessibility);
    EXPECT_FALSE(section.hasLastTarget());
    EXPECT_EQ(listedIds(section), QStringList{"com.example.Beta"});
}

TEST_F(TextPane, AnAppWhoseDefaultIsPasteShowsPasteAndStoresBothWhenChosen)
{
    InsertionProfilesPresenter section(*model);
    target("md.obsidian.Obsidian", "Obsidian");
    EXPECT_EQ(section.lastTargetMethodIndex(), 2) << "the built-in default of the app, not Accessibility + Paste";
    EXPECT_FALSE(section.resetToDefaultVisible());
    section.setLastTargetMethod(0);
    EXPECT_EQ(storedProfiles().value("md.obsidian.Obsidian"), M::both);
    EXPECT_TRUE(section.resetToDefaultVisible());
    section.setLastTargetMethod(2);
    EXPECT_FALSE(model->appInsertionProfiles().contains("md.obsidian.Obsidian"));
}

TEST_F(TextPane, RowsSortByDisplayNameIgnoringCaseAndResetRemovesOnlyTheirOwnChoice)
{
    InsertionProfilesPresenter section(*model);
    for (const char* id : {"org.mozilla.firefox", "com.example.Beta", "com.unknown.App", "com.example.Alpha"}) {
        model->setInsertionProfile(id, M::paste);
    }
    // "alpha"/"Alpha" < "beta" < "com.unknown.App" (the id stands in for the name) < "firefox".
    EXPECT_EQ(listedIds(section), (QStringList{"com.example.Alpha", "com.example.Beta", "com.unknown.App", "org.mozilla.firefox"}));
    EXPECT_EQ(rowText(*section.profiles(), 2, InsertionProfileListModel::DisplayNameRole), QStringLiteral("com.unknown.App"));
    EXPECT_EQ(rowText(*section.profiles(), 2, InsertionProfileListModel::BundleIdentifierRole), QStringLiteral("com.unknown.App"));

    section.reset("com.example.Beta");
    EXPECT_EQ(listedIds(section), (QStringList{"com.example.Alpha", "com.unknown.App", "org.mozilla.firefox"}));
    EXPECT_EQ(storedProfiles().size(), 3);

    section.setMethod("org.mozilla.firefox", 1);
    EXPECT_EQ(storedProfiles().value("org.mozilla.firefox"), M::accessibility);
}

TEST_F(TextPane, NamesDifferingOnlyInCaseCompareEqual)
{
    InsertionProfilesPresenter section(*model);
    model->setInsertionProfile("com.example.alpha", M::paste);
    model->setInsertionProfile("com.example.Alpha", M::paste);
    model->setInsertionProfile("com.example.Beta", M::paste);
    const QStringList ids = listedIds(section);
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids.last(), QStringLiteral("com.example.Beta")) << "lower-case b after capital A";
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.begin() + 2), (QSet<QString>{"com.example.alpha", "com.example.Alpha"}));
}

TEST_F(TextPane, RecordingDisablesTheInsertionControlsAndRefusesLateChoices)
{
    InsertionProfilesPresenter section(*model);
    target("org.gnome.TextEditor", "Text Editor");
    model->setInsertionProfile("com.example.Beta", M::paste);
    model->setIsRecording(true);
    EXPECT_FALSE(section.controlsEnabled());
    section.setLastTargetMethod(2);
    section.setMethod("com.example.Beta", 1);
    section.reset("com.example.Beta");
    section.resetLastTarget();
    EXPECT_EQ(model->appInsertionProfiles(), (TextInsertionProfiles{{"com.example.Beta", M::paste}}));
    model->setIsRecording(false);
    EXPECT_TRUE(section.controlsEnabled());
}

// ---- post-processing and AI transform

TEST_F(TextPane, SwitchesAreStoredAtOnceAndReadBackByANewModel)
{
    TextSettingsPresenter pane(*model);
    pane.setFixSpacing(false);
    pane.setRemoveFillerWords(true);
    pane.setDictationCommands(false);
    pane.setModelIndex(2);
    pane.setModeIndex(5);
    pane.setInstruction("  Turn this into meeting notes ");

    auto relaunched = makeModel();
    TextSettingsPresenter again(*relaunched);
    EXPECT_FALSE(again.fixSpacing());
    EXPECT_TRUE(again.removeFillerWords());
    EXPECT_FALSE(again.dictationCommands());
    EXPECT_EQ(env.defaults.stringValue("text.ai.transform.model"), QStringLiteral("gpt-5.5"));
    EXPECT_EQ(again.modelIndex(), 2) << "a model chosen while the mode is Off is kept";
    EXPECT_EQ(again.modeIndex(), 5);
    EXPECT_EQ(again.instruction(), QStringLiteral("  Turn this into meeting notes ")) << "stored exactly as typed";
}

TEST_F(TextPane, HelpLineByModeAndLocalOnly)
{
    TextSettingsPresenter pane(*model);
    EXPECT_EQ(pane.modeLabels(), (QStringList{"Off", "Polish", "Summary", QString::fromUtf16(u"Translate \u2192 English"),
                                              "Professional Email", "Custom"}));
    EXPECT_EQ(pane.modelLabels(), (QStringList{"GPT-4o mini", "GPT-5.4 mini", "GPT-5.5"}));
    const QString paused = QStringLiteral("Paused while Local-only mode is enabled. No external AI provider calls are made.");
    struct Case {
        AITextTransform mode;
        bool localOnly;
        bool locked;
        QString text;
    };
    const Case cases[] = {
        {AITextTransform::none, true, false,
         "Off. Enable an AI transform to rewrite the transcript using your configured AI provider before inserting."},
        {AITextTransform::polish, true, true, paused},
        {AITextTransform::polish, false, false,
         "Polishes the transcript for clarity and grammar using your configured AI provider before inserting."},
        {AITextTransform::summarize, false, false,
         "Summarizes the transcript into bullet points using your configured AI provider before inserting."},
        {AITextTransform::translate, false, false,
         "Translates the transcript to English using your configured AI provider before inserting."},
        {AITextTransform::professionalEmail, false, false,
         "Rewrites the transcript as a professional email using your configured AI provider before inserting."},
        {AITextTransform::custom, false, false, "Applies your instruction using your configured AI provider before inserting."},
        {AITextTransform::custom, true, true, paused},
    };
    for (const Case& c : cases) {
        model->setLocalOnlyMode(c.localOnly);
        model->setAiTransform(c.mode);
        EXPECT_EQ(pane.aiHelpText(), c.text) << rawValue(c.mode).toStdString() << " localOnly=" << c.localOnly;
        EXPECT_EQ(pane.aiHelpLocked(), c.locked);
        EXPECT_TRUE(pane.controlsEnabled()) << "local-only mode disables nothing";
    }
}

TEST_F(TextPane, TheInstructionRowFollowsCustomAndKeepsItsText)
{
    TextSettingsPresenter pane(*model);
    pane.setModeIndex(5);
    EXPECT_TRUE(pane.instructionVisible());
    pane.setInstruction("Make it a haiku");
    pane.setModeIndex(2);
    EXPECT_FALSE(pane.instructionVisible());
    EXPECT_EQ(env.defaults.stringValue("text.ai.transform.customInstruction"), QStringLiteral("Make it a haiku"));
    pane.setModeIndex(5);
    EXPECT_TRUE(pane.instructionVisible());
    EXPECT_EQ(pane.instruction(), QStringLiteral("Make it a haiku"));
}

TEST_F(TextPane, RecordingDisablesTheSwitchesPickersAndInstruction)
{
    TextSettingsPresenter pane(*model);
    pane.setModeIndex(5);
    const TextProcessingSettings before = model->textProcessing();
    model->setIsRecording(true);
    EXPECT_FALSE(pane.controlsEnabled());
    pane.setFixSpacing(!before.fixSpacing);
    pane.setRemoveFillerWords(!before.removeFillerWordsEnglish);
    pane.setDictationCommands(!before.convertDictationCommandsEnglish);
    pane.setModeIndex(1);
    pane.setModelIndex(1);
    pane.setInstruction("late");
    EXPECT_EQ(model->textProcessing(), before);
    EXPECT_EQ(model->aiTransform(), AITextTransform::custom);
    EXPECT_EQ(model->aiTransformModel(), AITextTransformModelOption::gpt4oMini);
    EXPECT_TRUE(model->aiTransformCustomInstruction().isEmpty());
    model->setIsRecording(false);
    EXPECT_TRUE(pane.controlsEnabled());
}

// ---- vocabulary

class Vocabulary : public TextPane {
protected:
    QList<VocabularyEntry> stored() const
    {
        return TextProcessingSettings::decode(env.defaults.dataValue("text.processing.settings").value_or(QByteArray()))
            .settings.vocabulary;
    }
    static QString id(const VocabularyEntry& entry) { return entry.id.toString(QUuid::WithoutBraces); }
};

TEST_F(Vocabulary, AddWordAppendsAnEnabledEmptyRowAndSelectsOnlyIt)
{
    VocabularyEditorPresenter editor(*model);
    EXPECT_FALSE(editor.removeEnabled());
    EXPECT_FALSE(editor.clearAllEnabled());

    editor.addWord();
    ASSERT_EQ(stored().size(), 1);
    const VocabularyEntry first = stored().first();
    EXPECT_TRUE(first.isEnabled);
    EXPECT_TRUE(first.word.isEmpty());
    EXPECT_FALSE(first.correction.has_value());
    EXPECT_EQ(editor.selection(), QSet<QUuid>{first.id});
    EXPECT_TRUE(editor.removeEnabled());
    EXPECT_TRUE(editor.clearAllEnabled());
    EXPECT_EQ(editor.entries()->rowCount(), 1);
    EXPECT_TRUE(editor.entries()->data(editor.entries()->index(0), VocabularyListModel::SelectedRole).toBool());

    editor.addWord();
    ASSERT_EQ(stored().size(), 2);
    EXPECT_EQ(stored().first().id, first.id) << "rows stay in the order they were added";
    EXPECT_EQ(editor.selection(), QSet<QUuid>{stored().last().id});
}

TEST_F(Vocabulary, FieldEditsAreStoredAsTypedAndBlankCorrectionsStoreNone)
{
    VocabularyEditorPresenter editor(*model);
    editor.addWord();
    const QString row = id(stored().first());
    struct Case {
        QString typed;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"  ", std::nullopt},
        {" \n\t", std::nullopt},
        {" cooper netties ", QString(" cooper netties ")},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        editor.setCorrection(row, c.typed);
        EXPECT_EQ(stored().first().correction, c.expected) << c.typed.toStdString();
        EXPECT_EQ(rowText(*editor.entries(), 0, VocabularyListModel::CorrectionRole), c.expected.value_or(QString()));
    }
    editor.setWord(row, " Kubernetes ");
    editor.setEntryEnabled(row, false);
    EXPECT_EQ(stored().first().word, QStringLiteral(" Kubernetes "));
    EXPECT_FALSE(stored().first().isEnabled) << "a disabled entry stays with its texts";
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(Vocabulary, RemoveDeletesTheSelectedRowsKeepsTheOrderAndClearsTheSelection)
{
    VocabularyEditorPresenter editor(*model);
    for (int i = 0; i < 5; ++i) {
        editor.addWord();
        editor.setWord(id(stored().last()), i < 2 ? QStringLiteral("same") : QStringLiteral("w%1").arg(i));
    }
    const QList<VocabularyEntry> all = stored();
    EXPECT_EQ(all[0].word, all[1].word) << "equal words are both kept";
    editor.selectRow(id(all[0]), false);
    editor.selectRow(id(all[2]), true);
    editor.selectRow(id(all[4]), true);
    editor.selectRow(id(all[3]), true);
    editor.selectRow(id(all[3]), true); // toggled off again
    EXPECT_EQ(editor.selection().size(), 3);
    editor.removeSelected();
    const QList<VocabularyEntry> left = stored();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left[0].id, all[1].id);
    EXPECT_EQ(left[1].id, all[3].id);
    EXPECT_TRUE(editor.selection().isEmpty());
    EXPECT_FALSE(editor.removeEnabled());
}

TEST_F(Vocabulary, ClearAllAsksFirstAndCancelKeepsTheList)
{
    VocabularyEditorPresenter editor(*model);
    editor.addWord();
    editor.addWord();
    const QList<VocabularyEntry> before = stored();

    editor.requestClearAll();
    EXPECT_TRUE(editor.clearAllConfirmationVisible());
    EXPECT_EQ(stored(), before) << "nothing is removed by the first press";
    EXPECT_EQ(editor.clearAllMessage(), QStringLiteral("All 2 words and their corrections will be removed. This can't be undone."));
    editor.cancelClearAll();
    EXPECT_FALSE(editor.clearAllConfirmationVisible());
    EXPECT_EQ(stored(), before);
    editor.confirmClearAll();
    EXPECT_EQ(stored(), before) << "a confirmation nobody asked for does nothing";

    editor.requestClearAll();
    editor.confirmClearAll();
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_TRUE(model->textProcessing().vocabulary.isEmpty());
    EXPECT_TRUE(editor.selection().isEmpty());
    EXPECT_FALSE(editor.clearAllEnabled());
    EXPECT_FALSE(editor.removeEnabled());
    EXPECT_FALSE(editor.clearAllConfirmationVisible());
}

TEST_F(Vocabulary, RecordingDisablesTheTableAndButtonsAndWithdrawsAnOpenQuestion)
{
    VocabularyEditorPresenter editor(*model);
    editor.addWord();
    const QList<VocabularyEntry> before = stored();
    editor.requestClearAll();

    model->setIsRecording(true);
    EXPECT_FALSE(editor.tableEnabled());
    EXPECT_FALSE(editor.removeEnabled());
    EXPECT_FALSE(editor.clearAllEnabled());
    EXPECT_FALSE(editor.clearAllConfirmationVisible());
    editor.confirmClearAll();
    editor.addWord();
    editor.removeSelected();
    editor.setWord(id(before.first()), "late");
    editor.setEntryEnabled(id(before.first()), false);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(model->textProcessing().vocabulary, before);

    model->setIsRecording(false);
    EXPECT_TRUE(editor.tableEnabled());
    EXPECT_TRUE(editor.removeEnabled()) << "the selection survives the recording";
}

} // namespace
} // namespace velka::test
