// Fails every file step of every History and Inbox operation in turn and checks what is left:
// the failure is reported, nothing is lost unless the user's deletion completed, and after the
// next start's recovery and a reload the list and the disk agree.

#include "HistoryTestSupport.h"

#include "core/InboxStore.h"
#include "dictation/PendingDeletionStash.h"
#include "dictation/StartupRecovery.h"

#include <QSet>

#include <chrono>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

class HistoryFaultSweep : public ::testing::Test {
protected:
    struct Scenario {
        const char* name;
        std::function<void()> prepare;
        // Runs the operation; true when it reported a failure to its caller.
        std::function<bool()> act;
        // Checks the folders after recovery; `reported` is what act returned.
        std::function<void(bool reported)> check;
    };

    void reset()
    {
        m_services.reset();
        m_inbox.reset();
        m_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_folder->isValid());
        qputenv("VELKA_APP_SUPPORT_DIR", m_folder->path().toUtf8());
        host = FakeHistoryHost();
        store.clearRule();
        store.clearCalls();
        m_services = std::make_unique<HistoryServices>(host, store, clock, HistoryServices::Dependencies::live(store, clock));
        auto inboxDeps = InboxService::Dependencies::live(clock);
        inboxDeps.transcribe = [](TranscriptionPipelineContext, std::optional<TelemetryContext>, CancelToken) {
            return pipelineAnswer();
        };
        m_inbox = std::make_unique<InboxService>(host, store, inboxDeps);
    }
    void TearDown() override
    {
        m_services.reset();
        m_inbox.reset();
        qunsetenv("VELKA_APP_SUPPORT_DIR");
    }
    static QCoro::Task<TranscriptionPipelineOutput> pipelineAnswer()
    {
        co_return TranscriptionPipelineOutput{QStringLiteral("raw"), QStringLiteral("new text"), QStringLiteral("Fake"),
                                              QStringLiteral("en"), 0.1};
    }

    void sweep(const Scenario& scenario)
    {
        reset();
        scenario.prepare();
        store.clearCalls();
        scenario.act();
        const int steps = static_cast<int>(store.calls().size());
        ASSERT_GT(steps, 0) << scenario.name;
        for (int n = 1; n <= steps; ++n) {
            SCOPED_TRACE(testing::Message() << scenario.name << ": step " << n << " of " << steps << " fails");
            reset();
            scenario.prepare();
            store.failStep(n);
            const bool reported = scenario.act();
            store.clearRule();
            clock.advance(12s); // every undo window and status pause ends
            m_services.reset();
            m_inbox.reset();
            StartupRecovery::run(LiveDictationFileStore::shared());
            EXPECT_TRUE(QDir(AppPaths::pendingDeletesDirectory()).isEmpty());
            scenario.check(reported);
        }
    }

    HistoryServices& history() { return *m_services; }
    InboxService& inbox() { return *m_inbox; }
    QString recording(const QString& name) const { return QDir(AppPaths::recordingsDirectory()).filePath(name); }
    QString record(const QString& id) const { return QDir(AppPaths::transcriptsDirectory()).filePath(id + ".json"); }
    static bool exists(const QString& path) { return QFileInfo::exists(path); }
    void addRecording(const QString& name, const QString& text)
    {
        writeWavFile(recording(name));
        LiveDictationFileStore::shared().saveTranscript(makeRecord(QFileInfo(name).completeBaseName(), text),
                                                        recording(name));
        host.recordingsValue = runTask(RecordingLibrary::loadRecordings());
    }
    QSet<QString> diskIds() const
    {
        QSet<QString> ids;
        for (const Recording& r : runTask(RecordingLibrary::loadRecordings())) {
            ids.insert(r.id);
        }
        return ids;
    }
    QSet<QString> listedIds() const
    {
        QSet<QString> ids;
        for (const Recording& r : host.recordingsValue) {
            ids.insert(r.id);
        }
        return ids;
    }
    InboxItem addInboxItem()
    {
        addRecording(QStringLiteral("r1.wav"), QStringLiteral("one"));
        addRecording(QStringLiteral("r2.wav"), QStringLiteral("two"));
        InboxItem item;
        item.id = QStringLiteral("ITEM");
        item.createdAt = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
        item.recordingID = QStringLiteral("r1");
        item.recordingIDs = {QStringLiteral("r1"), QStringLiteral("r2")};
        item.transcriptText = QStringLiteral("old");
        item.transcriptStatus = InboxItem::TranscriptStatus::failed;
        LiveDictationFileStore::shared().writeInboxItem(item);
        host.inboxItemsValue = InboxStore::loadAll();
        return item;
    }
    QStringList recordFiles(const QStringList& ids) const
    {
        QStringList present;
        for (const QString& id : ids) {
            present.append(exists(recording(id + ".wav")) ? id + ".wav" : QString());
            present.append(exists(record(id)) ? id + ".json" : QString());
        }
        return present;
    }

    ManualClock clock;
    FakeHistoryHost host;
    FaultInjectingFileStore store;
    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<HistoryServices> m_services;
    std::unique_ptr<InboxService> m_inbox;
};

