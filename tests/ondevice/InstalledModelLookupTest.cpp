#include "ondevice/InstalledModelLookup.h"
#include "ondevice/LocalModelManifest.h"
#include "support/ondevice/ModelFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeManifest(const QString& folder, const char* engine, const char* modelId)
{
    LocalModelManifest m;
    m.engine = QString::fromLatin1(engine);
    m.modelId = QString::fromLatin1(modelId);
    m.installedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    LocalModelManifestStore::writeManifest(m, folder);
}

} // namespace

TEST(InstalledModelLookup, WhisperPresenceTest)
{
    const QByteArray weights = safetensorsBytes(8);
    struct Row {
        const char* name;
        std::function<void(const QString&)> arrange;
        bool present;
    };
    const QByteArray index = R"({"weight_map":{"a":"model-1.safetensors","b":"model-2.safetensors"}})";
    auto sharded = [&](const QString& f) {
        writeWhisperFolder(f);
        QFile::remove(f + "/model.safetensors");
        writeFile(f + "/model.safetensors.index.json", index);
        writeFile(f + "/model-1.safetensors", weights);
        writeFile(f + "/model-2.safetensors", weights);
    };
    const Row rows[] = {
        {"complete", [](const QString& f) { writeWhisperFolder(f); }, true},
        {"no tokenizer", [](const QString& f) { writeWhisperFolder(f); QFile::remove(f + "/tokenizer.json"); }, false},
        {"no preprocessor config", [](const QString& f) { writeWhisperFolder(f); QFile::remove(f + "/preprocessor_config.json"); }, false},
        {"no weights", [](const QString& f) { writeWhisperFolder(f); QFile::remove(f + "/model.safetensors"); }, false},
        {"weights one byte short", [&](const QString& f) { writeWhisperFolder(f); writeFile(f + "/model.safetensors", weights.chopped(1)); }, false},
        {"weights one byte long", [&](const QString& f) { writeWhisperFolder(f); writeFile(f + "/model.safetensors", weights + "x"); }, false},
        {"weights header garbage", [](const QString& f) { writeWhisperFolder(f); writeFile(f + "/model.safetensors", QByteArray(64, '\x7f')); }, false},
        {"a tensor without offsets",
         [](const QString& f) {
             writeWhisperFolder(f);
             const QByteArray header = R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]},"b":{"dtype":"F32","shape":[1]}})";
             QByteArray bytes(8, '\0');
             qToLittleEndian<quint64>(quint64(header.size()), bytes.data());
             writeFile(f + "/model.safetensors", bytes + header + QByteArray(4, '\0'));
         },
         false},
        {"a header that is a list",
         [](const QString& f) {
             writeWhisperFolder(f);
             const QByteArray header = R"([{"data_offsets":[0,4]}])";
             QByteArray bytes(8, '\0');
             qToLittleEndian<quint64>(quint64(header.size()), bytes.data());
             writeFile(f + "/model.safetensors", bytes + header + QByteArray(4, '\0'));
         },
         false},
        {"a header nested millions deep (once overflowed the stack)",
         [](const QString& f) {
             writeWhisperFolder(f);
             const QByteArray header(4 * 1024 * 1024, '[');
             QByteArray bytes(8, '\0');
             qToLittleEndian<quint64>(quint64(header.size()), bytes.data());
             writeFile(f + "/model.safetensors", bytes + header);
         },
         false},
        {"config is a folder", [](const QString& f) { writeWhisperFolder(f); QFile::remove(f + "/config.json"); QDir().mkpath(f + "/config.json"); }, false},
        {"sharded complete", sharded, true},
        {"sharded, one shard missing", [&](const QString& f) { sharded(f); QFile::remove(f + "/model-2.safetensors"); }, false},
        {"sharded, one shard short", [&](const QString& f) { sharded(f); writeFile(f + "/model-2.safetensors", weights.chopped(4)); }, false},
        {"index escapes the folder", [&](const QString& f) { sharded(f); writeFile(f + "/model.safetensors.index.json", R"({"weight_map":{"a":"../model-1.safetensors"}})"); }, false},
        {"index without shards", [&](const QString& f) { sharded(f); writeFile(f + "/model.safetensors.index.json", "{}"); }, false},
    };
    for (const Row& row : rows) {
        QTemporaryDir dir;
        row.arrange(dir.path() + "/m");
        EXPECT_EQ(InstalledModelLookup::isWhisperKitModelPresent(dir.path() + "/m"), row.present) << row.name;
    }
}

