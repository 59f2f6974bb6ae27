#pragma once

// The texts, icon and badge of one Inbox list row, and the status texts of the Inbox detail.

#include "core/InboxItem.h"

#include <QString>

#include <optional>

namespace velka::ui {

struct InboxRowPresentation {
    const InboxItem& item;

    // The transcript trimmed; none when absent or blank.
    std::optional<QString> transcriptPreview() const;
    // The application name trimmed; none when absent or blank.
    std::optional<QString> sourceAppName() const;
    // "Waiting to transcribe...", "Transcribing...", "Ready", "No speech detected",
    // "Transcription failed".
    QString statusText() const;
    // The transcript, else the application name, else the status sentence.
    QString primaryText() const;
    // The status sentence unless it is already the headline.
    std::optional<QString> metadataStatusText() const;
    // "pending", "transcribing", "playing", "completed", "failed".
    QString iconKind(bool isPlaying) const;
    // "Pending", "Transcribing", "Archived", "Failed"; none for a finished item in the Inbox.
    std::optional<QString> badgeText() const;
    // "orange", "blue", "secondary", "red" for the badge.
    QString badgeColor() const;
};

// The detail's texts.
QString inboxStatusIndicator(InboxItem::TranscriptStatus status); // "Pending", "Transcribing", "", "Failed"
QString inboxBodyPlaceholder(InboxItem::TranscriptStatus status);
QString inboxStatusValue(const InboxItem& item); // "Pending", "Transcribing", "Ready", "Archived", "Failed"
QString inboxFilesText(qsizetype audioFileCount);

} // namespace velka::ui
