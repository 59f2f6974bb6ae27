#pragma once

// The History and Inbox operations the recording controller and the stack coordinator call,
// served by the History and Inbox services and the file store they share.

#include "dictation/DictationFileStore.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "dictation/RecordingHistoryPort.h"

namespace velka {

class HistoryRecordingPort final : public RecordingHistoryPort {
public:
    HistoryRecordingPort(HistoryServices& history, InboxService& inbox, DictationFileStore& store)
        : m_history(history), m_inbox(inbox), m_store(store)
    {
    }

    void saveTranscriptRecord(const TranscriptRecord& record, const QUrl& audioURL) override;
    void deleteTranscriptRecord(const QString& recordingID) override;
    void removeRecordingFile(const QUrl& audioURL) override;
    void applyTranscriptRecord(const TranscriptRecord& record, const QString& recordingID) override;
    // Removes the audio file unless recordings are kept; never touches the Transcripts folder.
    void applyRecordingRetention(const QString& recordingID, const QUrl& audioURL, bool keepRecordings,
                                 bool keepTranscripts, const std::optional<TelemetryContext>& context) override;
    bool saveInboxItem(const InboxItem& item) override;
    void addRecordingToInboxItem(const QString& itemID, const QString& recordingID) override;
    bool updateInboxItemStatus(const QString& itemID, InboxItem::TranscriptStatus status) override;
    bool updateInboxItemTranscript(const QString& itemID, const QString& text,
                                   InboxItem::TranscriptStatus status) override;
    void deleteInboxItemIfExists(const QString& itemID) override;

private:
    HistoryServices& m_history;
    InboxService& m_inbox;
    DictationFileStore& m_store;
};

} // namespace velka
