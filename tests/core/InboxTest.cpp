#include "AppFolderFixture.h"

#include "core/InboxItem.h"
#include "core/InboxStore.h"
#include "core/runtime/Json.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::AppFolderTest;
using velka::test::utc;
using velka::test::LogCapture;

namespace {

InboxItem makeItem(const QString& id, const QDateTime& createdAt,
                   InboxItem::TranscriptStatus status = InboxItem::TranscriptStatus::pending)
{
    InboxItem item;
    item.id = id;
    item.createdAt = createdAt;
    item.recordingID = id + "-rec";
    item.recordingIDs = {item.recordingID};
    item.transcriptStatus = status;
    return item;
}

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

const char* kFullItem = R"({
  "createdAt": "2025-03-01T14:05:09Z", "id": "ID-1", "isArchived": true, "recordingID": "A",
  "recordingIDs": ["A", "B"], "sourceAppBundleIdentifier": "org.gnome.TextEditor",
  "sourceAppName": "Text Editor", "transcriptStatus": "completed", "transcriptText": "hello",
  "futureKey": {"nested": 1}
})";

} // namespace

TEST(InboxItemFormat, DecodesWhatFitsAndRejectsTheRest)
{
    const auto full = InboxItem::fromJson(parse(kFullItem));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "ID-1");
    EXPECT_EQ(full->createdAt, utc(2025, 3, 1, 14, 5, 9));
    EXPECT_EQ(full->recordingIDs, QStringList({"A", "B"}));
    EXPECT_EQ(full->transcriptText, QString("hello"));
    EXPECT_EQ(full->transcriptStatus, InboxItem::TranscriptStatus::completed);
    EXPECT_TRUE(full->isArchived);
    EXPECT_EQ(full->sourceAppBundleIdentifier, QString("org.gnome.TextEditor"));
    EXPECT_EQ(full->sourceAppName, QString("Text Editor"));

    const auto minimal = InboxItem::fromJson(parse(R"({"createdAt": "2025-03-01T14:05:09Z", "id": "X",
        "isArchived": false, "recordingID": "A", "transcriptStatus": "pending", "transcriptText": null})"));
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->recordingIDs, QStringList({"A"})); // taken from recordingID
    EXPECT_EQ(minimal->transcriptText, std::nullopt);     // null reads as absent
    EXPECT_EQ(minimal->sourceAppName, std::nullopt);

    struct Broken {
        const char* key;
        QJsonValue value; // undefined removes the key
        const char* reasonPart;
    };
    const Broken cases[] = {
        {"transcriptStatus", "done", "transcriptStatus"},
        {"createdAt", "2025-03-01T14:05:09.500Z", "createdAt"},
        {"createdAt", "2025-03-01 14:05:09", "createdAt"},
        {"id", QJsonValue(QJsonValue::Undefined), "id"},
        {"recordingID", 7, "recordingID"},
        {"isArchived", "true", "isArchived"},
        {"isArchived", QJsonValue(QJsonValue::Undefined), "isArchived"},
        {"recordingIDs", "A", "recordingIDs"},
        {"recordingIDs", QJsonArray({QJsonValue("A"), QJsonValue(2)}), "recordingIDs"},
        {"sourceAppName", 3, "sourceAppName"},
    };
    for (const auto& c : cases) {
        QJsonObject object = parse(kFullItem);
        if (c.value.isUndefined()) {
            object.remove(c.key);
        } else {
            object.insert(c.key, c.value);
        }
        QString reason;
        EXPECT_FALSE(InboxItem::fromJson(object, &reason)) << c.key;
        EXPECT_TRUE(reason.contains(c.reasonPart)) << reason.toStdString();
        EXPECT_FALSE(reason.contains("hello")); // reasons never quote content
    }
}

