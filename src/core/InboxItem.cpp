#include "core/InboxItem.h"

#include "core/AppPaths.h"
#include "core/JsonFields.h"
#include "core/runtime/Error.h"
#include "core/runtime/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>

namespace velka {

using namespace jsonfields;

namespace {

namespace Key {
const QString id = QStringLiteral("id");
const QString createdAt = QStringLiteral("createdAt");
const QString recordingID = QStringLiteral("recordingID");
const QString recordingIDs = QStringLiteral("recordingIDs");
const QString transcriptText = QStringLiteral("transcriptText");
const QString transcriptStatus = QStringLiteral("transcriptStatus");
const QString isArchived = QStringLiteral("isArchived");
const QString sourceAppBundleIdentifier = QStringLiteral("sourceAppBundleIdentifier");
const QString sourceAppName = QStringLiteral("sourceAppName");
} // namespace Key

} // namespace

QList<QUrl> InboxItem::audioURLs() const
{
    QString folder;
    try {
        folder = AppPaths::recordingsDirectory();
    } catch (const std::exception&) {
        return {};
    }
    static const QString extensions[] = {QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("caf")};
    const QDir dir(folder);
    QList<QUrl> urls;
    for (const QString& identifier : recordingIDs) {
        if (!isSafeFileNameComponent(identifier)) {
            continue;
        }
        for (const QString& extension : extensions) {
            const QString path = dir.filePath(identifier + QLatin1Char('.') + extension);
            if (QFileInfo::exists(path)) {
                urls.append(QUrl::fromLocalFile(path));
                break;
            }
        }
    }
    return urls;
}

QJsonObject InboxItem::toJson() const
{
    QJsonObject object;
    object.insert(Key::id, id);
    object.insert(Key::createdAt, json::formatDate(createdAt));
    object.insert(Key::recordingID, recordingID);
    object.insert(Key::recordingIDs, QJsonArray::fromStringList(recordingIDs));
    insertText(object, Key::transcriptText, transcriptText);
    object.insert(Key::transcriptStatus, rawValue(transcriptStatus));
    object.insert(Key::isArchived, isArchived);
    insertText(object, Key::sourceAppBundleIdentifier, sourceAppBundleIdentifier);
    insertText(object, Key::sourceAppName, sourceAppName);
    return object;
}

std::optional<InboxItem> InboxItem::fromJson(const QJsonObject& object, QString* error)
{
    return decodeRecord(error, [&object] {
        InboxItem item;
        item.id = requiredString(object, Key::id);
        item.createdAt = requiredDate(object, Key::createdAt);
        item.recordingID = requiredString(object, Key::recordingID);

        const QJsonValue ids = object.value(Key::recordingIDs);
        if (ids.isUndefined() || ids.isNull()) {
            item.recordingIDs = {item.recordingID};
        } else if (!ids.isArray()) {
            throw DecodeFailure{QStringLiteral("key \"recordingIDs\" is not an array")};
        } else {
            for (const QJsonValue& entry : ids.toArray()) {
                if (!entry.isString()) {
                    throw DecodeFailure{QStringLiteral("key \"recordingIDs\" holds a value that is not a string")};
                }
                item.recordingIDs.append(entry.toString());
            }
        }

        item.transcriptText = optionalString(object, Key::transcriptText);
        const QString status = requiredString(object, Key::transcriptStatus);
        const auto parsedStatus = enumFromRaw<TranscriptStatus>(status);
        if (!parsedStatus) {
            throw DecodeFailure{QStringLiteral("key \"transcriptStatus\" has an unknown value")};
        }
        item.transcriptStatus = *parsedStatus;

        item.isArchived = requiredBool(object, Key::isArchived);
        item.sourceAppBundleIdentifier = optionalString(object, Key::sourceAppBundleIdentifier);
        item.sourceAppName = optionalString(object, Key::sourceAppName);
        return item;
    });
}

QString InboxSearchFilter::displayDate(const QDateTime& date, const QLocale& locale, const QTimeZone& zone)
{
    // The locale's long date without the weekday and with the abbreviated month name
    // ("Mar 1, 2025" in US English, "1. März 2025" in German) followed by its short time.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral(R"(dddd[,.،]?\s*|\s*,?\s*dddd)"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.trimmed();
    const QDateTime local = date.toTimeZone(zone);
    return locale.toString(local.date(), format) + QLatin1Char(' ')
        + locale.toString(local.time(), QLocale::ShortFormat);
}

QList<InboxItem> InboxSearchFilter::apply(const QList<InboxItem>& items, const QLocale& locale,
                                          const QTimeZone& zone) const
{
    const QString needle = query.trimmed();
    if (needle.isEmpty()) {
        return items;
    }
    auto matches = [&](const QString& text) { return text.contains(needle, Qt::CaseInsensitive); };
    QList<InboxItem> kept;
    for (const InboxItem& item : items) {
        if ((item.sourceAppName && matches(*item.sourceAppName))
            || (item.transcriptText && matches(*item.transcriptText))
            || matches(displayDate(item.createdAt, locale, zone)) || matches(rawValue(item.transcriptStatus))) {
            kept.append(item);
        }
    }
    return kept;
}

} // namespace velka
