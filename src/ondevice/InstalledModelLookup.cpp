#include "ondevice/InstalledModelLookup.h"

#include "ondevice/LocalModelManifest.h"
#include "ondevice/LocalModelPaths.h"
#include "ondevice/ParakeetRecognition.h"
#include "ondevice/WhisperKitModels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace velka::InstalledModelLookup {

namespace {

constexpr qint64 kMaxHeaderBytes = 100LL * 1024 * 1024;

bool isFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

bool manifestNames(const QString& folder, LocalModelEngine engine, const QString& modelId)
{
    const auto manifest = LocalModelManifestStore::readManifest(folder);
    return manifest && manifest->engine == rawValue(engine) && manifest->modelId == modelId;
}

std::optional<QString> repoDirectory(const WhisperKitModelSpec& spec)
{
    try {
        return LocalModelPaths::huggingFaceRepoDirectory(spec.repoId);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Finds the largest end offset of the tensors a safetensors header declares. Each tensor entry
// is an object at depth 2 with "data_offsets": [begin, end] (whole numbers, begin <= end).
struct TensorEndScanner : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TensorEndScanner> {
    int depth = 0;
    bool inOffsets = false;
    bool nextIsOffsets = false;
    bool topIsObject = false;
    int tensors = 0;     // entries at depth 1 other than "__metadata__"
    int offsetLists = 0; // "data_offsets" lists found in them
    std::vector<double> offsets;
    double end = 0;
    bool valid = true;

    bool Default() { return true; }
    bool number(double value)
    {
        if (inOffsets) {
            offsets.push_back(value);
        }
        return true;
    }
    bool Uint(unsigned v) { return number(v); }
    bool Int(int v) { return number(v); }
    bool Uint64(uint64_t v) { return number(double(v)); }
    bool Int64(int64_t v) { return number(double(v)); }
    bool Double(double v) { return number(v); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        const std::string_view key(text, length);
        if (depth == 1 && key != "__metadata__") {
            ++tensors;
        }
        nextIsOffsets = depth == 2 && key == "data_offsets";
        return true;
    }
    bool StartObject()
    {
        if (depth == 0) {
            topIsObject = true;
        }
        ++depth;
        nextIsOffsets = false;
        return true;
    }
    bool EndObject(rapidjson::SizeType) { --depth; return true; }
    bool StartArray()
    {
        inOffsets = nextIsOffsets;
        nextIsOffsets = false;
        offsets.clear();
        return true;
    }
    bool EndArray(rapidjson::SizeType)
    {
        if (inOffsets) {
            if (offsets.size() != 2 || offsets[0] < 0 || offsets[1] < offsets[0] || std::floor(offsets[0]) != offsets[0]
                || std::floor(offsets[1]) != offsets[1]) {
                valid = false;
            } else {
                end = std::max(end, offsets[1]);
                ++offsetLists;
            }
            inOffsets = false;
        }
        return true;
    }
};

} // namespace

bool isCompleteSafetensorsFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const qint64 fileSize = file.size();
    const QByteArray lengthBytes = file.read(8);
    if (lengthBytes.size() != 8) {
        return false;
    }
    const quint64 headerLength = qFromLittleEndian<quint64>(lengthBytes.constData());
    if (headerLength == 0 || headerLength > quint64(kMaxHeaderBytes) || qint64(8 + headerLength) > fileSize) {
        return false;
    }
    const QByteArray header = file.read(qint64(headerLength));
    if (header.size() != qint64(headerLength)) {
        return false;
    }
    // A streaming parse: the header of a large model names a thousand tensors and this runs for
    // every installed model on each refresh. Iterative, so that deep nesting in a damaged or
    // hostile header cannot exhaust the stack.
    TensorEndScanner scanner;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(header.constData(), size_t(header.size()));
    if (reader.Parse<rapidjson::kParseIterativeFlag>(stream, scanner).IsError() || !scanner.valid || !scanner.topIsObject
        || scanner.offsetLists != scanner.tensors) {
        return false;
    }
    const double end = scanner.end;
    return double(fileSize) == double(8 + headerLength) + end;
}

bool isWhisperKitModelPresent(const QString& folder)
{
    for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json"}) {
        if (!isFile(folder + u'/' + QLatin1String(name))) {
            return false;
        }
    }
    const QString single = folder + QStringLiteral("/model.safetensors");
    if (QFileInfo::exists(single)) {
        return isCompleteSafetensorsFile(single);
    }
    QFile index(folder + QStringLiteral("/model.safetensors.index.json"));
    if (index.size() > 16 * 1024 * 1024 || !index.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QJsonObject map = QJsonDocument::fromJson(index.readAll()).object().value(QStringLiteral("weight_map")).toObject();
    if (map.isEmpty()) {
        return false;
    }
    QSet<QString> shards;
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString shard = it.value().toString();
        if (shard.isEmpty() || shard.contains(u'/') || shard.contains(u'\\') || shard.startsWith(u'.')) {
            return false;
        }
        shards.insert(shard);
    }
    for (const QString& shard : shards) {
        if (!isCompleteSafetensorsFile(folder + u'/' + shard)) {
            return false;
        }
    }
    return true;
}

