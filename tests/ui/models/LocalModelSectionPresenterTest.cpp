#include "ui/models/LocalModelSectionPresenter.h"

#include "app/AppModel.h"
#include "support/app/FakeAppServices.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace velka::test {
namespace {

using ui::LocalModelSectionPresenter;
using ui::ModelOptionListModel;
using Kind = LocalModelState::Kind;

class LocalModelSection : public ::testing::Test {
protected:
    void SetUp() override
    {
        model = env.makeModel(AppModelOptions{true});
        settle();
        section = std::make_unique<LocalModelSectionPresenter>(*model);
    }
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            env.clock.runDue();
            QCoreApplication::processEvents();
        }
    }
    void publish(LocalModelStatus status)
    {
        const LocalModelDescriptor shown = *model->selectedLocalModelDescriptor();
        env.localModels->publish({{shown, status}});
        settle();
    }

    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<LocalModelSectionPresenter> section;
};

TEST_F(LocalModelSection, StateDecidesTitleButtonAndCall)
{
    struct Case {
        LocalModelState state;
        QString title;
        QString tone;
        QString action;
        QString request;
    };
    const QString id = model->selectedLocalModelDescriptor()->id;
    const QList<Case> cases = {
        {LocalModelState::notInstalled(), "Model not installed", "orange", "Download", "download " + id},
        {LocalModelState::queued(), "Download queued", "gray", "Cancel", "cancel " + id},
        {LocalModelState::downloading(0.4), "Downloading model", "orange", "Cancel", "cancel " + id},
        {LocalModelState::failed("Not enough disk space."), "Download failed", "orange", "Retry", "download " + id},
        {LocalModelState::installed(), "Installed", "green", "Remove", "remove " + id},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        LocalModelStatus status;
        status.state = c.state;
        publish(status);
        EXPECT_EQ(section->stateTitle(), c.title);
        EXPECT_EQ(section->tone(), c.tone);
        EXPECT_EQ(section->actionTitle(), c.action);
        EXPECT_TRUE(section->actionEnabled());
        env.localModels->requests.clear();
        section->runAction();
        settle();
        EXPECT_EQ(env.localModels->requests, QStringList{c.request});
    }
    LocalModelStatus failed;
    failed.state = LocalModelState::failed("Not enough disk space.");
    publish(failed);
    EXPECT_EQ(section->subtitle(), QStringLiteral("Not enough disk space."));
}

TEST_F(LocalModelSection, ProgressKnownOrNot)
{
    LocalModelStatus status;
    status.state = LocalModelState::downloading(std::nullopt);
    publish(status);
    EXPECT_TRUE(section->showsProgress());
    EXPECT_EQ(section->progress(), -1.0);
    status.state = LocalModelState::downloading(0.25);
    publish(status);
    EXPECT_DOUBLE_EQ(section->progress(), 0.25);
}

TEST_F(LocalModelSection, NoStatusYetReadsAsNotInstalled)
{
    EXPECT_TRUE(section->hasPrompt());
    EXPECT_EQ(section->stateTitle(), QStringLiteral("Model not installed"));
    EXPECT_TRUE(section->subtitle().startsWith(QStringLiteral("Download size: ")));
}

TEST_F(LocalModelSection, RecordingDisablesThePickerAndRemoveOnly)
{
    LocalModelStatus installed;
    installed.state = LocalModelState::installed();
    publish(installed);
    model->setIsRecording(true);
    EXPECT_FALSE(section->selectorEnabled());
    EXPECT_FALSE(section->actionEnabled()) << "the running dictation may need this model";
    EXPECT_FALSE(section->actionHint().isEmpty());
    env.localModels->requests.clear();
    section->runAction();
    settle();
    EXPECT_TRUE(env.localModels->requests.isEmpty());

    // A pick arriving after the recording started is not applied.
    const WhisperModelOption before = model->whisperModel();
    section->selectOption(0);
    EXPECT_EQ(model->whisperModel(), before);

    for (LocalModelState state : {LocalModelState::notInstalled(), LocalModelState::queued(),
                                  LocalModelState::downloading(0.5), LocalModelState::failed("x")}) {
        LocalModelStatus status;
        status.state = state;
        publish(status);
        EXPECT_TRUE(section->actionEnabled()) << section->actionTitle().toStdString();
    }
}

TEST_F(LocalModelSection, EngineDecidesTheOptionsAndPickingAppliesAtOnce)
{
    EXPECT_EQ(section->title(), QStringLiteral("Whisper Model"));
    EXPECT_EQ(section->options()->rowCount(), 9);
    auto badge = [&](int row) {
        return section->options()->data(section->options()->index(row), ModelOptionListModel::BadgeRole).toString();
    };
    EXPECT_EQ(badge(0), QStringLiteral("Fastest"));
    EXPECT_EQ(badge(1), QStringLiteral("Recommended"));
    EXPECT_EQ(badge(2), QString());
    EXPECT_EQ(badge(4), QStringLiteral("Best Quality"));
    EXPECT_EQ(badge(8), QStringLiteral("Beta"));
    section->selectOption(0);
    EXPECT_EQ(model->whisperModel(), WhisperModelOption::tiny);

    model->setLocalEngine(LocalTranscriptionEngine::parakeet);
    settle();
    EXPECT_EQ(section->title(), QStringLiteral("Parakeet Model"));
    EXPECT_EQ(section->options()->rowCount(), 2);
    section->selectOption(1);
    EXPECT_EQ(model->parakeetModel(), ParakeetModelOption::v2);
    EXPECT_TRUE(section->options()->data(section->options()->index(1), ModelOptionListModel::SelectedRole).toBool());
}

} // namespace
} // namespace velka::test
