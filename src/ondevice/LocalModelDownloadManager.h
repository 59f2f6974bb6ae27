#pragma once

// The single owner of the on-device model state: one status per catalogue model, downloads one
// at a time in request order, progress, the free-space check, cancellation, refresh from disk,
// removal (a Parakeet model's packed-weight cache goes with it; the first refresh removes the caches
// of models that are gone), and the background bookkeeping of expected and installed sizes. A main-thread object;
// blocking file work runs on workers and comes back through enqueueStatusUpdate(). No operation
// reports an error to its caller: every outcome is a status.

#include "core/runtime/CancelToken.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Logging.h"
#include "core/runtime/Tasks.h"
#include "ondevice/HuggingFaceAPI.h"
#include "ondevice/HuggingFaceModelSizeLookup.h"
#include "ondevice/InstalledModelLookup.h"
#include "ondevice/LocalModelCatalog.h"
#include "ondevice/LocalModelStatus.h"
#include "ondevice/ModelStorage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace velka {

VELKA_DECLARE_LOG(lcLocalModels)

class LocalModelDownloadManager : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<ModelStorage> storage;          // the real disk when null
        Clock* clock = nullptr;                          // Clock::system() when null
        ParakeetCompletenessCheck isParakeetComplete;    // the built-in check when empty
        QNetworkAccessManager* network = nullptr;        // a private one when null
    };

    static constexpr qint64 downloadSafetyMarginBytes = 536'870'912;
    static constexpr std::chrono::milliseconds parakeetProgressInterval{800};
    // Whisper progress reports below this total leave an unknown expected size unknown.
    static constexpr qint64 minimumReportedTotal = 5'242'880;

    explicit LocalModelDownloadManager(QObject* parent = nullptr);
    LocalModelDownloadManager(Dependencies dependencies, QObject* parent = nullptr);
    ~LocalModelDownloadManager() override;

    const QHash<LocalModelDescriptor, LocalModelStatus>& statuses() const { return m_statuses; }
    std::optional<LocalModelStatus> status(const LocalModelDescriptor& descriptor) const;

    QCoro::Task<void> download(LocalModelDescriptor descriptor);
    QCoro::Task<void> cancel(LocalModelDescriptor descriptor);
    QCoro::Task<void> refreshAll();
    QCoro::Task<void> remove(LocalModelDescriptor descriptor);

    // Installed-folder lookups (read the disk on every call, never fail).
    std::optional<QString> installedWhisperKitPath(const QString& modelId) const;
    std::optional<QString> installedParakeetPath(const QString& modelId) const;
    std::optional<QString> installedPath(const LocalModelDescriptor& descriptor) const;
    bool isWhisperKitModelPresent(const QString& folder) const;

    std::optional<LocalModelDescriptor> activeDownload() const { return m_activeDownload; }
    QList<LocalModelDescriptor> downloadQueue() const { return m_downloadQueue; }

    // Runs `update` on the main thread after the events already waiting there; dropped when the
    // manager is gone. Callable from any thread.
    void enqueueStatusUpdate(std::function<void(LocalModelDownloadManager&)> update);

    // Applies one byte-progress report of a Whisper-family download (total and completed units,
    // and the completed fraction used when the total is below 1).
    void updateWhisperKitProgress(qint64 totalUnits, qint64 completedUnits, double completedFraction,
                                  const LocalModelDescriptor& model);

    void scheduleExpectedSizeFetch(const LocalModelDescriptor& descriptor);
    void scheduleInstalledSizeRefresh(const LocalModelDescriptor& descriptor, const QString& installedPath);

    // "Not enough free space to download <name>. Requires about <required> free (available: <available>)."
    static QString notEnoughSpaceMessage(const QString& displayName, qint64 required, qint64 available);

    // Resolves when no download, cleanup or size task of the manager is running (tests, shutdown).
    QCoro::Task<void> whenIdle();

signals:
    // After every change of statuses().
    void statusesChanged();

private:
    struct Attempt {
        QUuid token;
        CancelToken cancel;
        QString staging;
        SharedTask<void> finished;
        TimerHandle progressPoll;
        qint64 reportedBytes = 0;
        qint64 lastReportAt = 0;
    };

    void setStatus(const LocalModelDescriptor& descriptor, LocalModelStatus status);
    std::optional<qint64> carriedExpectedSize(const LocalModelDescriptor& descriptor) const;
    LocalModelStatus makeStatus(LocalModelState state, const LocalModelDescriptor& descriptor) const;
    void writeInstalled(const LocalModelDescriptor& descriptor, const QString& folder);
    void startNextQueuedDownloadIfNeeded();
    void startDownload(const LocalModelDescriptor& descriptor);
    QCoro::Task<void> runAttempt(LocalModelDescriptor descriptor, QUuid token, CancelToken cancel, QString staging,
                                 std::optional<qint64> expected, SharedTask<void> previous);
    void applyCompletion(const LocalModelDescriptor& descriptor, const QUuid& token, const QString& folder,
                         std::optional<qint64> installedBytes);
    void applyFailure(const LocalModelDescriptor& descriptor, const QUuid& token, bool cancelled, const QString& message);
    bool isCurrent(const LocalModelDescriptor& descriptor, const QUuid& token) const;
    void endAttempt(const LocalModelDescriptor& descriptor);
    void noteBytes(const LocalModelDescriptor& descriptor, const QUuid& token, qint64 total, qint64 delta);
    void startProgressPoll(const LocalModelDescriptor& descriptor, const QString& staging);
    void applyMeasuredProgress(const LocalModelDescriptor& descriptor, const QUuid& token, std::optional<qint64> measured);
    void noteExpectedTotal(const LocalModelDescriptor& descriptor, const QUuid& token, qint64 total);
    QStringList partialDownloadCleanupPaths(const LocalModelDescriptor& descriptor) const;
    QCoro::Task<void> expectedSizeTask(LocalModelDescriptor descriptor);
    QCoro::Task<void> installedSizeTask(LocalModelDescriptor descriptor, QString path);
    LocalModelStatus computeStatus(const LocalModelDescriptor& descriptor,
                                   const std::optional<LocalModelStatus>& previous) const;
    void track(QCoro::Task<void>&& task);
    QCoro::Task<void> removeOrphanedWeightCaches();

    std::shared_ptr<ModelStorage> m_storage;
    Clock& m_clock;
    ParakeetCompletenessCheck m_isParakeetComplete;
    QNetworkAccessManager* m_network;
    std::unique_ptr<HuggingFaceHubClient> m_hub;
    std::unique_ptr<HuggingFaceModelSizeLookup> m_sizeLookup;

    QHash<LocalModelDescriptor, LocalModelStatus> m_statuses;
    QHash<QString, Attempt> m_attempts;                 // id → the registered download attempt
    QHash<QString, SharedTask<void>> m_lastAttemptDone; // id → the newest attempt's end, cleanup included
    QSet<QString> m_sizeTasks;
    QSet<QString> m_expectedSizeTasks;
    QList<LocalModelDescriptor> m_downloadQueue;
    std::optional<LocalModelDescriptor> m_activeDownload;
    QList<SharedTask<void>> m_background;
    bool m_orphanedCachesChecked = false; // once per run, with the first refresh
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velka
