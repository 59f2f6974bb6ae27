#include "ui/shell/MenuBarPresenter.h"

#include "ShellFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velka::ui {
namespace {

class MenuBar : public ::testing::Test, protected test::ShellRig {
protected:
    MenuBarPresenter popup{*model, windows};
};

TEST_F(MenuBar, StatusTitleTable)
{
    struct Case {
        const char* name;
        std::function<void(test::ShellRig&)> arrange;
        QString title;
        bool busy;
    };
    const std::vector<Case> cases = {
        {"no engine", [](auto&) {}, u"Choose a model"_qs, false},
        {"cloud configured", [](auto& r) { r.configureCloud(); }, u"Ready to dictate"_qs, false},
        {"local-only ignores cloud", [](auto& r) { r.model->setLocalOnlyMode(true); }, u"Choose a model"_qs, false},
        {"grants missing", [](auto& r) { r.setGrants(PermissionState::authorized, false); }, u"Finish setup"_qs, false},
        {"starting", [](auto& r) { r.model->setDictationStatus(DictationStatus::starting(u"x"_qs)); }, u"Processing"_qs, true},
        {"inserted is not busy", [](auto& r) { r.model->setDictationStatus(DictationStatus::inserted()); }, u"Finish setup"_qs, false},
        {"recording", [](auto& r) { r.model->setIsRecording(true); }, u"Recording"_qs, true},
    };
    for (const Case& c : cases) {
        c.arrange(*this);
        EXPECT_EQ(popup.statusTitle(), c.title) << c.name;
        EXPECT_EQ(popup.isBusy(), c.busy) << c.name;
    }
}

TEST_F(MenuBar, PermissionCardWinsOverModels)
{
    setGrants(PermissionState::authorized, false);
    EXPECT_EQ(popup.recoveryKind(), MenuBarPresenter::RecoveryKind::permissions);
    EXPECT_EQ(popup.recoveryTitle(), u"Permissions needed"_qs);
    EXPECT_EQ(popup.recoveryMessage(), model->permissionRecoverySubtitle());
    EXPECT_EQ(popup.recoveryButtonTitle(), model->permissionRecoveryPrimaryActionTitle());
    EXPECT_EQ(popup.recoverySymbol(), u"exclamationmark.triangle.fill"_qs);
    EXPECT_EQ(popup.buttonTitle(), u"Complete Setup"_qs);
    popup.triggerDictationButton();
    EXPECT_EQ(env.setupWindow->shows, 1);
}

TEST_F(MenuBar, ModelCardTitlesAndActions)
{
    ASSERT_EQ(popup.recoveryKind(), MenuBarPresenter::RecoveryKind::models);
    EXPECT_EQ(popup.recoveryMessage(), u"Configure a cloud engine or download a local model in Models settings."_qs);
    const auto descriptor = model->selectedLocalModelDescriptor();
    ASSERT_TRUE(descriptor);
    struct Case {
        std::optional<LocalModelState> state;
        QString title;
        MenuBarPresenter::BannerAction action;
    };
    const std::vector<Case> cases = {
        {std::nullopt, u"Download "_qs + descriptor->displayName, MenuBarPresenter::BannerAction::download},
        {LocalModelState::downloading(0.5), u"Open Models"_qs, MenuBarPresenter::BannerAction::openModels},
        {LocalModelState::queued(), u"Open Models"_qs, MenuBarPresenter::BannerAction::openModels},
        {LocalModelState::failed(u"x"_qs), u"Retry Download"_qs, MenuBarPresenter::BannerAction::download},
        {LocalModelState::notInstalled(), u"Download "_qs + descriptor->displayName, MenuBarPresenter::BannerAction::download},
    };
    for (const Case& c : cases) {
        LocalModelStatuses statuses;
        if (c.state) {
            statuses.insert(*descriptor, test::FakeLocalModels::status(c.state->kind));
            statuses[*descriptor].state = *c.state;
        }
        model->setLocalModelStatuses(statuses);
        EXPECT_EQ(popup.modelBannerActionTitle(), c.title);
        EXPECT_EQ(popup.recoveryButtonTitle(), c.title);
        EXPECT_EQ(popup.modelBannerAction(), c.action);
    }
    model->setLocalModelStatuses({});
    env.localModels->requests.clear();
    popup.triggerRecoveryAction();
    settle();
    EXPECT_EQ(env.localModels->requests, QStringList{u"download "_qs + descriptor->id});
    EXPECT_EQ(env.settingsWindow->shows, 0);
}

TEST_F(MenuBar, SettingsOpenAfterThePopupClosesWithTheTabWrittenFirst)
{
    struct Case {
        std::function<void(MenuBarPresenter&)> act;
        PreferencesTab tab;
    };
    const std::vector<Case> cases = {
        {[](auto& p) { p.openSettings(); }, PreferencesTab::general},
        {[](auto& p) { p.openModels(); }, PreferencesTab::models},
        {[](auto& p) { p.chooseLanguage(static_cast<int>(MenuBarPresenter::languageOptions().size()) - 1); }, PreferencesTab::models},
        {[](auto& p) { p.chooseTransform(5); }, PreferencesTab::text},
    };
    int shows = 0;
    for (const Case& c : cases) {
        model->setPreferencesTab(PreferencesTab::history);
        windows.calls.clear();
        c.act(popup);
        EXPECT_EQ(windows.calls, QStringList{u"closeKey"_qs});
        EXPECT_EQ(env.settingsWindow->shows, shows) << "shown only after the popup closed";
        settle();
        EXPECT_EQ(env.settingsWindow->shows, ++shows);
        EXPECT_EQ(model->preferencesTab(), c.tab);
    }
}

TEST_F(MenuBar, PickersStoreTheChoice)
{
    EXPECT_EQ(MenuBarPresenter::languageTitles().first(), u"Auto"_qs);
    EXPECT_EQ(MenuBarPresenter::languageTitles().last(), u"Custom\u2026"_qs);
    EXPECT_EQ(MenuBarPresenter::languageTitles().size(), 14);
    EXPECT_EQ(MenuBarPresenter::transformTitles(),
              (QStringList{u"Off"_qs, u"Polish"_qs, u"Summary"_qs, u"Translate \u2192 English"_qs, u"Professional Email"_qs,
                           u"Custom\u2026"_qs}));
    popup.chooseLanguage(3);
    EXPECT_EQ(model->transcriptionLanguage(), TranscriptionLanguageOption::spanish);
    EXPECT_EQ(popup.languageIndex(), 3);
    popup.chooseTransform(2);
    EXPECT_EQ(model->aiTransform(), AITextTransform::summarize);
    EXPECT_EQ(popup.transformIndex(), 2);
    settle();
    EXPECT_EQ(env.settingsWindow->shows, 0) << "ordinary choices only store";
    auto reloaded = env.makeModel();
    EXPECT_EQ(reloaded->transcriptionLanguage(), TranscriptionLanguageOption::spanish);
    EXPECT_EQ(reloaded->aiTransform(), AITextTransform::summarize);
}

TEST_F(MenuBar, UtilityActions)
{
    model->setMainSelection(MainSelection::inbox);
    popup.openVelka();
    EXPECT_EQ(model->mainSelection(), MainSelection::now);
    popup.openHistory();
    EXPECT_EQ(model->mainSelection(), MainSelection::history);
    popup.sendFeedback();
    EXPECT_TRUE(model->isFeedbackSheetPresented());
    EXPECT_EQ(model->mainSelection(), MainSelection::history) << "feedback keeps the screen";
    popup.quit();
    EXPECT_EQ(windows.calls.count(u"reveal"_qs), 3);
    EXPECT_EQ(windows.calls.last(), u"quit"_qs);
}

TEST_F(MenuBar, DictationButtonFollowsTheModel)
{
    configureCloud();
    QSignalSpy spy(&popup, &MenuBarPresenter::changed);
    EXPECT_EQ(popup.buttonTitle(), u"Start Dictation"_qs);
    env.coordinator->calls.clear();
    popup.triggerDictationButton();
    EXPECT_EQ(env.coordinator->calls, QStringList{u"toggle"_qs});
    model->setRecordingState(RecordingState::starting);
    EXPECT_EQ(popup.buttonTitle(), u"Cancel Start"_qs);
    EXPECT_GT(spy.count(), 0);
    model->setIsRecording(true);
    EXPECT_EQ(popup.buttonTitle(), u"Stop Dictation"_qs);
    EXPECT_EQ(popup.engineSymbol(), u"desktopcomputer"_qs);
    EXPECT_EQ(popup.engineLabel(), u"Whisper Base"_qs);
}

} // namespace
} // namespace velka::ui
