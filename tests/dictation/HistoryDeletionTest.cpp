#include "HistoryTestSupport.h"

#include "dictation/PendingDeletionStash.h"
#include "dictation/StartupRecovery.h"

#include <chrono>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

using PendingDeletionStash::State;

class HistoryDeletionTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        older = addRecording(QStringLiteral("older.wav"), QStringLiteral("one"));
        middle = addRecording(QStringLiteral("middle.wav"), QStringLiteral("two"));
        newer = addRecording(QStringLiteral("newer.wav"));
        older.createdAt = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
        middle.createdAt = older.createdAt.addSecs(60);
        newer.createdAt = older.createdAt.addSecs(120);
        host.recordingsValue = {newer, middle, older};
    }
    QString stash() const { return host.pendingHistoryDeletion ? host.pendingHistoryDeletion->stashDirectory : QString(); }

    Recording older, middle, newer;
};

TEST_F(HistoryDeletionTest, ScheduleStashesBothFilesWithAnIntentAndTheWindowDeletesThem)
{
    history().scheduleHistoryDeletion(middle);
    ASSERT_TRUE(host.pendingHistoryDeletion);
    const PendingHistoryDeletion& pending = *host.pendingHistoryDeletion;
    // The stash folder is named by the deletion's id as upper-case UUID text.
    EXPECT_FALSE(pending.id.isNull());
    const QString stashName = QFileInfo(pending.stashDirectory).fileName();
    EXPECT_EQ(stashName.size(), 36);
    EXPECT_EQ(stashName, pending.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(entries(pending.stashDirectory),
              (QStringList{QStringLiteral("deletion.json"), QStringLiteral("middle.json"), QStringLiteral("middle.wav")}));
    const auto intent = PendingDeletionStash::readIntent(pending.stashDirectory);
    ASSERT_TRUE(intent);
    EXPECT_EQ(intent->state, State::deleting);
    EXPECT_EQ(intent->recordingID, QStringLiteral("middle"));
    EXPECT_EQ(intent->files.size(), 2);
    EXPECT_FALSE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))));
    EXPECT_FALSE(QFileInfo::exists(transcriptPath(QStringLiteral("middle"))));
    EXPECT_EQ(ids(host.recordingsValue), (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));

    clock.advance(4999ms);
    EXPECT_TRUE(host.pendingHistoryDeletion);
    clock.advance(1ms);
    EXPECT_FALSE(host.pendingHistoryDeletion);
    EXPECT_TRUE(entries(pendingDir()).isEmpty());
    EXPECT_FALSE(ids(loadFromDisk()).contains(QStringLiteral("middle")));
}

TEST_F(HistoryDeletionTest, UndoPutsFilesAndEntryBackInItsPlace)
{
    host.lastRecordingValue = middle;
    history().scheduleHistoryDeletion(middle);
    EXPECT_FALSE(host.lastRecordingValue);
    const QString folder = stash();
    clock.advance(3s);
    history().undoPendingHistoryDeletion();
    EXPECT_FALSE(host.pendingHistoryDeletion);
    EXPECT_EQ(ids(host.recordingsValue),
              (QStringList{QStringLiteral("newer"), QStringLiteral("middle"), QStringLiteral("older")}));
    EXPECT_EQ(host.lastRecordingValue, middle);
    EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))));
    EXPECT_TRUE(QFileInfo::exists(transcriptPath(QStringLiteral("middle"))));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The old window must not finalize anything later.
    clock.advance(10s);
    EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))));
}

TEST_F(HistoryDeletionTest, AnEntryPassedStraightFromTheListIsDeletedIntact)
{
    // The list the entry lives in is replaced while the deletion runs.
    history().scheduleHistoryDeletion(host.recordingsValue.at(1));
    ASSERT_TRUE(host.pendingHistoryDeletion);
    EXPECT_EQ(host.pendingHistoryDeletion->recording, middle);
    history().undoPendingHistoryDeletion();
    EXPECT_EQ(host.recordingsValue.at(1), middle);
}

TEST_F(HistoryDeletionTest, ANewerLatestDictationIsKeptByUndo)
{
    host.lastRecordingValue = middle;
    history().scheduleHistoryDeletion(middle);
    host.lastRecordingValue = newer;
    history().undoPendingHistoryDeletion();
    EXPECT_EQ(host.lastRecordingValue, newer);
}

TEST_F(HistoryDeletionTest, ASecondDeletionFinalizesTheFirst)
{
    history().scheduleHistoryDeletion(middle);
    const QString first = stash();
    history().scheduleHistoryDeletion(older);
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_EQ(host.pendingHistoryDeletion->recording.id, QStringLiteral("older"));
    history().undoPendingHistoryDeletion();
    EXPECT_EQ(ids(host.recordingsValue), (QStringList{QStringLiteral("newer"), QStringLiteral("older")}));
    EXPECT_FALSE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))));
}

