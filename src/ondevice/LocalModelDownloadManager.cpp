#include "ondevice/LocalModelDownloadManager.h"

#include "ondevice/FileUtilities.h"
#include "ondevice/LocalModelManifest.h"
#include "ondevice/LocalModelPaths.h"
#include "ondevice/ModelDownloadPlan.h"
#include "ondevice/ModelDownloader.h"
#include "ondevice/OnDeviceWork.h"
#include "ondevice/WhisperKitModels.h"
#include "ondevice/inference/PackedWeightFile.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>
#include <QtNumeric>

#include <algorithm>
#include <cmath>
#include <limits>

VELKA_DEFINE_LOG(velka::lcLocalModels, "LocalModels")

namespace velka {

namespace {

// A model operation that failed for a reason of its own; domain "Velka.Models".
class LocalModelError : public Error {
public:
    LocalModelError(int code, QString message) : Error(std::move(message), QStringLiteral("LocalModelError")), m_code(code) {}
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

constexpr int kNotEnoughSpace = 3;

QString attemptId(const QUuid& token)
{
    return token.toString(QUuid::WithoutBraces);
}

// Resumes after the events already queued on this thread have run.
QCoro::Task<void> afterQueuedEvents(QObject* context)
{
    auto trigger = std::make_shared<detail::Trigger>();
    QMetaObject::invokeMethod(context, [trigger] { trigger->fire(); }, Qt::QueuedConnection);
    if (!trigger->fired()) {
        detail::Trigger::Awaiter waiting{trigger};
        co_await waiting;
    }
}

} // namespace

LocalModelDownloadManager::LocalModelDownloadManager(QObject* parent) : LocalModelDownloadManager(Dependencies{}, parent) {}

LocalModelDownloadManager::LocalModelDownloadManager(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_storage(dependencies.storage ? dependencies.storage : ModelStorage::system()),
      m_clock(dependencies.clock ? *dependencies.clock : Clock::system()),
      m_isParakeetComplete(dependencies.isParakeetComplete ? dependencies.isParakeetComplete
                                                           : ParakeetCompletenessCheck(&InstalledModelLookup::isParakeetFolderComplete)),
      m_network(dependencies.network ? dependencies.network : new QNetworkAccessManager(this)),
      m_hub(std::make_unique<HuggingFaceHubClient>(m_network)),
      m_sizeLookup(std::make_unique<HuggingFaceModelSizeLookup>(m_hub.get()))
{
}

LocalModelDownloadManager::~LocalModelDownloadManager()
{
    *m_alive = false;
    for (auto& attempt : m_attempts) {
        attempt.progressPoll.cancel();
    }
}

std::optional<LocalModelStatus> LocalModelDownloadManager::status(const LocalModelDescriptor& descriptor) const
{
    const auto it = m_statuses.constFind(descriptor);
    if (it == m_statuses.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

void LocalModelDownloadManager::setStatus(const LocalModelDescriptor& descriptor, LocalModelStatus status)
{
    // The key keeps the catalogue row's fields even when the caller's copy differs.
    m_statuses.insert(descriptor, std::move(status));
    emit statusesChanged();
}

std::optional<qint64> LocalModelDownloadManager::carriedExpectedSize(const LocalModelDescriptor& descriptor) const
{
    const auto current = status(descriptor);
    if (current && current->expectedBytes) {
        return current->expectedBytes;
    }
    return descriptor.sizeBytes;
}

LocalModelStatus LocalModelDownloadManager::makeStatus(LocalModelState state, const LocalModelDescriptor& descriptor) const
{
    LocalModelStatus status;
    status.state = std::move(state);
    status.expectedBytes = carriedExpectedSize(descriptor);
    status.lastUpdated = m_clock.now();
    return status;
}

void LocalModelDownloadManager::writeInstalled(const LocalModelDescriptor& descriptor, const QString& folder)
{
    LocalModelStatus next = makeStatus(LocalModelState::installed(), descriptor);
    next.installedPath = folder;
    if (const auto current = status(descriptor)) {
        next.installedBytes = current->installedBytes;
    }
    setStatus(descriptor, next);
}

std::optional<QString> LocalModelDownloadManager::installedWhisperKitPath(const QString& modelId) const
{
    return InstalledModelLookup::installedWhisperKitPath(modelId);
}

std::optional<QString> LocalModelDownloadManager::installedParakeetPath(const QString& modelId) const
{
    return InstalledModelLookup::installedParakeetPath(modelId, m_isParakeetComplete);
}

std::optional<QString> LocalModelDownloadManager::installedPath(const LocalModelDescriptor& descriptor) const
{
    return descriptor.engine == LocalModelEngine::parakeet ? installedParakeetPath(descriptor.modelId)
                                                           : installedWhisperKitPath(descriptor.modelId);
}

bool LocalModelDownloadManager::isWhisperKitModelPresent(const QString& folder) const
{
    return InstalledModelLookup::isWhisperKitModelPresent(folder);
}

void LocalModelDownloadManager::enqueueStatusUpdate(std::function<void(LocalModelDownloadManager&)> update)
{
    QMetaObject::invokeMethod(this, [this, update] { update(*this); }, Qt::QueuedConnection);
}

void LocalModelDownloadManager::track(QCoro::Task<void>&& task)
{
    m_background.erase(std::remove_if(m_background.begin(), m_background.end(),
                                      [](const SharedTask<void>& t) { return t.isFinished(); }),
                       m_background.end());
    SharedTask<void> shared(std::move(task));
    if (!shared.isFinished()) {
        m_background.append(shared);
    }
}

// ---------------------------------------------------------------- queue and downloads

QCoro::Task<void> LocalModelDownloadManager::download(LocalModelDescriptor descriptor)
{
    if (m_attempts.contains(descriptor.id) || m_downloadQueue.contains(descriptor)) {
        co_return;
    }
    scheduleExpectedSizeFetch(descriptor);
    if (const auto folder = installedPath(descriptor)) {
        writeInstalled(descriptor, *folder);
        scheduleInstalledSizeRefresh(descriptor, *folder);
        co_return;
    }
    if (m_activeDownload) {
        setStatus(descriptor, makeStatus(LocalModelState::queued(), descriptor));
        m_downloadQueue.append(descriptor);
        co_return;
    }
    startDownload(descriptor);
}

void LocalModelDownloadManager::startNextQueuedDownloadIfNeeded()
{
    while (!m_activeDownload && !m_downloadQueue.isEmpty()) {
        const LocalModelDescriptor next = m_downloadQueue.takeFirst();
        if (const auto folder = installedPath(next)) {
            writeInstalled(next, *folder);
            scheduleInstalledSizeRefresh(next, *folder);
            continue;
        }
        startDownload(next);
        return;
    }
}

void LocalModelDownloadManager::startDownload(const LocalModelDescriptor& descriptor)
{
    if (m_attempts.contains(descriptor.id)) {
        return;
    }
    const std::optional<qint64> expected = carriedExpectedSize(descriptor);
    const auto destination = InstalledModelLookup::downloadDestination(descriptor);
    Attempt attempt;
    attempt.token = QUuid::createUuid();
    if (destination) {
        attempt.staging = ModelDownloader::stagingFolder(*destination, attemptId(attempt.token));
    }
    m_attempts.insert(descriptor.id, attempt);
    m_activeDownload = descriptor;
    setStatus(descriptor, makeStatus(LocalModelState::downloading(), descriptor));
    if (descriptor.engine == LocalModelEngine::parakeet && destination) {
        startProgressPoll(descriptor, attempt.staging);
    }
    const SharedTask<void> previous = m_lastAttemptDone.value(descriptor.id);
    SharedTask<void> finished(runAttempt(descriptor, attempt.token, attempt.cancel, attempt.staging, expected, previous));
    m_lastAttemptDone.insert(descriptor.id, finished);
    if (auto it = m_attempts.find(descriptor.id); it != m_attempts.end() && it->token == attempt.token) {
        it->finished = finished;
    }
}

QCoro::Task<void> LocalModelDownloadManager::runAttempt(LocalModelDescriptor descriptor, QUuid token,
                                                        CancelToken cancel, QString staging,
                                                        std::optional<qint64> expected, SharedTask<void> previous)
{
    auto alive = m_alive;
    auto storage = m_storage;
    HuggingFaceHubClient* hub = m_hub.get();
    std::exception_ptr error;
    std::optional<ModelDownloadResult> result;
    try {
        // An earlier attempt of this model may still be stopping: its writes and its cleanup end
        // before this one touches the disk.
        if (previous.isValid()) {
            co_await previous;
        }
        if (!*alive) {
            co_return;
        }
        cancel.throwIfCancelled();
        QString destination;
        if (descriptor.engine == LocalModelEngine::parakeet) {
            destination = LocalModelPaths::parakeetModelsDirectory(parakeetVersion(descriptor.modelId));
        } else {
            const WhisperKitModelSpec spec = WhisperKitModelSpecResolver::resolve(descriptor.modelId);
            destination = LocalModelPaths::huggingFaceRepoDirectory(spec.repoId) + u'/' + spec.preferredFolderName.value_or(QString());
        }
        if (staging.isEmpty()) {
            staging = ModelDownloader::stagingFolder(destination, attemptId(token));
        }
        const QString repoId = ModelDownloadPlanner::repoIdFor(descriptor);
        QList<HFFileEntry> listing = co_await hub->listTree(repoId, QString(), true, std::nullopt, cancel);
        const ModelDownloadPlan plan =
            co_await ModelDownloadPlanner::build(hub, descriptor.engine, repoId, listing, cancel);
        if (!*alive) {
            co_return;
        }
        cancel.throwIfCancelled();
        const qint64 total = plan.totalBytes();
        noteExpectedTotal(descriptor, token, total);
        const qint64 needed = (expected && *expected > 0) ? *expected : total;
        if (needed > 0) {
            const auto available = storage->availableBytes(destination);
            // A hostile listing's total may be near the top of the range: stay there, never wrap.
            qint64 required = 0;
            if (qAddOverflow(needed, qint64(downloadSafetyMarginBytes), &required)) {
                required = std::numeric_limits<qint64>::max();
            }
            if (available && *available < required) {
                throw LocalModelError(kNotEnoughSpace, notEnoughSpaceMessage(descriptor.displayName, required, *available));
            }
        }
        LocalModelManifest manifest;
        manifest.engine = rawValue(descriptor.engine);
        manifest.modelId = descriptor.modelId;
        manifest.appVersion = LocalModelManifestStore::currentAppVersion();
        std::function<void(qint64)> onBytes = [this, alive, descriptor, token, total](qint64 size) {
            if (*alive) {
                noteBytes(descriptor, token, total, size);
            }
        };
        QCoro::Task<ModelDownloadResult> transfer =
            ModelDownloader::run(hub, storage, plan, destination, staging, manifest, onBytes, cancel);
        result = co_await transfer;
        if (descriptor.engine == LocalModelEngine::parakeet) {
            // New weights in the folder: the packed copy of the ones they replaced goes.
            std::function<void()> dropCache = [destination] { parakeet::removeParakeetWeightCache(destination); };
            co_await ondevice::onWorker(dropCache);
        }
        cancel.throwIfCancelled();
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (!error) {
        const ModelDownloadResult done = *result;
        enqueueStatusUpdate([descriptor, token, done](LocalModelDownloadManager& manager) {
            manager.applyCompletion(descriptor, token, done.folder, done.installedBytes);
        });
        co_return;
    }
    const bool cancelled = cancel.isCancelled() || isCancellation(error);
    const QString message = errorMessage(error);
    // This attempt's own files go before anyone may start another attempt of the model.
    const QStringList modelFolders = partialDownloadCleanupPaths(descriptor);
    QStringList paths = modelFolders;
    if (!staging.isEmpty()) {
        paths.prepend(staging);
    }
    const bool parakeetModel = descriptor.engine == LocalModelEngine::parakeet;
    std::function<void()> cleanup = [storage, paths, modelFolders, parakeetModel] {
        for (const QString& path : paths) {
            storage->removeTree(path);
        }
        // A Parakeet folder that went takes the packed copy of its weights along.
        for (const QString& folder : modelFolders) {
            if (parakeetModel && !QFileInfo::exists(folder)) {
                parakeet::removeParakeetWeightCache(folder);
            }
        }
    };
    try {
        co_await ondevice::onWorker(cleanup);
    } catch (...) {
    }
    if (!*alive) {
        co_return;
    }
    enqueueStatusUpdate([descriptor, token, cancelled, message](LocalModelDownloadManager& manager) {
        manager.applyFailure(descriptor, token, cancelled, message);
    });
}

bool LocalModelDownloadManager::isCurrent(const LocalModelDescriptor& descriptor, const QUuid& token) const
{
    const auto it = m_attempts.constFind(descriptor.id);
    return it != m_attempts.constEnd() && it->token == token;
}

void LocalModelDownloadManager::endAttempt(const LocalModelDescriptor& descriptor)
{
    auto it = m_attempts.find(descriptor.id);
    if (it != m_attempts.end()) {
        it->progressPoll.cancel();
        m_attempts.erase(it);
    }
    if (m_activeDownload && m_activeDownload->id == descriptor.id) {
        m_activeDownload.reset();
    }
}

void LocalModelDownloadManager::applyCompletion(const LocalModelDescriptor& descriptor, const QUuid& token,
                                                const QString& folder, std::optional<qint64> installedBytes)
{
    if (!isCurrent(descriptor, token)) {
        return; // a cancelled or replaced attempt
    }
    const bool wasActive = m_activeDownload && m_activeDownload->id == descriptor.id;
    endAttempt(descriptor);
    LocalModelStatus next = makeStatus(LocalModelState::installed(), descriptor);
    next.installedPath = folder;
    next.installedBytes = installedBytes;
    setStatus(descriptor, next);
    scheduleInstalledSizeRefresh(descriptor, folder);
    if (wasActive) {
        startNextQueuedDownloadIfNeeded();
    }
}

void LocalModelDownloadManager::applyFailure(const LocalModelDescriptor& descriptor, const QUuid& token, bool cancelled,
                                             const QString& message)
{
    if (!isCurrent(descriptor, token)) {
        return;
    }
    const bool wasActive = m_activeDownload && m_activeDownload->id == descriptor.id;
    endAttempt(descriptor);
    if (cancelled) {
        setStatus(descriptor, makeStatus(LocalModelState::notInstalled(), descriptor));
    } else {
        qCCritical(lcLocalModels).noquote() << "[Models] download failed:" << descriptor.id << message;
        setStatus(descriptor, makeStatus(LocalModelState::failed(message), descriptor));
    }
    if (wasActive) {
        startNextQueuedDownloadIfNeeded();
    }
}

QString LocalModelDownloadManager::notEnoughSpaceMessage(const QString& displayName, qint64 required, qint64 available)
{
    return QStringLiteral("Not enough free space to download ") + displayName + QStringLiteral(". Requires about ")
        + formatModelByteCount(required) + QStringLiteral(" free (available: ") + formatModelByteCount(available)
        + QStringLiteral(").");
}

QStringList LocalModelDownloadManager::partialDownloadCleanupPaths(const LocalModelDescriptor& descriptor) const
{
    QStringList paths;
    try {
        if (descriptor.engine == LocalModelEngine::parakeet) {
            paths.append(LocalModelPaths::parakeetModelsDirectory(parakeetVersion(descriptor.modelId)));
        } else {
            const WhisperKitModelSpec spec = WhisperKitModelSpecResolver::resolve(descriptor.modelId);
            const QString repo = LocalModelPaths::huggingFaceRepoDirectory(spec.repoId);
            for (const QString& candidate : spec.folderCandidates()) {
                paths.append(repo + u'/' + candidate);
            }
        }
    } catch (const std::exception&) {
    }
    return paths;
}

// ---------------------------------------------------------------- progress

void LocalModelDownloadManager::noteExpectedTotal(const LocalModelDescriptor& descriptor, const QUuid& token, qint64 total)
{
    if (!isCurrent(descriptor, token) || total < 1) {
        return;
    }
    auto current = status(descriptor);
    if (!current || !current->state.is(LocalModelState::Kind::downloading)
        || (current->expectedBytes && *current->expectedBytes >= 1)) {
        return;
    }
    current->expectedBytes = total;
    current->lastUpdated = m_clock.now();
    setStatus(descriptor, *current);
}

void LocalModelDownloadManager::noteBytes(const LocalModelDescriptor& descriptor, const QUuid& token, qint64 total,
                                          qint64 delta)
{
    auto it = m_attempts.find(descriptor.id);
    if (it == m_attempts.end() || it->token != token || descriptor.engine != LocalModelEngine::whisperKit) {
        return;
    }
    it->reportedBytes += delta;
    // Publish about every half per cent (at least every 256 KiB of progress), and at the end.
    const qint64 step = std::max<qint64>(total / 200, 256 * 1024);
    if (it->reportedBytes - it->lastReportAt < step && it->reportedBytes != total) {
        return;
    }
    it->lastReportAt = it->reportedBytes;
    const qint64 completed = it->reportedBytes;
    updateWhisperKitProgress(total, completed, total > 0 ? double(completed) / double(total) : 0.0, descriptor);
}

void LocalModelDownloadManager::updateWhisperKitProgress(qint64 totalUnits, qint64 completedUnits,
                                                         double completedFraction, const LocalModelDescriptor& model)
{
    const double fraction = totalUnits >= 1 ? double(completedUnits) / double(totalUnits) : completedFraction;
    auto current = status(model);
    if (!current || !current->state.is(LocalModelState::Kind::downloading)) {
        return;
    }
    if (!current->expectedBytes || *current->expectedBytes < 1) {
        if (totalUnits >= minimumReportedTotal) {
            current->expectedBytes = totalUnits;
            if (completedUnits > 0) {
                current->downloadedBytes = completedUnits;
            }
            if (std::isfinite(fraction)) {
                current->state = LocalModelState::downloading(std::clamp(fraction, 0.0, 1.0));
            }
        }
    } else if (std::isfinite(fraction)) {
        const double progress = std::clamp(fraction, 0.0, 1.0);
        current->state = LocalModelState::downloading(progress);
        current->downloadedBytes = qint64(double(*current->expectedBytes) * progress);
    } else {
        current->state = LocalModelState::downloading(std::nullopt);
    }
    current->lastUpdated = m_clock.now();
    setStatus(model, *current);
}

void LocalModelDownloadManager::startProgressPoll(const LocalModelDescriptor& descriptor, const QString& staging)
{
    auto it = m_attempts.find(descriptor.id);
    if (it == m_attempts.end()) {
        return;
    }
    const QUuid token = it->token;
    auto alive = m_alive;
    auto measure = [this, alive, descriptor, token, staging] {
        if (!*alive || !isCurrent(descriptor, token)) {
            return;
        }
        QtConcurrent::run([staging] { return FileUtilities::allocatedSizeOfDirectory(staging); })
            .then(this, [this, descriptor, token](std::optional<qint64> measured) {
                enqueueStatusUpdate([descriptor, token, measured](LocalModelDownloadManager& manager) {
                    manager.applyMeasuredProgress(descriptor, token, measured);
                });
            });
    };
    measure();
    it = m_attempts.find(descriptor.id);
    if (it != m_attempts.end()) {
        it->progressPoll = m_clock.repeating(parakeetProgressInterval, measure);
    }
}

void LocalModelDownloadManager::applyMeasuredProgress(const LocalModelDescriptor& descriptor, const QUuid& token,
                                                      std::optional<qint64> measured)
{
    if (!isCurrent(descriptor, token)) {
        return;
    }
    auto current = status(descriptor);
    if (!current || !current->state.is(LocalModelState::Kind::downloading)) {
        return;
    }
    current->downloadedBytes = measured;
    std::optional<double> progress;
    if (measured && current->expectedBytes && *current->expectedBytes >= 1) {
        progress = std::min(1.0, double(*measured) / double(*current->expectedBytes));
    }
    current->state = LocalModelState::downloading(progress);
    current->lastUpdated = m_clock.now();
    setStatus(descriptor, *current);
}

// ---------------------------------------------------------------- cancel

QCoro::Task<void> LocalModelDownloadManager::cancel(LocalModelDescriptor descriptor)
{
    if (m_downloadQueue.contains(descriptor)) {
        m_downloadQueue.removeAll(descriptor);
        setStatus(descriptor, makeStatus(LocalModelState::notInstalled(), descriptor));
        scheduleExpectedSizeFetch(descriptor);
        co_return;
    }
    if (!m_activeDownload || m_activeDownload->id != descriptor.id) {
        co_return;
    }
    // Forget the attempt first: whatever it still delivers is then dropped as stale. It removes
    // its own partial files before it ends.
    const CancelToken stopping = m_attempts.value(descriptor.id).cancel;
    endAttempt(descriptor);
    setStatus(descriptor, makeStatus(LocalModelState::notInstalled(), descriptor));
    scheduleExpectedSizeFetch(descriptor);
    stopping.cancel();
    startNextQueuedDownloadIfNeeded();
}

// ---------------------------------------------------------------- size bookkeeping

void LocalModelDownloadManager::scheduleExpectedSizeFetch(const LocalModelDescriptor& descriptor)
{
    const auto current = status(descriptor);
    if (current && current->expectedBytes && *current->expectedBytes > 0) {
        return;
    }
    if (m_expectedSizeTasks.contains(descriptor.id)) {
        return;
    }
    m_expectedSizeTasks.insert(descriptor.id);
    track(expectedSizeTask(descriptor));
}

QCoro::Task<void> LocalModelDownloadManager::expectedSizeTask(LocalModelDescriptor descriptor)
{
    auto alive = m_alive;
    QCoro::Task<std::optional<qint64>> lookup = m_sizeLookup->expectedBytes(descriptor);
    const std::optional<qint64> result = co_await lookup;
    if (!*alive) {
        co_return;
    }
    enqueueStatusUpdate([descriptor, result](LocalModelDownloadManager& manager) {
        manager.m_expectedSizeTasks.remove(descriptor.id);
        auto current = manager.status(descriptor);
        if (!result || *result < 1 || !current) {
            return;
        }
        if (!current->expectedBytes || *current->expectedBytes == 0) {
            current->expectedBytes = result;
            current->lastUpdated = manager.m_clock.now();
            manager.setStatus(descriptor, *current);
        }
    });
}

void LocalModelDownloadManager::scheduleInstalledSizeRefresh(const LocalModelDescriptor& descriptor,
                                                             const QString& installedPath)
{
    if (m_sizeTasks.contains(descriptor.id)) {
        return;
    }
    m_sizeTasks.insert(descriptor.id);
    track(installedSizeTask(descriptor, installedPath));
}

QCoro::Task<void> LocalModelDownloadManager::installedSizeTask(LocalModelDescriptor descriptor, QString path)
{
    auto alive = m_alive;
    std::function<std::optional<qint64>()> measure = [path] { return FileUtilities::allocatedSizeOfDirectory(path); };
    std::optional<qint64> measured;
    try {
        measured = co_await ondevice::onWorker(measure);
    } catch (...) {
    }
    if (!*alive) {
        co_return;
    }
    enqueueStatusUpdate([descriptor, measured](LocalModelDownloadManager& manager) {
        manager.m_sizeTasks.remove(descriptor.id);
        auto current = manager.status(descriptor);
        if (!current || !current->state.is(LocalModelState::Kind::installed)) {
            return;
        }
        current->installedBytes = measured;
        current->lastUpdated = manager.m_clock.now();
        manager.setStatus(descriptor, *current);
    });
}

// ---------------------------------------------------------------- refresh and removal

LocalModelStatus LocalModelDownloadManager::computeStatus(const LocalModelDescriptor& descriptor,
                                                          const std::optional<LocalModelStatus>& previous) const
{
    LocalModelStatus next;
    next.lastUpdated = m_clock.now();
    next.expectedBytes = previous && previous->expectedBytes ? previous->expectedBytes : descriptor.sizeBytes;
    const auto folder = installedPath(descriptor);
    if (!folder) {
        next.state = previous && previous->state.is(LocalModelState::Kind::failed) ? previous->state
                                                                                  : LocalModelState::notInstalled();
        return next;
    }
    next.state = LocalModelState::installed();
    next.installedPath = folder;
    if (previous && previous->installedBytes) {
        next.installedBytes = previous->installedBytes;
    } else if (const auto manifest = LocalModelManifestStore::readManifest(*folder);
               manifest && manifest->engine == rawValue(descriptor.engine) && manifest->modelId == descriptor.modelId) {
        next.installedBytes = manifest->installedBytes;
    }
    return next;
}

QCoro::Task<void> LocalModelDownloadManager::refreshAll()
{
    if (!m_orphanedCachesChecked) {
        m_orphanedCachesChecked = true;
        track(removeOrphanedWeightCaches());
    }
    for (const LocalModelDescriptor& descriptor : LocalModelDescriptor::fullCatalog()) {
        const auto current = status(descriptor);
        if (current
            && (current->state.is(LocalModelState::Kind::downloading) || current->state.is(LocalModelState::Kind::queued))) {
            continue;
        }
        const LocalModelStatus next = computeStatus(descriptor, current);
        setStatus(descriptor, next);
        scheduleExpectedSizeFetch(descriptor);
        if (next.state.is(LocalModelState::Kind::installed) && next.installedPath) {
            scheduleInstalledSizeRefresh(descriptor, *next.installedPath);
        }
    }
    if (!m_activeDownload) {
        startNextQueuedDownloadIfNeeded();
    }
    co_return;
}

QCoro::Task<void> LocalModelDownloadManager::removeOrphanedWeightCaches()
{
    // Packed copies of weights that were deleted by other means (or by an earlier version) would
    // otherwise stay for good.
    std::function<int()> sweep = [] {
        return inference::PackedWeightFile::removeOrphans(inference::PackedWeightFile::cacheFolder());
    };
    try {
        const int removed = co_await ondevice::onWorker(sweep);
        if (removed > 0) {
            qCInfo(lcLocalModels) << "[Models] removed" << removed << "packed-weight cache files of models that are gone";
        }
    } catch (const std::exception& e) {
        qCWarning(lcLocalModels) << "[Models] packed-weight cache clean-up failed:" << e.what();
    }
}

QCoro::Task<void> LocalModelDownloadManager::remove(LocalModelDescriptor descriptor)
{
    auto alive = m_alive;
    co_await cancel(descriptor);
    // A stopped download finishes its own cleanup before the model's folders are deleted.
    const SharedTask<void> last = m_lastAttemptDone.value(descriptor.id);
    if (last.isValid()) {
        co_await last;
    }
    if (!*alive) {
        co_return;
    }
    QStringList folders;
    QString parakeetFolder;
    std::exception_ptr error;
    try {
        if (descriptor.engine == LocalModelEngine::parakeet) {
            parakeetFolder = LocalModelPaths::parakeetModelsDirectory(parakeetVersion(descriptor.modelId));
            if (QFileInfo::exists(parakeetFolder)) {
                folders.append(parakeetFolder);
            }
        } else {
            // Every copy the lookup accepts goes, or the next refresh would find the model again.
            folders = InstalledModelLookup::acceptedWhisperKitFolders(descriptor.modelId);
            if (folders.isEmpty()) {
                const WhisperKitModelSpec spec = WhisperKitModelSpecResolver::resolve(descriptor.modelId);
                std::optional<QString> repo;
                try {
                    repo = LocalModelPaths::huggingFaceRepoDirectory(spec.repoId);
                } catch (const std::exception&) {
                }
                if (repo) {
                    for (const QString& candidate : spec.folderCandidates()) {
                        if (QFileInfo::exists(*repo + u'/' + candidate)) {
                            folders.append(*repo + u'/' + candidate);
                            break;
                        }
                    }
                }
            }
        }
        auto storage = m_storage;
        std::function<void()> deletion = [storage, folders, parakeetFolder] {
            for (const QString& folder : folders) {
                if (const auto failure = storage->removeTree(folder)) {
                    throw ModelStorageError(*failure);
                }
            }
            // The packed copy of the weights is as large as they are: it goes with them.
            if (!parakeetFolder.isEmpty()) {
                parakeet::removeParakeetWeightCache(parakeetFolder);
            }
        };
        co_await ondevice::onWorker(deletion);
    } catch (...) {
        error = std::current_exception();
    }
    if (!*alive) {
        co_return;
    }
    if (error) {
        const QString message = errorMessage(error);
        qCCritical(lcLocalModels).noquote() << "[Models] remove failed:" << descriptor.id << message;
        setStatus(descriptor, makeStatus(LocalModelState::failed(message), descriptor));
        co_return;
    }
    setStatus(descriptor, makeStatus(LocalModelState::notInstalled(), descriptor));
    scheduleExpectedSizeFetch(descriptor);
}

QCoro::Task<void> LocalModelDownloadManager::whenIdle()
{
    auto alive = m_alive;
    for (int round = 0; round < 1000; ++round) {
        QList<SharedTask<void>> waiting;
        for (const auto& task : std::as_const(m_background)) {
            if (!task.isFinished()) {
                waiting.append(task);
            }
        }
        for (const auto& task : std::as_const(m_lastAttemptDone)) {
            if (task.isValid() && !task.isFinished()) {
                waiting.append(task);
            }
        }
        if (waiting.isEmpty() && m_attempts.isEmpty() && m_expectedSizeTasks.isEmpty() && m_sizeTasks.isEmpty()) {
            co_await afterQueuedEvents(this);
            if (!*alive || (m_attempts.isEmpty() && m_expectedSizeTasks.isEmpty() && m_sizeTasks.isEmpty())) {
                co_return;
            }
            continue;
        }
        for (const auto& task : waiting) {
            co_await task;
        }
        co_await afterQueuedEvents(this);
        if (!*alive) {
            co_return;
        }
    }
}

} // namespace velka
