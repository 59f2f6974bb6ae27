#pragma once

// The application model as the History and Inbox operations see it, and the History and Inbox
// services the model owns over one file store: the list loads of the start (after the folders
// were put back in order once), deletion with undo, imports, re-transcriptions, and the port the
// recording control files its transcripts and Inbox items through.

#include "app/AppSeams.h"
#include "dictation/DictationFileStore.h"
#include "dictation/HistoryHost.h"
#include "dictation/HistoryRecordingPort.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "dictation/StartupRecovery.h"

#include <functional>
#include <memory>
#include <optional>

namespace velka {

class AppModel;

class AppModelHistoryHost final : public HistoryHost {
public:
    explicit AppModelHistoryHost(AppModel& model) : m_model(model) {}

    QList<Recording> recordings() const override;
    void setRecordings(const QList<Recording>& recordings) override;
    void changeRecordings(const std::function<bool(QList<Recording>&)>& change) override;
    std::optional<Recording> lastRecording() const override;
    void setLastRecording(const std::optional<Recording>& recording) override;
    void setIsLoadingRecordings(bool loading) override;
    void setRecordingsLoadError(const std::optional<QString>& error) override;
    void setPendingHistoryDeletion(const std::optional<PendingHistoryDeletion>& deletion) override;

    QList<InboxItem> inboxItems() const override;
    void setInboxItems(const QList<InboxItem>& items) override;

    void setImportState(const ImportState& state) override;
    void setImportFailures(const QStringList& failures) override;
    void setHistoryTranscriptionState(const HistoryTranscriptionState& state) override;

    bool isRecording() const override;
    qint64 dictationGeneration() const override;
    HistorySettings historySettings() const override;
    TranscriptionConfigResolver::Context transcriptionResolverContext() const override;
    bool hasAPIKey(TranscriptionMode mode) const override;
    // Runs every registered canceller with the item's id.
    void cancelInboxStackWork(const QString& itemID) override;

    // Work that may still write into an Inbox item (the stack coordinator's commits, a realtime
    // Inbox finish) registers here, so deleting the item ends it first.
    void addInboxWorkCanceller(std::function<void(const QString& itemID)> cancel);

private:
    AppModel& m_model;
    QList<std::function<void(const QString&)>> m_inboxWorkCancellers;
};

class AppModelHistory final : public HistoryInboxOperations {
public:
    // `store` must outlive this object.
    AppModelHistory(AppModel& model, Clock& clock, DictationFileStore& store = LiveDictationFileStore::shared());
    AppModelHistory(AppModel& model, DictationFileStore& store, HistoryServices::Dependencies history,
                    InboxService::Dependencies inbox);
    ~AppModelHistory() override;

    // The first load of either list first recovers the folders from an interrupted run.
    void reloadRecordings() override;
    void loadInboxItems() override;

    AppModelHistoryHost& host() { return m_host; }
    HistoryServices& services() { return *m_services; }
    InboxService& inbox() { return *m_inbox; }
    // What the recording control and the stack coordinator file transcripts and Inbox items through.
    RecordingHistoryPort& recordingPort() { return *m_recordingPort; }
    DictationFileStore& store() { return m_store; }
    // What the recovery of this start did; none before the first load.
    const std::optional<StartupRecoveryReport>& recoveryReport() const { return m_recoveryReport; }

private:
    void recoverOnce();

    DictationFileStore& m_store;
    AppModelHistoryHost m_host;
    std::unique_ptr<HistoryServices> m_services;
    std::unique_ptr<InboxService> m_inbox;
    std::unique_ptr<HistoryRecordingPort> m_recordingPort;
    std::optional<StartupRecoveryReport> m_recoveryReport;
};

} // namespace velka
