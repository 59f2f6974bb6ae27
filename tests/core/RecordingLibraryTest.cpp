#include "AppFolderFixture.h"
#include "WavFixture.h"

#include "core/RecordingLibrary.h"
#include "core/TranscriptStore.h"
#include "core/runtime/Json.h"

#include "support/RunTask.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <limits>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::AppFolderTest;
using velka::test::utc;
using velka::test::runTask;

namespace {

TranscriptRecord record(const QString& id, const QDateTime& createdAt)
{
    TranscriptRecord r;
    r.recordingID = id;
    r.createdAt = createdAt;
    r.updatedAt = createdAt.addSecs(5);
    r.engine = "Parakeet";
    r.text = "hello";
    return r;
}

// Answers for the files it knows and counts its calls, which a load makes from several worker
// threads at once.
class FakeDurationProvider : public AudioDurationProvider {
public:
    QHash<QString, std::optional<double>> answers;
    std::atomic<int> calls = 0;
    QCoro::Task<std::optional<double>> duration(QString path) override
    {
        ++calls;
        co_return answers.value(QFileInfo(path).fileName());
    }
};

class RecordingLibraryTest : public AppFolderTest {
protected:
    ~RecordingLibraryTest() override { RecordingLibrary::setDurationProvider(nullptr); }
    QString recordings() { return AppPaths::recordingsDirectory(); }
    QUrl audio(const QString& name) { return QUrl::fromLocalFile(recordings() + "/" + name); }
    void saveRecord(const TranscriptRecord& r, const QString& audioName) { TranscriptStore::save(r, audio(audioName)); }
    QList<Recording> load() { return runTask(RecordingLibrary::loadRecordings()); }
};

QStringList ids(const QList<Recording>& list)
{
    QStringList out;
    for (const Recording& r : list) {
        out.append(r.id);
    }
    return out;
}

} // namespace

TEST(RecordingNames, TimeStampsAreReadFromRecordingFileNames)
{
    const QDateTime expected = utc(2025, 3, 1, 14, 5, 9);
    struct Case {
        const char* name;
        std::optional<QDateTime> date;
    };
    const Case cases[] = {
        {"2025-03-01T14-05-09Z.wav", expected},
        {"2025-03-01T14-05-09.m4a", expected},
        {"2025-03-01T14-05-09Z_import_Meeting.mp3", expected},
        {"2025-03-01T14-05-09Z-2.wav", expected},   // second recording in the same second
        {"2025-03-01T14-05-09Z-17.wav", expected},
        {"2025-03-01T14-05-09Z_import_Team call (1).m4a", expected},
        {"Meeting.mp3", std::nullopt},
        {"2025-13-40T99-00-00Z.wav", std::nullopt},
        {"2025-02-29T10-00-00Z.wav", std::nullopt},  // not a leap year
        {"2025-03-01T14:05:09Z.wav", std::nullopt},
        {"x2025-03-01T14-05-09Z.wav", std::nullopt},
        {"2025-3-1T14-05-09Z.wav", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingLibrary::createdAtFromFilename(QUrl::fromLocalFile(QString("/r/") + c.name)), c.date) << c.name;
    }
    EXPECT_EQ(RecordingLibrary::normalizedTimestampPrefix("2025-03-01T14-05-09Z_import_Meeting"), QString("2025-03-01T14-05-09"));
    EXPECT_EQ(RecordingLibrary::normalizedTimestampPrefix("Meeting"), std::nullopt);
}

TEST(RecordingNames, AudioExtensionsIgnoreCase)
{
    for (const char* name : {"a.wav", "VOICE.WAV", "a.m4a", "a.Mp3", "a.aiff", "a.aif", "a.caf"}) {
        EXPECT_TRUE(RecordingLibrary::isAudioFile(QUrl::fromLocalFile(QString("/r/") + name))) << name;
    }
    for (const char* name : {"notes.txt", "a.wav.json", "wav", "a.ogg", "a.flac"}) {
        EXPECT_FALSE(RecordingLibrary::isAudioFile(QUrl::fromLocalFile(QString("/r/") + name))) << name;
    }
}

