#include "ondevice/ModelStorage.h"

#include "ondevice/FileUtilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velka {

ModelStorageError::ModelStorageError(QString message) : Error(std::move(message), QStringLiteral("ModelStorageError")) {}

ModelFileWriter::~ModelFileWriter() = default;
ModelStorage::~ModelStorage() = default;

std::optional<QString> existingPath(const QString& path)
{
    QString current = QDir::cleanPath(path);
    while (!current.isEmpty()) {
        if (QFileInfo::exists(current)) {
            return current;
        }
        const QString parent = QFileInfo(current).path();
        if (parent == current) {
            break;
        }
        current = parent;
    }
    return std::nullopt;
}

namespace {

QString systemMessage(int error, const QString& path)
{
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(std::strerror(error)), QFileInfo(path).fileName());
}

class PosixFileWriter : public ModelFileWriter {
public:
    explicit PosixFileWriter(const QString& path) : m_path(path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0) {
            throw ModelStorageError(systemMessage(errno, path));
        }
    }
    ~PosixFileWriter() override
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    void write(const char* data, qint64 size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw ModelStorageError(systemMessage(errno, m_path));
            }
            data += n;
            size -= n;
        }
    }
    void finish() override
    {
        if (::fsync(m_fd) != 0) {
            throw ModelStorageError(systemMessage(errno, m_path));
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            throw ModelStorageError(systemMessage(errno, m_path));
        }
    }

private:
    QString m_path;
    int m_fd = -1;
};

class SystemModelStorage : public ModelStorage {
public:
    std::optional<qint64> availableBytes(const QString& path) const override
    {
        const auto existing = existingPath(path);
        if (!existing) {
            return std::nullopt;
        }
        struct statvfs info {};
        if (::statvfs(QFile::encodeName(*existing).constData(), &info) != 0) {
            return std::nullopt;
        }
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    }
    std::unique_ptr<ModelFileWriter> createFile(const QString& path) override
    {
        return std::make_unique<PosixFileWriter>(path);
    }
    std::optional<QString> removeTree(const QString& path) override { return FileUtilities::removeTree(path); }
};

} // namespace

std::shared_ptr<ModelStorage> ModelStorage::system()
{
    static const std::shared_ptr<ModelStorage> instance = std::make_shared<SystemModelStorage>();
    return instance;
}

} // namespace velka