TEST(InstalledModelLookup, WhisperFolderLookupTable)
{
    struct Row {
        const char* name;
        const char* folder;              // below the repository folder of "tiny"
        bool complete;
        std::optional<std::pair<const char*, const char*>> manifest;  // engine, model id
        bool found;
    };
    const Row rows[] = {
        {"candidate", "openai_whisper-tiny", true, std::nullopt, true},
        {"candidate, incomplete", "openai_whisper-tiny", false, std::nullopt, false},
        {"manifest names the model", "my-copy", true, std::pair{"whisperKit", "tiny"}, true},
        {"manifest names the model, folder incomplete", "my-copy", false, std::pair{"whisperKit", "tiny"}, false},
        {"manifest of another engine", "my-copy", true, std::pair{"parakeet", "tiny"}, false},
        {"manifest engine in other case", "my-copy", true, std::pair{"WhisperKit", "tiny"}, false},
        {"manifest of another model", "my-copy", true, std::pair{"whisperKit", "base"}, false},
        {"name with a size", "OpenAI_Whisper-Tiny_151MB", true, std::nullopt, true},
        {"name with a size, incomplete", "openai_whisper-tiny_151MB", false, std::nullopt, false},
        {"hidden staging folder", ".openai_whisper-tiny.partial-1", true, std::pair{"whisperKit", "tiny"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedAppSupportDir app;
        const QString repo = app.modelsPath() + "/HuggingFace/models/openai/whisper-tiny";
        const QString folder = repo + "/" + row.folder;
        writeWhisperFolder(folder);
        if (!row.complete) {
            QFile::remove(folder + "/model.safetensors");
        }
        if (row.manifest) {
            writeManifest(folder, row.manifest->first, row.manifest->second);
        }
        const auto found = InstalledModelLookup::installedWhisperKitPath("tiny");
        EXPECT_EQ(found.has_value(), row.found);
        if (row.found) {
            EXPECT_EQ(found, folder);
            EXPECT_EQ(InstalledModelLookup::acceptedWhisperKitFolders("tiny"), QStringList{folder});
        }
        EXPECT_FALSE(InstalledModelLookup::installedWhisperKitPath("base").has_value());
    }
}

TEST(InstalledModelLookup, CandidatesComeFirstAndBadManifestsStayUntouched)
{
    ScopedAppSupportDir app;
    const QString repo = app.modelsPath() + "/HuggingFace/models/openai/whisper-tiny";
    writeWhisperFolder(repo + "/aaa");
    writeManifest(repo + "/aaa", "whisperKit", "tiny");
    writeWhisperFolder(repo + "/openai_whisper-tiny_39MB");
    writeFile(repo + "/openai_whisper-tiny_39MB/velka-model.json", "{ not json");
    writeWhisperFolder(repo + "/openai_whisper-tiny");
    writeFile(repo + "/stray-file", "x");
    EXPECT_EQ(InstalledModelLookup::installedWhisperKitPath("tiny"), repo + "/openai_whisper-tiny");
    EXPECT_EQ(InstalledModelLookup::acceptedWhisperKitFolders("tiny"),
              QStringList({repo + "/openai_whisper-tiny", repo + "/aaa", repo + "/openai_whisper-tiny_39MB"}));
    EXPECT_EQ(readAll(repo + "/openai_whisper-tiny_39MB/velka-model.json"), "{ not json");
}

TEST(InstalledModelLookup, ParakeetFolderTable)
{
    struct Row {
        const char* name;
        bool complete;
        std::optional<QByteArray> manifest;
        bool found;
    };
    const Row rows[] = {
        {"complete, no manifest", true, std::nullopt, true},
        {"incomplete", false, std::nullopt, false},
        {"matching manifest", true, QByteArray(R"({"formatVersion":1,"engine":"parakeet","modelId":"v2","installedAt":"2026-01-02T03:04:05Z"})"), true},
        {"manifest of another model", true, QByteArray(R"({"formatVersion":1,"engine":"parakeet","modelId":"v3","installedAt":"2026-01-02T03:04:05Z"})"), false},
        {"manifest of another engine", true, QByteArray(R"({"formatVersion":1,"engine":"whisperKit","modelId":"v2","installedAt":"2026-01-02T03:04:05Z"})"), false},
        {"undecodable manifest", true, QByteArray("garbage"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScopedAppSupportDir app;
        const QString folder = app.modelsPath() + "/ParakeetModels/parakeet-tdt-0.6b-v2";
        QDir().mkpath(folder);
        if (row.manifest) {
            writeFile(folder + "/velka-model.json", *row.manifest);
        }
        std::optional<std::pair<QString, ParakeetVersion>> asked;
        auto check = [&](const QString& f, ParakeetVersion v) {
            asked = {f, v};
            return row.complete;
        };
        EXPECT_EQ(InstalledModelLookup::installedParakeetPath("v2", check).has_value(), row.found);
        ASSERT_TRUE(asked.has_value());
        EXPECT_EQ(asked->first, folder);
        EXPECT_EQ(asked->second, ParakeetVersion::v2);
        if (row.manifest) {
            EXPECT_EQ(readAll(folder + "/velka-model.json"), *row.manifest);
        }
    }
    // The built-in completeness check.
    QTemporaryDir dir;
    EXPECT_FALSE(InstalledModelLookup::isParakeetFolderComplete(dir.path(), ParakeetVersion::v3));
    writeParakeetFolder(dir.path());
    EXPECT_TRUE(InstalledModelLookup::isParakeetFolderComplete(dir.path(), ParakeetVersion::v3));
}
