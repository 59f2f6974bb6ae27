#pragma once

// The intent file of a deletion in progress. A deletion that moves or removes several files
// writes "deletion.json" into its own folder under PendingDeletes before its first file step,
// and marks it "restoring" before it moves anything back, so a crash between two steps can be
// finished or rolled back at the next start (StartupRecovery).

#include "dictation/DictationFileStore.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace velka {

namespace PendingDeletionStash {

inline constexpr char16_t kIntentFileName[] = u"deletion.json";
// The name an intent file is moved to when it can be neither rewritten nor removed: the next start
// no longer reads it.
inline constexpr char16_t kWithdrawnIntentFileName[] = u"deletion.withdrawn";

enum class State { deleting, restoring };

struct File {
    // Where the file lives when it is not deleted (absolute path).
    QString originalPath;
    // Its name inside the stash folder, when the deletion moves it there rather than removing it.
    std::optional<QString> stashedName;
    friend bool operator==(const File&, const File&) = default;
};

struct Intent {
    State state = State::deleting;
    std::optional<QString> recordingID;
    std::optional<QString> inboxItemID;
    QList<File> files;
    friend bool operator==(const Intent&, const Intent&) = default;

    QJsonObject toJson() const;
    // No value for anything that does not fit the format (a stashed name that is not a plain
    // file name included).
    static std::optional<Intent> fromJson(const QJsonObject& object);
};

QString intentPath(const QString& stashDirectory);
// Writes the intent file through the store (one atomic write); throws the store's error.
void writeIntent(DictationFileStore& store, const QString& stashDirectory, const Intent& intent);
// Reads the intent file of a stash folder; no value when it is missing or unreadable.
std::optional<Intent> readIntent(const QString& stashDirectory);

// The name a file gets inside a stash folder: its own name, unless that is the intent file's.
QString stashedNameFor(const QString& originalPath);

} // namespace PendingDeletionStash

} // namespace velka