bool throws(const std::function<void()>& run)
{
    try {
        run();
        return false;
    } catch (...) {
        return true;
    }
}

TEST_F(HistoryFaultSweep, HistoryDeletionUndoAndFinalize)
{
    bool markedForRestore = false;
    const QStringList all{QStringLiteral("rec.wav"), QStringLiteral("rec.json")};
    const QStringList none{QString(), QString()};
    auto prepare = [&] { addRecording(QStringLiteral("rec.wav"), QStringLiteral("text")); };
    sweep({"schedule", prepare,
           [&] { return throws([&] { history().scheduleHistoryDeletion(host.recordingsValue.at(0)); }); },
           [&](bool reported) {
               EXPECT_EQ(recordFiles({QStringLiteral("rec")}), reported ? all : none);
               EXPECT_EQ(listedIds(), diskIds());
           }});
    sweep({"undo",
           [&] {
               prepare();
               history().scheduleHistoryDeletion(host.recordingsValue.at(0));
           },
           [&] {
               const bool failed = throws([&] { history().undoPendingHistoryDeletion(); });
               const auto intent = host.pendingHistoryDeletion
                   ? PendingDeletionStash::readIntent(host.pendingHistoryDeletion->stashDirectory)
                   : std::nullopt;
               markedForRestore = intent && intent->state == PendingDeletionStash::State::restoring;
               return failed;
           },
           [&](bool reported) {
               // Files asked back are never deleted: an undo that failed leaves them marked to be
               // put back (the window's end marks them when the undo itself could not), and the
               // next start puts them back.
               EXPECT_EQ(recordFiles({QStringLiteral("rec")}), all) << (markedForRestore ? "marked" : "not marked");
               if (!reported) {
                   EXPECT_EQ(listedIds(), diskIds());
               }
           }});
    sweep({"finalize",
           [&] {
               prepare();
               history().scheduleHistoryDeletion(host.recordingsValue.at(0));
           },
           [&] {
               clock.advance(5s);
               return false;
           },
           [&](bool) {
               EXPECT_EQ(recordFiles({QStringLiteral("rec")}), none);
               EXPECT_EQ(listedIds(), diskIds());
           }});
}

TEST_F(HistoryFaultSweep, RetentionImportAndRetranscription)
{
    sweep({"retention", [&] { addRecording(QStringLiteral("rec.wav"), QStringLiteral("text")); },
           [&] {
               history().applyRecordingRetention(QStringLiteral("rec"), recording(QStringLiteral("rec.wav")), false, true,
                                                 std::nullopt);
               return false;
           },
           [&](bool) {
               EXPECT_TRUE(exists(record(QStringLiteral("rec"))));
               EXPECT_EQ(listedIds(), diskIds());
           }});
    sweep({"import",
           [&] {
               QDir(m_folder->path()).mkpath(QStringLiteral("in"));
               writeWavFile(QDir(m_folder->path()).filePath(QStringLiteral("in/a.wav")));
               host.settings.keepRecordings = false;
           },
           [&] {
               history().importMediaFiles({QUrl::fromLocalFile(QDir(m_folder->path()).filePath(QStringLiteral("in/a.wav")))});
               EXPECT_TRUE(waitUntil([&] { return std::holds_alternative<ImportState::Completed>(host.importState.value); }));
               return !host.importFailures.isEmpty();
           },
           [&](bool reported) {
               EXPECT_TRUE(exists(QDir(m_folder->path()).filePath(QStringLiteral("in/a.wav"))));
               const bool audio = !QDir(AppPaths::recordingsDirectory()).isEmpty();
               const bool saved = !TranscriptStore::loadAll().isEmpty();
               // Either the transcript was kept (and retention may remove the audio), or the
               // failure was reported and the audio stays.
               EXPECT_TRUE(saved || (reported && audio));
               EXPECT_EQ(listedIds(), diskIds());
           }});
    sweep({"re-transcription",
           [&] {
               addRecording(QStringLiteral("rec.wav"), QStringLiteral("old"));
               host.settings.transcriptionMode = TranscriptionMode::openAI;
           },
           [&] {
               history().retranscribeRecording(host.recordingsValue.at(0));
               return std::holds_alternative<HistoryTranscriptionState::Failed>(host.historyTranscriptionState.value);
           },
           [&](bool reported) {
               const QList<TranscriptRecord> records = TranscriptStore::loadAll();
               ASSERT_EQ(records.size(), 1);
               EXPECT_EQ(records.at(0).text, reported ? QStringLiteral("old") : QStringLiteral("cloud text"));
               EXPECT_TRUE(exists(recording(QStringLiteral("rec.wav"))));
           }});
}