TEST(InboxItemFormat, WritesSortedKeysWholeSecondsAndLeavesOutAbsentText)
{
    InboxItem item = makeItem("ID-2", QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 750), Qt::UTC));
    const QByteArray bytes = json::pretty(item.toJson());
    const QStringList keys = QJsonDocument::fromJson(bytes).object().keys();
    EXPECT_EQ(keys, QStringList({"createdAt", "id", "isArchived", "recordingID", "recordingIDs", "transcriptStatus"}));
    EXPECT_TRUE(bytes.contains("\"createdAt\": \"2025-03-01T14:05:09Z\"")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\n    \"id\"")); // pretty-printed

    item.transcriptText = "text";
    item.sourceAppBundleIdentifier = "b";
    item.sourceAppName = "n";
    const QByteArray full = json::pretty(item.toJson());
    QStringList order;
    for (const char* key : {"createdAt", "id", "isArchived", "recordingID", "recordingIDs",
                            "sourceAppBundleIdentifier", "sourceAppName", "transcriptStatus", "transcriptText"}) {
        order.append(key);
    }
    qsizetype last = -1;
    for (const QString& key : order) {
        const qsizetype at = full.indexOf("\"" + key.toUtf8() + "\":");
        EXPECT_GT(at, last) << key.toStdString();
        last = at;
    }

    // Round trip drops only the fraction of a second.
    auto back = InboxItem::fromJson(QJsonDocument::fromJson(full).object());
    ASSERT_TRUE(back);
    item.createdAt = utc(2025, 3, 1, 14, 5, 9);
    EXPECT_EQ(*back, item);
}

class InboxAudioTest : public AppFolderTest {};

TEST_F(InboxAudioTest, AudioURLsPreferM4aAndSkipMissingAndUnsafeIdentifiers)
{
    const QString recordings = AppPaths::recordingsDirectory();
    for (const char* name : {"both.wav", "both.m4a", "wavonly.wav", "cafonly.caf", "mp3only.mp3"}) {
        writeFile(recordings + "/" + name, "x");
    }
    writeFile(root() + "/outside.wav", "x");

    InboxItem item = makeItem("I", utc(2025, 1, 1, 0, 0));
    item.recordingIDs = {"both", "missing", "wavonly", "cafonly", "mp3only", "../outside", "both"};
    QStringList names;
    for (const QUrl& url : item.audioURLs()) {
        EXPECT_TRUE(url.isLocalFile());
        names.append(url.toLocalFile().mid(recordings.size() + 1));
    }
    EXPECT_EQ(names, QStringList({"both.m4a", "wavonly.wav", "cafonly.caf", "both.m4a"}));

    // A root that cannot be created gives no URLs instead of failing.
    writeFile(root() + "/file", "x");
    velka::test::ScopedEnv blocked("VELKA_APP_SUPPORT_DIR", (root() + "/file").toUtf8());
    EXPECT_TRUE(item.audioURLs().isEmpty());
}

TEST(InboxSearch, MatchesNameTextDateAndStatusIgnoringCase)
{
    InboxItem pending = makeItem("p", utc(2025, 3, 1, 14, 5), InboxItem::TranscriptStatus::pending);
    InboxItem failed = makeItem("f", utc(2025, 4, 2, 9, 30), InboxItem::TranscriptStatus::failed);
    failed.isArchived = true;
    InboxItem mentionsFailure = makeItem("t", utc(2025, 5, 3, 8, 0), InboxItem::TranscriptStatus::completed);
    mentionsFailure.transcriptText = "the build Failed again";
    InboxItem fromEditor = makeItem("e", utc(2025, 6, 4, 17, 45), InboxItem::TranscriptStatus::transcribing);
    fromEditor.sourceAppName = "Text Editor";
    fromEditor.sourceAppBundleIdentifier = "org.gnome.failed"; // not searched
    const QList<InboxItem> items{pending, failed, mentionsFailure, fromEditor};

    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QTimeZone zone = QTimeZone::utc();
    EXPECT_EQ(InboxSearchFilter::displayDate(pending.createdAt, us, zone), "Mar 1, 2025 2:05 PM");

    struct Case {
        QString query;
        QStringList ids;
    };
    const Case cases[] = {
        {"", {"p", "f", "t", "e"}},
        {"  \n", {"p", "f", "t", "e"}},
        {"FAILED", {"f", "t"}},
        {"pend", {"p"}},
        {"  editor ", {"e"}},
        {"Mar 1", {"p"}},
        {"apr", {"f"}},
        {"5:45", {"e"}},
        {"p-rec", {}},   // recording identifiers are not searched
        {"gnome", {}},   // nor the bundle identifier
        {"nothing", {}},
    };
    for (const auto& c : cases) {
        QStringList ids;
        for (const InboxItem& item : InboxSearchFilter{c.query}.apply(items, us, zone)) {
            ids.append(item.id);
        }
        EXPECT_EQ(ids, c.ids) << c.query.toStdString();
    }
}

