#include "core/TranscriptStore.h"

#include "core/AppPaths.h"
#include "core/StoreFiles.h"
#include "core/runtime/Json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

VELKA_DEFINE_LOG(lcTranscripts, "Transcripts")

namespace velka {

TranscriptStoreError::TranscriptStoreError(QString message)
    : Error(std::move(message), QStringLiteral("TranscriptStoreError"))
{
}

namespace TranscriptStore {

QString recordingStem(const QUrl& recordingURL)
{
    const QString path = recordingURL.isLocalFile() ? recordingURL.toLocalFile() : recordingURL.path();
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

void save(const TranscriptRecord& record, const QUrl& recordingURL)
{
    const QString stem = recordingStem(recordingURL);
    if (!isSafeFileNameComponent(stem)) {
        throw TranscriptStoreError(QStringLiteral("The recording's file name cannot name a transcript."));
    }
    if (!record.createdAt.isValid() || !record.updatedAt.isValid()) {
        throw TranscriptStoreError(QStringLiteral("The transcript has no valid date and was not saved."));
    }
    const QString path = QDir(AppPaths::transcriptsDirectory()).filePath(stem + QStringLiteral(".json"));
    const QString failure = json::writeFileAtomically(path, json::pretty(record.toJson()));
    if (!failure.isEmpty()) {
        throw TranscriptStoreError(QStringLiteral("The transcript could not be saved: %1").arg(failure));
    }
}

QList<TranscriptRecord> loadAll()
{
    const QString folder = AppPaths::transcriptsDirectory();
    const auto entries = storefiles::listVisibleEntries(folder);
    if (!entries) {
        throw TranscriptStoreError(QStringLiteral("The Transcripts folder could not be read."));
    }
    QList<TranscriptRecord> records;
    for (const QFileInfo& entry : *entries) {
        if (!storefiles::isJsonFile(entry)) {
            continue;
        }
        json::ReadError readError;
        const auto object = json::readObjectFile(entry.filePath(), &readError);
        if (!object) {
            qCCritical(lcTranscripts).noquote()
                << QStringLiteral("[Transcripts] failed to decode %1: %2").arg(entry.fileName(), readError.message);
            continue;
        }
        QString reason;
        auto record = TranscriptRecord::fromJson(*object, &reason);
        if (!record) {
            qCCritical(lcTranscripts).noquote()
                << QStringLiteral("[Transcripts] failed to decode %1: %2").arg(entry.fileName(), reason);
            continue;
        }
        // The identifier becomes a History entry's id, from which deletion forms file names.
        if (!isSafeFileNameComponent(record->recordingID)) {
            qCCritical(lcTranscripts).noquote() << QStringLiteral("[Transcripts] failed to decode %1: %2")
                                                       .arg(entry.fileName(), QStringLiteral("recordingID is not a valid file name"));
            continue;
        }
        records.append(std::move(*record));
    }
    return records;
}

void remove(const QString& recordingID)
{
    if (!isSafeFileNameComponent(recordingID)) {
        throw TranscriptStoreError(QStringLiteral("The recording identifier is not valid."));
    }
    const QString path = QDir(AppPaths::transcriptsDirectory()).filePath(recordingID + QStringLiteral(".json"));
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return;
    }
    QFile file(path);
    if (!file.remove()) {
        throw TranscriptStoreError(QStringLiteral("The transcript could not be deleted: %1").arg(file.errorString()));
    }
}

} // namespace TranscriptStore

} // namespace velka
