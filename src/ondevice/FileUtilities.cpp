#include "ondevice/FileUtilities.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace velka::FileUtilities {

namespace {

// Sums below an open directory descriptor; false when it cannot be read.
bool sumBelow(int dirFd, qint64& total)
{
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.') {
            continue; // ".", ".." and hidden entries
        }
        struct stat info {};
        if (fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;
        }
        if (S_ISREG(info.st_mode)) {
            total += qint64(info.st_blocks) * 512;
        } else if (S_ISDIR(info.st_mode)) {
            const int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                sumBelow(child, total);
            }
        }
    }
    closedir(dir);
    return true;
}

} // namespace

std::optional<qint64> allocatedSizeOfDirectory(const QString& folder)
{
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    qint64 total = 0;
    if (!sumBelow(fd, total)) {
        return std::nullopt;
    }
    return total;
}

std::optional<QString> removeTree(const QString& path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error) {
        return QString::fromLocal8Bit(error.message().c_str());
    }
    return std::nullopt;
}

} // namespace velka::FileUtilities