TEST(RecordingFromRecord, TakesEverythingFromTheRecord)
{
    TranscriptRecord r = record("2025-03-01T14-05-09Z", utc(2025, 3, 1, 14, 5, 9));
    r.audioDuration = 3.5;
    r.transcriptionMode = "openai";
    r.localEngine = "parakeet";
    r.cleanedText = "Hello.";
    r.timeToFirstToken = 0.25;
    r.sourceFilename = "2025-03-01T14-05-09Z.m4a";

    const Recording entry(r);
    EXPECT_EQ(entry.id, "2025-03-01T14-05-09Z");
    EXPECT_EQ(entry.createdAt, r.createdAt);
    EXPECT_EQ(entry.filename, "2025-03-01T14-05-09Z.m4a");
    EXPECT_EQ(entry.audioURL, std::nullopt);
    EXPECT_EQ(entry.duration, 3.5);
    ASSERT_TRUE(entry.transcript);
    EXPECT_EQ(entry.transcript->text, "hello");
    EXPECT_EQ(entry.transcript->cleanedText, QString("Hello."));
    EXPECT_EQ(entry.transcript->transcriptionMode, TranscriptionMode::openAI);
    EXPECT_EQ(entry.transcript->localEngine, LocalTranscriptionEngine::parakeet);
    EXPECT_EQ(entry.transcript->updatedAt, r.updatedAt);
    EXPECT_EQ(entry.transcript->timeToFirstToken, 0.25);

    struct Case {
        std::optional<QString> sourceFilename;
        std::optional<QString> mode;
        std::optional<QString> engine;
        QString filename;
    };
    const Case cases[] = {
        {std::nullopt, QString("Local"), QString("whisper"), "2025-03-01T14-05-09Z.wav"},
        {QString("../../etc/passwd"), std::nullopt, std::nullopt, "2025-03-01T14-05-09Z.wav"},
        {QString("meeting.mp3"), QString("local"), QString("whisperKit"), "meeting.mp3"},
    };
    for (const auto& c : cases) {
        r.sourceFilename = c.sourceFilename;
        r.transcriptionMode = c.mode;
        r.localEngine = c.engine;
        const Recording e(r);
        EXPECT_EQ(e.filename, c.filename);
        EXPECT_EQ(e.transcript->transcriptionMode, c.mode ? enumFromRaw<TranscriptionMode>(*c.mode) : std::nullopt);
        EXPECT_EQ(e.transcript->localEngine, c.engine ? enumFromRaw<LocalTranscriptionEngine>(*c.engine) : std::nullopt);
    }
}

TEST_F(RecordingLibraryTest, AudioFilesWithTheirRecordsAndRecordsWithoutAudio)
{
    ASSERT_TRUE(test::writeWav(recordings() + "/2025-03-01T14-05-09Z.wav"));
    TranscriptRecord withAudio = record("2025-03-01T14-05-09Z", utc(2025, 3, 1, 14, 5, 9));
    withAudio.transcriptionMode = "local";
    saveRecord(withAudio, "2025-03-01T14-05-09Z.wav");

    TranscriptRecord orphan = record("2024-01-01T08-00-00Z", utc(2024, 1, 1, 8, 0));
    orphan.audioDuration = 7.0;
    saveRecord(orphan, "2024-01-01T08-00-00Z.wav");
    TranscriptRecord importedOrphan = record("2024-01-02T08-00-00Z_import_Talk", utc(2024, 1, 2, 8, 0));
    importedOrphan.sourceFilename = "2024-01-02T08-00-00Z_import_Talk.m4a";
    saveRecord(importedOrphan, "2024-01-02T08-00-00Z_import_Talk.m4a");

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    const auto list = load();
    ASSERT_EQ(ids(list), QStringList({"2025-03-01T14-05-09Z", "2024-01-02T08-00-00Z_import_Talk", "2024-01-01T08-00-00Z"}));

    const Recording& audio = list[0];
    EXPECT_EQ(audio.filename, "2025-03-01T14-05-09Z.wav");
    EXPECT_EQ(audio.audioURL, this->audio("2025-03-01T14-05-09Z.wav"));
    EXPECT_EQ(audio.duration, 1.0);
    ASSERT_TRUE(audio.transcript);
    EXPECT_EQ(audio.transcript, Recording::Transcript::fromRecord(withAudio));
    // The file's own date wins over the time in its name.
    EXPECT_GT(audio.createdAt, before);

    EXPECT_EQ(list[1].filename, "2024-01-02T08-00-00Z_import_Talk.m4a");
    EXPECT_EQ(list[1].audioURL, std::nullopt);
    EXPECT_EQ(list[2].filename, "2024-01-01T08-00-00Z.wav");
    EXPECT_EQ(list[2].createdAt, utc(2024, 1, 1, 8, 0));
    EXPECT_EQ(list[2].duration, 7.0);
}

