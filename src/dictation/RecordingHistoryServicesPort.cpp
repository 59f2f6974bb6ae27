#include "dictation/RecordingHistoryServicesPort.h"

#include "dictation/DictationFileStore.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"

namespace velka {

void RecordingHistoryServicesPort::saveTranscriptRecord(const TranscriptRecord& record, const QUrl& audioURL)
{
    m_store.saveTranscript(record, audioURL.toLocalFile());
}

void RecordingHistoryServicesPort::deleteTranscriptRecord(const QString& recordingID)
{
    m_store.removeTranscript(recordingID);
}

void RecordingHistoryServicesPort::applyTranscriptRecord(const TranscriptRecord& record, const QString& recordingID)
{
    m_history.applyTranscriptRecord(record, recordingID);
}

void RecordingHistoryServicesPort::applyRecordingRetention(const QString& recordingID, const QUrl& audioURL,
                                                           bool keepRecordings, bool keepTranscripts,
                                                           const std::optional<TelemetryContext>& context)
{
    m_history.applyRecordingRetention(recordingID, audioURL.toLocalFile(), keepRecordings, keepTranscripts, context);
}

bool RecordingHistoryServicesPort::saveInboxItem(const InboxItem& item)
{
    return m_inbox.saveInboxItem(item);
}

void RecordingHistoryServicesPort::addRecordingToInboxItem(const QString& itemID, const QString& recordingID)
{
    m_inbox.addRecordingToInboxItem(itemID, recordingID);
}

bool RecordingHistoryServicesPort::updateInboxItemStatus(const QString& itemID, InboxItem::TranscriptStatus status)
{
    return m_inbox.updateInboxItemStatus(itemID, status) == InboxService::WriteResult::written;
}

bool RecordingHistoryServicesPort::updateInboxItemTranscript(const QString& itemID, const QString& text,
                                                             InboxItem::TranscriptStatus status)
{
    return m_inbox.updateInboxItemTranscript(itemID, text, status) == InboxService::WriteResult::written;
}

void RecordingHistoryServicesPort::deleteInboxItemIfExists(const QString& itemID)
{
    m_inbox.deleteInboxItemIfExists(itemID);
}

} // namespace velka
