#include "HistoryTestSupport.h"

#include <chrono>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

Recording entry(const QString& id, int minute)
{
    Recording r;
    r.id = id;
    r.filename = id + QStringLiteral(".wav");
    r.createdAt = QDateTime(QDate(2026, 1, 10), QTime(8, minute), Qt::UTC);
    return r;
}

// Loads whose result and timing a test scripts: each load sleeps on the manual clock, then
// returns (or throws) what was queued for it. The sleep ignores cancellation on purpose: a load
// that has read the folders finishes even when a newer one replaced it.
class HistoryLoadingTest : public HistoryTest {
protected:
    struct Script {
        std::chrono::milliseconds delay;
        QList<Recording> list;
        bool fail = false;
    };
    HistoryServices::Dependencies historyDependencies() override
    {
        auto deps = HistoryServices::Dependencies::live(store, clock);
        deps.loadRecordings = [this](CancelToken) { return scripted(scripts.takeFirst()); };
        return deps;
    }
    QCoro::Task<QList<Recording>> scripted(Script script)
    {
        co_await clock.sleep(script.delay);
        if (script.fail) {
            throw Error(QStringLiteral("The Recordings folder could not be read."));
        }
        co_return script.list;
    }
    QList<Script> scripts;
};

TEST_F(HistoryLoadingTest, OnlyTheNewestLoadPublishesAndLoadingLastsUntilIt)
{
    scripts = {{2s, {entry(QStringLiteral("old"), 1)}}, {1s, {entry(QStringLiteral("new"), 2)}}};
    history().reloadRecordings();
    history().reloadRecordings();
    EXPECT_TRUE(host.isLoadingRecordings);
    clock.advance(1s);
    EXPECT_EQ(ids(host.recordingsValue), QStringList{QStringLiteral("new")});
    EXPECT_FALSE(host.isLoadingRecordings);
    const int writes = host.recordingsWrites;
    clock.advance(1s); // the replaced load returns its list now: it must not publish it
    EXPECT_EQ(ids(host.recordingsValue), QStringList{QStringLiteral("new")});
    EXPECT_EQ(host.recordingsWrites, writes);
}

TEST_F(HistoryLoadingTest, AFailedLoadKeepsTheListAndItsErrorGoesWhenTheNextLoadStarts)
{
    host.recordingsValue = {entry(QStringLiteral("kept"), 1)};
    scripts = {{1s, {}, true}, {1s, {}}};
    history().reloadRecordings();
    clock.advance(1s);
    EXPECT_EQ(host.recordingsLoadError, QStringLiteral("The Recordings folder could not be read."));
    EXPECT_FALSE(host.isLoadingRecordings);
    EXPECT_EQ(ids(host.recordingsValue), QStringList{QStringLiteral("kept")});

    history().reloadRecordings();
    EXPECT_FALSE(host.recordingsLoadError.has_value());
    EXPECT_TRUE(host.isLoadingRecordings);
    clock.advance(1s);
    EXPECT_TRUE(host.recordingsValue.isEmpty());
}

TEST_F(HistoryLoadingTest, AnEntryDeletedWhileTheLoadRanIsNeverPublished)
{
    const Recording a = addRecording(QStringLiteral("a.wav"), QStringLiteral("first"));
    const Recording b = addRecording(QStringLiteral("b.wav"));
    host.recordingsValue = {a, b};
    // The load has read both entries before the deletion.
    scripts = {{3s, {a, b}}};
    history().reloadRecordings();
    history().scheduleHistoryDeletion(a);
    clock.advance(3s);
    EXPECT_EQ(ids(host.recordingsValue), QStringList{b.id});

    // Also once the deletion has been finalized while the load still ran.
    scripts = {{8s, {b}}};
    history().reloadRecordings();
    history().scheduleHistoryDeletion(b);
    clock.advance(6s);
    EXPECT_FALSE(history().pendingHistoryDeletion());
    clock.advance(2s);
    EXPECT_TRUE(host.recordingsValue.isEmpty());
}

TEST_F(HistoryLoadingTest, EntriesThatAppearWhileTheLoadRunsStayListed)
{
    const Recording a = addRecording(QStringLiteral("a.wav"), QStringLiteral("first"));
    host.recordingsValue = {a};
    scripts = {{3s, {a}}};
    history().reloadRecordings();
    // A dictation finished while the folders were read; another entry is only in memory.
    const Recording fresh = addRecording(QStringLiteral("fresh.wav"));
    Recording ghost = entry(QStringLiteral("ghost"), 3);
    ghost.audioURL = QUrl::fromLocalFile(recordingPath(QStringLiteral("ghost.wav")));
    host.recordingsValue = {fresh, ghost, a};
    clock.advance(3s);
    const QStringList listed = ids(host.recordingsValue);
    EXPECT_EQ(QSet<QString>(listed.begin(), listed.end()), (QSet<QString>{QStringLiteral("a"), QStringLiteral("fresh")}));
}

TEST_F(HistoryLoadingTest, NothingIsPublishedOnceTheServicesAreGone)
{
    scripts = {{1s, {entry(QStringLiteral("a"), 1)}}};
    history().reloadRecordings();
    const int writes = host.recordingsWrites;
    destroyServices();
    clock.advance(1s);
    EXPECT_EQ(host.recordingsWrites, writes);
    EXPECT_TRUE(host.isLoadingRecordings);
}

TEST_F(HistoryTest, LoadingTheRealFoldersListsRecordingsAndTranscriptOnlyEntries)
{
    reloadAndWait();
    EXPECT_TRUE(host.recordingsValue.isEmpty());
    EXPECT_FALSE(host.recordingsLoadError);

    addRecording(QStringLiteral("2026-01-10T08-00-00Z.wav"), QStringLiteral("hello"));
    LiveDictationFileStore::shared().saveTranscript(makeRecord(QStringLiteral("gone"), QStringLiteral("text only")),
                                                    recordingPath(QStringLiteral("gone.wav")));
    reloadAndWait();
    ASSERT_EQ(host.recordingsValue.size(), 2);
    EXPECT_FALSE(host.isLoadingRecordings);
    QStringList withAudio;
    for (const Recording& r : host.recordingsValue) {
        if (r.audioURL) {
            withAudio.append(r.id);
        }
    }
    EXPECT_EQ(withAudio, QStringList{QStringLiteral("2026-01-10T08-00-00Z")});
}

} // namespace
} // namespace velka::test
