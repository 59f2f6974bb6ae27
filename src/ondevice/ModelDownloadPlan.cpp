#include "ondevice/ModelDownloadPlan.h"

#include "ondevice/LocalModelPaths.h"
#include "ondevice/WhisperKitModels.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtNumeric>

#include <algorithm>
#include <limits>

namespace velka {

qint64 ModelDownloadPlan::totalBytes() const
{
    // Each listed size is at most 2^53, but a hostile listing may name enough files to pass the
    // 64-bit range: the sum then stays at the largest value (far more than any disk holds).
    qint64 total = 0;
    for (const auto& file : files) {
        if (qAddOverflow(total, std::max<qint64>(file.size, 0), &total)) {
            return std::numeric_limits<qint64>::max();
        }
    }
    return total;
}

namespace ModelDownloadPlanner {

namespace {

HuggingFaceError unsafeName()
{
    return HuggingFaceError(HuggingFaceError::Kind::unsafeName,
                            QStringLiteral("The model hub listed a file name that is not allowed."));
}

HuggingFaceError missingFile(const QString& repoId, const QString& name)
{
    return HuggingFaceError(HuggingFaceError::Kind::badListing,
                            QStringLiteral("The model hub repository %1 has no %2.").arg(repoId, name));
}

// The counted files of a listing by path; any unsafe path fails the whole listing.
QHash<QString, HFFileEntry> filesByPath(const QList<HFFileEntry>& listing)
{
    QHash<QString, HFFileEntry> files;
    for (const auto& entry : listing) {
        if (!HuggingFaceAPI::isSafeRepoPath(entry.path)) {
            throw unsafeName();
        }
        if (entry.countsAsFile()) {
            files.insert(entry.path, entry);
        }
    }
    return files;
}

PlannedFile planned(const HFFileEntry& entry)
{
    return {entry.path, entry.effectiveSize(), entry.lfsSha256};
}

void addRequired(ModelDownloadPlan& plan, const QHash<QString, HFFileEntry>& files, const QString& name)
{
    const auto it = files.constFind(name);
    if (it == files.constEnd()) {
        throw missingFile(plan.repoId, name);
    }
    plan.files.append(planned(*it));
}

} // namespace

QString repoIdFor(const LocalModelDescriptor& descriptor)
{
    if (descriptor.engine == LocalModelEngine::parakeet) {
        return LocalModelPaths::parakeetRepoId(parakeetVersion(descriptor.modelId));
    }
    return WhisperKitModelSpecResolver::resolve(descriptor.modelId).repoId;
}

bool whisperNeedsIndex(const QList<HFFileEntry>& listing)
{
    bool single = false;
    bool index = false;
    for (const auto& entry : listing) {
        if (!entry.countsAsFile()) {
            continue;
        }
        single = single || entry.path == u"model.safetensors";
        index = index || entry.path == QLatin1String(kWhisperIndex);
    }
    return !single && index;
}

ModelDownloadPlan whisperPlan(const QString& repoId, const QList<HFFileEntry>& listing,
                              const std::optional<QByteArray>& indexJson)
{
    const auto files = filesByPath(listing);
    ModelDownloadPlan plan{repoId, {}};
    for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json"}) {
        addRequired(plan, files, QString::fromLatin1(name));
    }
    if (files.contains(QStringLiteral("model.safetensors"))) {
        addRequired(plan, files, QStringLiteral("model.safetensors"));
        return plan;
    }
    const QString indexName = QString::fromLatin1(kWhisperIndex);
    if (!files.contains(indexName)) {
        throw missingFile(repoId, QStringLiteral("model.safetensors"));
    }
    addRequired(plan, files, indexName);
    const QJsonDocument document = QJsonDocument::fromJson(indexJson.value_or(QByteArray()));
    const QJsonValue weightMap = document.object().value(QStringLiteral("weight_map"));
    if (!document.isObject() || !weightMap.isObject()) {
        throw HuggingFaceError(HuggingFaceError::Kind::badListing,
                               QStringLiteral("The model's weight index could not be read."));
    }
    QStringList shards;
    QSet<QString> seen;
    const QJsonObject map = weightMap.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isString()) {
            throw HuggingFaceError(HuggingFaceError::Kind::badListing,
                                   QStringLiteral("The model's weight index could not be read."));
        }
        const QString shard = it.value().toString();
        // A shard lies directly in the model folder.
        if (!HuggingFaceAPI::isSafeRepoPath(shard) || shard.contains(u'/') || !shard.endsWith(u".safetensors")) {
            throw unsafeName();
        }
        if (!seen.contains(shard)) {
            seen.insert(shard);
            shards.append(shard);
        }
    }
    if (shards.isEmpty()) {
        throw HuggingFaceError(HuggingFaceError::Kind::badListing,
                               QStringLiteral("The model's weight index names no weight files."));
    }
    shards.sort();
    for (const QString& shard : shards) {
        addRequired(plan, files, shard);
    }
    return plan;
}

ModelDownloadPlan parakeetPlan(const QString& repoId, const QList<HFFileEntry>& listing)
{
    const auto files = filesByPath(listing);
    ModelDownloadPlan plan{repoId, {}};
    addRequired(plan, files, QStringLiteral("config.json"));
    addRequired(plan, files, QStringLiteral("model.safetensors"));
    return plan;
}

QCoro::Task<ModelDownloadPlan> build(HuggingFaceHubClient* client, LocalModelEngine engine, QString repoId,
                                     QList<HFFileEntry> listing, CancelToken cancel)
{
    if (engine == LocalModelEngine::parakeet) {
        co_return parakeetPlan(repoId, listing);
    }
    std::optional<QByteArray> index;
    if (whisperNeedsIndex(listing)) {
        filesByPath(listing); // refuse an unsafe listing before asking for more
        index = co_await client->fetchFile(repoId, QString::fromLatin1(kWhisperIndex), kMaxIndexBytes, cancel);
    }
    co_return whisperPlan(repoId, listing, index);
}

} // namespace ModelDownloadPlanner

} // namespace velka
