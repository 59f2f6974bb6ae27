#include "ondevice/InstalledModelLookup.h"

#include "ondevice/LocalModelManifest.h"
#include "ondevice/LocalModelPaths.h"
#include "ondevice/WhisperKitModelSpec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

#include <cmath>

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
    const QJsonDocument document = QJsonDocument::fromJson(header);
    if (!document.isObject()) {
        return false;
    }
    double end = 0;
    const QJsonObject tensors = document.object();
    for (auto it = tensors.begin(); it != tensors.end(); ++it) {
        if (it.key() == u"__metadata__") {
            continue;
        }
        const QJsonArray offsets = it.value().toObject().value(QStringLiteral("data_offsets")).toArray();
        if (offsets.size() != 2 || !offsets[0].isDouble() || !offsets[1].isDouble()) {
            return false;
        }
        const double begin = offsets[0].toDouble();
        const double stop = offsets[1].toDouble();
        if (begin < 0 || stop < begin || std::floor(stop) != stop || std::floor(begin) != begin) {
            return false;
        }
        end = std::max(end, stop);
    }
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

bool isParakeetFolderComplete(const QString& folder, ParakeetVersion)
{
    return isFile(folder + QStringLiteral("/config.json")) && isCompleteSafetensorsFile(folder + QStringLiteral("/model.safetensors"));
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