TEST_F(RecordingLibraryTest, OnlyVisibleRegularAudioFilesAreListed)
{
    ASSERT_TRUE(test::writeWav(recordings() + "/VOICE.WAV"));
    writeFile(recordings() + "/notes.txt", "x");
    ASSERT_TRUE(test::writeWav(recordings() + "/.hidden.wav"));
    QDir().mkpath(recordings() + "/old.wav");
    writeFile(recordings() + "/broken.m4a", "not audio"); // unreadable audio: listed without duration

    const auto list = load();
    EXPECT_EQ(ids(list).size(), 2);
    EXPECT_TRUE(ids(list).contains("VOICE"));
    EXPECT_TRUE(ids(list).contains("broken"));
    for (const Recording& r : list) {
        EXPECT_EQ(r.duration, r.id == "VOICE" ? std::optional<double>(1.0) : std::nullopt) << r.id.toStdString();
    }

    const auto folder = runTask(RecordingLibrary::makeRecording(QUrl::fromLocalFile(recordings() + "/old.wav")));
    EXPECT_FALSE(folder);
    const auto text = runTask(RecordingLibrary::makeRecording(QUrl::fromLocalFile(recordings() + "/notes.txt")));
    EXPECT_FALSE(text);
}

TEST_F(RecordingLibraryTest, BadRecordsEmptyOnlyTheirFields)
{
    ASSERT_TRUE(test::writeWav(recordings() + "/a.wav"));
    writeFile(AppPaths::transcriptsDirectory() + "/a.json", "{ broken");
    ASSERT_TRUE(test::writeWav(recordings() + "/b.wav"));
    TranscriptRecord unknownMode = record("b", utc(2025, 1, 1, 0, 0));
    unknownMode.transcriptionMode = "someFutureMode";
    saveRecord(unknownMode, "b.wav");
    const QByteArray bFile = readFile(AppPaths::transcriptsDirectory() + "/b.json");

    test::LogCapture log("com.velka.Velka.Transcripts");
    const auto list = load();
    ASSERT_EQ(list.size(), 2);
    for (const Recording& r : list) {
        if (r.id == "a") {
            EXPECT_EQ(r.transcript, std::nullopt);
        } else {
            ASSERT_TRUE(r.transcript);
            EXPECT_EQ(r.transcript->transcriptionMode, std::nullopt);
            EXPECT_EQ(r.transcript->text, "hello");
        }
    }
    EXPECT_EQ(log.lines().size(), 1); // the record load names a.json once
    EXPECT_EQ(readFile(AppPaths::transcriptsDirectory() + "/b.json"), bFile);
}

TEST_F(RecordingLibraryTest, DurationsComeFromTheHeaderThenTheProvider)
{
    auto provider = std::make_shared<FakeDurationProvider>();
    provider->answers.insert("talk.mp3", 12.5);
    provider->answers.insert("endless.m4a", std::numeric_limits<double>::infinity());
    provider->answers.insert("nan.caf", std::numeric_limits<double>::quiet_NaN());
    RecordingLibrary::setDurationProvider(provider);

    test::WavLayout unfinished;
    unfinished.frames = 8000;
    unfinished.dataSizeField = 0;
    ASSERT_TRUE(test::writeWav(recordings() + "/tone.wav", unfinished));
    for (const char* name : {"talk.mp3", "endless.m4a", "nan.caf", "unknown.aiff"}) {
        writeFile(recordings() + "/" + name, "compressed");
    }
    struct Case {
        const char* name;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"tone.wav", 0.5}, {"talk.mp3", 12.5}, {"endless.m4a", std::nullopt}, {"nan.caf", std::nullopt}, {"unknown.aiff", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runTask(RecordingLibrary::duration(audio(c.name))), c.seconds) << c.name;
    }
    EXPECT_EQ(provider->calls.load(), 4); // the WAV file never reached the provider
}

TEST_F(RecordingLibraryTest, NewestFirstWithStableTiesAndDuplicateRecords)
{
    // Transcript-only entries with equal times keep their listing order; two records naming
    // the same recording both appear.
    saveRecord(record("tie-b", utc(2025, 1, 1, 10, 0)), "tie-b.wav");
    saveRecord(record("tie-a", utc(2025, 1, 1, 10, 0)), "tie-a.wav");
    saveRecord(record("dup", utc(2025, 1, 1, 9, 0)), "dup-1.wav");
    saveRecord(record("dup", utc(2025, 1, 1, 11, 0)), "dup-2.wav");
    EXPECT_EQ(ids(load()), QStringList({"dup", "tie-a", "tie-b", "dup"}));
}

TEST_F(RecordingLibraryTest, FailuresOfTheFolders)
{
    // Records that cannot be loaded leave the audio entries.
    ASSERT_TRUE(test::writeWav(recordings() + "/a.wav"));
    writeFile(root() + "/Transcripts", "a file in the way");
    EXPECT_EQ(ids(load()), QStringList({"a"}));

    // A Recordings folder that cannot be obtained fails the load.
    test::ScopedEnv blocked("VELKA_APP_SUPPORT_DIR", (root() + "/Transcripts").toUtf8());
    EXPECT_THROW(load(), AppPathsError);
}

