#pragma once

// Reads and deletes the Inbox item files of the Inbox folder. Writing items belongs to the Inbox
// operations of the application model, in the format of InboxItem.

#include "core/InboxItem.h"
#include "core/runtime/Error.h"
#include "core/runtime/Logging.h"

#include <QList>
#include <QString>
#include <QStringList>

VELKA_DECLARE_LOG(lcInbox)

namespace velka {

// A listing or removal in the Inbox folder failed, or an identifier cannot name a file there.
class InboxStoreError : public Error {
public:
    explicit InboxStoreError(QString message);
};

namespace InboxStore {

// Every item file ("*.json", any case, not hidden, regular files only) that decodes, newest
// first; items created at the same time keep the order of their file names. A file that cannot
// be read or decoded is logged ("[Inbox] failed to decode <name>: <reason>") and skipped; it is
// never changed or removed. So is an item whose id or recording identifiers are not safe file
// names (see isSafeFileNameComponent), since they name files, and an item whose file is not
// named after its id ("<id>.json", the extension in any case; where "<id>.json" is there, a
// file of the same item in another case is skipped). Throws AppPathsError or InboxStoreError
// when the folder cannot be obtained or listed.
QList<InboxItem> loadAll();

// The paths of the item's files in the Inbox folder: "<id>.json", where every write goes, first
// (present or not), then each present file named after the id with "json" in another case.
// Throws AppPathsError when the folder cannot be obtained.
QStringList itemFiles(const QString& id);

// Removes the item's files (see itemFiles) from the Inbox folder; succeeds when they are already
// gone. Throws InboxStoreError for an identifier that is not a safe file name (it would reach
// outside the folder) or when removal fails, AppPathsError when the folder cannot be obtained.
void remove(const QString& id);

} // namespace InboxStore

} // namespace velka
