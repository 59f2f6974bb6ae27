#include "core/RecordingLibrary.h"

#include "core/AppPaths.h"
#include "core/StoreFiles.h"
#include "core/TranscriptStore.h"
#include "core/WavHeader.h"
#include "core/runtime/Json.h"

#include <QDir>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace velka {

RecordingLibraryError::RecordingLibraryError(QString message)
    : Error(std::move(message), QStringLiteral("RecordingLibraryError"))
{
}

namespace RecordingLibrary {

namespace {

QMutex& providerMutex()
{
    static QMutex mutex;
    return mutex;
}

std::shared_ptr<AudioDurationProvider>& providerSlot()
{
    static std::shared_ptr<AudioDurationProvider> provider;
    return provider;
}

std::shared_ptr<AudioDurationProvider> currentProvider()
{
    QMutexLocker lock(&providerMutex());
    return providerSlot();
}

QString localPath(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

QString stemOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.left(dot) : fileName;
}

// The record saved beside the audio file, read by its stem; any problem means no transcript.
std::optional<Recording::Transcript> transcriptFor(const QString& stem)
{
    if (!isSafeFileNameComponent(stem)) {
        return std::nullopt;
    }
    QString folder;
    try {
        folder = AppPaths::transcriptsDirectory();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    const QString path = QDir(folder).filePath(stem + QStringLiteral(".json"));
    if (!QFileInfo(path).isFile()) {
        return std::nullopt;
    }
    const auto object = json::readObjectFile(path);
    if (!object) {
        return std::nullopt;
    }
    const auto record = TranscriptRecord::fromJson(*object);
    if (!record) {
        return std::nullopt;
    }
    return Recording::Transcript::fromRecord(*record);
}

} // namespace

bool isAudioFile(const QUrl& url)
{
    static const QStringList extensions{QStringLiteral("wav"), QStringLiteral("m4a"), QStringLiteral("mp3"),
                                        QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("caf")};
    const QString name = QFileInfo(localPath(url)).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return false;
    }
    return extensions.contains(name.mid(dot + 1).toLower());
}

std::optional<QString> normalizedTimestampPrefix(const QString& text)
{
    static const QRegularExpression prefix(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}"));
    const auto match = prefix.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(0);
}

std::optional<QDateTime> createdAtFromFilename(const QUrl& url)
{
    QString text = stemOf(QFileInfo(localPath(url)).fileName());
    if (text.endsWith(QLatin1Char('Z'))) {
        text.chop(1);
    }
    if (const auto prefix = normalizedTimestampPrefix(text)) {
        text = *prefix;
    }
    static const QRegularExpression whole(
        QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2})-([0-9]{2})-([0-9]{2})$"));
    const auto match = whole.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

void setDurationProvider(std::shared_ptr<AudioDurationProvider> provider)
{
    QMutexLocker lock(&providerMutex());
    providerSlot() = std::move(provider);
}

namespace {

// What can be learnt about one audio file without awaiting anything: runs on a worker thread.
struct Scan {
    Recording recording;
    bool needsDurationProvider = false;
};

std::optional<Scan> scanFile(const QUrl& url)
{
    if (!isAudioFile(url)) {
        return std::nullopt;
    }
    const QString path = localPath(url);
    const QFileInfo info(path);
    // A missing attribute set is not a reason to leave the file out; a known non-file is.
    if (info.exists() && !info.isFile()) {
        return std::nullopt;
    }
    Scan scan;
    Recording& recording = scan.recording;
    recording.id = stemOf(info.fileName());
    recording.filename = info.fileName();
    recording.audioURL = url;
    if (info.exists() && info.birthTime().isValid()) {
        recording.createdAt = info.birthTime().toUTC();
    } else if (info.exists() && info.lastModified().isValid()) {
        recording.createdAt = info.lastModified().toUTC();
    } else if (const auto fromName = createdAtFromFilename(url)) {
        recording.createdAt = *fromName;
    } else {
        recording.createdAt = QDateTime::currentDateTimeUtc();
    }
    if (const auto header = readWavHeader(path); header && header->sampleRate > 0) {
        recording.duration = header->durationSeconds();
    } else {
        scan.needsDurationProvider = true;
    }
    recording.transcript = transcriptFor(recording.id);
    return scan;
}

struct FolderScan {
    QList<Scan> audio;
    bool cancelled = false;
};

FolderScan scanFolder(const QList<QFileInfo>& entries, const CancelToken& cancel)
{
    FolderScan result;
    for (const QFileInfo& entry : entries) {
        if (cancel.isCancelled()) {
            result.cancelled = true;
            return result;
        }
        if (auto scan = scanFile(QUrl::fromLocalFile(entry.filePath()))) {
            result.audio.append(std::move(*scan));
        }
    }
    return result;
}

// The records of step two; a failing load leaves the History with its audio entries.
QList<TranscriptRecord> loadRecordsQuietly()
{
    try {
        return TranscriptStore::loadAll();
    } catch (const std::exception&) {
        return {};
    }
}

// The path is taken by value: the coroutine may outlive the caller's expression that named it.
QCoro::Task<std::optional<double>> providerDuration(QString path)
{
    const auto provider = currentProvider();
    if (!provider) {
        co_return std::nullopt;
    }
    std::optional<double> seconds;
    try {
        seconds = co_await provider->duration(path);
    } catch (...) {
        co_return std::nullopt;
    }
    if (seconds && !std::isfinite(*seconds)) {
        co_return std::nullopt;
    }
    co_return seconds;
}

} // namespace

QCoro::Task<std::optional<Recording>> makeRecording(QUrl url)
{
    // Named futures: GCC 12 mishandles non-trivial temporaries inside a co_await expression.
    QFuture<std::optional<Scan>> pending = QtConcurrent::run(&scanFile, url);
    std::optional<Scan> scan = co_await pending;
    if (!scan) {
        co_return std::nullopt;
    }
    if (scan->needsDurationProvider) {
        QString path = localPath(url);
        scan->recording.duration = co_await providerDuration(std::move(path));
    }
    co_return std::move(scan->recording);
}

QCoro::Task<QList<Recording>> loadRecordings(CancelToken cancel)
{
    const QString folder = AppPaths::recordingsDirectory();
    const auto entries = storefiles::listVisibleEntries(folder);
    if (!entries) {
        throw RecordingLibraryError(QStringLiteral("The Recordings folder could not be read."));
    }
    // Headers and records are read on a worker, one file after the other; the provider (which
    // does its own threading) is asked on this thread for the files the WAV reader cannot measure.
    QFuture<FolderScan> pendingScan = QtConcurrent::run(&scanFolder, *entries, cancel);
    FolderScan scanned = co_await pendingScan;
    if (scanned.cancelled) {
        throw CancelledError();
    }
    QList<Recording> recordings;
    QSet<QString> ids;
    for (Scan& scan : scanned.audio) {
        cancel.throwIfCancelled();
        if (scan.needsDurationProvider) {
            QString path = localPath(*scan.recording.audioURL);
            scan.recording.duration = co_await providerDuration(std::move(path));
        }
        ids.insert(scan.recording.id);
        recordings.append(std::move(scan.recording));
    }
    cancel.throwIfCancelled();

    QFuture<QList<TranscriptRecord>> pendingRecords = QtConcurrent::run(&loadRecordsQuietly);
    const QList<TranscriptRecord> records = co_await pendingRecords;
    cancel.throwIfCancelled();
    for (const TranscriptRecord& record : records) {
        if (!ids.contains(record.recordingID)) {
            recordings.append(Recording(record));
        }
    }
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const Recording& a, const Recording& b) { return a.createdAt > b.createdAt; });
    co_return recordings;
}

QCoro::Task<std::optional<double>> duration(QUrl url)
{
    const QString path = localPath(url);
    if (const auto header = readWavHeader(path); header && header->sampleRate > 0) {
        co_return header->durationSeconds();
    }
    co_return co_await providerDuration(path);
}

} // namespace RecordingLibrary

} // namespace velka
