#include "HistoryTestSupport.h"

#ifdef VELKA_HISTORY_MEDIA_FIXTURES
#include "support/audio/MediaFixtures.h"
#endif

#include <chrono>

using namespace std::chrono_literals;

namespace velka::test {
namespace {

// An engine that takes one second of the manual clock per file.
class SlowEngine final : public FakeHistoryEngine {
public:
    explicit SlowEngine(ManualClock& clock) : FakeHistoryEngine(QStringLiteral("OpenAI")), m_clock(clock) {}
    QCoro::Task<TranscriptionOutput> transcribe(QString audioPath, TranscriptionOptions options, CancelToken cancel,
                                                std::optional<TelemetryContext> trace) override
    {
        calls.append(Call{audioPath, options, trace});
        co_await m_clock.sleep(1s, cancel);
        TranscriptionOutput answer = output;
        co_return answer;
    }

private:
    ManualClock& m_clock;
};

class RecordingImportTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("in")));
        host.cloudEngine->output = {QStringLiteral("um hello there"), QStringLiteral("OpenAI GPT-4o mini"),
                                    QStringLiteral("en"), 0.5};
    }
    QString source(const QString& name, double seconds = 0.5)
    {
        const QString path = QDir(m_root.path()).filePath(QStringLiteral("in/") + name);
        writeWavFile(path, seconds);
        return path;
    }
    QString plain(const QString& name)
    {
        const QString path = QDir(m_root.path()).filePath(QStringLiteral("in/") + name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not audio");
        return path;
    }
    void importAndWait(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls.append(QUrl::fromLocalFile(path));
        }
        history().importMediaFiles(urls);
        ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<ImportState::Completed>(host.importState.value); },
                              std::chrono::seconds(60)));
    }
    ImportState::Completed completed() const { return std::get<ImportState::Completed>(host.importState.value); }
    QStringList audioInRecordings() const
    {
        return QDir(recordingsDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
};

TEST_F(RecordingImportTest, ThreeFilesRunThroughTheStatesAndTheStatusGoesAfterAPause)
{
    importAndWait({source(QStringLiteral("a.wav")), source(QStringLiteral("b.wav")), source(QStringLiteral("c.wav"))});
    ASSERT_EQ(host.importStates.size(), 5);
    EXPECT_EQ(host.importStates.at(0), ImportState::importing(0, 3, QString()));
    EXPECT_EQ(host.importStates.at(1), ImportState::importing(1, 3, QStringLiteral("a.wav")));
    EXPECT_EQ(host.importStates.at(3), ImportState::importing(3, 3, QStringLiteral("c.wav")));
    EXPECT_EQ(host.importStates.at(4), ImportState::completed(3, 0));
    EXPECT_TRUE(host.importFailures.isEmpty());
    EXPECT_EQ(host.recordingsValue.size(), 3);
    for (const Recording& r : host.recordingsValue) {
        ASSERT_TRUE(r.transcript);
        EXPECT_EQ(r.transcript->text, QStringLiteral("um hello there"));
    }
    const TranscriptRecord record = TranscriptStore::loadAll().at(0);
    EXPECT_FALSE(record.rawText); // the cleaned text says the same
    EXPECT_EQ(record.transcriptionMode, QStringLiteral("openai"));
    EXPECT_EQ(record.modelId, QStringLiteral("selected-openai"));
    EXPECT_EQ(record.sourceFilename.value_or(QString()).endsWith(QStringLiteral(".wav")), true);
    EXPECT_NE(record.sourceFilename, QStringLiteral("a.wav")); // the copy's own name
    EXPECT_EQ(record.audioDuration, 0.5);

    clock.advance(1499ms);
    EXPECT_EQ(host.importState, ImportState::completed(3, 0));
    clock.advance(1ms);
    EXPECT_EQ(host.importState, ImportState::idle());
}

TEST_F(RecordingImportTest, EachFileFailsOnItsOwnWithItsSourceName)
{
    const QString folder = QDir(m_root.path()).filePath(QStringLiteral("in"));
    const QString good = source(QStringLiteral("good.wav"));
    const QString duplicate = folder + QStringLiteral("/./good.wav");
    importAndWait({good, duplicate, plain(QStringLiteral("notes.txt")), folder,
                   QDir(folder).filePath(QStringLiteral("missing.wav"))});
    EXPECT_EQ(host.importStates.at(0), ImportState::importing(0, 4, QString()));
    EXPECT_EQ(completed().imported, 1);
    EXPECT_EQ(host.importFailures,
              (QStringList{QStringLiteral("notes.txt: Unsupported audio or video file type."),
                           QStringLiteral("in: Unsupported audio or video file type."),
                           QStringLiteral("missing.wav: The selected file no longer exists.")}));
    EXPECT_EQ(completed().failed, 3);
    EXPECT_EQ(audioInRecordings().size(), 1);
    clock.advance(5s);
    EXPECT_EQ(host.importState, ImportState::completed(1, 3)); // stays until dismissed
    history().dismissImportStatus();
    EXPECT_EQ(host.importState, ImportState::idle());
    EXPECT_TRUE(host.importFailures.isEmpty());
}

TEST_F(RecordingImportTest, RetentionAndTheKeepTranscriptsSetting)
{
    struct Case {
        bool keepRecordings;
        bool keepTranscripts;
        int entries;
        bool audioLeft;
        bool recordFile;
    };
    const Case cases[] = {
        {true, false, 1, true, false},
        {false, true, 1, false, true},
        {false, false, 0, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        host.recordingsValue.clear();
        host.importStates.clear();
        host.settings.keepRecordings = c.keepRecordings;
        host.settings.keepTranscripts = c.keepTranscripts;
        QDir(recordingsDir()).removeRecursively();
        QDir(transcriptsDir()).removeRecursively();
        importAndWait({source(QStringLiteral("file%1.wav").arg(n++))});
        EXPECT_EQ(completed().imported, 1);
        ASSERT_EQ(host.recordingsValue.size(), c.entries);
        if (c.entries > 0) {
            EXPECT_TRUE(host.recordingsValue.at(0).transcript);
            EXPECT_EQ(host.recordingsValue.at(0).audioURL.has_value(), c.audioLeft);
        }
        EXPECT_EQ(!audioInRecordings().isEmpty(), c.audioLeft);
        EXPECT_EQ(!TranscriptStore::loadAll().isEmpty(), c.recordFile);
    }
}

TEST_F(RecordingImportTest, AFileAlreadyInRecordingsIsNeverRemovedByRetention)
{
    const Recording existing = addRecording(QStringLiteral("mine.wav"), QStringLiteral("already transcribed"));
    const Recording bare = addRecording(QStringLiteral("bare.wav"));
    host.settings.keepRecordings = false;
    importAndWait({existing.audioURL->toLocalFile(), bare.audioURL->toLocalFile()});
    EXPECT_EQ(completed().imported, 2);
    EXPECT_EQ(host.cloudEngine->calls.size(), 1); // only the one without a transcript
    EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("mine.wav"))));
    EXPECT_TRUE(QFileInfo::exists(recordingPath(QStringLiteral("bare.wav"))));
    EXPECT_EQ(audioInRecordings().size(), 2); // nothing copied
}