TEST(InboxSearch, DateFollowsTheLocaleAndZone)
{
    const QDateTime date = utc(2025, 3, 1, 23, 30);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QString shown = InboxSearchFilter::displayDate(date, german, QTimeZone("Europe/Berlin"));
    EXPECT_TRUE(shown.contains("2.")) << shown.toStdString();  // already the next day in Berlin
    EXPECT_TRUE(shown.contains("März")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("00:30")) << shown.toStdString();
}

class InboxStoreTest : public AppFolderTest {
protected:
    QString inbox() { return AppPaths::inboxDirectory(); }
    void writeItem(const QString& fileName, const InboxItem& item) { writeFile(inbox() + "/" + fileName, json::pretty(item.toJson())); }
};

TEST_F(InboxStoreTest, LoadsValidFilesNewestFirstAndSkipsTheRest)
{
    writeItem("nine.json", makeItem("nine", utc(2025, 1, 1, 9, 0)));
    writeItem("ELEVEN.json", makeItem("ELEVEN", utc(2025, 1, 1, 11, 0)));
    writeItem("ten.json", makeItem("ten", utc(2025, 1, 1, 10, 0)));
    writeItem("same-a.json", makeItem("same-a", utc(2025, 1, 1, 8, 0)));
    writeItem("same-b.json", makeItem("same-b", utc(2025, 1, 1, 8, 0)));
    // Only "<id>.json" is the item: a copy under another name, or another case, is not.
    writeItem("copy of ten.json", makeItem("ten", utc(2025, 1, 1, 12, 0)));
    writeItem("NINE.JSON", makeItem("nine", utc(2025, 1, 1, 12, 0)));
    writeItem("notes.txt", makeItem("txt", utc(2025, 1, 1, 12, 0)));
    writeItem("item.json.bak", makeItem("bak", utc(2025, 1, 1, 12, 0)));
    writeItem(".hidden.json", makeItem("hidden", utc(2025, 1, 1, 12, 0)));
    writeItem("folder.json/inner.json", makeItem("inner", utc(2025, 1, 1, 12, 0)));
    InboxItem escaping = makeItem("../escape", utc(2025, 1, 1, 12, 0));
    writeItem("escape.json", escaping);
    InboxItem badRecording = makeItem("badrec", utc(2025, 1, 1, 12, 0));
    badRecording.recordingIDs = {"ok", "../../x"};
    writeItem("badrec.json", badRecording);
    writeFile(inbox() + "/broken.json", "{ not json");
    writeFile(inbox() + "/latin1.json", "{\"id\": \"\xe9\"}");
    writeFile(inbox() + "/array.json", "[]");
    QFile big(inbox() + "/big.json");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(json::kMaxFileBytes + 1));
    big.close();

    LogCapture log("com.velka.Velka.Inbox");
    QStringList ids;
    for (const InboxItem& item : InboxStore::loadAll()) {
        ids.append(item.id);
    }
    EXPECT_EQ(ids, QStringList({"ELEVEN", "ten", "nine", "same-a", "same-b"}));

    const QStringList lines = log.lines();
    for (const char* name : {"broken.json", "latin1.json", "array.json", "big.json", "escape.json", "badrec.json",
                             "copy of ten.json", "NINE.JSON"}) {
        EXPECT_EQ(lines.filter(QString("[Inbox] failed to decode %1: ").arg(name)).size(), 1) << name;
    }
    EXPECT_EQ(lines.size(), 8) << lines.join('\n').toStdString();
    // Nothing that failed is repaired or removed.
    for (const char* name : {"broken.json", "latin1.json", "array.json", "big.json", "escape.json", "copy of ten.json"}) {
        EXPECT_TRUE(QFileInfo::exists(inbox() + "/" + name)) << name;
    }
    EXPECT_EQ(readFile(inbox() + "/broken.json"), "{ not json");
}

TEST_F(InboxStoreTest, MissingFolderIsCreatedEmpty)
{
    ASSERT_FALSE(QFileInfo::exists(root() + "/Inbox"));
    EXPECT_TRUE(InboxStore::loadAll().isEmpty());
    EXPECT_TRUE(QFileInfo(root() + "/Inbox").isDir());
}

