#include "ondevice/WhisperKitModels.h"

#include <QRegularExpression>

namespace velka {

QStringList WhisperKitModelSpec::folderCandidates() const
{
    QStringList out;
    if (preferredFolderName && !preferredFolderName->isEmpty()) {
        out.append(*preferredFolderName);
    }
    out += alternateFolderNames;
    return out;
}

bool WhisperKitModelSpec::matchesLocalFolderName(const QString& name) const
{
    const QString lower = name.toLower();
    for (const QString& candidate : folderCandidates()) {
        if (lower == candidate.toLower()) {
            return true;
        }
    }
    if (!preferredFolderName || preferredFolderName->isEmpty()) {
        return false;
    }
    const QString prefix = preferredFolderName->toLower() + u'_';
    if (!lower.startsWith(prefix)) {
        return false;
    }
    static const QRegularExpression sizeSuffix(QStringLiteral("^\\d+(?:\\.\\d+)?(?:kb|mb|gb|tb)$"));
    return sizeSuffix.match(lower.mid(prefix.size())).hasMatch();
}

namespace WhisperKitModelSpecResolver {

WhisperKitModelSpec resolve(const QString& localModelId)
{
    QString repoId;
    if (localModelId == u"distil-large-v3") {
        repoId = QStringLiteral("distil-whisper/distil-large-v3");
    } else if (localModelId == u"distil-large-v3-turbo") {
        repoId = QStringLiteral("distil-whisper/distil-large-v3.5");
    } else if (localModelId == u"hviske-v3-conversation") {
        repoId = QStringLiteral("syvai/hviske-v3-conversation");
    } else {
        repoId = QStringLiteral("openai/whisper-") + localModelId;
    }
    WhisperKitModelSpec spec;
    spec.localModelId = localModelId;
    spec.whisperKitVariant = localModelId;
    spec.repoId = repoId;
    spec.preferredFolderName = QString(repoId).replace(u'/', u'_');
    spec.downloadSearchVariant = localModelId;
    return spec;
}

} // namespace WhisperKitModelSpecResolver

} // namespace velka
