#include "app/AppModel.h"
#include "core/AppPaths.h"
#include "dictation/DictationFileStore.h"
#include "dictation/HistoryTestSupport.h"
#include "support/RunTask.h"
#include "support/app/FakeAppServices.h"
#include "support/ui/FakeUiPorts.h"
#include "ui/inbox/AppScreenPorts.h"
#include "ui/inbox/InboxScreenPresenter.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velka::test {
namespace {

// The application model over its own Inbox service on a temporary application folder with one
// completed item of one recording.
class AppInboxPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("VELKA_APP_SUPPORT_DIR", root.path().toUtf8());
        QDir().mkpath(AppPaths::recordingsDirectory());
        writeWavFile(recordingPath());
        InboxItem item;
        item.id = QStringLiteral("item-1");
        item.createdAt = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
        item.recordingID = QStringLiteral("rec-1");
        item.recordingIDs = {QStringLiteral("rec-1")};
        item.transcriptText = QStringLiteral("a note");
        item.transcriptStatus = InboxItem::TranscriptStatus::completed;
        LiveDictationFileStore::shared().writeInboxItem(item);

        AppServices services = env.services();
        services.historyInbox = nullptr;
        model = std::make_unique<AppModel>(services, env.defaults);
        ASSERT_TRUE(waitUntil([this] { return model->inboxItems().size() == 1; }));
        ports = std::make_unique<ui::AppScreenPorts>(*model);
    }
    void TearDown() override
    {
        ports.reset();
        model.reset();
        qunsetenv("VELKA_APP_SUPPORT_DIR");
    }
    static QString recordingPath() { return QDir(AppPaths::recordingsDirectory()).filePath(QStringLiteral("rec-1.wav")); }
    static QString itemPath() { return QDir(AppPaths::inboxDirectory()).filePath(QStringLiteral("item-1.json")); }

    QTemporaryDir root;
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ui::AppScreenPorts> ports;
};

TEST_F(AppInboxPortTest, UpdatesAreWrittenAndPublished)
{
    ui::InboxPort& inbox = ports->inbox();
    QSignalSpy changed(&inbox, &ui::InboxPort::inboxItemsChanged);
    ASSERT_EQ(inbox.inboxItems().size(), 1);
    EXPECT_EQ(inbox.audioURLs(inbox.inboxItems().first()), QList<QUrl>{QUrl::fromLocalFile(recordingPath())});

    InboxItem archived = inbox.inboxItems().first();
    archived.isArchived = true;
    inbox.updateInboxItem(archived);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(inbox.inboxItems().first().isArchived);

    // What is on disk comes back on the next load.
    model->setInboxItems({});
    inbox.loadInboxItems();
    ASSERT_EQ(inbox.inboxItems().size(), 1);
    EXPECT_TRUE(inbox.inboxItems().first().isArchived);
}

TEST_F(AppInboxPortTest, TheScreensDeleteRemovesTheItemAndItsAudio)
{
    auto playback = std::make_shared<FakePlaybackState>();
    ui::InboxScreenPresenter screen(ports->inbox(), ports->transforms(), ports->clipboard(), ports->revealer(),
                                    fakePlaybackFactory(playback), env.clock);
    screen.appear();
    ports->inbox().deleteInboxItem(ports->inbox().inboxItems().first());
    EXPECT_TRUE(ports->inbox().inboxItems().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(itemPath()));
    EXPECT_FALSE(QFileInfo::exists(recordingPath()));
}

TEST_F(AppInboxPortTest, AnUpdateOfADeletedItemDoesNotBringItBack)
{
    const InboxItem item = ports->inbox().inboxItems().first();
    ports->inbox().deleteInboxItem(item);
    InboxItem late = item;
    late.transcriptText = QStringLiteral("late text");
    ports->inbox().updateInboxItem(late);
    EXPECT_TRUE(ports->inbox().inboxItems().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(itemPath()));
}

} // namespace
} // namespace velka::test