TEST_F(HistoryFaultSweep, InboxOperations)
{
    auto listAgreesWithDisk = [&] {
        QSet<QString> listed;
        for (const InboxItem& item : host.inboxItemsValue) {
            listed.insert(item.id);
        }
        QSet<QString> disk;
        for (const InboxItem& item : InboxStore::loadAll()) {
            disk.insert(item.id);
        }
        EXPECT_EQ(listed, disk);
    };
    const QStringList all{QStringLiteral("r1.wav"), QStringLiteral("r1.json"), QStringLiteral("r2.wav"),
                          QStringLiteral("r2.json")};
    sweep({"save", [] {},
           [&] {
               InboxItem item;
               item.id = QStringLiteral("NEW");
               item.createdAt = QDateTime(QDate(2026, 1, 10), QTime(8, 0), Qt::UTC);
               item.recordingID = QStringLiteral("x");
               item.recordingIDs = {item.recordingID};
               return !inbox().saveInboxItem(item);
           },
           [&](bool) { listAgreesWithDisk(); }});
    sweep({"update", [&] { addInboxItem(); },
           [&] {
               InboxItem archived = host.inboxItemsValue.at(0);
               archived.isArchived = true;
               return inbox().updateInboxItem(archived) != InboxService::WriteResult::written;
           },
           [&](bool) { EXPECT_EQ(InboxStore::loadAll(), host.inboxItemsValue); }});
    sweep({"delete", [&] { addInboxItem(); },
           [&] { return !inbox().deleteInboxItem(host.inboxItemsValue.at(0)); },
           [&](bool reported) {
               const QStringList present = recordFiles({QStringLiteral("r1"), QStringLiteral("r2")});
               EXPECT_EQ(present, reported ? all : QStringList(4, QString()));
               listAgreesWithDisk();
           }});
    sweep({"retry", [&] { addInboxItem(); },
           [&] {
               inbox().retryInboxItem(host.inboxItemsValue.at(0));
               return host.inboxItemsValue.at(0).transcriptStatus == InboxItem::TranscriptStatus::failed;
           },
           [&](bool) {
               EXPECT_EQ(recordFiles({QStringLiteral("r1"), QStringLiteral("r2")}), all);
               const QList<InboxItem> items = InboxStore::loadAll();
               ASSERT_EQ(items.size(), 1);
               // Recovery offers a retry again for an item left in transcription.
               EXPECT_NE(items.at(0).transcriptStatus, InboxItem::TranscriptStatus::transcribing);
               if (items.at(0).transcriptStatus == InboxItem::TranscriptStatus::completed) {
                   EXPECT_EQ(items.at(0).transcriptText, QStringLiteral("new text new text"));
               }
           }});
}

TEST_F(HistoryFaultSweep, RecoveryItselfCanFailAtAnyStepAndTheNextStartFinishes)
{
    using namespace PendingDeletionStash;
    auto prepare = [&] {
        addRecording(QStringLiteral("gone.wav"), QStringLiteral("deleted"));
        addRecording(QStringLiteral("back.wav"), QStringLiteral("restored"));
        auto& live = LiveDictationFileStore::shared();
        const QString deleting = live.makeStashDirectory(QStringLiteral("D"));
        writeIntent(live, deleting, Intent{State::deleting, QStringLiteral("gone"), {},
                                           {{recording(QStringLiteral("gone.wav")), QStringLiteral("gone.wav")},
                                            {record(QStringLiteral("gone")), QStringLiteral("gone.json")}}});
        const QString restoring = live.makeStashDirectory(QStringLiteral("R"));
        live.moveFile(record(QStringLiteral("back")), QDir(restoring).filePath(QStringLiteral("back.json")));
        writeIntent(live, restoring, Intent{State::restoring, QStringLiteral("back"), {},
                                            {{record(QStringLiteral("back")), QStringLiteral("back.json")}}});
        QFile partial(recording(QStringLiteral(".velka-import-x.partial")));
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    };
    sweep({"recovery", prepare,
           [&] {
               return !StartupRecovery::run(store).problems.isEmpty();
           },
           [&](bool) {
               // The sweep's own recovery run (without faults) finished what the failed one left.
               EXPECT_EQ(recordFiles({QStringLiteral("gone"), QStringLiteral("back")}),
                         (QStringList{QString(), QString(), QStringLiteral("back.wav"), QStringLiteral("back.json")}));
               EXPECT_FALSE(exists(recording(QStringLiteral(".velka-import-x.partial"))));
           }});
}

} // namespace
} // namespace velka::test
