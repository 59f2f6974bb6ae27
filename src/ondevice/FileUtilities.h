#pragma once

#include <QString>

#include <optional>

namespace velka::FileUtilities {

// The allocated bytes of the regular files below `folder`, descending into sub-folders and
// skipping hidden entries (and everything below a hidden folder); symbolic links are not
// followed. 0 for a folder without regular files; no value when the folder cannot be listed.
// Blocking: call it off the main thread for big folders.
std::optional<qint64> allocatedSizeOfDirectory(const QString& folder);

// Deletes a file or folder tree. Returns the system's description of the failure, or no value
// (an absent path is not a failure).
std::optional<QString> removeTree(const QString& path);

} // namespace velka::FileUtilities