TEST_F(RecordingLibraryTest, EmptyFolderAndCancellation)
{
    EXPECT_TRUE(load().isEmpty());
    EXPECT_TRUE(QFileInfo(root() + "/Recordings").isDir());

    ASSERT_TRUE(test::writeWav(recordings() + "/a.wav"));
    CancelToken token;
    token.cancel();
    EXPECT_THROW(runTask(RecordingLibrary::loadRecordings(token)), CancelledError);
}

TEST_F(RecordingLibraryTest, TheProviderIsAskedOnlyAboutFilesNothingElseMeasures)
{
    auto provider = std::make_shared<FakeDurationProvider>();
    provider->answers.insert("talk.m4a", 12.5);
    provider->answers.insert("dictated.m4a", 99.0);
    provider->answers.insert("broken.m4a", std::nullopt);
    RecordingLibrary::setDurationProvider(provider);
    ASSERT_TRUE(test::writeWav(recordings() + "/tone.wav"));
    for (const char* name : {"talk.m4a", "dictated.m4a", "broken.m4a"}) {
        writeFile(recordings() + "/" + name, "compressed");
    }
    // A record that knows its audio's length spares the provider.
    TranscriptRecord dictated = record("dictated", utc(2025, 1, 1, 9, 0));
    dictated.audioDuration = 4.25;
    saveRecord(dictated, "dictated.m4a");

    auto durations = [&] {
        QHash<QString, std::optional<double>> out;
        for (const Recording& r : load()) {
            out.insert(r.id, r.duration);
        }
        return out;
    };
    const QHash<QString, std::optional<double>> expected{
        {"tone", 1.0}, {"talk", 12.5}, {"dictated", 4.25}, {"broken", std::nullopt}};
    EXPECT_EQ(durations(), expected);
    EXPECT_EQ(provider->calls.load(), 2); // talk and broken

    // A reload asks again only about a file that changed; a failed answer is remembered too.
    EXPECT_EQ(durations(), expected);
    EXPECT_EQ(provider->calls.load(), 2);
    writeFile(recordings() + "/talk.m4a", "compressed, and longer now");
    provider->answers.insert("talk.m4a", 20.0);
    auto changed = expected;
    changed.insert("talk", 20.0);
    EXPECT_EQ(durations(), changed);
    EXPECT_EQ(provider->calls.load(), 3);

    // Another provider measures everything afresh.
    auto other = std::make_shared<FakeDurationProvider>();
    RecordingLibrary::setDurationProvider(other);
    load();
    EXPECT_EQ(other->calls.load(), 2);
}

TEST_F(RecordingLibraryTest, AFolderOfManyFilesKeepsEveryRecordAndTheOrder)
{
    // Enough files that the headers and records are read on several threads at once.
    QStringList expected;
    for (int i = 0; i < 60; ++i) {
        const QString id = QString("2025-01-01T00-%1-00Z").arg(i, 2, 10, QChar('0'));
        const QDateTime at = utc(2025, 1, 1, 0, i);
        TranscriptRecord r = record(id, at);
        r.text = QString("text %1").arg(i);
        if (i % 3 == 0) {
            saveRecord(r, id + ".wav"); // transcript only
        } else {
            ASSERT_TRUE(test::writeWav(recordings() + "/" + id + ".wav"));
            saveRecord(r, id + ".wav");
            // The file's own date orders it: give it the time of its record.
            QFile file(recordings() + "/" + id + ".wav");
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(at, QFileDevice::FileModificationTime));
        }
        expected.prepend(id);
    }
    writeFile(AppPaths::transcriptsDirectory() + "/zz-broken.json", "{ broken");

    test::LogCapture log("com.velka.Velka.Transcripts");
    const auto list = load();
    EXPECT_EQ(log.lines().size(), 1);
    // Audio files order by their birth time where the file system records one.
    QStringList got = ids(list);
    QStringList sortedGot = got;
    std::sort(sortedGot.begin(), sortedGot.end(), std::greater<>());
    EXPECT_EQ(sortedGot, expected);
    for (const Recording& r : list) {
        const int minute = r.id.mid(14, 2).toInt();
        ASSERT_TRUE(r.transcript) << r.id.toStdString();
        EXPECT_EQ(r.transcript->text, QString("text %1").arg(minute));
        EXPECT_EQ(r.audioURL.has_value(), minute % 3 != 0) << r.id.toStdString();
        EXPECT_EQ(r.duration, minute % 3 != 0 ? std::optional<double>(1.0) : std::nullopt) << r.id.toStdString();
    }
    // The transcript-only entries keep their time order among themselves.
    QStringList transcriptOnly;
    for (const Recording& r : list) {
        if (!r.audioURL) {
            transcriptOnly.append(r.id);
        }
    }
    QStringList sortedOnly = transcriptOnly;
    std::sort(sortedOnly.begin(), sortedOnly.end(), std::greater<>());
    EXPECT_EQ(transcriptOnly, sortedOnly);
}
