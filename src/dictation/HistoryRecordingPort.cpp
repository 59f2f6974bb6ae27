#include "dictation/HistoryRecordingPort.h"

#include "core/TranscriptStore.h"

#include <QFileInfo>

namespace velka {

void HistoryRecordingPort::saveTranscriptRecord(const TranscriptRecord& record, const QUrl& audioURL)
{
    // A pass that ends after the user deleted its recording writes nothing: the deletion took
    // the recording's record (and holds it while its undo is possible), and a new one would
    // bring the deleted entry back or keep the undo from putting the old one back. A recording
    // made since under the same name has its audio in place.
    if (m_history.wasDeletedByUser(TranscriptStore::recordingStem(audioURL))
        && !QFileInfo::exists(audioURL.toLocalFile())) {
        return;
    }
    // A pass that heard nothing never replaces a transcript that has text (the recording may
    // have been transcribed again while its dictation was finishing): that text stays.
    if (record.text.trimmed().isEmpty()) {
        const auto kept = TranscriptStore::load(TranscriptStore::recordingStem(audioURL));
        if (kept && !kept->text.trimmed().isEmpty()) {
            return;
        }
    }
    m_store.saveTranscript(record, audioURL.toLocalFile());
}

void HistoryRecordingPort::deleteTranscriptRecord(const QString& recordingID)
{
    m_store.removeTranscript(recordingID);
}

void HistoryRecordingPort::applyTranscriptRecord(const TranscriptRecord& record, const QString& recordingID)
{
    m_history.applyTranscriptRecord(record, recordingID);
}

void HistoryRecordingPort::removeRecordingFile(const QUrl& audioURL)
{
    m_store.removeFile(audioURL.toLocalFile());
}

void HistoryRecordingPort::applyRecordingRetention(const QString& recordingID, const QUrl& audioURL,
                                                   bool keepRecordings, bool keepTranscripts,
                                                   const std::optional<TelemetryContext>& context)
{
    m_history.applyRecordingRetention(recordingID, audioURL.toLocalFile(), keepRecordings, keepTranscripts, context);
}

bool HistoryRecordingPort::saveInboxItem(const InboxItem& item)
{
    return m_inbox.saveInboxItem(item);
}

void HistoryRecordingPort::addRecordingToInboxItem(const QString& itemID, const QString& recordingID)
{
    m_inbox.addRecordingToInboxItem(itemID, recordingID); // a failed write is logged there
}

bool HistoryRecordingPort::updateInboxItemStatus(const QString& itemID, InboxItem::TranscriptStatus status)
{
    return m_inbox.updateInboxItemStatus(itemID, status) == InboxService::WriteResult::written;
}

bool HistoryRecordingPort::updateInboxItemTranscript(const QString& itemID, const QString& text,
                                                     InboxItem::TranscriptStatus status)
{
    return m_inbox.updateInboxItemTranscript(itemID, text, status) == InboxService::WriteResult::written;
}

void HistoryRecordingPort::deleteInboxItemIfExists(const QString& itemID)
{
    m_inbox.deleteInboxItemIfExists(itemID);
}

} // namespace velka