bool isParakeetFolderComplete(const QString& folder, ParakeetVersion version)
{
    return ParakeetRecognizerBackend::isLibraryModelFolderComplete(folder, version);
}

namespace {

// All accepted folders in lookup order; stops after the first when `firstOnly`.
QStringList whisperFolders(const QString& modelId, bool firstOnly)
{
    QStringList found;
    const WhisperKitModelSpec spec = WhisperKitModelSpecResolver::resolve(modelId);
    const auto repo = repoDirectory(spec);
    if (!repo) {
        return found;
    }
    auto accept = [&](const QString& path) {
        if (!found.contains(path)) {
            found.append(path);
        }
        return firstOnly;
    };
    for (const QString& candidate : spec.folderCandidates()) {
        const QString path = *repo + u'/' + candidate;
        if (isWhisperKitModelPresent(path) && accept(path)) {
            return found;
        }
    }
    const QFileInfoList entries = QDir(*repo).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = entry.filePath();
        if (manifestNames(path, LocalModelEngine::whisperKit, modelId) && isWhisperKitModelPresent(path) && accept(path)) {
            return found;
        }
    }
    for (const QFileInfo& entry : entries) {
        const QString path = entry.filePath();
        if (spec.matchesLocalFolderName(entry.fileName()) && isWhisperKitModelPresent(path) && accept(path)) {
            return found;
        }
    }
    return found;
}

} // namespace

std::optional<QString> installedWhisperKitPath(const QString& modelId)
{
    const QStringList found = whisperFolders(modelId, true);
    if (found.isEmpty()) {
        return std::nullopt;
    }
    return found.first();
}

QStringList acceptedWhisperKitFolders(const QString& modelId)
{
    return whisperFolders(modelId, false);
}

std::optional<QString> installedParakeetPath(const QString& modelId, const ParakeetCompletenessCheck& check)
{
    QString folder;
    const ParakeetVersion version = parakeetVersion(modelId);
    try {
        folder = LocalModelPaths::parakeetModelsDirectory(version);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!(check ? check(folder, version) : isParakeetFolderComplete(folder, version))) {
        return std::nullopt;
    }
    const auto manifest = LocalModelManifestStore::readManifest(folder);
    if (!manifest) {
        return folder;
    }
    if (manifest->engine == rawValue(LocalModelEngine::parakeet) && manifest->modelId == modelId) {
        return folder;
    }
    return std::nullopt;
}

std::optional<QString> downloadDestination(const LocalModelDescriptor& descriptor)
{
    try {
        if (descriptor.engine == LocalModelEngine::parakeet) {
            return LocalModelPaths::parakeetModelsDirectory(parakeetVersion(descriptor.modelId));
        }
        const WhisperKitModelSpec spec = WhisperKitModelSpecResolver::resolve(descriptor.modelId);
        if (!spec.preferredFolderName || spec.preferredFolderName->isEmpty()) {
            return std::nullopt;
        }
        return LocalModelPaths::huggingFaceRepoDirectory(spec.repoId) + u'/' + *spec.preferredFolderName;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace velka::InstalledModelLookup