TEST_F(HistoryDeletionTest, UndoAfterTheWindowDoesNothing)
{
    history().scheduleHistoryDeletion(middle);
    clock.advance(5s);
    EXPECT_NO_THROW(history().undoPendingHistoryDeletion());
    EXPECT_FALSE(ids(host.recordingsValue).contains(QStringLiteral("middle")));
}

TEST_F(HistoryDeletionTest, AnEntryListedTwiceIsRemovedTwiceAndRestoredOnce)
{
    host.recordingsValue = {newer, middle, middle, older};
    history().scheduleHistoryDeletion(middle);
    EXPECT_EQ(host.recordingsValue.size(), 2);
    history().undoPendingHistoryDeletion();
    EXPECT_EQ(ids(host.recordingsValue).count(QStringLiteral("middle")), 1);
}

TEST_F(HistoryDeletionTest, EqualDatesKeepTheirOrderAfterUndo)
{
    Recording twin = older;
    twin.id = QStringLiteral("twin");
    host.recordingsValue = {newer, older, twin};
    history().scheduleHistoryDeletion(older);
    history().undoPendingHistoryDeletion();
    // Put back after the entries of the same time.
    EXPECT_EQ(ids(host.recordingsValue), (QStringList{QStringLiteral("newer"), QStringLiteral("twin"), QStringLiteral("older")}));
}

TEST_F(HistoryDeletionTest, AnEntryWithoutFilesGetsAnEmptyStash)
{
    Recording bare;
    bare.id = QStringLiteral("bare");
    bare.filename = QStringLiteral("bare.wav");
    bare.createdAt = older.createdAt.addSecs(-60);
    host.recordingsValue.append(bare);
    history().scheduleHistoryDeletion(bare);
    EXPECT_EQ(entries(stash()), QStringList{QStringLiteral("deletion.json")});
    history().undoPendingHistoryDeletion();
    EXPECT_EQ(ids(host.recordingsValue).last(), QStringLiteral("bare"));
    EXPECT_TRUE(entries(pendingDir()).isEmpty());
}

TEST_F(HistoryDeletionTest, AFileAtTheOriginalPlaceFailsTheUndoAndTheDeletionStaysPending)
{
    history().scheduleHistoryDeletion(middle);
    const QString folder = stash();
    writeWavFile(recordingPath(QStringLiteral("middle.wav")), 0.1); // a new file took the place
    clock.advance(2s);
    try {
        history().undoPendingHistoryDeletion();
        FAIL() << "undo succeeded";
    } catch (const HistoryDeletionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("A file already exists at the original location for “middle.wav”."));
        EXPECT_EQ(error.domain(), QStringLiteral("Velka.HistoryDeletion"));
    }
    // Nothing overwritten, nothing lost: the stashed files stay, marked to be put back, and
    // no window deletes what the user asked back.
    EXPECT_EQ(QFileInfo(recordingPath(QStringLiteral("middle.wav"))).size(), 44 + 3200);
    EXPECT_TRUE(host.pendingHistoryDeletion);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("middle.wav"))));
    EXPECT_EQ(PendingDeletionStash::readIntent(folder)->state, State::restoring);
    clock.advance(60s);
    EXPECT_TRUE(host.pendingHistoryDeletion);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("middle.wav"))));
    QFile::remove(recordingPath(QStringLiteral("middle.wav")));
    history().undoPendingHistoryDeletion();
    EXPECT_TRUE(ids(host.recordingsValue).contains(QStringLiteral("middle")));
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(HistoryDeletionTest, FilesAskedBackSurviveTheNextDeletionAndTheNextStartPutsThemBack)
{
    history().scheduleHistoryDeletion(middle);
    const QString folder = stash();
    writeWavFile(recordingPath(QStringLiteral("middle.wav")), 0.1);
    EXPECT_THROW(history().undoPendingHistoryDeletion(), HistoryDeletionError);
    history().scheduleHistoryDeletion(older); // ends the first deletion
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("deletion.json"), QStringLiteral("middle.json"),
                                            QStringLiteral("middle.wav")}));
    clock.advance(10s);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("middle.wav"))));

    QFile::remove(recordingPath(QStringLiteral("middle.wav"))); // the place is free again
    StartupRecovery::run(store);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))));
    EXPECT_TRUE(QFileInfo::exists(transcriptPath(QStringLiteral("middle"))));
}

