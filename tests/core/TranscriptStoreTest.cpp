#include "AppFolderFixture.h"

#include "core/TranscriptRecord.h"
#include "core/TranscriptStore.h"
#include "core/runtime/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::AppFolderTest;
using velka::test::utc;
using velka::test::LogCapture;

namespace {

TranscriptRecord minimalRecord(const QString& id)
{
    TranscriptRecord record;
    record.recordingID = id;
    record.createdAt = utc(2025, 3, 1, 14, 5, 9);
    record.updatedAt = utc(2025, 3, 1, 14, 5, 12);
    record.engine = "WhisperKit";
    record.text = "secret words";
    return record;
}

TranscriptRecord fullRecord(const QString& id)
{
    TranscriptRecord record = minimalRecord(id);
    record.sourceFilename = id + ".wav";
    record.audioDuration = 4.25;
    record.transcriptionMode = "local";
    record.localEngine = "parakeet";
    record.modelId = "v3";
    record.languageCode = "en";
    record.cleanedText = "Secret words.";
    record.rawText = "secret words";
    record.aiTransform = "polish";
    record.timeToFirstToken = 0.5;
    record.transcriptionDuration = 1.75;
    return record;
}

QStringList keyOrder(const QByteArray& pretty)
{
    // The keys in the order they appear in the text (QJsonObject::keys() would sort anyway).
    QStringList keys;
    for (const QByteArray& line : pretty.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('"')) {
            keys.append(QString::fromUtf8(trimmed.mid(1, trimmed.indexOf('"', 1) - 1)));
        }
    }
    return keys;
}

class TranscriptStoreTest : public AppFolderTest {
protected:
    QString transcripts() { return AppPaths::transcriptsDirectory(); }
    QUrl recordingURL(const QString& name) { return QUrl::fromLocalFile(root() + "/Recordings/" + name); }
};

} // namespace

TEST(TranscriptRecordFormat, WritesSortedKeysAndLeavesOutAbsentAndNonFiniteNumbers)
{
    EXPECT_EQ(keyOrder(json::pretty(minimalRecord("r").toJson())),
              QStringList({"createdAt", "engine", "recordingID", "text", "updatedAt"}));
    EXPECT_EQ(keyOrder(json::pretty(fullRecord("r").toJson())),
              QStringList({"aiTransform", "audioDuration", "cleanedText", "createdAt", "engine", "languageCode",
                           "localEngine", "modelId", "rawText", "recordingID", "sourceFilename", "text",
                           "timeToFirstToken", "transcriptionDuration", "transcriptionMode", "updatedAt"}));

    TranscriptRecord odd = fullRecord("r");
    odd.audioDuration = std::numeric_limits<double>::quiet_NaN();
    odd.timeToFirstToken = std::numeric_limits<double>::infinity();
    odd.transcriptionDuration = -std::numeric_limits<double>::infinity();
    const QJsonObject object = odd.toJson();
    EXPECT_FALSE(object.contains("audioDuration"));
    EXPECT_FALSE(object.contains("timeToFirstToken"));
    EXPECT_FALSE(object.contains("transcriptionDuration"));
    EXPECT_EQ(object.value("text").toString(), "secret words"); // the rest of the record survives
}

TEST(TranscriptRecordFormat, DecodingIsStrictAboutTypesAndDatesOnly)
{
    const QJsonObject good = fullRecord("r").toJson();
    auto back = TranscriptRecord::fromJson(good);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, fullRecord("r"));

    QJsonObject extra = good;
    extra.insert("speakerLabels", QJsonArray({1, 2}));
    extra.insert("cleanedText", QJsonValue::Null); // null reads as absent
    auto lenient = TranscriptRecord::fromJson(extra);
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->cleanedText, std::nullopt);

    struct Broken {
        const char* key;
        QJsonValue value; // undefined removes the key
    };
    const Broken cases[] = {
        {"createdAt", "2025-03-01T14:05:09.250Z"},
        {"updatedAt", "yesterday"},
        {"text", QJsonValue(QJsonValue::Undefined)},
        {"engine", QJsonValue(QJsonValue::Undefined)},
        {"recordingID", QJsonValue(QJsonValue::Undefined)},
        {"createdAt", QJsonValue(QJsonValue::Undefined)},
        {"text", 3},
        {"audioDuration", "4.25"},
        {"modelId", 1},
        {"timeToFirstToken", true},
    };
    for (const auto& c : cases) {
        QJsonObject object = good;
        if (c.value.isUndefined()) {
            object.remove(c.key);
        } else {
            object.insert(c.key, c.value);
        }
        QString reason;
        EXPECT_FALSE(TranscriptRecord::fromJson(object, &reason)) << c.key;
        EXPECT_TRUE(reason.contains(c.key)) << reason.toStdString();
        EXPECT_FALSE(reason.contains("secret")); // reasons never quote the transcript
    }
}

TEST_F(TranscriptStoreTest, SaveNamesTheFileAfterTheRecordingAndReplacesIt)
{
    TranscriptRecord record = minimalRecord("something-else");
    TranscriptStore::save(record, recordingURL("2025-03-01T14-05-09Z_import_Meeting.m4a"));
    const QString path = transcripts() + "/2025-03-01T14-05-09Z_import_Meeting.json";
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(keyOrder(readFile(path)), QStringList({"createdAt", "engine", "recordingID", "text", "updatedAt"}));

    TranscriptRecord second = fullRecord("something-else");
    TranscriptStore::save(second, recordingURL("2025-03-01T14-05-09Z_import_Meeting.m4a"));
    EXPECT_EQ(QDir(transcripts()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_EQ(TranscriptStore::loadAll(), QList<TranscriptRecord>({second}));

    // Fractions of a second are dropped on writing.
    TranscriptRecord fractional = minimalRecord("f");
    fractional.updatedAt = fractional.updatedAt.addMSecs(600);
    TranscriptStore::save(fractional, recordingURL("f.wav"));
    const auto all = TranscriptStore::loadAll();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1].updatedAt, utc(2025, 3, 1, 14, 5, 12));
}

