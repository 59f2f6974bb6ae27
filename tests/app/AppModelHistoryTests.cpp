#include "app/AppModel.h"
#include "app/AppModelHistoryHost.h"
#include "dictation/HistoryTestSupport.h"
#include "support/app/FakeAppServices.h"

#include "core/AppPaths.h"
#include "dictation/DictationFileStore.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

QStringList ids(const QList<Recording>& recordings)
{
    QStringList out;
    for (const Recording& r : recordings) {
        out << r.id;
    }
    // Both test files are made within the same second: their order is not the point here.
    out.sort();
    return out;
}

// The model over its own History and Inbox services on a temporary application folder.
class AppModelHistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        qputenv("VELKA_APP_SUPPORT_DIR", root.path().toUtf8());
        writeWavFile(recording(QStringLiteral("older.wav")));
        writeWavFile(recording(QStringLiteral("newer.wav")));
        InboxItem item;
        item.id = QStringLiteral("item-1");
        item.createdAt = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
        item.recordingID = QStringLiteral("older");
        item.recordingIDs = {QStringLiteral("older")};
        item.transcriptText = QStringLiteral("a note");
        item.transcriptStatus = InboxItem::TranscriptStatus::completed;
        LiveDictationFileStore::shared().writeInboxItem(item);
    }
    void TearDown() override
    {
        model.reset();
        qunsetenv("VELKA_APP_SUPPORT_DIR");
    }

    void start()
    {
        AppServices services = env.services();
        services.historyInbox = nullptr; // the model's own services load the lists
        model = std::make_unique<AppModel>(services, env.defaults);
        ASSERT_TRUE(waitUntil([this] { return !model->isLoadingRecordings() && !model->recordings().isEmpty(); }));
    }
    QString recording(const QString& name) const { return QDir(AppPaths::recordingsDirectory()).filePath(name); }
    Recording entry(const QString& id) const
    {
        for (const Recording& r : model->recordings()) {
            if (r.id == id) {
                return r;
            }
        }
        ADD_FAILURE() << "no entry " << id.toStdString();
        return {};
    }
    QStringList pendingDeletes() const
    {
        return QDir(AppPaths::pendingDeletesDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    QTemporaryDir root;
    FakeAppEnvironment env;
    std::unique_ptr<AppModel> model;
};

TEST_F(AppModelHistoryTest, StartUpLoadsBothListsAndFinishesADeletionAnEarlierRunLeftOpen)
{
    start();
    EXPECT_EQ(ids(model->recordings()), (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
    ASSERT_EQ(model->inboxItems().size(), 1);
    EXPECT_EQ(model->inboxItems().first().id, QStringLiteral("item-1"));
    ASSERT_TRUE(model->history().recoveryReport());
    EXPECT_EQ(model->history().recoveryReport()->deletionsFinished, 0);

    // The process ends inside the undo window: the files wait in the stash.
    model->history().services().scheduleHistoryDeletion(entry(QStringLiteral("newer")));
    EXPECT_EQ(pendingDeletes().size(), 1);
    model.reset();

    start();
    EXPECT_EQ(model->history().recoveryReport()->deletionsFinished, 1);
    EXPECT_TRUE(pendingDeletes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(recording(QStringLiteral("newer.wav"))));
    EXPECT_EQ(ids(model->recordings()), QStringList{QStringLiteral("older")});
    EXPECT_EQ(model->inboxItems().size(), 1);
}

TEST_F(AppModelHistoryTest, DeletionPublishesItsUndoOnTheModelAndTheWindowEndsIt)
{
    start();
    QSignalSpy pendingChanged(model.get(), &AppModel::pendingHistoryDeletionChanged);
    model->history().services().scheduleHistoryDeletion(entry(QStringLiteral("newer")));
    ASSERT_TRUE(model->pendingHistoryDeletion());
    EXPECT_EQ(model->pendingHistoryDeletion()->recording.id, QStringLiteral("newer"));
    EXPECT_EQ(ids(model->recordings()), QStringList{QStringLiteral("older")});
    EXPECT_FALSE(QFileInfo::exists(recording(QStringLiteral("newer.wav"))));
    EXPECT_EQ(pendingChanged.count(), 1);

    model->history().services().undoPendingHistoryDeletion();
    EXPECT_FALSE(model->pendingHistoryDeletion());
    EXPECT_EQ(ids(model->recordings()), (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
    EXPECT_TRUE(QFileInfo::exists(recording(QStringLiteral("newer.wav"))));
    EXPECT_TRUE(pendingDeletes().isEmpty());

    model->history().services().scheduleHistoryDeletion(entry(QStringLiteral("newer")));
    env.clock.advance(AppModel::historyDeletionUndoWindow);
    EXPECT_FALSE(model->pendingHistoryDeletion());
    EXPECT_TRUE(pendingDeletes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(recording(QStringLiteral("newer.wav"))));
    EXPECT_EQ(ids(model->recordings()), QStringList{QStringLiteral("older")});
}

TEST_F(AppModelHistoryTest, DeletingAnInboxItemEndsItsWorkBeforeAnyFileGoes)
{
    start();
    const QString itemFile = QDir(AppPaths::inboxDirectory()).filePath(QStringLiteral("item-1.json"));
    QStringList cancelled;
    bool filesPresentAtCancel = false;
    model->history().host().addInboxWorkCanceller([&](const QString& id) {
        cancelled << id;
        filesPresentAtCancel = QFileInfo::exists(itemFile) && QFileInfo::exists(recording(QStringLiteral("older.wav")));
    });
    model->history().host().addInboxWorkCanceller([&](const QString& id) { cancelled << id; });

    ASSERT_TRUE(model->history().inbox().deleteInboxItem(model->inboxItems().first()));
    EXPECT_EQ(cancelled, (QStringList{QStringLiteral("item-1"), QStringLiteral("item-1")}));
    EXPECT_TRUE(filesPresentAtCancel);
    EXPECT_TRUE(model->inboxItems().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(itemFile));
    EXPECT_FALSE(QFileInfo::exists(recording(QStringLiteral("older.wav"))));
}

} // namespace
} // namespace velka::test
