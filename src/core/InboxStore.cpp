#include "core/InboxStore.h"

#include "core/AppPaths.h"
#include "core/StoreFiles.h"
#include "core/runtime/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

VELKA_DEFINE_LOG(lcInbox, "Inbox")

namespace velka {

InboxStoreError::InboxStoreError(QString message)
    : Error(std::move(message), QStringLiteral("InboxStoreError"))
{
}

namespace InboxStore {

QList<InboxItem> loadAll()
{
    const QString folder = AppPaths::inboxDirectory();
    const auto entries = storefiles::listVisibleEntries(folder);
    if (!entries) {
        throw InboxStoreError(QStringLiteral("The Inbox folder could not be read."));
    }
    QList<InboxItem> items;
    for (const QFileInfo& entry : *entries) {
        if (!storefiles::isJsonFile(entry)) {
            continue;
        }
        json::ReadError readError;
        const auto object = json::readObjectFile(entry.filePath(), &readError);
        if (!object) {
            qCCritical(lcInbox).noquote() << QStringLiteral("[Inbox] failed to decode %1: %2").arg(entry.fileName(), readError.message);
            continue;
        }
        QString reason;
        auto item = InboxItem::fromJson(*object, &reason);
        if (!item) {
            qCCritical(lcInbox).noquote() << QStringLiteral("[Inbox] failed to decode %1: %2").arg(entry.fileName(), reason);
            continue;
        }
        // The identifiers name files (the item's own, its recordings' audio and transcripts);
        // one that could reach outside the application folders makes the file unusable.
        const bool safe = isSafeFileNameComponent(item->id) && isSafeFileNameComponent(item->recordingID)
            && std::all_of(item->recordingIDs.cbegin(), item->recordingIDs.cend(), isSafeFileNameComponent);
        if (!safe) {
            qCCritical(lcInbox).noquote() << QStringLiteral("[Inbox] failed to decode %1: %2")
                                                 .arg(entry.fileName(), QStringLiteral("an identifier is not a valid file name"));
            continue;
        }
        items.append(std::move(*item));
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const InboxItem& a, const InboxItem& b) { return a.createdAt > b.createdAt; });
    return items;
}

void remove(const QString& id)
{
    if (!isSafeFileNameComponent(id)) {
        throw InboxStoreError(QStringLiteral("The Inbox item identifier is not valid."));
    }
    const QString path = QDir(AppPaths::inboxDirectory()).filePath(id + QStringLiteral(".json"));
    QFile file(path);
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return;
    }
    if (!file.remove()) {
        throw InboxStoreError(QStringLiteral("The Inbox item could not be deleted: %1").arg(file.errorString()));
    }
}

} // namespace InboxStore

} // namespace velka
