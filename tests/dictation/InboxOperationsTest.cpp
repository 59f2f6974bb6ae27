#include "HistoryTestSupport.h"

#include "core/InboxStore.h"
#include "core/runtime/Json.h"
#include "dictation/StartupRecovery.h"

namespace velka::test {
namespace {

InboxItem makeItem(const QString& id, int minute, QStringList recordings = {})
{
    InboxItem item;
    item.id = id;
    item.createdAt = QDateTime(QDate(2026, 1, 10), QTime(8, minute), Qt::UTC);
    item.recordingID = recordings.value(0, id + QStringLiteral("-rec"));
    item.recordingIDs = recordings.isEmpty() ? QStringList{item.recordingID} : recordings;
    return item;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class InboxOperationsTest : public HistoryTest {
protected:
    QString itemPath(const QString& id) const { return QDir(inboxDir()).filePath(id + QStringLiteral(".json")); }
};

TEST_F(InboxOperationsTest, TheItemFileListsItsKeysInOrderAndLeavesAbsentOptionalsOut)
{
    InboxItem full = makeItem(QStringLiteral("FULL"), 5);
    full.transcriptText = QStringLiteral("Buy milk");
    full.transcriptStatus = InboxItem::TranscriptStatus::completed;
    full.sourceAppBundleIdentifier = QStringLiteral("org.gnome.TextEditor");
    full.sourceAppName = QStringLiteral("Text Editor");
    InboxItem sparse = makeItem(QStringLiteral("SPARSE"), 6);
    sparse.recordingIDs.clear();
    ASSERT_TRUE(inbox().saveInboxItem(full));
    ASSERT_TRUE(inbox().saveInboxItem(sparse));

    EXPECT_EQ(fileBytes(itemPath(QStringLiteral("FULL"))),
              QByteArray("{\n"
                         "    \"createdAt\": \"2026-01-10T08:05:00Z\",\n"
                         "    \"id\": \"FULL\",\n"
                         "    \"isArchived\": false,\n"
                         "    \"recordingID\": \"FULL-rec\",\n"
                         "    \"recordingIDs\": [\n"
                         "        \"FULL-rec\"\n"
                         "    ],\n"
                         "    \"sourceAppBundleIdentifier\": \"org.gnome.TextEditor\",\n"
                         "    \"sourceAppName\": \"Text Editor\",\n"
                         "    \"transcriptStatus\": \"completed\",\n"
                         "    \"transcriptText\": \"Buy milk\"\n"
                         "}\n"));
    EXPECT_EQ(fileBytes(itemPath(QStringLiteral("SPARSE"))),
              QByteArray("{\n"
                         "    \"createdAt\": \"2026-01-10T08:06:00Z\",\n"
                         "    \"id\": \"SPARSE\",\n"
                         "    \"isArchived\": false,\n"
                         "    \"recordingID\": \"SPARSE-rec\",\n"
                         "    \"recordingIDs\": [\n"
                         "    ],\n"
                         "    \"transcriptStatus\": \"pending\"\n"
                         "}\n"));
}

TEST_F(InboxOperationsTest, SavingListsNewItemsFirstAndReplacesKnownOnesInPlace)
{
    const InboxItem newest = makeItem(QStringLiteral("A"), 9);
    const InboxItem older = makeItem(QStringLiteral("B"), 1);
    inbox().saveInboxItem(newest);
    inbox().saveInboxItem(older); // created earlier, yet put first
    InboxItem changed = newest;
    changed.isArchived = true;
    inbox().saveInboxItem(changed);
    ASSERT_EQ(host.inboxItemsValue.size(), 2);
    EXPECT_EQ(host.inboxItemsValue.at(0), older);
    EXPECT_EQ(host.inboxItemsValue.at(1), changed);

    store.setRule({DictationFileStore::Operation::writeInboxItem, {}, 1});
    EXPECT_FALSE(inbox().saveInboxItem(makeItem(QStringLiteral("C"), 3)));
    EXPECT_EQ(host.inboxItemsValue.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(itemPath(QStringLiteral("C"))));
}

TEST_F(InboxOperationsTest, UpdatesWriteOnlyListedItems)
{
    const InboxItem item = makeItem(QStringLiteral("A"), 1);
    inbox().saveInboxItem(item);
    InboxItem archived = item;
    archived.isArchived = true;
    EXPECT_EQ(inbox().updateInboxItem(archived), InboxService::WriteResult::written);
    EXPECT_TRUE(InboxStore::loadAll().at(0).isArchived);

    // A deleted item is never written back.
    inbox().deleteInboxItem(archived);
    EXPECT_EQ(inbox().updateInboxItem(archived), InboxService::WriteResult::notListed);
    EXPECT_FALSE(QFileInfo::exists(itemPath(QStringLiteral("A"))));

    inbox().saveInboxItem(item);
    store.setRule({DictationFileStore::Operation::writeInboxItem, {}, 1});
    EXPECT_EQ(inbox().updateInboxItem(archived), InboxService::WriteResult::writeFailed);
    EXPECT_FALSE(host.inboxItemsValue.at(0).isArchived);
}

TEST_F(InboxOperationsTest, OperationsByIdChangeTheListThenWriteAndReportFailedWrites)
{
    inbox().saveInboxItem(makeItem(QStringLiteral("A"), 1));
    using Status = InboxItem::TranscriptStatus;
    EXPECT_EQ(inbox().addRecordingToInboxItem(QStringLiteral("A"), QStringLiteral("second")),
              InboxService::WriteResult::written);
    EXPECT_EQ(inbox().addRecordingToInboxItem(QStringLiteral("A"), QStringLiteral("second")),
              InboxService::WriteResult::written);
    EXPECT_EQ(host.inboxItemsValue.at(0).recordingIDs, (QStringList{QStringLiteral("A-rec"), QStringLiteral("second")}));
    EXPECT_EQ(host.inboxItemsValue.at(0).recordingID, QStringLiteral("A-rec"));

    const int writes = host.inboxWrites;
    EXPECT_EQ(inbox().updateInboxItemTranscript(QStringLiteral("A"), QString(), Status::completed),
              InboxService::WriteResult::written);
    EXPECT_EQ(host.inboxWrites, writes + 2); // the text, then the status
    EXPECT_EQ(InboxStore::loadAll().at(0).transcriptText, QString());
    EXPECT_EQ(InboxStore::loadAll().at(0).transcriptStatus, Status::completed);

    EXPECT_EQ(inbox().updateInboxItemStatus(QStringLiteral("missing"), Status::failed),
              InboxService::WriteResult::notListed);
    EXPECT_FALSE(QFileInfo::exists(itemPath(QStringLiteral("missing"))));

    store.setRule({DictationFileStore::Operation::writeInboxItem, {}, 1});
    EXPECT_EQ(inbox().updateInboxItemStatus(QStringLiteral("A"), Status::failed),
              InboxService::WriteResult::writeFailed);
    EXPECT_EQ(host.inboxItemsValue.at(0).transcriptStatus, Status::failed);
    EXPECT_EQ(InboxStore::loadAll().at(0).transcriptStatus, Status::completed);
}

TEST_F(InboxOperationsTest, LoadingSkipsWhatIsNotAnItemFile)
{
    LiveDictationFileStore::shared().writeInboxItem(makeItem(QStringLiteral("good"), 1));
    QFile::copy(itemPath(QStringLiteral("good")), QDir(inboxDir()).filePath(QStringLiteral("UPPER.JSON")));
    QFile::copy(itemPath(QStringLiteral("good")), QDir(inboxDir()).filePath(QStringLiteral(".hidden.json")));
    QFile::copy(itemPath(QStringLiteral("good")), QDir(inboxDir()).filePath(QStringLiteral("good.json.bak")));
    QDir(inboxDir()).mkdir(QStringLiteral("folder.json"));
    QByteArray bad = fileBytes(itemPath(QStringLiteral("good")));
    bad.replace("\"pending\"", "\"queued\"");
    QFile badFile(QDir(inboxDir()).filePath(QStringLiteral("bad.json")));
    ASSERT_TRUE(badFile.open(QIODevice::WriteOnly));
    badFile.write(bad);
    badFile.close();

    EXPECT_TRUE(inbox().loadInboxItems());
    ASSERT_EQ(host.inboxItemsValue.size(), 1) << "UPPER.JSON carries the id of good.json but is not its file";
    EXPECT_EQ(host.inboxItemsValue.at(0).id, QStringLiteral("good"));
    EXPECT_TRUE(QFileInfo::exists(badFile.fileName()));
}

class InboxDeletionTest : public InboxOperationsTest {
protected:
    void SetUp() override
    {
        InboxOperationsTest::SetUp();
        item = makeItem(QStringLiteral("ITEM"), 1, {QStringLiteral("r1"), QStringLiteral("r2")});
        for (const QString& id : item.recordingIDs) {
            for (const QString& ext : {QStringLiteral(".m4a"), QStringLiteral(".wav")}) {
                QFile file(recordingPath(id + ext));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            LiveDictationFileStore::shared().saveTranscript(makeRecord(id, QStringLiteral("t")), recordingPath(id + ".wav"));
            Recording r;
            r.id = id;
            host.recordingsValue.append(r);
        }
        Recording other;
        other.id = QStringLiteral("other");
        host.recordingsValue.append(other);
        inbox().saveInboxItem(item);
        inbox().saveInboxItem(makeItem(QStringLiteral("KEEP"), 2));
    }
    InboxItem item;
};

TEST_F(InboxDeletionTest, DeletingAnItemRemovesItsFilesRecordsAndEntries)
{
    CancelToken realtimeFinish;
    inbox().setInboxTranscriptionTask(QStringLiteral("ITEM"), realtimeFinish);
    EXPECT_TRUE(inbox().deleteInboxItemIfExists(QStringLiteral("ITEM")));
    EXPECT_TRUE(realtimeFinish.isCancelled());
    EXPECT_EQ(host.cancelledStackItems, QStringList{QStringLiteral("ITEM")});
    EXPECT_FALSE(QFileInfo::exists(itemPath(QStringLiteral("ITEM"))));
    EXPECT_EQ(entries(recordingsDir()), (QStringList{QStringLiteral("r1.wav"), QStringLiteral("r2.wav")}));
    EXPECT_TRUE(entries(transcriptsDir()).isEmpty());
    EXPECT_EQ(ids(host.recordingsValue), QStringList{QStringLiteral("other")});
    ASSERT_EQ(host.inboxItemsValue.size(), 1);
    EXPECT_EQ(host.inboxItemsValue.at(0).id, QStringLiteral("KEEP"));
    EXPECT_TRUE(entries(pendingDir()).isEmpty());
    EXPECT_FALSE(inbox().deleteInboxItemIfExists(QStringLiteral("ITEM")));
}

TEST_F(InboxDeletionTest, AnItemFileThatCannotBeRemovedKeepsEverything)
{
    store.setRule({DictationFileStore::Operation::removeInboxItem, {}, 1});
    EXPECT_FALSE(inbox().deleteInboxItem(item));
    EXPECT_TRUE(QFileInfo::exists(itemPath(QStringLiteral("ITEM"))));
    EXPECT_EQ(entries(recordingsDir()).size(), 4);
    EXPECT_EQ(entries(transcriptsDir()).size(), 2);
    EXPECT_EQ(host.inboxItemsValue.size(), 2);
    EXPECT_EQ(host.recordingsValue.size(), 3);
    // No record of the deletion is left behind to finish it at the next start.
    EXPECT_TRUE(entries(pendingDir()).isEmpty());
}

// The failed removal comes after the item's work was ended: an item that waited for its text
// would wait forever, so it is marked failed (in the list and on disk) to be retried or deleted.
TEST_F(InboxDeletionTest, AnItemWhoseWorkAFailedDeletionEndedIsNotLeftWaiting)
{
    using Status = InboxItem::TranscriptStatus;
    const std::pair<Status, Status> cases[] = {
        {Status::pending, Status::failed},
        {Status::transcribing, Status::failed},
        {Status::completed, Status::completed},
        {Status::failed, Status::failed},
    };
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(static_cast<int>(before));
        item.transcriptStatus = before;
        ASSERT_TRUE(inbox().saveInboxItem(item));
        CancelToken transcription;
        inbox().setInboxTranscriptionTask(QStringLiteral("ITEM"), transcription);
        store.setRule({DictationFileStore::Operation::removeInboxItem, {}, 1});
        EXPECT_FALSE(inbox().deleteInboxItem(item));
        store.clearRule();
        EXPECT_TRUE(transcription.isCancelled());
        const auto listed = std::find_if(host.inboxItemsValue.begin(), host.inboxItemsValue.end(),
                                         [](const InboxItem& i) { return i.id == QStringLiteral("ITEM"); });
        ASSERT_NE(listed, host.inboxItemsValue.end());
        EXPECT_EQ(listed->transcriptStatus, after);
        const QList<InboxItem> onDisk = InboxStore::loadAll();
        const auto stored = std::find_if(onDisk.begin(), onDisk.end(), [](const InboxItem& i) { return i.id == QStringLiteral("ITEM"); });
        ASSERT_NE(stored, onDisk.end());
        EXPECT_EQ(stored->transcriptStatus, after);
        EXPECT_EQ(entries(recordingsDir()).size(), 4) << "its recordings stay, to be transcribed again";
    }
}

// A deletion that cannot be recorded leaves the work on the item running: its stack goes on with
// its recordings and its transcription is not stopped.
TEST_F(InboxDeletionTest, ADeletionThatFailsStopsNoWorkOnTheItem)
{
    for (const auto operation : {DictationFileStore::Operation::makeStashDirectory,
                                 DictationFileStore::Operation::writeJsonFile}) {
        host.cancelledStackItems.clear();
        CancelToken transcription;
        inbox().setInboxTranscriptionTask(QStringLiteral("ITEM"), transcription);
        store.setRule({operation, {}, 1});
        EXPECT_FALSE(inbox().deleteInboxItem(item)) << static_cast<int>(operation);
        EXPECT_TRUE(host.cancelledStackItems.isEmpty()) << static_cast<int>(operation);
        EXPECT_FALSE(transcription.isCancelled()) << static_cast<int>(operation);
        EXPECT_TRUE(QFileInfo::exists(itemPath(QStringLiteral("ITEM")))) << static_cast<int>(operation);
        EXPECT_EQ(entries(recordingsDir()).size(), 4) << static_cast<int>(operation);
        store.clearRule();
    }
}

TEST_F(InboxDeletionTest, FilesThatCannotBeRemovedNowAreRemovedAtTheNextStart)
{
    store.setRule({DictationFileStore::Operation::removeFile, QStringLiteral("r2.m4a"), 1});
    EXPECT_TRUE(inbox().deleteInboxItem(item));
    EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("r2.m4a"))));
    EXPECT_EQ(entries(pendingDir()).size(), 1);
    store.clearRule();
    StartupRecovery::run(store);
    EXPECT_FALSE(QFileInfo::exists(recordingPath(QStringLiteral("r2.m4a"))));
    EXPECT_TRUE(entries(pendingDir()).isEmpty());
}

} // namespace
} // namespace velka::test
