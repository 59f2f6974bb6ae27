// The stacking path over the real History and Inbox services: what a committed stack leaves on
// disk.

#include "RecordingHistoryServicesRig.h"

#include "core/runtime/Json.h"
#include "support/recording/RecordingTestRig.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velka::test {
namespace {

using namespace std::chrono_literals;

Recording recordingFile(const QString& folder, const QString& stem)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(stem + QStringLiteral(".wav"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray(2000, '\0'));
    file.close();
    Recording r;
    r.id = stem;
    r.filename = stem + QStringLiteral(".wav");
    r.createdAt = QDateTime(QDate(2026, 1, 10), QTime(9, 0), Qt::UTC);
    r.audioURL = QUrl::fromLocalFile(path);
    r.duration = 1.0;
    return r;
}

TEST(HistoryRecordingPortTest, InboxStackLeavesItsItemAndRecordsOnDisk)
{
    RecordingHistoryServicesRig services;
    RecordingTestRig rig;
    rig.services.history = &services.port();
    rig.engine->defaultText.reset();
    RecordingStackCoordinator stacks(rig.host, rig.services, *rig.output);

    stacks.enqueueToInbox(recordingFile(services.recordingsDir(), QStringLiteral("first")),
                          SourceApp{QStringLiteral("gedit"), std::nullopt}, std::nullopt);
    stacks.enqueueToInbox(recordingFile(services.recordingsDir(), QStringLiteral("second")), std::nullopt, std::nullopt);
    rig.advance(3100ms);

    ASSERT_EQ(services.inboxItems().size(), 1);
    const InboxItem item = services.inboxItems().at(0);
    EXPECT_EQ(item.transcriptStatus, InboxItem::TranscriptStatus::completed);
    EXPECT_EQ(item.transcriptText, QStringLiteral("first second"));
    EXPECT_EQ(item.recordingIDs, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    const auto onDisk = json::readObjectFile(QDir(services.inboxDir()).filePath(item.id + QStringLiteral(".json")));
    ASSERT_TRUE(onDisk.has_value());
    EXPECT_EQ(onDisk->value(QStringLiteral("transcriptText")).toString(), QStringLiteral("first second"));
    EXPECT_TRUE(QFile::exists(services.transcriptPath(QStringLiteral("first"))));
    EXPECT_TRUE(QFile::exists(services.transcriptPath(QStringLiteral("second"))));
    EXPECT_EQ(rig.host.status, DictationStatus::toast(DictationToastKind::info, QStringLiteral("Saved to Inbox")));
}

TEST(HistoryRecordingPortTest, UpdatesOfAnUnknownItemReportThatNothingWasWritten)
{
    RecordingHistoryServicesRig services;
    EXPECT_FALSE(services.port().updateInboxItemTranscript(QStringLiteral("NOPE"), QStringLiteral("x"),
                                                           InboxItem::TranscriptStatus::completed));
    EXPECT_FALSE(services.port().updateInboxItemStatus(QStringLiteral("NOPE"), InboxItem::TranscriptStatus::failed));
}

} // namespace
} // namespace velka::test
