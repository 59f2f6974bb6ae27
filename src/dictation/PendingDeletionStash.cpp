#include "dictation/PendingDeletionStash.h"

#include "core/AppPaths.h"
#include "core/runtime/Json.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

namespace velka::PendingDeletionStash {

namespace {
const QString kState = QStringLiteral("state");
const QString kRecordingID = QStringLiteral("recordingID");
const QString kInboxItemID = QStringLiteral("inboxItemID");
const QString kFiles = QStringLiteral("files");
const QString kOriginal = QStringLiteral("original");
const QString kStashed = QStringLiteral("stashed");
const QString kDeleting = QStringLiteral("deleting");
const QString kRestoring = QStringLiteral("restoring");
} // namespace

QJsonObject Intent::toJson() const
{
    QJsonObject object;
    object.insert(kState, state == State::deleting ? kDeleting : kRestoring);
    if (recordingID) {
        object.insert(kRecordingID, *recordingID);
    }
    if (inboxItemID) {
        object.insert(kInboxItemID, *inboxItemID);
    }
    QJsonArray array;
    for (const File& file : files) {
        QJsonObject entry{{kOriginal, file.originalPath}};
        if (file.stashedName) {
            entry.insert(kStashed, *file.stashedName);
        }
        array.append(entry);
    }
    object.insert(kFiles, array);
    return object;
}

std::optional<Intent> Intent::fromJson(const QJsonObject& object)
{
    Intent intent;
    const QString state = object.value(kState).toString();
    if (state == kDeleting) {
        intent.state = State::deleting;
    } else if (state == kRestoring) {
        intent.state = State::restoring;
    } else {
        return std::nullopt;
    }
    if (object.value(kRecordingID).isString()) {
        intent.recordingID = object.value(kRecordingID).toString();
    }
    if (object.value(kInboxItemID).isString()) {
        intent.inboxItemID = object.value(kInboxItemID).toString();
    }
    if (!object.value(kFiles).isArray()) {
        return std::nullopt;
    }
    for (const QJsonValue& value : object.value(kFiles).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString original = entry.value(kOriginal).toString();
        if (original.isEmpty() || !QFileInfo(original).isAbsolute()) {
            return std::nullopt;
        }
        File file{original, std::nullopt};
        if (entry.contains(kStashed)) {
            const QString stashed = entry.value(kStashed).toString();
            if (!isSafeFileNameComponent(stashed) || stashed == QString::fromUtf16(kIntentFileName)) {
                return std::nullopt;
            }
            file.stashedName = stashed;
        }
        intent.files.append(file);
    }
    return intent;
}

QString intentPath(const QString& stashDirectory)
{
    return QDir(stashDirectory).filePath(QString::fromUtf16(kIntentFileName));
}

void writeIntent(DictationFileStore& store, const QString& stashDirectory, const Intent& intent)
{
    store.writeJsonFile(intentPath(stashDirectory), intent.toJson());
}

std::optional<Intent> readIntent(const QString& stashDirectory)
{
    const auto object = json::readObjectFile(intentPath(stashDirectory));
    if (!object) {
        return std::nullopt;
    }
    return Intent::fromJson(*object);
}

QString stashedNameFor(const QString& originalPath)
{
    const QString name = QFileInfo(originalPath).fileName();
    if (name == QString::fromUtf16(kIntentFileName)) {
        return QStringLiteral("record-") + name;
    }
    return name;
}

} // namespace velka::PendingDeletionStash
