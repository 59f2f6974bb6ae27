#include "core/StoreFiles.h"

#include <QDir>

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

} // namespace velka::storefiles