TEST_F(InboxStoreTest, RemoveDeletesExactlyOneFileAndRejectsUnsafeIdentifiers)
{
    writeItem("keep.json", makeItem("keep", utc(2025, 1, 1, 9, 0)));
    writeItem("gone.json", makeItem("gone", utc(2025, 1, 1, 9, 0)));
    writeFile(inbox() + "/gone.txt", "x");
    InboxStore::remove("gone");
    EXPECT_FALSE(QFileInfo::exists(inbox() + "/gone.json"));
    EXPECT_TRUE(QFileInfo::exists(inbox() + "/keep.json"));
    EXPECT_TRUE(QFileInfo::exists(inbox() + "/gone.txt"));
    EXPECT_NO_THROW(InboxStore::remove("gone")); // already gone: success

    writeFile(root() + "/victim.json", "precious");
    writeFile(inbox() + "/.hidden.json", "x");
    for (const QString& id : {QString("../victim"), QString("..%2F../victim").replace("%2F", "/"), QString("/etc/x"),
                              QString(".hidden"), QString(), QString("a\\b"), QString("a") + QChar(u'\0')}) {
        EXPECT_THROW(InboxStore::remove(id), InboxStoreError) << id.toStdString();
    }
    EXPECT_EQ(readFile(root() + "/victim.json"), "precious");
    EXPECT_TRUE(QFileInfo::exists(inbox() + "/.hidden.json"));
}

TEST_F(InboxStoreTest, AnItemFileMayCarryItsExtensionInAnyCase)
{
    struct File {
        const char* name;
        const char* id;
        const char* text;
    };
    struct Case {
        const char* name;
        QList<File> files;
        QStringList listed; // "<id>:<text>" of each item listed
    };
    const QList<Case> cases = {
        {"upper case", {{"A.JSON", "A", "upper"}}, {"A:upper"}},
        {"mixed case", {{"A.jSoN", "A", "mixed"}}, {"A:mixed"}},
        {"the name in another case is not the id", {{"a.JSON", "A", "x"}}, {}},
        {"a further extension", {{"A.JSON.bak", "A", "x"}}, {}},
        // Every write goes to "<id>.json": once it is there, it stands for the item.
        {"written beside an upper-case file", {{"A.JSON", "A", "old"}, {"A.json", "A", "new"}}, {"A:new"}},
        {"two other cases list the item once", {{"A.JSON", "A", "one"}, {"A.Json", "A", "one"}}, {"A:one"}},
        {"two items", {{"A.JSON", "A", "a"}, {"B.json", "B", "b"}}, {"B:b", "A:a"}},
    };
    int hour = 0;
    for (const Case& c : cases) {
        QDir(inbox()).removeRecursively();
        for (const File& file : c.files) {
            InboxItem item = makeItem(file.id, utc(2025, 1, 1, ++hour % 24, 0));
            item.transcriptText = QString::fromUtf8(file.text);
            writeItem(file.name, item);
        }
        QStringList listed;
        for (const InboxItem& item : InboxStore::loadAll()) {
            listed.append(item.id + ":" + item.transcriptText.value_or(QString()));
        }
        EXPECT_EQ(listed, c.listed) << c.name;
    }
}

TEST_F(InboxStoreTest, RemovingAnItemRemovesItsFileInEveryCase)
{
    writeItem("A.JSON", makeItem("A", utc(2025, 1, 1, 9, 0)));
    writeItem("A.json", makeItem("A", utc(2025, 1, 1, 9, 0)));
    writeItem("A.Json", makeItem("A", utc(2025, 1, 1, 9, 0)));
    writeItem("AB.JSON", makeItem("AB", utc(2025, 1, 1, 9, 0)));
    writeItem("a.json", makeItem("a", utc(2025, 1, 1, 9, 0)));
    EXPECT_EQ(InboxStore::itemFiles("A"),
              QStringList({inbox() + "/A.json", inbox() + "/A.Json", inbox() + "/A.JSON"}));
    EXPECT_EQ(InboxStore::itemFiles("Z"), QStringList({inbox() + "/Z.json"})) << "where every write goes";

    InboxStore::remove("A");
    QStringList left = QDir(inbox()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, QStringList({"AB.JSON", "a.json"}));
    QStringList ids;
    for (const InboxItem& item : InboxStore::loadAll()) {
        ids.append(item.id);
    }
    ids.sort();
    EXPECT_EQ(ids, QStringList({"AB", "a"})) << "a removed item does not come back from a file in another case";
}