TEST_F(RecordingImportTest, AFileOverTheModelLimitIsListedWithoutTranscriptAndCountsTwice)
{
    host.cloudLimits.maxDuration = 0.2;
    host.settings.keepRecordings = false;
    importAndWait({source(QStringLiteral("long.wav"), 0.5)});
    EXPECT_EQ(completed().imported, 1);
    EXPECT_EQ(completed().failed, 1);
    ASSERT_EQ(host.importFailures.size(), 1);
    EXPECT_TRUE(host.importFailures.at(0).startsWith(QStringLiteral("long.wav: Recording exceeds ")));
    ASSERT_EQ(host.recordingsValue.size(), 1);
    EXPECT_FALSE(host.recordingsValue.at(0).transcript);
    EXPECT_EQ(audioInRecordings().size(), 1);
}

TEST_F(RecordingImportTest, AFailedRecordSaveLeavesTheEntryWithoutTranscriptAndTheAudioInPlace)
{
    host.settings.keepRecordings = false;
    store.setRule({DictationFileStore::Operation::saveTranscript, {}, 1});
    importAndWait({source(QStringLiteral("a.wav"))});
    EXPECT_EQ(completed().failed, 1);
    EXPECT_TRUE(host.importFailures.at(0).startsWith(QStringLiteral("a.wav: Injected failure")));
    ASSERT_EQ(host.recordingsValue.size(), 1);
    EXPECT_FALSE(host.recordingsValue.at(0).transcript);
    EXPECT_EQ(audioInRecordings().size(), 1);
}

