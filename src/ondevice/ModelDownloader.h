#pragma once

// Downloads the files of a plan into a hidden staging folder beside the destination
// (".<folder>.partial-<attempt>"), checks each file's length and checksum, flushes them to disk,
// measures the folder, writes the manifest and only then moves the folder into place. Whatever
// way an attempt ends, it writes nothing outside its own staging folder and the destination;
// a failed or cancelled attempt leaves neither behind.

#include "core/runtime/CancelToken.h"
#include "ondevice/HuggingFaceAPI.h"
#include "ondevice/LocalModelManifest.h"
#include "ondevice/ModelDownloadPlan.h"
#include "ondevice/ModelStorage.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

struct ModelDownloadResult {
    QString folder;
    std::optional<qint64> installedBytes;
};

namespace ModelDownloader {

// ".<destination name>.partial-<attempt id>" beside the destination.
QString stagingFolder(const QString& destination, const QString& attemptId);
// Deletes the staging folders of earlier attempts of this destination. Blocking.
void removeLeftoverStaging(ModelStorage& storage, const QString& destination);

// `onBytes` receives each chunk's size. `manifest` is completed (installedAt, installedBytes)
// and written into the folder before it moves into place.
QCoro::Task<ModelDownloadResult> run(HuggingFaceHubClient* client, std::shared_ptr<ModelStorage> storage,
                                     ModelDownloadPlan plan, QString destination, QString staging,
                                     LocalModelManifest manifest, std::function<void(qint64)> onBytes,
                                     CancelToken cancel);

} // namespace ModelDownloader

} // namespace velka
