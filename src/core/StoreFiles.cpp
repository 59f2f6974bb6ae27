#include "core/StoreFiles.h"

#include "core/runtime/Json.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace velka::storefiles {

std::optional<QList<QFileInfo>> listVisibleEntries(const QString& folder)
{
    const QDir dir(folder);
    if (!dir.exists() || !QFileInfo(folder).isReadable()) {
        return std::nullopt;
    }
    // Without QDir::Hidden, names starting with a full stop are left out.
    return dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool isJsonFile(const QFileInfo& entry)
{
    return entry.suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0 && entry.isFile();
}

QThreadPool& readerPool()
{
    // Never destroyed: a load may still be reading while the application shuts down.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
        return created;
    }();
    return *pool;
}

namespace {

struct ReadResult {
    std::optional<QJsonObject> object;
    QString failure;
};

ReadResult readOne(const QFileInfo& entry)
{
    ReadResult result;
    json::ReadError readError;
    result.object = json::readObjectFile(entry.filePath(), &readError);
    if (!result.object) {
        result.failure = readError.message;
    }
    return result;
}

} // namespace

void readJsonObjects(const QList<QFileInfo>& entries, const QLoggingCategory& category, const QString& tag,
                     const std::function<std::optional<QString>(const QFileInfo&, const QJsonObject&)>& accept)
{
    QList<QFileInfo> files;
    for (const QFileInfo& entry : entries) {
        if (isJsonFile(entry)) {
            files.append(entry);
        }
    }
    // A handful of files is read here; only many files are worth the hop to other threads.
    QList<ReadResult> read;
    if (files.size() < 16) {
        for (const QFileInfo& file : std::as_const(files)) {
            read.append(readOne(file));
        }
    } else {
        read = QtConcurrent::blockingMapped(&readerPool(), files, &readOne);
    }
    for (qsizetype i = 0; i < files.size(); ++i) {
        const ReadResult& result = read.at(i);
        const std::optional<QString> failure
            = result.object ? accept(files.at(i), *result.object) : std::optional<QString>(result.failure);
        if (failure) {
            qCCritical(category).noquote()
                << QStringLiteral("[%1] failed to decode %2: %3").arg(tag, files.at(i).fileName(), *failure);
        }
    }
}

void readJsonObjects(const QList<QFileInfo>& entries, const QLoggingCategory& category, const QString& tag,
                     const std::function<std::optional<QString>(const QJsonObject&)>& accept)
{
    readJsonObjects(entries, category, tag,
                    [&accept](const QFileInfo&, const QJsonObject& object) { return accept(object); });
}

std::optional<QString> removeJsonFile(const QString& folder, const QString& stem)
{
    const QString path = QDir(folder).filePath(stem + QStringLiteral(".json"));
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.remove()) {
        return file.errorString();
    }
    return std::nullopt;
}

} // namespace velka::storefiles
