#include "app/AppModelHistoryHost.h"

#include "app/AppModel.h"

namespace velka {

QList<Recording> AppModelHistoryHost::recordings() const { return m_model.recordings(); }
void AppModelHistoryHost::setRecordings(const QList<Recording>& recordings) { m_model.setRecordings(recordings); }
void AppModelHistoryHost::changeRecordings(const std::function<bool(QList<Recording>&)>& change)
{
    m_model.changeRecordings(change);
}
std::optional<Recording> AppModelHistoryHost::lastRecording() const { return m_model.lastRecording(); }
void AppModelHistoryHost::setLastRecording(const std::optional<Recording>& recording) { m_model.setLastRecording(recording); }
void AppModelHistoryHost::setIsLoadingRecordings(bool loading) { m_model.setIsLoadingRecordings(loading); }
void AppModelHistoryHost::setRecordingsLoadError(const std::optional<QString>& error) { m_model.setRecordingsLoadError(error); }
void AppModelHistoryHost::setPendingHistoryDeletion(const std::optional<PendingHistoryDeletion>& deletion)
{
    m_model.setPendingHistoryDeletion(deletion);
}

QList<InboxItem> AppModelHistoryHost::inboxItems() const { return m_model.inboxItems(); }
void AppModelHistoryHost::setInboxItems(const QList<InboxItem>& items) { m_model.setInboxItems(items); }

void AppModelHistoryHost::setImportState(const ImportState& state) { m_model.setImportState(state); }
void AppModelHistoryHost::setImportFailures(const QStringList& failures) { m_model.setImportFailures(failures); }
void AppModelHistoryHost::setHistoryTranscriptionState(const HistoryTranscriptionState& state)
{
    m_model.setHistoryTranscriptionState(state);
}

bool AppModelHistoryHost::isRecording() const { return m_model.isRecording(); }
qint64 AppModelHistoryHost::dictationGeneration() const { return m_model.dictationGeneration(); }

HistorySettings AppModelHistoryHost::historySettings() const
{
    HistorySettings s;
    s.localOnlyMode = m_model.localOnlyMode();
    s.transcriptionMode = m_model.transcriptionMode();
    s.localEngine = m_model.localEngine();
    s.transcriptionLanguage = m_model.transcriptionLanguage();
    s.customLanguageCode = m_model.customLanguageCode();
    s.transcriptionLanguageLabel = m_model.transcriptionLanguageLabel();
    s.textProcessing = m_model.textProcessing();
    s.openAITranscriptionPrompt = m_model.openAITranscriptionPrompt();
    s.keepRecordings = m_model.keepRecordings();
    s.keepTranscripts = m_model.keepTranscripts();
    s.azureSpeechRegion = m_model.azureSpeechRegion();
    s.azureSpeechEndpoint = m_model.azureSpeechEndpoint();
    return s;
}

TranscriptionConfigResolver::Context AppModelHistoryHost::transcriptionResolverContext() const
{
    return m_model.transcriptionConfigContext();
}
bool AppModelHistoryHost::hasAPIKey(TranscriptionMode mode) const { return m_model.hasAPIKey(mode); }

void AppModelHistoryHost::cancelInboxStackWork(const QString& itemID)
{
    for (const auto& cancel : m_inboxWorkCancellers) {
        cancel(itemID);
    }
}

void AppModelHistoryHost::addInboxWorkCanceller(std::function<void(const QString&)> cancel)
{
    if (cancel) {
        m_inboxWorkCancellers.append(std::move(cancel));
    }
}

AppModelHistory::AppModelHistory(AppModel& model, Clock& clock, DictationFileStore& store)
    : AppModelHistory(model, store, HistoryServices::Dependencies::live(store, clock), InboxService::Dependencies::live(clock))
{
}

AppModelHistory::AppModelHistory(AppModel& model, DictationFileStore& store, HistoryServices::Dependencies history,
                                 InboxService::Dependencies inbox)
    : m_store(store), m_host(model)
{
    m_services = std::make_unique<HistoryServices>(m_host, m_store, model.clock(), std::move(history));
    m_inbox = std::make_unique<InboxService>(m_host, m_store, std::move(inbox));
    m_recordingPort = std::make_unique<HistoryRecordingPort>(*m_services, *m_inbox, m_store);
}

AppModelHistory::~AppModelHistory() = default;

void AppModelHistory::recoverOnce()
{
    if (m_recoveryReport) {
        return;
    }
    m_recoveryReport = StartupRecovery::run(m_store);
    const StartupRecoveryReport& r = *m_recoveryReport;
    if (r.deletionsFinished + r.deletionsRestored + r.stashesLeft + r.inboxItemsFailed + r.partialImportsRemoved
            + r.wavHeadersRepaired
        > 0) {
        qCInfo(lcAppModel).nospace() << "[History] start-up recovery: " << r.deletionsFinished << " deletions finished, "
                                     << r.deletionsRestored << " restored, " << r.stashesLeft << " stashes left, "
                                     << r.inboxItemsFailed << " Inbox items marked failed, " << r.partialImportsRemoved
                                     << " partial imports removed, " << r.wavHeadersRepaired << " recording headers repaired";
    }
    for (const QString& problem : r.problems) {
        qCWarning(lcAppModel).noquote() << "[History] start-up recovery:" << problem;
    }
}

void AppModelHistory::reloadRecordings()
{
    recoverOnce();
    m_services->reloadRecordings();
}

void AppModelHistory::loadInboxItems()
{
    recoverOnce();
    m_inbox->loadInboxItems();
}

} // namespace velka
