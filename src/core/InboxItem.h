#pragma once

// One Inbox item: the recordings of one Inbox dictation, where its transcription stands, its
// text once there is one, and the application that was in front when it was dictated. Each item
// is one pretty-printed JSON file "<id>.json" in the Inbox folder, keys sorted, dates as
// whole-second ISO-8601 UTC texts.

#include "core/runtime/RawEnum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>

#include <optional>

namespace velka {

struct InboxItem {
    enum class TranscriptStatus { pending, transcribing, completed, failed };

    QString id;
    QDateTime createdAt;
    QString recordingID;
    QStringList recordingIDs;
    std::optional<QString> transcriptText;
    TranscriptStatus transcriptStatus = TranscriptStatus::pending;
    bool isArchived = false;
    std::optional<QString> sourceAppBundleIdentifier;
    std::optional<QString> sourceAppName;

    friend bool operator==(const InboxItem&, const InboxItem&) = default;

    // The audio files of the item's recordings that exist in the Recordings folder, in the order
    // of recordingIDs; for each identifier the first of "<id>.m4a", "<id>.wav", "<id>.caf".
    // Identifiers that are not safe file names, and a Recordings folder that cannot be
    // obtained, contribute nothing. Never throws.
    QList<QUrl> audioURLs() const;

    // The file form. Optional texts without a value are left out; recordingIDs is always written.
    QJsonObject toJson() const;
    // Decodes the file form; unknown keys are ignored, absent and null optionals alike give no
    // value, a missing recordingIDs gives [recordingID]. Anything else that does not fit (a
    // missing required key, a wrong type, an unknown status, a date that is not whole-second
    // ISO-8601) gives no value and a reason in `error` that quotes no content.
    static std::optional<InboxItem> fromJson(const QJsonObject& object, QString* error = nullptr);
};

template<>
struct EnumTraits<InboxItem::TranscriptStatus> {
    static constexpr EnumEntry<InboxItem::TranscriptStatus> entries[] = {
        {InboxItem::TranscriptStatus::pending, u"pending"},
        {InboxItem::TranscriptStatus::transcribing, u"transcribing"},
        {InboxItem::TranscriptStatus::completed, u"completed"},
        {InboxItem::TranscriptStatus::failed, u"failed"},
    };
};

// The text search of the Inbox screens.
struct InboxSearchFilter {
    QString query;

    // The items whose application name, text, displayed creation date or status word contains
    // the trimmed query, ignoring case, in input order; an empty query keeps every item. The
    // date is shown as in the item lists: the locale's date with the abbreviated month name and
    // its short time, in `zone`.
    QList<InboxItem> apply(const QList<InboxItem>& items, const QLocale& locale = QLocale(),
                           const QTimeZone& zone = QTimeZone::systemTimeZone()) const;

    // The displayed creation date the search looks at.
    static QString displayDate(const QDateTime& date, const QLocale& locale, const QTimeZone& zone);
};

} // namespace velka