TEST_F(TranscriptStoreTest, SaveFailuresAreReportedAndWriteNothing)
{
    // A record that could never be read back is refused.
    TranscriptRecord undated = minimalRecord("u");
    undated.createdAt = QDateTime();
    EXPECT_THROW(TranscriptStore::save(undated, recordingURL("u.wav")), TranscriptStoreError);
    EXPECT_FALSE(QFileInfo::exists(transcripts() + "/u.json"));

    // A stem that is not a usable file name.
    EXPECT_THROW(TranscriptStore::save(minimalRecord("h"), recordingURL(".wav")), TranscriptStoreError);
    EXPECT_THROW(TranscriptStore::save(minimalRecord("h"), QUrl::fromLocalFile("/")), TranscriptStoreError);

    // The write itself failing (a folder in the way) is an error, not a silent success.
    QDir().mkpath(transcripts() + "/blocked.json");
    EXPECT_THROW(TranscriptStore::save(minimalRecord("b"), recordingURL("blocked.wav")), TranscriptStoreError);
    EXPECT_TRUE(QFileInfo(transcripts() + "/blocked.json").isDir());
}

TEST_F(TranscriptStoreTest, LoadAllSkipsAndLogsBadFilesWithoutTouchingThem)
{
    TranscriptStore::save(minimalRecord("a"), recordingURL("a.wav"));
    writeFile(transcripts() + "/RECORD.JSON", json::pretty(minimalRecord("upper").toJson()));
    QJsonObject future = minimalRecord("future").toJson();
    future.insert("laterVersionKey", "x");
    writeFile(transcripts() + "/future.json", json::pretty(future));
    QJsonObject fractional = minimalRecord("frac").toJson();
    fractional.insert("createdAt", "2025-03-01T14:05:09.5Z");
    writeFile(transcripts() + "/frac.json", json::pretty(fractional));
    QJsonObject textless = minimalRecord("textless").toJson();
    textless.remove("text");
    writeFile(transcripts() + "/textless.json", json::pretty(textless));
    writeFile(transcripts() + "/garbage.json", QByteArray("\x00\x01\x02", 3));
    writeFile(transcripts() + "/escape.json", json::pretty(minimalRecord("../Inbox/x").toJson()));
    writeFile(transcripts() + "/notes.txt", "x");
    writeFile(transcripts() + "/.hidden.json", json::pretty(minimalRecord("hidden").toJson()));
    QDir().mkpath(transcripts() + "/x.json");

    LogCapture log("com.velka.Velka.Transcripts");
    QStringList ids;
    for (const auto& record : TranscriptStore::loadAll()) {
        ids.append(record.recordingID);
    }
    EXPECT_EQ(ids, QStringList({"upper", "a", "future"}));

    const QStringList lines = log.lines();
    EXPECT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    for (const char* name : {"frac.json", "textless.json", "garbage.json", "escape.json"}) {
        EXPECT_EQ(lines.filter(QString("[Transcripts] failed to decode %1: ").arg(name)).size(), 1) << name;
        EXPECT_TRUE(QFileInfo::exists(transcripts() + "/" + name)) << name;
    }
    EXPECT_FALSE(lines.join('\n').contains("secret")); // no transcript text in the log
    EXPECT_EQ(readFile(transcripts() + "/frac.json"), json::pretty(fractional));
}

TEST_F(TranscriptStoreTest, EmptyFolderAndRemove)
{
    EXPECT_TRUE(TranscriptStore::loadAll().isEmpty());

    TranscriptStore::save(minimalRecord("a"), recordingURL("a.wav"));
    TranscriptStore::save(minimalRecord("b"), recordingURL("b.wav"));
    TranscriptStore::remove("a");
    EXPECT_FALSE(QFileInfo::exists(transcripts() + "/a.json"));
    EXPECT_TRUE(QFileInfo::exists(transcripts() + "/b.json"));
    EXPECT_NO_THROW(TranscriptStore::remove("a"));
    EXPECT_NO_THROW(TranscriptStore::remove("never-recorded"));

    writeFile(root() + "/Recordings/victim.json", "keep");
    for (const QString& id : {QString("../Recordings/victim"), QString("/abs"), QString(".."), QString(""),
                              QString(".b"), QString("a\\b")}) {
        EXPECT_THROW(TranscriptStore::remove(id), TranscriptStoreError) << id.toStdString();
    }
    EXPECT_EQ(readFile(root() + "/Recordings/victim.json"), "keep");
}

TEST(TranscriptRecordingStem, DropsOnlyTheLastExtension)
{
    struct Case {
        QString path;
        QString stem;
    };
    const Case cases[] = {
        {"/r/2025-03-01T14-05-09Z.wav", "2025-03-01T14-05-09Z"},
        {"/r/2025-03-01T14-05-09Z_import_Meeting.notes.m4a", "2025-03-01T14-05-09Z_import_Meeting.notes"},
        {"/r/noextension", "noextension"},
        {"/r/.wav", ".wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TranscriptStore::recordingStem(QUrl::fromLocalFile(c.path)), c.stem) << c.path.toStdString();
    }
}
