#include "HistoryTestSupport.h"

#include "dictation/HistoryRecordingPort.h"

namespace velka::test {
namespace {

TEST_F(HistoryTest, TheRecordingPortServesRecordsRetentionAndInboxWrites)
{
    HistoryRecordingPort port(history(), inbox(), store);
    const Recording r = addRecording(QStringLiteral("r.wav"));
    host.recordingsValue = {r};
    port.saveTranscriptRecord(makeRecord(QStringLiteral("r"), QStringLiteral("text")), *r.audioURL);
    port.applyTranscriptRecord(makeRecord(QStringLiteral("r"), QStringLiteral("text")), QStringLiteral("r"));
    EXPECT_EQ(host.recordingsValue.at(0).transcript->text, QStringLiteral("text"));
    port.applyRecordingRetention(QStringLiteral("r"), *r.audioURL, false, false, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(r.audioURL->toLocalFile()));
    EXPECT_TRUE(QFileInfo::exists(transcriptPath(QStringLiteral("r")))); // retention leaves records alone
    EXPECT_TRUE(host.recordingsValue.isEmpty());
    port.deleteTranscriptRecord(QStringLiteral("r"));
    EXPECT_FALSE(QFileInfo::exists(transcriptPath(QStringLiteral("r"))));

    InboxItem item;
    item.id = QStringLiteral("ITEM");
    item.createdAt = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
    item.recordingID = QStringLiteral("a");
    item.recordingIDs = {item.recordingID};
    EXPECT_TRUE(port.saveInboxItem(item));
    port.addRecordingToInboxItem(QStringLiteral("ITEM"), QStringLiteral("b"));
    EXPECT_TRUE(port.updateInboxItemTranscript(QStringLiteral("ITEM"), QStringLiteral("t"),
                                               InboxItem::TranscriptStatus::completed));
    EXPECT_FALSE(port.updateInboxItemStatus(QStringLiteral("missing"), InboxItem::TranscriptStatus::failed));
    store.setRule({DictationFileStore::Operation::writeInboxItem, {}, 1});
    EXPECT_FALSE(port.updateInboxItemStatus(QStringLiteral("ITEM"), InboxItem::TranscriptStatus::failed));
    store.clearRule();
    port.deleteInboxItemIfExists(QStringLiteral("ITEM"));
    EXPECT_TRUE(host.inboxItemsValue.isEmpty());
    EXPECT_TRUE(entries(inboxDir()).isEmpty());
}

} // namespace
} // namespace velka::test
