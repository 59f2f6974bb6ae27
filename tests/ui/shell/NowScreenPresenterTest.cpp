#include "ui/shell/NowScreenPresenter.h"

#include "ShellFixture.h"
#include "text/TextClipboard.h"

#include <gtest/gtest.h>

namespace velka::ui {
namespace {

class RecordingClipboard final : public TextClipboard {
public:
    QStringList texts;
    void replaceWithPlainText(const QString& text) override { texts << text; }
};

QStringList titles(const QVariantList& items, bool checkedOnly = false)
{
    QStringList out;
    for (const QVariant& v : items) {
        const QVariantMap m = v.toMap();
        if (m.value(u"divider"_qs).toBool()) {
            if (!checkedOnly) {
                out << u"--"_qs;
            }
        } else if (!checkedOnly || m.value(u"checked"_qs).toBool()) {
            out << m.value(u"title"_qs).toString();
        }
    }
    return out;
}

class NowScreen : public ::testing::Test, protected test::ShellRig {
protected:
    test::FakeNowScreenOperations operations;
    RecordingClipboard clipboard;
    NowScreenPresenter now{*model, operations, clipboard};
};

TEST_F(NowScreen, AttentionCardAndPlaceholders)
{
    struct Case {
        const char* name;
        std::function<void(test::ShellRig&)> arrange;
        bool card;
        QString title, message, button, placeholder, dictationButton;
    };
    const std::vector<Case> cases = {
        {"microphone missing", [](auto& r) { r.setGrants(PermissionState::denied, true); }, true, u"Setup Required"_qs,
         u"Allow microphone access to start dictating."_qs, u"Complete Setup"_qs,
         u"Finish setup and your latest dictation will appear here."_qs, u"Complete Setup"_qs},
        {"accessibility missing", [](auto& r) { r.setGrants(PermissionState::authorized, false); }, true,
         u"Setup Required"_qs, u"Enable Accessibility for automatic text insertion."_qs, u"Complete Setup"_qs,
         u"Finish setup and your latest dictation will appear here."_qs, u"Complete Setup"_qs},
        {"no engine", [](auto& r) { r.setGrants(PermissionState::authorized, true); }, true, u"Models not ready"_qs,
         u"Configure a cloud engine or download a local model in Models settings."_qs, u"Open Models"_qs,
         u"Choose a model and your latest transcript will appear here."_qs, u"Choose Model"_qs},
        {"local-only with a cloud key", [](auto& r) { r.configureCloud(); r.model->setLocalOnlyMode(true); }, true,
         u"Models not ready"_qs, u"Local-only mode is enabled. Download a local model in Models settings."_qs,
         u"Open Models"_qs, u"Choose a model and your latest transcript will appear here."_qs, u"Choose Model"_qs},
        {"cloud ready", [](auto& r) { r.model->setLocalOnlyMode(false); }, false, u"Models not ready"_qs, {}, {},
         u"Your latest transcript will appear here after you finish a dictation."_qs, u"Start Dictation"_qs},
    };
    for (const Case& c : cases) {
        c.arrange(*this);
        EXPECT_EQ(now.showsAttentionCard(), c.card) << c.name;
        EXPECT_EQ(now.attentionTitle(), c.title) << c.name;
        if (c.card) {
            EXPECT_EQ(now.attentionMessage(), c.message) << c.name;
            EXPECT_EQ(now.attentionButtonTitle(), c.button) << c.name;
        }
        EXPECT_EQ(now.transcriptPlaceholder(), c.placeholder) << c.name;
        EXPECT_EQ(now.buttonTitle(), c.dictationButton) << c.name;
    }
}

TEST_F(NowScreen, AttentionActionFollowsSetup)
{
    setGrants(PermissionState::denied, true);
    now.triggerAttentionAction();
    EXPECT_EQ(env.setupWindow->shows, 1);
    setGrants(PermissionState::authorized, true);
    model->setPreferencesTab(PreferencesTab::general);
    now.triggerAttentionAction();
    EXPECT_EQ(env.settingsWindow->shows, 1);
    EXPECT_EQ(model->preferencesTab(), PreferencesTab::models);
}

TEST_F(NowScreen, MenusMarkTheCurrentValueAndStoreChoices)
{
    EXPECT_EQ(titles(now.languageItems()).first(), u"Auto-detect"_qs);
    EXPECT_EQ(titles(now.languageItems()).last(), u"More Languages\u2026"_qs);
    EXPECT_EQ(titles(now.languageItems()).size(), 16);
    now.chooseLanguage(u"de"_qs);
    EXPECT_EQ(model->transcriptionLanguage(), TranscriptionLanguageOption::german);
    EXPECT_EQ(titles(now.languageItems(), true), QStringList{displayName(TranscriptionLanguageOption::german)});
    model->setTranscriptionLanguage(TranscriptionLanguageOption::custom);
    EXPECT_EQ(now.languageLabel(), u"Custom\u2026"_qs);
    EXPECT_TRUE(titles(now.languageItems(), true).isEmpty());

    EXPECT_EQ(titles(now.transformItems()),
              (QStringList{u"Off"_qs, u"--"_qs, u"Polish"_qs, u"Summary"_qs, u"Translate \u2192 English"_qs,
                           u"Professional Email"_qs, u"--"_qs, u"Custom\u2026"_qs}));
    now.chooseTransform(u"polish"_qs);
    EXPECT_EQ(now.transformLabel(), u"Polish"_qs);
    EXPECT_EQ(env.settingsWindow->shows, 0);
    now.chooseTransform(u"custom"_qs);
    EXPECT_EQ(model->aiTransform(), AITextTransform::custom);
    EXPECT_EQ(model->preferencesTab(), PreferencesTab::text);
    EXPECT_EQ(env.settingsWindow->shows, 1);
    EXPECT_TRUE(titles(now.transformItems(), true).isEmpty()) << "Custom… is never marked";

    model->setTranscriptionLanguage(TranscriptionLanguageOption::english);
    now.openMoreLanguages();
    EXPECT_EQ(model->transcriptionLanguage(), TranscriptionLanguageOption::english);
    EXPECT_EQ(model->preferencesTab(), PreferencesTab::general);

    EXPECT_EQ(now.destinationLabel(), u"Insert directly"_qs);
    now.chooseDestination(u"inbox"_qs);
    EXPECT_EQ(model->recordingDestination(), RecordingDestination::inbox);
    EXPECT_EQ(titles(now.destinationItems(), true), QStringList{u"Save to inbox"_qs});

    auto reloaded = env.makeModel();
    EXPECT_EQ(reloaded->aiTransform(), AITextTransform::custom);
    EXPECT_EQ(reloaded->recordingDestination(), RecordingDestination::insert) << "the destination is not stored";
}

TEST_F(NowScreen, DurationRowOnlyForAPositiveLength)
{
    EXPECT_FALSE(now.hasDuration());
    Recording recording;
    for (const auto& [duration, shown, text] :
         std::vector<std::tuple<std::optional<double>, bool, QString>>{{std::nullopt, false, {}}, {0.0, false, {}}, {4.26, true, u"4s"_qs}}) {
        recording.duration = duration;
        model->setLastRecording(recording);
        EXPECT_EQ(now.hasDuration(), shown);
        EXPECT_EQ(now.durationText(), text);
    }
}

// The "Last Result" time is the hour and the minute in every locale, with the AM/PM marker where
// the locale uses one; the C locale of minimal installs writes its short time with seconds.
TEST_F(NowScreen, TranscriptTimeShowsHourAndMinuteOnly)
{
    const QLocale saved;
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{saved};

    EXPECT_EQ(now.transcriptTime(), QString()) << "no recording, no time";
    Recording recording;
    model->setLastRecording(recording);
    EXPECT_EQ(now.transcriptTime(), QString()) << "a recording without a date";

    struct Case {
        QLocale locale;
        QTime time;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {QLocale::c(), QTime(17, 40, 21), "17:40"},
        {QLocale::c(), QTime(9, 5, 7), "09:05"},
        {QLocale(QLocale::English, QLocale::UnitedStates), QTime(17, 40, 21), "5:40 PM"},
        {QLocale(QLocale::English, QLocale::UnitedStates), QTime(9, 5, 7), "9:05 AM"},
        {QLocale(QLocale::German, QLocale::Germany), QTime(17, 40, 21), "17:40"},
        {QLocale(QLocale::German, QLocale::Germany), QTime(9, 5, 7), "09:05"},
    };
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        recording.createdAt = QDateTime(QDate(2026, 3, 4), c.time, Qt::LocalTime);
        model->setLastRecording(recording);
        // Newer locale data puts a narrow no-break space before the marker.
        QString shown = now.transcriptTime();
        shown.replace(QChar(0x202F), QLatin1Char(' ')).replace(QChar(0x00A0), QLatin1Char(' '));
        EXPECT_EQ(shown.toStdString(), c.expected) << c.locale.name().toStdString() << " " << c.time.toString().toStdString();
    }
}

TEST_F(NowScreen, ActionBarFollowsTextGrantAndTransformState)
{
    EXPECT_FALSE(now.hasTranscript());
    EXPECT_FALSE(now.transformMenuEnabled());
    now.copyTranscript();
    now.insertTranscript();
    now.transformLatest(0);
    EXPECT_TRUE(clipboard.texts.isEmpty());
    EXPECT_TRUE(operations.transforms.isEmpty());

    model->setLastTranscriptText(u"  hello  "_qs);
    EXPECT_EQ(now.transcriptText(), u"hello"_qs);
    EXPECT_TRUE(now.showsInsert());
    now.copyTranscript();
    EXPECT_EQ(clipboard.texts, QStringList{u"hello"_qs});
    now.transformLatest(1);
    EXPECT_EQ(operations.transforms, QList<AITextTransform>{AITextTransform::summarize});
    // The Transform & Copy menu: the four transforms, a divider, then "Custom…"; each item's index
    // runs the transform it names.
    const QVariantList transformItems = NowScreenPresenter::transformMenuItems();
    EXPECT_EQ(titles(transformItems), (QStringList{u"Polish"_qs, u"Summary"_qs, u"Translate \u2192 English"_qs,
                                                   u"Professional Email"_qs, u"--"_qs, u"Custom\u2026"_qs}));
    now.transformLatest(transformItems.last().toMap().value(u"index"_qs).toInt());
    now.transformLatest(transformItems.first().toMap().value(u"index"_qs).toInt());
    EXPECT_EQ(operations.transforms, (QList<AITextTransform>{AITextTransform::summarize, AITextTransform::custom,
                                                             AITextTransform::polish}));

    struct Case {
        velka::PostTransformState state;
        QString menu, status;
        bool enabled, error;
    };
    const std::vector<Case> cases = {
        {velka::PostTransformState::idle(), u"Transform & Copy"_qs, {}, true, false},
        {velka::PostTransformState::transforming(), u"Transforming"_qs, u"Transforming\u2026"_qs, false, true},
        {velka::PostTransformState::copied(), u"Transform & Copy"_qs, u"Copied"_qs, true, false},
        {velka::PostTransformState::failed(u"Quota exceeded"_qs), u"Transform & Copy"_qs, u"Quota exceeded"_qs, true, true},
    };
    for (const Case& c : cases) {
        model->setPostTransformStates({{velka::PostTransformTarget::latestTranscript(), c.state}});
        EXPECT_EQ(now.transformMenuTitle(), c.menu);
        EXPECT_EQ(now.transformStatusText(), c.status);
        EXPECT_EQ(now.transformMenuEnabled(), c.enabled);
        EXPECT_EQ(now.transformStatusIsError(), c.error);
    }
    setGrants(PermissionState::authorized, false);
    EXPECT_FALSE(now.showsInsert());
}

TEST_F(NowScreen, InsertGoesToTheDictatedApplicationOrTheClipboard)
{
    model->setLastTranscriptText(u"hello"_qs);
    // Without a target nothing is typed anywhere: Velka's own window has the focus.
    now.insertTranscript();
    settle();
    EXPECT_TRUE(operations.insertions.isEmpty());
    EXPECT_EQ(clipboard.texts, QStringList{u"hello"_qs});
    EXPECT_EQ(model->dictationStatus(), DictationStatus::copiedToClipboard(NowScreenPresenter::kInsertFallbackNotice));

    const InsertionTargetApp editor{u"org.gnome.TextEditor"_qs, u"Text Editor"_qs};
    model->setLastInsertionTargetApp(editor);
    model->setDictationStatus(DictationStatus::idle());
    clipboard.texts.clear();
    now.insertTranscript();
    settle();
    ASSERT_EQ(operations.insertions.size(), 1);
    EXPECT_EQ(operations.insertions.first().second, editor);
    EXPECT_TRUE(clipboard.texts.isEmpty());

    operations.result = TargetInsertionResult::targetUnavailable;
    now.insertTranscript();
    settle();
    EXPECT_EQ(clipboard.texts, QStringList{u"hello"_qs});
    EXPECT_EQ(model->dictationStatus().kind(), DictationStatus::Kind::copiedToClipboard);
}

// The Insert fallback's notice goes back to rest like every clipboard fallback, unless something
// newer holds the status by then; a second press starts its time again.
TEST_F(NowScreen, InsertFallbackNoticeGoesBackToRest)
{
    using namespace std::chrono_literals;
    const DictationStatus notice = DictationStatus::copiedToClipboard(NowScreenPresenter::kInsertFallbackNotice);
    model->setLastTranscriptText(u"hello"_qs);
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        DictationStatus expected;
    };
    const QList<Case> cases = {
        {"nothing else happens", [] {}, DictationStatus::idle()},
        {"a dictation starts", [this] { model->setDictationStatus(DictationStatus::transcribing()); },
         DictationStatus::transcribing()},
        {"a recording runs", [this] { model->setIsRecording(true); }, notice},
        {"pressed again", [this] {
             env.clock.advance(2000ms);
             now.insertTranscript();
             settle();
         }, DictationStatus::idle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setIsRecording(false);
        model->setDictationStatus(DictationStatus::idle());
        now.insertTranscript();
        settle();
        ASSERT_EQ(model->dictationStatus(), notice);
        c.meanwhile();
        env.clock.advance(2199ms);
        if (c.expected == DictationStatus::idle()) {
            EXPECT_EQ(model->dictationStatus(), notice) << "still within its time";
        }
        env.clock.advance(1ms);
        EXPECT_EQ(model->dictationStatus(), c.expected);
    }
}

TEST_F(NowScreen, FixInsertionMenu)
{
    EXPECT_FALSE(now.hasFixInsertion());
    EXPECT_TRUE(now.insertionMethodItems().isEmpty());
    const QString bundle = u"org.example.NoDefaults"_qs;
    model->setLastInsertionTargetApp(InsertionTargetApp{bundle, u"Example"_qs});
    EXPECT_EQ(now.fixInsertionTitle(), u"Fix Insertion for Example"_qs);
    EXPECT_EQ(titles(now.insertionMethodItems()), (QStringList{u"Accessibility + Paste"_qs, u"Accessibility"_qs, u"Paste"_qs}));
    EXPECT_EQ(titles(now.insertionMethodItems(), true), QStringList{u"Accessibility + Paste"_qs});
    EXPECT_FALSE(now.hasResetToDefault());
    now.chooseInsertionMethod(u"paste"_qs);
    EXPECT_EQ(titles(now.insertionMethodItems(), true), QStringList{u"Paste"_qs});
    EXPECT_TRUE(now.hasResetToDefault());
    // The choice is stored, not only published: a model started afterwards inserts by it.
    EXPECT_EQ(env.makeModel()->insertionMethod(bundle), TextInsertionMethod::paste);
    now.resetInsertionMethod();
    EXPECT_FALSE(now.hasResetToDefault());
    EXPECT_EQ(env.makeModel()->insertionMethod(bundle), TextInsertionMethod::both);

    const auto& defaults = AppModel::defaultInsertionProfiles();
    if (!defaults.isEmpty()) {
        model->setLastInsertionTargetApp(InsertionTargetApp{defaults.firstKey(), u"Builtin"_qs});
        EXPECT_EQ(now.effectiveInsertionMethod(defaults.firstKey()), defaults.first());
        EXPECT_FALSE(now.hasResetToDefault());
    }
}

TEST_F(NowScreen, LibraryRowsAndNavigation)
{
    EXPECT_EQ(now.inboxSubtitle(), u"Review saved dictations"_qs);
    EXPECT_TRUE(now.inboxBadge().isEmpty());
    InboxItems items;
    for (int i = 0; i < 4; ++i) {
        InboxItem item;
        item.isArchived = i == 3;
        items << item;
    }
    model->setInboxItems(items);
    EXPECT_EQ(now.inboxSubtitle(), u"3 waiting"_qs);
    EXPECT_EQ(now.inboxBadge(), u"3"_qs);
    now.openInbox();
    EXPECT_EQ(model->mainSelection(), MainSelection::inbox);
    now.openHistory();
    EXPECT_EQ(model->mainSelection(), MainSelection::history);
    now.openSettingsTab(u"hotkeys"_qs);
    EXPECT_EQ(model->preferencesTab(), PreferencesTab::hotkeys);
    now.sendFeedback();
    EXPECT_TRUE(model->isFeedbackSheetPresented());
}

TEST_F(NowScreen, EngineBadgeUsesTheSelectionAndThePopoverTheEffectiveMode)
{
    model->setTranscriptionMode(TranscriptionMode::groq);
    model->setLocalOnlyMode(true);
    EXPECT_EQ(now.engineName(), displayName(TranscriptionMode::groq));
    EXPECT_EQ(now.engineSymbol(), u"cloud"_qs);
    EXPECT_EQ(now.providerFootnote(), footnote(TranscriptionMode::local));
    EXPECT_EQ(now.providerStatusTitle(), u"Model not installed"_qs);
    model->setLocalOnlyMode(false);
    model->setTranscriptionMode(TranscriptionMode::local);
    EXPECT_EQ(now.engineName(), u"Whisper"_qs);

    // A ready engine with nothing stored: the button offers to change the model and opens the
    // Models settings instead of downloading.
    installWhisper();
    model->setLocalModelStatuses({});
    env.localModels->requests.clear();
    EXPECT_EQ(now.providerActionTitle(), u"Change Model\u2026"_qs);
    now.triggerProviderAction();
    settle();
    EXPECT_EQ(env.settingsWindow->shows, 1);
    EXPECT_EQ(model->preferencesTab(), PreferencesTab::models);
    EXPECT_TRUE(env.localModels->requests.filter(u"download"_qs).isEmpty());
}

} // namespace
} // namespace velka::ui
