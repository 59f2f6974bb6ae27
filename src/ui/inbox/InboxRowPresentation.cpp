#include "ui/inbox/InboxRowPresentation.h"

#include "ui/components/DisplayFormat.h"

namespace velka::ui {

using Status = InboxItem::TranscriptStatus;

namespace {
std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// The one-word status of an item still waiting, working or failed; none once it is done, where
// each place says something of its own.
std::optional<QString> unfinishedStatusWord(Status status)
{
    switch (status) {
    case Status::pending:
        return QStringLiteral("Pending");
    case Status::transcribing:
        return QStringLiteral("Transcribing");
    case Status::completed:
        return std::nullopt;
    case Status::failed:
        return QStringLiteral("Failed");
    }
    return std::nullopt;
}
} // namespace

std::optional<QString> InboxRowPresentation::transcriptPreview() const
{
    return trimmedOrNone(item.transcriptText);
}

std::optional<QString> InboxRowPresentation::sourceAppName() const
{
    return trimmedOrNone(item.sourceAppName);
}

QString InboxRowPresentation::statusText() const
{
    switch (item.transcriptStatus) {
    case Status::pending:
        return QStringLiteral("Waiting to transcribe...");
    case Status::transcribing:
        return QStringLiteral("Transcribing...");
    case Status::completed:
        // Taken as stored: a transcript of spaces still counts as text.
        return item.transcriptText && !item.transcriptText->isEmpty() ? QStringLiteral("Ready")
                                                                      : QStringLiteral("No speech detected");
    case Status::failed:
        return QStringLiteral("Transcription failed");
    }
    return {};
}

QString InboxRowPresentation::primaryText() const
{
    if (const auto preview = transcriptPreview()) {
        return *preview;
    }
    if (const auto app = sourceAppName()) {
        return *app;
    }
    return statusText();
}

std::optional<QString> InboxRowPresentation::metadataStatusText() const
{
    const QString status = statusText().trimmed();
    if (status.isEmpty() || status == primaryText()) {
        return std::nullopt;
    }
    return status;
}

QString InboxRowPresentation::iconKind(bool isPlaying) const
{
    switch (item.transcriptStatus) {
    case Status::pending:
        return QStringLiteral("pending");
    case Status::transcribing:
        return QStringLiteral("transcribing");
    case Status::completed:
        return isPlaying ? QStringLiteral("playing") : QStringLiteral("completed");
    case Status::failed:
        return QStringLiteral("failed");
    }
    return {};
}

std::optional<QString> InboxRowPresentation::badgeText() const
{
    if (item.transcriptStatus == Status::completed) {
        return item.isArchived ? std::optional<QString>(QStringLiteral("Archived")) : std::nullopt;
    }
    return unfinishedStatusWord(item.transcriptStatus);
}

QString InboxRowPresentation::badgeColor() const
{
    switch (item.transcriptStatus) {
    case Status::pending:
        return QStringLiteral("orange");
    case Status::transcribing:
        return QStringLiteral("blue");
    case Status::completed:
        return QStringLiteral("secondary");
    case Status::failed:
        return QStringLiteral("red");
    }
    return {};
}

QString inboxStatusIndicator(Status status)
{
    return unfinishedStatusWord(status).value_or(QString());
}

QString inboxBodyPlaceholder(Status status)
{
    switch (status) {
    case Status::pending:
        return QStringLiteral("This recording is waiting to be transcribed.");
    case Status::transcribing:
        return QStringLiteral("Velka is transcribing this inbox item.");
    case Status::completed:
        return QStringLiteral("No speech was detected in this recording.");
    case Status::failed:
        return QStringLiteral("Transcription failed. Retry or delete this item.");
    }
    return {};
}

QString inboxStatusValue(const InboxItem& item)
{
    if (item.transcriptStatus == Status::completed) {
        return item.isArchived ? QStringLiteral("Archived") : QStringLiteral("Ready");
    }
    return unfinishedStatusWord(item.transcriptStatus).value_or(QString());
}

QString inboxFilesText(qsizetype audioFileCount)
{
    if (audioFileCount == 0) {
        return QStringLiteral("No audio files found");
    }
    return countText(audioFileCount, QStringLiteral("audio file"));
}

} // namespace velka::ui
