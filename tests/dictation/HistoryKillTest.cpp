// Stops a real process at every file step of an operation, then checks that the next start's
// recovery and a reload leave the folders consistent: a deletion is complete or not begun,
// nothing deleted comes back, nothing kept is lost.

#include "HistoryTestSupport.h"

#include "core/InboxStore.h"
#include "dictation/StartupRecovery.h"
#include "support/HelperProcess.h"

#include <QProcess>

#ifdef VELKA_HISTORY_KILL_STEP

namespace velka::test {
namespace {

class HistoryKillTest : public ::testing::Test {
protected:
    struct Run {
        int exitCode = -1;
        QString output;
    };

    // A fresh application folder for one run.
    void freshFolder()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_folder->isValid());
        qputenv("VELKA_APP_SUPPORT_DIR", m_folder->path().toUtf8());
    }
    void TearDown() override { qunsetenv("VELKA_APP_SUPPORT_DIR"); }

    Run runStep(const QString& operation, int n, const QString& source = QString())
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VELKA_APP_SUPPORT_DIR"), m_folder->path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        QStringList args{operation, QString::number(n)};
        if (!source.isEmpty()) {
            args.append(source);
        }
        startHelper(process, QStringLiteral(VELKA_HISTORY_KILL_STEP), args);
        // Its exit code is the outcome; the caller checks it, with the output.
        waitForExit({process, QStringLiteral("the history step")});
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << describeEnd({process, QStringLiteral("the history step")}).toStdString();
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
    }

    // Runs the operation stopped at step 1, 2, ... until it finishes, checking after each stop.
    void sweep(const QString& operation, const std::function<void()>& prepare,
               const std::function<void(bool finished)>& check, const QString& source = QString())
    {
        int kills = 0;
        for (int n = 1; n <= 40; ++n) {
            SCOPED_TRACE(testing::Message() << operation.toStdString() << " stopped at step " << n);
            freshFolder();
            prepare();
            const Run run = runStep(operation, n, source.isEmpty() ? QString() : QDir(m_folder->path()).filePath(source));
            ASSERT_TRUE(run.exitCode == 86 || run.exitCode == 0) << run.output.toStdString();
            const StartupRecoveryReport report = StartupRecovery::run(LiveDictationFileStore::shared());
            EXPECT_TRUE(report.problems.isEmpty()) << report.problems.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(QDir(AppPaths::pendingDeletesDirectory()).isEmpty());
            check(run.exitCode == 0);
            if (run.exitCode == 0) {
                EXPECT_GT(kills, 0);
                return;
            }
            ++kills;
        }
        FAIL() << "the operation never finished";
    }

    static bool exists(const QString& path) { return QFileInfo::exists(path); }
    QString recording(const QString& name) const { return QDir(AppPaths::recordingsDirectory()).filePath(name); }
    QString record(const QString& id) const
    {
        return QDir(AppPaths::transcriptsDirectory()).filePath(id + QStringLiteral(".json"));
    }
    QStringList listedIds() const
    {
        QStringList ids;
        for (const Recording& r : runTask(RecordingLibrary::loadRecordings())) {
            ids.append(r.id);
        }
        return ids;
    }
    void addRecording(const QString& name, const QString& text)
    {
        writeWavFile(recording(name));
        LiveDictationFileStore::shared().saveTranscript(makeRecord(QFileInfo(name).completeBaseName(), text),
                                                        recording(name));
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
        return item;
    }

    std::unique_ptr<QTemporaryDir> m_folder;
};

TEST_F(HistoryKillTest, DeletionIsAllOrNothing)
{
    sweep(QStringLiteral("delete"), [&] { addRecording(QStringLiteral("rec.wav"), QStringLiteral("kept?")); },
          [&](bool finished) {
              const bool audio = exists(recording(QStringLiteral("rec.wav")));
              const bool text = exists(record(QStringLiteral("rec")));
              EXPECT_EQ(audio, text);
              EXPECT_EQ(listedIds().contains(QStringLiteral("rec")), audio);
              if (finished) {
                  EXPECT_FALSE(audio);
              }
          });
}

