#pragma once

// The History and Inbox operations the dictation output needs: transcript records, retention
// and the Inbox items of Inbox dictations. The History and Inbox services implement it.

#include "core/InboxItem.h"
#include "core/TranscriptRecord.h"
#include "telemetry/TelemetryTypes.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace velka {

class RecordingHistoryPort {
public:
    virtual ~RecordingHistoryPort();

    // Writes the record of the audio file at `audioURL` into the Transcripts folder, replacing an
    // older one; a blank record never replaces one that has text (that one stays), and nothing is
    // written for a recording the user deleted. Throws when the write fails.
    virtual void saveTranscriptRecord(const TranscriptRecord& record, const QUrl& audioURL) = 0;
    // Removes the record of `recordingID`; succeeds when there is none. Throws on failure.
    virtual void deleteTranscriptRecord(const QString& recordingID) = 0;
    // Deletes a recording's audio file through the data folder's file store. Throws when it
    // could not be removed.
    virtual void removeRecordingFile(const QUrl& audioURL) = 0;
    // Puts the record's transcript on the History entry `recordingID` (and on the last
    // recording when it is that one); nothing when no entry matches.
    virtual void applyTranscriptRecord(const TranscriptRecord& record, const QString& recordingID) = 0;
    // Keeps or deletes the recording's audio file and transcript as the flags say and updates the
    // History to match; errors are recorded as telemetry and never reach the caller.
    virtual void applyRecordingRetention(const QString& recordingID, const QUrl& audioURL, bool keepRecordings,
                                         bool keepTranscripts, const std::optional<TelemetryContext>& context) = 0;

    // Writes the item's file and puts it into the Inbox list. False when nothing was saved.
    virtual bool saveInboxItem(const InboxItem& item) = 0;
    // Appends the recording to the item's recordings unless it is there; nothing without the item.
    virtual void addRecordingToInboxItem(const QString& itemID, const QString& recordingID) = 0;
    // False when there is no such item or its file could not be written.
    virtual bool updateInboxItemStatus(const QString& itemID, InboxItem::TranscriptStatus status) = 0;
    virtual bool updateInboxItemTranscript(const QString& itemID, const QString& text,
                                           InboxItem::TranscriptStatus status) = 0;
    virtual void deleteInboxItemIfExists(const QString& itemID) = 0;
};

} // namespace velka
