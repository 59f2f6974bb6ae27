#include "core/RecordingLibrary.h"

#include "core/AppPaths.h"
#include "core/StoreFiles.h"
#include "core/TranscriptStore.h"
#include "core/WavHeader.h"
#include "core/runtime/Json.h"

#include <QDir>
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

QCoro::Task<std::optional<double>> duration(QUrl url)
{
    const QString path = localPath(url);
    if (const auto header = readWavHeader(path); header && header->sampleRate > 0) {
        co_return header->durationSeconds();
    }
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

void setDurationProvider(std::shared_ptr<AudioDurationProvider> provider)
{
    QMutexLocker lock(&providerMutex());
    providerSlot() = std::move(provider);
}

QCoro::Task<std::optional<Recording>> makeRecording(QUrl url)
{
    if (!isAudioFile(url)) {
        co_return std::nullopt;
    }
    const QString path = localPath(url);
    const QFileInfo info(path);
    // A missing attribute set is not a reason to leave the file out; a known non-file is.
    if (info.exists() && !info.isFile()) {
        co_return std::nullopt;
    }

    Recording recording;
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
    recording.duration = co_await duration(url);
    recording.transcript = transcriptFor(recording.id);
    co_return recording;
}

QCoro::Task<QList<Recording>> loadRecordings(CancelToken cancel)
{
    const QString folder = AppPaths::recordingsDirectory();
    const auto entries = storefiles::listVisibleEntries(folder);
    if (!entries) {
        throw RecordingLibraryError(QStringLiteral("The Recordings folder could not be read."));
    }
    QList<Recording> recordings;
    QSet<QString> ids;
    for (const QFileInfo& entry : *entries) {
        cancel.throwIfCancelled();
        if (auto recording = co_await makeRecording(QUrl::fromLocalFile(entry.filePath()))) {
            ids.insert(recording->id);
            recordings.append(std::move(*recording));
        }
    }
    cancel.throwIfCancelled();

    QList<TranscriptRecord> records;
    try {
        records = TranscriptStore::loadAll();
    } catch (const std::exception&) {
        // Without records the History still shows every audio file.
    }
    for (const TranscriptRecord& record : records) {
        if (!ids.contains(record.recordingID)) {
            recordings.append(Recording(record));
        }
    }
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const Recording& a, const Recording& b) { return a.createdAt > b.createdAt; });
    co_return recordings;
}

} // namespace RecordingLibrary

} // namespace velka
