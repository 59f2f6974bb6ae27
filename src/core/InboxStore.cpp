#include "core/InboxStore.h"

#include "core/AppPaths.h"
#include "core/StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>

VELKA_DEFINE_LOG(lcInbox, "Inbox")

namespace velka {

InboxStoreError::InboxStoreError(QString message)
    : Error(std::move(message), QStringLiteral("InboxStoreError"))
{
}

namespace {

const QLatin1String kExtension(".json");

// The item's id followed by ".json", the extension in any case.
bool isNamedAfter(const QString& fileName, const QString& id)
{
    return fileName.size() == id.size() + kExtension.size() && fileName.startsWith(id)
        && fileName.endsWith(kExtension, Qt::CaseInsensitive);
}

} // namespace

namespace InboxStore {

QList<InboxItem> loadAll()
{
    const QString folder = AppPaths::inboxDirectory();
    const auto entries = storefiles::listVisibleEntries(folder);
    if (!entries) {
        throw InboxStoreError(QStringLiteral("The Inbox folder could not be read."));
    }
    QSet<QString> jsonNames;
    for (const QFileInfo& entry : *entries) {
        if (storefiles::isJsonFile(entry)) {
            jsonNames.insert(entry.fileName());
        }
    }
    QList<InboxItem> items;
    QSet<QString> takenFromOtherCase;
    auto take = [&](const QFileInfo& file, const QJsonObject& object) -> std::optional<QString> {
        QString reason;
        auto item = InboxItem::fromJson(object, &reason);
        if (!item) {
            return reason;
        }
        // Only a file named after the id is the item: every write goes to "<id>.json", so
        // another file carrying the id (a copy, a leftover) would otherwise stand for it and be
        // written over it.
        if (!isNamedAfter(file.fileName(), item->id)) {
            return QStringLiteral("the file is not named after the item's id");
        }
        // An extension in another case ("<id>.JSON") stands for the item until a write puts
        // "<id>.json" beside it; from then on that one does. One file per item is listed.
        if (file.fileName() != item->id + kExtension) {
            if (jsonNames.contains(item->id + kExtension) || takenFromOtherCase.contains(item->id)) {
                return QStringLiteral("another file of the item stands for it");
            }
            takenFromOtherCase.insert(item->id);
        }
        // The identifiers name files (the item's own, its recordings' audio and transcripts);
        // one that could reach outside the application folders makes the file unusable.
        const bool safe = isSafeFileNameComponent(item->id) && isSafeFileNameComponent(item->recordingID)
            && std::all_of(item->recordingIDs.cbegin(), item->recordingIDs.cend(), isSafeFileNameComponent);
        if (!safe) {
            return QStringLiteral("an identifier is not a valid file name");
        }
        items.append(std::move(*item));
        return std::nullopt;
    };
    storefiles::readJsonObjects(*entries, lcInbox(), QStringLiteral("Inbox"), take);
    std::stable_sort(items.begin(), items.end(),
                     [](const InboxItem& a, const InboxItem& b) { return a.createdAt > b.createdAt; });
    return items;
}

QStringList itemFiles(const QString& id)
{
    const QDir folder(AppPaths::inboxDirectory());
    QStringList paths{folder.filePath(id + kExtension)};
    // Every other case of "json": four letters, sixteen spellings, no listing of the folder.
    for (int upper = 1; upper < 16; ++upper) {
        QString name = id + kExtension;
        for (int letter = 0; letter < 4; ++letter) {
            if (upper & (1 << letter)) {
                const qsizetype at = name.size() - 4 + letter;
                name[at] = name[at].toUpper();
            }
        }
        const QFileInfo info(folder.filePath(name));
        if (info.exists() || info.isSymLink()) {
            paths.append(info.filePath());
        }
    }
    return paths;
}

void remove(const QString& id)
{
    if (!isSafeFileNameComponent(id)) {
        throw InboxStoreError(QStringLiteral("The Inbox item identifier is not valid."));
    }
    for (const QString& path : itemFiles(id)) {
        QFile file(path);
        if ((QFileInfo::exists(path) || QFileInfo(path).isSymLink()) && !file.remove()) {
            throw InboxStoreError(QStringLiteral("The Inbox item could not be deleted: %1").arg(file.errorString()));
        }
    }
}

} // namespace InboxStore

} // namespace velka
