#include "ondevice/LocalModelStatus.h"

#include <QLocale>

namespace velka {

QString formatModelByteCount(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

std::optional<QString> LocalModelStatusPresentation::subtitle() const
{
    using K = LocalModelState::Kind;
    switch (status.state.kind) {
    case K::downloading:
        if (!status.downloadedBytes) {
            return QStringLiteral("Preparing download…");
        }
        if (!status.expectedBytes || *status.expectedBytes < 1) {
            return formatModelByteCount(*status.downloadedBytes) + QStringLiteral(" downloaded");
        }
        return formatModelByteCount(*status.downloadedBytes) + QStringLiteral(" of ") + formatModelByteCount(*status.expectedBytes);
    case K::failed:
        return status.state.message;
    case K::notInstalled:
        if (status.expectedBytes) {
            return QStringLiteral("Download size: ") + formatModelByteCount(*status.expectedBytes);
        }
        if (descriptor.sizeBytes) {
            return QStringLiteral("Download size: ") + formatModelByteCount(*descriptor.sizeBytes);
        }
        return QStringLiteral("Download size: Calculating…");
    case K::queued:
        return QStringLiteral("Will start after the current download");
    case K::installed:
        if (!status.installedBytes) {
            return QStringLiteral("Installed");
        }
        return QStringLiteral("Installed size: ") + formatModelByteCount(*status.installedBytes);
    }
    return std::nullopt;
}

} // namespace velka