TEST_F(HistoryKillTest, UndoIsAllOrNothing)
{
    sweep(QStringLiteral("undo"), [&] { addRecording(QStringLiteral("rec.wav"), QStringLiteral("kept?")); },
          [&](bool finished) {
              const bool audio = exists(recording(QStringLiteral("rec.wav")));
              EXPECT_EQ(audio, exists(record(QStringLiteral("rec"))));
              EXPECT_EQ(listedIds().contains(QStringLiteral("rec")), audio);
              if (finished) {
                  EXPECT_TRUE(audio);
              }
          });
}

TEST_F(HistoryKillTest, AnInterruptedImportLeavesNoPartialFileAndKeepsTheSource)
{
    sweep(
        QStringLiteral("import"),
        [&] {
            QDir(m_folder->path()).mkpath(QStringLiteral("in"));
            writeWavFile(QDir(m_folder->path()).filePath(QStringLiteral("in/source.wav")));
        },
        [&](bool finished) {
            EXPECT_TRUE(exists(QDir(m_folder->path()).filePath(QStringLiteral("in/source.wav"))));
            const QStringList files = QDir(AppPaths::recordingsDirectory()).entryList(QDir::Files | QDir::Hidden);
            EXPECT_LE(files.size(), 1);
            for (const QString& file : files) {
                EXPECT_FALSE(file.endsWith(QStringLiteral(".partial")));
            }
            if (finished) {
                EXPECT_EQ(files.size(), 1);
                EXPECT_EQ(TranscriptStore::loadAll().size(), 1);
            }
        },
        QStringLiteral("in/source.wav"));
}

TEST_F(HistoryKillTest, AnInterruptedRetryIsOfferedAgainAndLosesNothing)
{
    sweep(QStringLiteral("retry"), [&] { addInboxItem(); },
          [&](bool finished) {
              const QList<InboxItem> items = InboxStore::loadAll();
              ASSERT_EQ(items.size(), 1);
              const InboxItem& item = items.first();
              EXPECT_TRUE(item.transcriptStatus == InboxItem::TranscriptStatus::failed
                          || item.transcriptStatus == InboxItem::TranscriptStatus::completed);
              if (item.transcriptStatus == InboxItem::TranscriptStatus::completed) {
                  EXPECT_EQ(item.transcriptText, QStringLiteral("retried text retried text"));
              } else {
                  EXPECT_EQ(item.transcriptText, QStringLiteral("old"));
              }
              EXPECT_TRUE(exists(recording(QStringLiteral("r1.wav"))));
              EXPECT_TRUE(exists(recording(QStringLiteral("r2.wav"))));
              EXPECT_EQ(TranscriptStore::loadAll().size(), 2);
              if (finished) {
                  EXPECT_EQ(item.transcriptStatus, InboxItem::TranscriptStatus::completed);
              }
          });
}

TEST_F(HistoryKillTest, InboxDeletionIsAllOrNothing)
{
    sweep(QStringLiteral("inbox-delete"), [&] { addInboxItem(); },
          [&](bool finished) {
              const bool item = !InboxStore::loadAll().isEmpty();
              const QStringList present = {exists(recording(QStringLiteral("r1.wav"))) ? "a1" : "",
                                           exists(recording(QStringLiteral("r2.wav"))) ? "a2" : "",
                                           exists(record(QStringLiteral("r1"))) ? "t1" : "",
                                           exists(record(QStringLiteral("r2"))) ? "t2" : ""};
              if (item) {
                  EXPECT_EQ(present, (QStringList{"a1", "a2", "t1", "t2"}));
              } else {
                  EXPECT_EQ(present, (QStringList{"", "", "", ""}));
                  EXPECT_TRUE(listedIds().isEmpty());
              }
              if (finished) {
                  EXPECT_FALSE(item);
              }
          });
}

} // namespace
} // namespace velka::test

#endif
