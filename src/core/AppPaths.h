#pragma once

// Where the application keeps its files: one root (the "Velka" folder in the user's XDG data
// folder, or the folder named by VELKA_APP_SUPPORT_DIR) and five folders inside it. Every call
// computes the location afresh and creates what is missing, so a folder deleted while the
// application runs comes back on the next call. All functions are stateless and thread-safe.

#include "core/runtime/Error.h"

#include <QString>

#include <optional>

namespace velka {

// A location could not be found or created. `domain()` is "Velka.AppPaths"; `code()` is 1 when
// there is no data folder at all, otherwise the operating system's error number of the failed
// folder creation.
class AppPathsError : public Error {
public:
    AppPathsError(int code, QString message);
    static QString domain() { return QStringLiteral("Velka.AppPaths"); }
    int code() const noexcept { return m_code; }

    static constexpr int kNoDataLocation = 1;

private:
    int m_code;
};

namespace AppPaths {

inline constexpr char16_t kOverrideVariable[] = u"VELKA_APP_SUPPORT_DIR";

// The root and its folders as absolute paths without a trailing separator, each created with
// any missing parents. Throw AppPathsError when a folder cannot be created or no data folder
// exists.
QString appSupportDirectory();
QString recordingsDirectory();
QString transcriptsDirectory();
QString inboxDirectory();
QString modelsDirectory();
QString pendingDeletesDirectory();

// The root named by VELKA_APP_SUPPORT_DIR, or no value when it is unset, empty or only white
// space. White space around the value is trimmed first, then a leading "~" or "~user" is
// expanded; a relative path is taken against the current directory. Touches no disk.
std::optional<QString> appSupportDirectoryOverride();

} // namespace AppPaths

// True when `name` can safely be used as one component of a file name inside an application
// folder: not empty, no "/" or "\", no NUL, no "..", and not starting with "." (which would be
// hidden or address a parent). Identifiers read from files pass through this before they name
// a file.
bool isSafeFileNameComponent(const QString& name);

} // namespace velka