TEST_F(HistoryDeletionTest, AnUndoThatCannotMarkItsFilesNeverLetsThemBeDeleted)
{
    // The mark "restoring" cannot be written: nothing moves and the user is told. The user asked
    // for the files back, so they are never deleted: a retry brings them back, and otherwise they
    // stay in the stash, marked for the next start to put back. Should the application end
    // before that, the next start finds no record telling it to delete them.
    enum class Then { restored, markedInStash, keptInStash };
    struct Case {
        const char* name;
        std::function<void()> then;
        Then expected;
    };
    const Case cases[] = {
        {"the user tries again", [&] { history().undoPendingHistoryDeletion(); }, Then::restored},
        {"the window ends", [&] { clock.advance(5s); }, Then::markedInStash},
        {"the next deletion", [&] { history().scheduleHistoryDeletion(older); }, Then::markedInStash},
        {"the application ends", [&] { StartupRecovery::run(store); }, Then::keptInStash},
    };
    for (const Case& c : cases) {
        TearDown();
        host = FakeHistoryHost();
        SetUp();
        history().scheduleHistoryDeletion(middle);
        const QString folder = stash();
        const QStringList withRecord = entries(folder);
        QStringList stashed = withRecord;
        store.setRule({DictationFileStore::Operation::writeJsonFile, QStringLiteral("deletion.json"), 1});
        clock.advance(3s);
        EXPECT_THROW(history().undoPendingHistoryDeletion(), DictationFileStoreError) << c.name;
        store.clearRule();
        EXPECT_TRUE(host.pendingHistoryDeletion) << c.name;
        // Only the record that would have the next start delete them is gone.
        stashed.removeAll(QStringLiteral("deletion.json"));
        EXPECT_EQ(entries(folder), stashed) << c.name;
        EXPECT_FALSE(PendingDeletionStash::readIntent(folder)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav")))) << c.name;
        EXPECT_FALSE(ids(host.recordingsValue).contains(QStringLiteral("middle"))) << c.name;

        c.then();
        const bool restored = c.expected == Then::restored;
        EXPECT_EQ(ids(host.recordingsValue).contains(QStringLiteral("middle")), restored) << c.name;
        EXPECT_EQ(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))), restored) << c.name;
        EXPECT_EQ(QFileInfo::exists(transcriptPath(QStringLiteral("middle"))), restored) << c.name;
        switch (c.expected) {
        case Then::restored:
            EXPECT_FALSE(host.pendingHistoryDeletion) << c.name;
            EXPECT_FALSE(QFileInfo::exists(folder)) << c.name;
            break;
        case Then::markedInStash:
            EXPECT_FALSE(host.pendingHistoryDeletion && host.pendingHistoryDeletion->recording.id == middle.id) << c.name;
            EXPECT_EQ(entries(folder), withRecord) << c.name;
            ASSERT_TRUE(PendingDeletionStash::readIntent(folder)) << c.name;
            EXPECT_EQ(PendingDeletionStash::readIntent(folder)->state, State::restoring) << c.name;
            EXPECT_EQ(PendingDeletionStash::readIntent(folder)->files.size(), 2) << c.name;
            StartupRecovery::run(store);
            EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav")))) << c.name;
            EXPECT_TRUE(QFileInfo::exists(transcriptPath(QStringLiteral("middle")))) << c.name;
            break;
        case Then::keptInStash:
            EXPECT_EQ(entries(folder), stashed) << c.name;
            break;
        }
    }
}

TEST_F(HistoryDeletionTest, AnUndoThatCanNeitherMarkNorWithdrawItsRecordNeverLetsTheFilesBeDeleted)
{
    // Neither the mark "restoring" can be written nor the "deleting" record removed: the record is
    // set aside, so the next start never deletes the files the user asked back.
    for (const bool windowEnds : {false, true}) {
        SCOPED_TRACE(windowEnds ? "the window ends, then the application" : "the application ends");
        TearDown();
        host = FakeHistoryHost();
        SetUp();
        history().scheduleHistoryDeletion(middle);
        const QString folder = stash();
        store.setRule({DictationFileStore::Operation::writeJsonFile, QStringLiteral("deletion.json"), 1});
        store.addRule({DictationFileStore::Operation::removeFile, QStringLiteral("deletion.json"), 1});
        clock.advance(3s);
        EXPECT_THROW(history().undoPendingHistoryDeletion(), DictationFileStoreError);
        store.clearRule();
        EXPECT_FALSE(PendingDeletionStash::readIntent(folder));
        if (windowEnds) {
            clock.advance(5s);
        }

        StartupRecovery::run(store);
        const bool back = QFileInfo::exists(recordingPath(QStringLiteral("middle.wav")));
        EXPECT_EQ(back, windowEnds);
        EXPECT_EQ(QFileInfo::exists(transcriptPath(QStringLiteral("middle"))), back);
        EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("middle.wav"))), !back);
        EXPECT_EQ(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("middle.json"))), !back);
    }
}

