#include "ui/settings/StorageSettingsPresenter.h"

#include "app/AppModel.h"
#include "support/app/FakeAppServices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velka::test {
namespace {

using namespace velka::ui;

class StoragePane : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("VELKA_APP_SUPPORT_DIR", root.filePath(QStringLiteral("Velka")).toUtf8());
        model = env.makeModel(AppModelOptions{true});
        env.clock.runDue();
    }
    void TearDown() override { qunsetenv("VELKA_APP_SUPPORT_DIR"); }

    StorageFolderPorts recordingOpener()
    {
        StorageFolderPorts ports;
        ports.openFolder = [this](const QString& path) {
            opened << path;
            return openSucceeds;
        };
        return ports;
    }

    QTemporaryDir root;
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    QStringList opened;
    bool openSucceeds = true;
};

TEST_F(StoragePane, TogglesAreIndependentAndEachChangeStoresBothKeys)
{
    StorageSettingsPresenter pane(*model, recordingOpener());
    struct Step {
        bool recordings;
        bool keep;
        bool expectRecordings;
        bool expectTranscripts;
    };
    // Starting from both kept: every combination is reachable and the other toggle stays.
    const Step steps[] = {
        {true, false, false, true},
        {false, false, false, false},
        {true, true, true, false},
        {false, true, true, true},
    };
    for (const Step& step : steps) {
        if (step.recordings) {
            pane.setKeepRecordings(step.keep);
        } else {
            pane.setKeepTranscripts(step.keep);
        }
        EXPECT_EQ(pane.keepRecordings(), step.expectRecordings);
        EXPECT_EQ(pane.keepTranscripts(), step.expectTranscripts);
        EXPECT_EQ(env.defaults.boolValue("history.retention.keepRecordings"), step.expectRecordings);
        EXPECT_EQ(env.defaults.boolValue("history.retention.keepTranscripts"), step.expectTranscripts);
    }
}

TEST_F(StoragePane, RecordingDisablesTheTogglesAndRefusesAFlipThatArrivesLate)
{
    StorageSettingsPresenter pane(*model, recordingOpener());
    int changes = 0;
    QObject::connect(&pane, &StorageSettingsPresenter::changed, [&] { ++changes; });
    EXPECT_TRUE(pane.togglesEnabled());

    model->setIsRecording(true);
    EXPECT_FALSE(pane.togglesEnabled());
    EXPECT_GT(changes, 0);
    // A click queued before the recording started must not change the setting now.
    pane.setKeepRecordings(false);
    pane.setKeepTranscripts(false);
    EXPECT_TRUE(model->keepRecordings());
    EXPECT_TRUE(model->keepTranscripts());

    model->setIsRecording(false);
    EXPECT_TRUE(pane.togglesEnabled());
    pane.setKeepRecordings(false);
    EXPECT_FALSE(model->keepRecordings());
}

TEST_F(StoragePane, ShowsThePathAndOpenFolderRecreatesAMissingFolder)
{
    StorageSettingsPresenter pane(*model, recordingOpener());
    const QString expected = root.filePath(QStringLiteral("Velka/Recordings"));
    EXPECT_EQ(pane.recordingsPath(), expected);
    EXPECT_TRUE(pane.folderError().isEmpty());

    ASSERT_TRUE(QDir(expected).removeRecursively());
    pane.openFolder();
    EXPECT_TRUE(QFileInfo(expected).isDir()) << "Open Folder creates the folder when it is missing";
    EXPECT_EQ(opened, QStringList{expected});
    EXPECT_TRUE(pane.folderError().isEmpty());
}

TEST_F(StoragePane, AFolderThatCannotBeCreatedOrOpenedShowsWhy)
{
    // A plain file where the application folder should be: nothing can be created below it.
    ASSERT_TRUE(QDir(root.filePath(QStringLiteral("Velka"))).removeRecursively());
    QFile blocker(root.filePath(QStringLiteral("Velka")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    StorageSettingsPresenter pane(*model, recordingOpener());
    EXPECT_TRUE(pane.recordingsPath().isEmpty());
    EXPECT_TRUE(pane.folderError().contains(root.filePath(QStringLiteral("Velka"))));
    EXPECT_TRUE(pane.folderError().contains(QStringLiteral("could not be created"))) << pane.folderError().toStdString();
    pane.openFolder();
    EXPECT_TRUE(opened.isEmpty()) << "nothing is opened when there is no folder";
    EXPECT_FALSE(pane.folderError().isEmpty());

    // Once the folder can be made, the next press shows it; a file manager that fails says so.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    openSucceeds = false;
    pane.openFolder();
    EXPECT_EQ(pane.recordingsPath(), root.filePath(QStringLiteral("Velka/Recordings")));
    EXPECT_EQ(pane.folderError(), QStringLiteral("Couldn't open the folder in the file manager."));
    openSucceeds = true;
    pane.openFolder();
    EXPECT_TRUE(pane.folderError().isEmpty());
}

} // namespace
} // namespace velka::test
