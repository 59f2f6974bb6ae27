#include "core/AppPaths.h"

#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velka {

AppPathsError::AppPathsError(int code, QString message)
    : Error(std::move(message), QStringLiteral("AppPathsError")), m_code(code)
{
}

namespace {

// "~" or "~/rest" gives the home folder; "~user" or "~user/rest" that user's home folder when
// the user exists. Anything else is returned unchanged.
QString expandTilde(const QString& path)
{
    if (!path.startsWith(QLatin1Char('~'))) {
        return path;
    }
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.mid(slash);
    if (user.isEmpty()) {
        return QDir::homePath() + rest;
    }
    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir) {
        return path;
    }
    return QString::fromLocal8Bit(found->pw_dir) + rest;
}

QString createDirectory(const QString& path)
{
    std::error_code error;
    const std::filesystem::path native(path.toStdString());
    std::filesystem::create_directories(native, error);
    if (!error && !std::filesystem::is_directory(native, error)) {
        error = std::make_error_code(std::errc::not_a_directory);
    }
    if (error) {
        throw AppPathsError(error.value(),
                            QStringLiteral("The folder “%1” could not be created: %2.")
                                .arg(path, QString::fromLocal8Bit(error.message().c_str())));
    }
    return path;
}

QString folder(const char* name)
{
    const QString root = AppPaths::appSupportDirectory();
    return createDirectory(QDir(root).filePath(QLatin1String(name)));
}

} // namespace

namespace AppPaths {

std::optional<QString> appSupportDirectoryOverride()
{
    const QString name = QString::fromUtf16(kOverrideVariable);
    if (!qEnvironmentVariableIsSet(name.toLatin1().constData())) {
        return std::nullopt;
    }
    // Trimming comes before expansion: " ~/x" must mean the home folder's "x", not a folder
    // called "~" below the current directory.
    const QString trimmed = qEnvironmentVariable(name.toLatin1().constData()).trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    const QString expanded = expandTilde(trimmed);
    return QDir::cleanPath(QDir::current().absoluteFilePath(expanded));
}

QString appSupportDirectory()
{
    if (const auto root = appSupportDirectoryOverride()) {
        return createDirectory(*root);
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty()) {
        throw AppPathsError(AppPathsError::kNoDataLocation,
                            QStringLiteral("Unable to locate the application data directory."));
    }
    return createDirectory(QDir::cleanPath(QDir(data).filePath(QStringLiteral("Velka"))));
}

QString recordingsDirectory() { return folder("Recordings"); }
QString transcriptsDirectory() { return folder("Transcripts"); }
QString inboxDirectory() { return folder("Inbox"); }
QString modelsDirectory() { return folder("Models"); }
QString pendingDeletesDirectory() { return folder("PendingDeletes"); }

} // namespace AppPaths

bool isSafeFileNameComponent(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(u'\0'))
        && !name.contains(QLatin1String(".."));
}

} // namespace velka
