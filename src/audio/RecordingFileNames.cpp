#include "audio/RecordingFileNames.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <unordered_map>

namespace velka {

namespace {

// The ids a recordings folder may not give again: those that anything kept in its data folder
// named when the folder was first read, and every id handed out in it since. Only this process
// makes new ids of this kind, so the set stays complete without reading the folders again;
// nothing is ever removed, as a recording can still be known (a stack, the History list) after
// its files are gone.
//
// Ids are kept as 64-bit hashes, which hold a large library in a fraction of the memory its
// names would take. Two ids sharing a hash only make a free id look taken: the next suffix is
// used then, so no id is ever given twice.
struct FolderIds {
    enum class State { unread, reading, read };
    State state = State::unread;
    QSet<size_t> taken;
};

struct IdRegistry {
    QMutex mutex;
    QWaitCondition folderRead;
    std::unordered_map<QString, FolderIds> folders; // by absolute recordings folder
};

IdRegistry& registry()
{
    static IdRegistry instance;
    return instance;
}

size_t idHash(QByteArrayView id) { return qHash(id, 0); }

// Whether a name's stem has the form of the ids given here, "...Z" or "...Z-<n>": no other can
// ever be asked for, so other names (imports) need no room in the set.
bool hasRecordingIdForm(QByteArrayView stem)
{
    qsizetype end = stem.size();
    while (end > 0 && stem[end - 1] >= '0' && stem[end - 1] <= '9') {
        --end;
    }
    if (end < stem.size()) {
        return end >= 2 && stem[end - 1] == '-' && stem[end - 2] == 'Z';
    }
    return end >= 1 && stem[end - 1] == 'Z';
}

void addId(QSet<size_t>& ids, QByteArrayView stem)
{
    if (hasRecordingIdForm(stem)) {
        ids.insert(idHash(stem));
    }
}

// The folder's entries: their names (bytes, as stored) and whether each is a folder; symbolic
// links are not followed. A missing folder has none.
void forEachEntry(const QByteArray& folder, const std::function<void(const char* name, bool isFolder)>& visit)
{
    DIR* dir = opendir(folder.constData());
    if (!dir) {
        return;
    }
    const int fd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0) {
            continue;
        }
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            isFolder = fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
        }
        visit(name, isFolder);
    }
    closedir(dir);
}

// An audio file in any format, a transcript record or a stashed file names the id before its
// first dot.
void addStemsIn(QSet<size_t>& ids, const QByteArray& folder, bool descend)
{
    forEachEntry(folder, [&](const char* name, bool isFolder) {
        if (isFolder && descend) {
            addStemsIn(ids, folder + '/' + name, true);
            return;
        }
        const QByteArrayView entry(name);
        const qsizetype dot = entry.indexOf('.');
        addId(ids, dot < 0 ? entry : entry.first(dot));
    });
}

// An Inbox item names an id as a JSON string ("recordingID", "recordingIDs"); any string of the
// item that has an id's form is counted, so a field added later is covered too.
void addIdsNamedIn(QSet<size_t>& ids, const QByteArray& json)
{
    qsizetype open = json.indexOf('"');
    while (open >= 0) {
        const qsizetype close = json.indexOf('"', open + 1);
        if (close < 0) {
            return;
        }
        addId(ids, QByteArrayView(json).sliced(open + 1, close - open - 1));
        open = close;
    }
}

void addInboxIds(QSet<size_t>& ids, const QByteArray& inbox)
{
    forEachEntry(inbox, [&](const char* name, bool isFolder) {
        if (isFolder || !QByteArrayView(name).endsWith(".json")) {
            return;
        }
        QFile file(QFile::decodeName(inbox + '/' + name));
        if (file.open(QIODevice::ReadOnly)) {
            addIdsNamedIn(ids, file.readAll());
        }
    });
}

// Everything in the data folder holding `recordingsFolder` that names a recording's id: its audio
// in any format, its transcript record, a History deletion's stash, an Inbox item. The
// recordings are read before the stashes, so a recording moved into a stash meanwhile is seen in
// one of them.
QSet<size_t> idsKeptFor(const QString& recordingsFolder)
{
    QSet<size_t> ids;
    addStemsIn(ids, QFile::encodeName(recordingsFolder), false);
    QDir data(recordingsFolder);
    if (!data.cdUp()) {
        return ids;
    }
    const QByteArray root = QFile::encodeName(data.absolutePath()) + '/';
    addStemsIn(ids, root + "Transcripts", false);
    addStemsIn(ids, root + "PendingDeletes", true);
    addInboxIds(ids, root + "Inbox");
    return ids;
}

// The folder's ids, read first when nobody has; returns with `lock` held.
FolderIds& readFolder(QMutexLocker<QMutex>& lock, const QString& key)
{
    IdRegistry& r = registry();
    for (;;) {
        FolderIds& folder = r.folders[key];
        if (folder.state == FolderIds::State::read) {
            return folder;
        }
        if (folder.state == FolderIds::State::reading) {
            r.folderRead.wait(&r.mutex);
            continue;
        }
        folder.state = FolderIds::State::reading;
        lock.unlock();
        QSet<size_t> found;
        try {
            found = idsKeptFor(key);
        } catch (...) {
            lock.relock();
            r.folders[key].state = FolderIds::State::unread;
            r.folderRead.wakeAll();
            throw;
        }
        lock.relock();
        FolderIds& read = r.folders[key];
        read.taken.unite(found);
        read.state = FolderIds::State::read;
        r.folderRead.wakeAll();
        return read;
    }
}

QString folderKey(const QString& directory) { return QDir::cleanPath(QDir(directory).absolutePath()); }

} // namespace

QString recordingTimestamp(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("yyyy-MM-dd'T'HH-mm-ss"));
}

void prepareRecordingFileNames(const QString& directory)
{
    const QString key = folderKey(directory);
    QThreadPool::globalInstance()->start([key] {
        QMutexLocker lock(&registry().mutex);
        readFolder(lock, key);
    });
}

std::unique_ptr<WavWriter> createRecordingFile(const QString& directory, const QDateTime& startedAt, const WavFormat& format)
{
    const QString stamp = recordingTimestamp(startedAt);
    const QString key = folderKey(directory);
    const QDir dir(directory);
    QDir data(key);
    const bool hasData = data.cdUp();
    QMutexLocker lock(&registry().mutex);
    FolderIds& ids = readFolder(lock, key);
    for (int n = 1; n <= 10000; ++n) {
        const QString id = n == 1 ? stamp + QStringLiteral("Z") : QStringLiteral("%1Z-%2").arg(stamp).arg(n);
        const size_t hash = idHash(id.toLatin1());
        if (ids.taken.contains(hash)) {
            continue;
        }
        // Another process on the same data folder is seen by the audio file's exclusive
        // creation below and by the transcript record here.
        if (hasData && QFileInfo::exists(data.filePath(QStringLiteral("Transcripts/") + id + QStringLiteral(".json")))) {
            ids.taken.insert(hash);
            continue;
        }
        const QString path = dir.filePath(id + QStringLiteral(".wav"));
        try {
            auto writer = WavWriter::create(path, format, WavWriter::Mode::exclusive);
            ids.taken.insert(hash);
            return writer;
        } catch (const WavError&) {
            if (QFileInfo::exists(path)) {
                ids.taken.insert(hash);
                continue; // taken between the check and the creation
            }
            throw;
        }
    }
    throw WavError(QStringLiteral("No free recording file name."));
}

} // namespace velka
