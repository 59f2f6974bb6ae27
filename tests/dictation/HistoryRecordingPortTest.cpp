#include "HistoryTestSupport.h"

#include "core/TranscriptStore.h"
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

TEST_F(HistoryTest, ABlankRecordNeverReplacesATranscriptWithText)
{
    struct Case {
        const char* name;
        std::optional<QString> earlier;
        QString later;
        QString kept;
    };
    const Case cases[] = {
        {"blank over text keeps the text", QStringLiteral("what was said"), QStringLiteral("  "), QStringLiteral("what was said")},
        {"blank without an earlier record is written", std::nullopt, QString(), QString()},
        {"blank over blank is written", QString(), QString(), QString()},
        {"text over text replaces it", QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("second")},
    };
    HistoryRecordingPort port(history(), inbox(), store);
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("r%1").arg(++n);
        const Recording r = addRecording(id + QStringLiteral(".wav"));
        if (c.earlier) {
            port.saveTranscriptRecord(makeRecord(id, *c.earlier), *r.audioURL);
        }
        port.saveTranscriptRecord(makeRecord(id, c.later), *r.audioURL);
        const auto record = TranscriptStore::load(id);
        ASSERT_TRUE(record.has_value()) << c.name;
        EXPECT_EQ(record->text, c.kept) << c.name;
    }
}

// A pass that ends after the user deleted its recording writes no record: an undo puts back the
// record the user deleted, and the deleted entry never comes back with a new one. A recording
// made since under the same name gets its record.
TEST_F(HistoryTest, APassEndingAfterItsRecordingWasDeletedWritesNoRecord)
{
    enum class Then { undo, windowEnds, passAfterWindow, nameTakenAgain };
    struct Case {
        const char* name;
        std::optional<QString> deleted; // the record the deletion took
        QString late;                   // what the pass that ends late heard
        Then then;
    };
    const Case cases[] = {
        {"blank over hesitations, undone", QStringLiteral("um, uh, um"), QString(), Then::undo},
        {"text over text, undone", QStringLiteral("first"), QStringLiteral("second"), Then::undo},
        {"text without a record, undone", std::nullopt, QStringLiteral("second"), Then::undo},
        {"text over text, the window ends", QStringLiteral("first"), QStringLiteral("second"), Then::windowEnds},
        {"blank after the window ended", QStringLiteral("um, uh, um"), QString(), Then::passAfterWindow},
        {"a new recording under the name", QStringLiteral("first"), QStringLiteral("second"), Then::nameTakenAgain},
    };
    HistoryRecordingPort port(history(), inbox(), store);
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("r%1").arg(++n);
        const QString audio = id + QStringLiteral(".wav");
        const Recording r = addRecording(audio);
        host.recordingsValue = {r};
        if (c.deleted) {
            port.saveTranscriptRecord(makeRecord(id, *c.deleted), *r.audioURL);
        }
        history().scheduleHistoryDeletion(r);
        ASSERT_TRUE(host.pendingHistoryDeletion) << c.name;
        if (c.then == Then::passAfterWindow || c.then == Then::nameTakenAgain) {
            history().finalizePendingHistoryDeletion();
        }
        if (c.then == Then::nameTakenAgain) {
            addRecording(audio);
        }
        port.saveTranscriptRecord(makeRecord(id, c.late), *r.audioURL);
        switch (c.then) {
        case Then::undo: {
            EXPECT_FALSE(QFileInfo::exists(transcriptPath(id))) << c.name;
            EXPECT_NO_THROW(history().undoPendingHistoryDeletion()) << c.name;
            EXPECT_TRUE(QFileInfo::exists(recordingPath(audio))) << c.name;
            const auto record = TranscriptStore::load(id);
            EXPECT_EQ(record.has_value(), c.deleted.has_value()) << c.name;
            if (record && c.deleted) {
                EXPECT_EQ(record->text, *c.deleted) << c.name;
            }
            break;
        }
        case Then::windowEnds:
            history().finalizePendingHistoryDeletion();
            [[fallthrough]];
        case Then::passAfterWindow:
            EXPECT_FALSE(QFileInfo::exists(transcriptPath(id))) << c.name;
            EXPECT_FALSE(QFileInfo::exists(recordingPath(audio))) << c.name;
            break;
        case Then::nameTakenAgain: {
            const auto record = TranscriptStore::load(id);
            ASSERT_TRUE(record.has_value()) << c.name;
            EXPECT_EQ(record->text, c.late) << c.name;
            break;
        }
        }
    }
}

} // namespace
} // namespace velka::test
