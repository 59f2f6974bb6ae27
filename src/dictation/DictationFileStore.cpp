#include "dictation/DictationFileStore.h"

#include "core/AppPaths.h"
#include "core/InboxStore.h"
#include "core/TranscriptStore.h"
#include "core/runtime/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace velka {

DictationFileStoreError::DictationFileStoreError(QString message)
    : Error(std::move(message), QStringLiteral("DictationFileStoreError"))
{
}

DictationFileStore::~DictationFileStore() = default;

QString operationName(DictationFileStore::Operation operation)
{
    using Op = DictationFileStore::Operation;
    switch (operation) {
    case Op::saveTranscript: return QStringLiteral("saveTranscript");
    case Op::removeTranscript: return QStringLiteral("removeTranscript");
    case Op::writeInboxItem: return QStringLiteral("writeInboxItem");
    case Op::removeInboxItem: return QStringLiteral("removeInboxItem");
    case Op::makeStashDirectory: return QStringLiteral("makeStashDirectory");
    case Op::writeJsonFile: return QStringLiteral("writeJsonFile");
    case Op::moveFile: return QStringLiteral("moveFile");
    case Op::removeFile: return QStringLiteral("removeFile");
    case Op::removeFolder: return QStringLiteral("removeFolder");
    }
    return QStringLiteral("unknown");
}

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
#ifdef SYS_renameat2
    if (::syscall(SYS_renameat2, AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    return errno;
#else
    return ENOSYS;
#endif
}

} // namespace

int moveFileNoReplace(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const int renamed = renameNoReplace(source, target);
    if (renamed == 0) {
        return 0;
    }
    if (renamed != EINVAL && renamed != ENOSYS && renamed != ENOTSUP) {
        return renamed;
    }
    // The file system cannot rename without replacing: link() never replaces either.
    if (::link(source.constData(), target.constData()) != 0) {
        return errno;
    }
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

void LiveDictationFileStore::saveTranscript(const TranscriptRecord& record, const QString& recordingPath)
{
    TranscriptStore::save(record, QUrl::fromLocalFile(recordingPath));
}

void LiveDictationFileStore::removeTranscript(const QString& recordingID)
{
    TranscriptStore::remove(recordingID);
}

void LiveDictationFileStore::writeInboxItem(const InboxItem& item)
{
    if (!isSafeFileNameComponent(item.id)) {
        throw DictationFileStoreError(QStringLiteral("The Inbox item identifier is not valid."));
    }
    const QString path = QDir(AppPaths::inboxDirectory()).filePath(item.id + QStringLiteral(".json"));
    const QString failure = json::writeFileAtomically(path, json::pretty(item.toJson()));
    if (!failure.isEmpty()) {
        throw DictationFileStoreError(QStringLiteral("The Inbox item could not be written: %1").arg(failure));
    }
}

void LiveDictationFileStore::removeInboxItem(const QString& id)
{
    InboxStore::remove(id);
}

QString LiveDictationFileStore::makeStashDirectory(const QString& name)
{
    if (!isSafeFileNameComponent(name)) {
        throw DictationFileStoreError(QStringLiteral("The pending deletion name is not valid."));
    }
    const QString path = QDir(AppPaths::pendingDeletesDirectory()).filePath(name);
    if (!QDir().mkpath(path)) {
        throw DictationFileStoreError(QStringLiteral("The pending deletion folder could not be created."));
    }
    return path;
}

void LiveDictationFileStore::writeJsonFile(const QString& path, const QJsonObject& object)
{
    const QString failure = json::writeFileAtomically(path, json::pretty(object));
    if (!failure.isEmpty()) {
        throw DictationFileStoreError(QStringLiteral("The file could not be written: %1").arg(failure));
    }
}

void LiveDictationFileStore::moveFile(const QString& from, const QString& to)
{
    const int error = moveFileNoReplace(from, to);
    if (error != 0) {
        throw DictationFileStoreError(QStringLiteral("The file “%1” could not be moved: %2")
                                          .arg(QFileInfo(from).fileName(), systemReason(error)));
    }
}

void LiveDictationFileStore::removeFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        throw DictationFileStoreError(QStringLiteral("The file “%1” could not be removed: %2")
                                          .arg(QFileInfo(path).fileName(), systemReason(error)));
    }
}

void LiveDictationFileStore::removeFolder(const QString& path)
{
    QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return;
    }
    if (info.isSymLink() || !info.isDir()) {
        throw DictationFileStoreError(QStringLiteral("“%1” is not a folder.").arg(info.fileName()));
    }
    if (!QDir(path).removeRecursively()) {
        throw DictationFileStoreError(QStringLiteral("The folder “%1” could not be removed.").arg(info.fileName()));
    }
}

LiveDictationFileStore& LiveDictationFileStore::shared()
{
    static LiveDictationFileStore store;
    return store;
}

} // namespace velka
