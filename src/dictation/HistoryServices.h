#pragma once

// The application model's History operations: loading the recordings list, deletion with a
// five-second undo, transcript records and retention, media import and re-transcription.
// Main thread only. Published state goes to the HistoryHost; every file step goes through the
// DictationFileStore, so each failed write is reported and logged.
//
// The application model implements HistoryHost and owns one HistoryServices and one InboxService
// over the same store (LiveDictationFileStore::shared()). At start it runs StartupRecovery::run
// once, before its first reloadRecordings() and loadInboxItems(); the recording controller reaches
// both through HistoryRecordingPort.

#include "core/TranscriptRecord.h"
#include "core/TranscriptionPipelineRunner.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Error.h"
#include "core/runtime/Logging.h"
#include "core/runtime/Tasks.h"
#include "dictation/DictationFileStore.h"
#include "dictation/HistoryHost.h"
#include "dictation/HistoryTranscriptionService.h"
#include "dictation/RecordingImportService.h"
#include "telemetry/TelemetryTypes.h"

#include <QSet>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

VELKA_DECLARE_LOG(lcHistoryModel)

namespace velka {

// A restore of a stashed file failed: domain "Velka.HistoryDeletion", code 1.
class HistoryDeletionError : public Error {
public:
    explicit HistoryDeletionError(QString message);
    static QString domain() { return QStringLiteral("Velka.HistoryDeletion"); }
    int code() const noexcept { return 1; }
};

class HistoryServices {
public:
    struct Dependencies {
        std::function<QCoro::Task<QList<Recording>>(CancelToken)> loadRecordings;
        RecordingImportService::Dependencies importDependencies;
        HistoryTranscriptionService::Dependencies transcriptionDependencies;

        // The core library, the audio import service and the text layer's post-processor, with
        // file steps through `store`.
        static Dependencies live(DictationFileStore& store, Clock& clock);
    };

    static constexpr std::chrono::milliseconds kUndoWindow{5000};
    static constexpr std::chrono::milliseconds kStatusDismissDelay{1500};

    HistoryServices(HistoryHost& host, DictationFileStore& store, Clock& clock, Dependencies dependencies);
    ~HistoryServices();
    HistoryServices(const HistoryServices&) = delete;
    HistoryServices& operator=(const HistoryServices&) = delete;

    // --- Recordings list ---
    // Starts a load on a worker; the newest load publishes its list (or its error) on the main
    // thread. Never publishes an entry whose deletion is pending or happened during the load.
    void reloadRecordings();
    bool isLoadingRecordings() const { return m_isLoading; }
    bool isLoadRunning() const { return m_loadSlot.isRunning(); }

    // --- Deletion with undo ---
    // Takes its arguments by value: callers often pass an element of the list it changes.
    // Moves the entry's audio file and transcript record into PendingDeletes/<id>/ and takes
    // the entry out of the list for kUndoWindow. Throws the file error after rolling back.
    void scheduleHistoryDeletion(Recording recording);
    // Moves the files back and puts the entry back in its place. On failure the deletion stays
    // pending, its files in the stash, and its window starts again. Nothing pending: no-op.
    void undoPendingHistoryDeletion();
    // Deletes the pending deletion's stash for good.
    void finalizePendingHistoryDeletion();
    const std::optional<PendingHistoryDeletion>& pendingHistoryDeletion() const { return m_pending; }
    // Whether the user deleted the recording since the start (its deletion pending or done) and
    // no undo put it back.
    bool wasDeletedByUser(const QString& recordingID) const { return m_deletedByUser.contains(recordingID); }
    // Moves one stashed file back, never replacing a file at `to`.
    static void restoreStashedItem(DictationFileStore& store, const QString& from, const QString& to);

    // --- Transcript records and retention ---
    std::optional<QString> activeLanguageCode() const;
    std::optional<QString> transcriptionPrompt(TranscriptionMode mode) const;
    void applyTranscriptRecord(const TranscriptRecord& record, const QString& recordingID);
    // Removes the audio file unless recordings are kept, then trims or drops the History entry.
    // Never fails towards the caller; a failed removal is logged and shows on the span.
    void applyRecordingRetention(const QString& recordingID, const QString& audioPath, bool keepRecordings,
                                 bool keepTranscripts, const std::optional<TelemetryContext>& telemetryContext);

    // --- Media import ---
    void importMediaFiles(const QList<QUrl>& urls);
    void dismissImportStatus();
    const ImportState& importState() const { return m_importState; }
    const QStringList& importFailures() const { return m_importFailures; }

    // --- Re-transcription ---
    void retranscribeRecording(Recording recording, std::optional<TranscriptionMode> modeOverride = std::nullopt,
                               std::optional<LocalTranscriptionEngine> localEngineOverride = std::nullopt,
                               std::optional<QString> modelIdOverride = std::nullopt);
    void dismissHistoryTranscriptionStatus();
    const HistoryTranscriptionState& historyTranscriptionState() const { return m_transcriptionState; }

    // Puts an entry back: removes entries with its id, appends it, sorts newest first (stable).
    static void upsert(QList<Recording>& list, const Recording& recording);
    static void sortHistory(QList<Recording>& list);

private:
    QCoro::Task<void> loadJob(std::shared_ptr<bool> alive, CancelToken cancel);
    void setLoading(bool loading);
    void startUndoWindow();
    void cleanupStash(const QString& stashDirectory);
    // Removes a stash whose deletion did not happen; when the folder cannot go, its record goes
    // (or, failing that, is marked "restoring"), so that the next start does not finish the deletion.
    void withdrawStash(const QString& stashDirectory);
    void restoreRecordingAfterUndo(const Recording& recording, bool wasLastRecording);
    void setImportState(const ImportState& state);
    void setImportFailures(const QStringList& failures);
    void setTranscriptionState(const HistoryTranscriptionState& state);
    QCoro::Task<void> retranscriptionJob(std::shared_ptr<bool> alive, Recording recording,
                                         HistoryTranscriptionService::Prepared prepared, CancelToken cancel);
    RecordingImportService::Configuration importConfiguration() const;
    RecordingImportService::Callbacks importCallbacks();

    HistoryHost& m_host;
    DictationFileStore& m_store;
    Clock& m_clock;
    Dependencies m_dependencies;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    TaskSlot m_loadSlot;
    bool m_isLoading = false;
    // Entries deleted since the running load started; a load never publishes them.
    QSet<QString> m_deletedDuringLoad;

    std::optional<PendingHistoryDeletion> m_pending;
    QSet<QString> m_deletedByUser;
    // The user asked the pending deletion's files back and that failed: they are never deleted
    // by the window, and a next deletion leaves them to the start-up recovery to put back.
    bool m_undoFailed = false;
    TimerHandle m_undoTimer;

    TaskSlot m_importSlot;
    ImportState m_importState;
    QStringList m_importFailures;

    TaskSlot m_transcriptionSlot;
    HistoryTranscriptionState m_transcriptionState;
};

} // namespace velka
