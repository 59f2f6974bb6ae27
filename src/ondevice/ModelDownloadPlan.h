#pragma once

// Which files of a hub repository make up a model, with their sizes and checksums. The same plan
// gives the expected download size and drives the download.
//
// Whisper: config.json, generation_config.json, preprocessor_config.json, tokenizer.json and
// model.safetensors, or else model.safetensors.index.json with the shards it names (other
// weight formats and full-precision duplicates beside them are left out).
// Parakeet: config.json and model.safetensors.

#include "core/runtime/CancelToken.h"
#include "ondevice/HuggingFaceAPI.h"
#include "ondevice/LocalModelCatalog.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velka {

struct PlannedFile {
    QString path;
    qint64 size = 0;
    std::optional<QString> sha256;

    friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

struct ModelDownloadPlan {
    QString repoId;
    QList<PlannedFile> files;

    // The summed sizes, held at the largest qint64 rather than overflowing.
    qint64 totalBytes() const;
};

namespace ModelDownloadPlanner {

inline constexpr char kWhisperIndex[] = "model.safetensors.index.json";
inline constexpr qint64 kMaxIndexBytes = 16 * 1024 * 1024;

// The repository of a catalogue model.
QString repoIdFor(const LocalModelDescriptor& descriptor);

// Whether the Whisper listing holds only the sharded weights, so the index must be read.
bool whisperNeedsIndex(const QList<HFFileEntry>& listing);
// The plans from a listing (and, for sharded Whisper weights, the index's bytes). Throw
// HuggingFaceError for an unsafe name in the listing or the index, a missing file, or an index
// that cannot be read.
ModelDownloadPlan whisperPlan(const QString& repoId, const QList<HFFileEntry>& listing,
                              const std::optional<QByteArray>& indexJson);
ModelDownloadPlan parakeetPlan(const QString& repoId, const QList<HFFileEntry>& listing);

// Lists the repository (and reads the index when needed) and builds the plan.
QCoro::Task<ModelDownloadPlan> build(HuggingFaceHubClient* client, LocalModelEngine engine, QString repoId,
                                     QList<HFFileEntry> listing, CancelToken cancel);

} // namespace ModelDownloadPlanner

} // namespace velka
