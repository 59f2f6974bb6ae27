#include "core/StoreFiles.h"

#include "core/runtime/Json.h"

#include <QDir>
#include <QFile>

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

void readJsonObjects(const QList<QFileInfo>& entries, const QLoggingCategory& category, const QString& tag,
                     const std::function<std::optional<QString>(const QJsonObject&)>& accept)
{
    for (const QFileInfo& entry : entries) {
        if (!isJsonFile(entry)) {
            continue;
        }
        json::ReadError readError;
        const auto object = json::readObjectFile(entry.filePath(), &readError);
        const std::optional<QString> failure = object ? accept(*object) : std::optional<QString>(readError.message);
        if (failure) {
            qCCritical(category).noquote()
                << QStringLiteral("[%1] failed to decode %2: %3").arg(tag, entry.fileName(), *failure);
        }
    }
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