TEST_F(HistoryDeletionTest, AFailedTranscriptRestoreReturnsTheAudioToTheStash)
{
    history().scheduleHistoryDeletion(middle);
    const QString folder = stash();
    QFile::remove(QDir(folder).filePath(QStringLiteral("middle.json")));
    try {
        history().undoPendingHistoryDeletion();
        FAIL() << "undo succeeded";
    } catch (const HistoryDeletionError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("The deleted file “middle.json” is missing."));
    }
    EXPECT_FALSE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("middle.wav"))));
    EXPECT_TRUE(host.pendingHistoryDeletion);
    clock.advance(5s);
    EXPECT_TRUE(host.pendingHistoryDeletion) << "files asked back are never deleted by the window";
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("middle.wav"))));
}

TEST_F(HistoryDeletionTest, AFailedStashRollsBackAndKeepsAStashThatStillHoldsAFile)
{
    // The transcript move fails: the audio goes back, the stash goes, the entry stays.
    store.setRule({DictationFileStore::Operation::moveFile, QStringLiteral("middle.json"), 1});
    EXPECT_THROW(history().scheduleHistoryDeletion(middle), DictationFileStoreError);
    EXPECT_FALSE(host.pendingHistoryDeletion);
    EXPECT_TRUE(ids(host.recordingsValue).contains(QStringLiteral("middle")));
    EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))));
    EXPECT_TRUE(entries(pendingDir()).isEmpty());

    // The move back fails too: the stash keeps the file and is marked for recovery.
    store.setRule({DictationFileStore::Operation::moveFile, QStringLiteral("middle.json"), 1});
    store.addRule({DictationFileStore::Operation::moveFile, QStringLiteral("-> ") + recordingsDir(), 1});
    EXPECT_THROW(history().scheduleHistoryDeletion(middle), DictationFileStoreError);
    const QStringList left = entries(pendingDir());
    ASSERT_EQ(left.size(), 1);
    const QString folder = QDir(pendingDir()).filePath(left.first());
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("middle.wav"))));
    EXPECT_EQ(PendingDeletionStash::readIntent(folder)->state, State::restoring);
}

TEST_F(HistoryDeletionTest, AFailedDeletionWhoseStashCannotGoIsNotFinishedByTheNextStart)
{
    // The first move fails, so nothing moved, and the stash folder cannot be removed (nor, in the
    // second case, its record): the user is told the deletion failed, and the next start keeps
    // the entry's files.
    for (const bool recordStays : {false, true}) {
        SCOPED_TRACE(recordStays ? "record cannot be removed" : "record removed");
        store.setRule({DictationFileStore::Operation::moveFile, QStringLiteral("middle.wav"), 1});
        store.addRule({DictationFileStore::Operation::removeFolder, {}, 1});
        if (recordStays) {
            store.addRule({DictationFileStore::Operation::removeFile, {}, 1});
        }
        EXPECT_THROW(history().scheduleHistoryDeletion(middle), DictationFileStoreError);
        store.clearRule();
        EXPECT_FALSE(host.pendingHistoryDeletion);
        EXPECT_TRUE(ids(host.recordingsValue).contains(QStringLiteral("middle")));

        StartupRecovery::run(store);
        EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("middle.wav"))));
        EXPECT_TRUE(QFileInfo::exists(transcriptPath(QStringLiteral("middle"))));
        EXPECT_TRUE(ids(loadFromDisk()).contains(QStringLiteral("middle")));
    }
}

TEST_F(HistoryDeletionTest, RestoreNeverReplacesAFileThatAppearsAfterTheCheck)
{
    const QString from = QDir(m_root.path()).filePath(QStringLiteral("stashed.wav"));
    const QString to = recordingPath(QStringLiteral("target.wav"));
    writeWavFile(from, 0.2);
    writeWavFile(to, 0.1);
    // The check passes in the store, the move finds the place taken.
    EXPECT_NE(moveFileNoReplace(from, to), 0);
    EXPECT_EQ(QFileInfo(to).size(), 44 + 3200);
    EXPECT_TRUE(QFileInfo::exists(from));
    QFile::remove(to);
    EXPECT_EQ(moveFileNoReplace(from, to), 0);
    EXPECT_FALSE(QFileInfo::exists(from));
}

} // namespace
} // namespace velka::test