TEST_F(RecordingImportTest, DismissingOrStartingAgainMidFileStopsBeforeTheNextFile)
{
    auto slow = std::make_shared<SlowEngine>(clock);
    slow->output = host.cloudEngine->output;
    host.cloudEngine = slow;
    const QString a = source(QStringLiteral("a.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    history().importMediaFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    ASSERT_TRUE(waitUntil([&] { return slow->calls.size() == 1; }));
    history().dismissImportStatus();
    EXPECT_EQ(host.importState, ImportState::idle());
    clock.advance(5s);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.importState, ImportState::idle());
    EXPECT_EQ(slow->calls.size(), 1);
    EXPECT_EQ(host.recordingsValue.size(), 1); // the first file's entry stays

    const QString c = source(QStringLiteral("c.wav"));
    history().importMediaFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    ASSERT_TRUE(waitUntil([&] { return slow->calls.size() == 2; }));
    host.importStates.clear();
    history().importMediaFiles({QUrl::fromLocalFile(c)});
    EXPECT_EQ(host.importStates,
              (QList<ImportState>{ImportState::importing(0, 1, QString()), ImportState::importing(1, 1, QStringLiteral("c.wav"))}));
    ASSERT_TRUE(waitUntil([&] { return slow->calls.size() == 3; }));
    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<ImportState::Completed>(host.importState.value); }));
    EXPECT_EQ(host.importState, ImportState::completed(1, 0));
    EXPECT_EQ(slow->calls.size(), 3);
    // The replaced import published nothing after the new one started.
    EXPECT_EQ(host.importStates.size(), 3);
}

TEST_F(RecordingImportTest, ANewImportDuringThePauseIsLeftAlone)
{
    importAndWait({source(QStringLiteral("a.wav"))});
    clock.advance(500ms);
    host.importStates.clear();
    auto slow = std::make_shared<SlowEngine>(clock);
    host.cloudEngine = slow;
    history().importMediaFiles({QUrl::fromLocalFile(source(QStringLiteral("b.wav")))});
    clock.advance(1500ms); // the first import's pause would have ended here
    ASSERT_FALSE(host.importStates.isEmpty());
    EXPECT_EQ(host.importStates.at(0), ImportState::importing(0, 1, QString()));
    for (const ImportState& state : host.importStates) {
        EXPECT_NE(state, ImportState::idle());
    }
}

TEST_F(RecordingImportTest, NothingToImportChangesNothing)
{
    history().importMediaFiles({QUrl(QStringLiteral("https://example.invalid/a.wav"))});
    EXPECT_TRUE(host.importStates.isEmpty());
}

TEST_F(RecordingImportTest, ARecordingsFolderThatCannotBeMadeEndsTheImportWithOneEntry)
{
    const QString a = source(QStringLiteral("a.wav"));
    const QString b = source(QStringLiteral("b.wav"));
    QDir(recordingsDir()).removeRecursively();
    QFile blocker(QDir(m_root.path()).filePath(QStringLiteral("Recordings")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    importAndWait({a, b});
    EXPECT_EQ(host.importState, ImportState::completed(0, 1));
    ASSERT_EQ(host.importFailures.size(), 1);
    EXPECT_FALSE(host.importFailures.at(0).startsWith(QStringLiteral("a.wav")));
}

#ifdef VELKA_HISTORY_MEDIA_FIXTURES
TEST_F(RecordingImportTest, VideosGiveTheirSoundOrAClearFailure)
{
    const QString folder = QDir(m_root.path()).filePath(QStringLiteral("in"));
    const QString withSound = QDir(folder).filePath(QStringLiteral("clip.mp4"));
    const QString silent = QDir(folder).filePath(QStringLiteral("silent.mp4"));
    ASSERT_TRUE(writeMediaFixture(withSound, {"mp4", true, "aac", 0.5, 44100, 1}).isEmpty());
    ASSERT_TRUE(writeMediaFixture(silent, {"mp4", true, nullptr, 0.5, 44100, 1}).isEmpty());
    importAndWait({withSound, silent});
    EXPECT_EQ(completed().imported, 1);
    EXPECT_EQ(host.importFailures,
              QStringList{QStringLiteral("silent.mp4: That video file doesn’t contain an audio track.")});
    ASSERT_EQ(host.recordingsValue.size(), 1);
    EXPECT_TRUE(host.recordingsValue.at(0).filename.endsWith(QStringLiteral(".m4a")));
    EXPECT_EQ(TranscriptStore::loadAll().at(0).sourceFilename, host.recordingsValue.at(0).filename);
}
#endif

} // namespace
} // namespace velka::test
