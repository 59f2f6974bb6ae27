#include "ondevice/LocalModelCatalog.h"

namespace velka {

LocalModelEngine toModelEngine(LocalTranscriptionEngine engine)
{
    return engine == LocalTranscriptionEngine::parakeet ? LocalModelEngine::parakeet : LocalModelEngine::whisperKit;
}

LocalTranscriptionEngine toTranscriptionEngine(LocalModelEngine engine)
{
    return engine == LocalModelEngine::parakeet ? LocalTranscriptionEngine::parakeet
                                                : LocalTranscriptionEngine::whisperKit;
}

QList<LocalModelDescriptor> LocalModelDescriptor::whisperKitCatalog()
{
    QList<LocalModelDescriptor> rows;
    for (WhisperModelOption option : availableWhisperModels()) {
        const QString modelId = rawValue(option);
        rows.append({rawValue(LocalModelEngine::whisperKit) + u':' + modelId, LocalModelEngine::whisperKit, modelId,
                     velka::displayName(option), velka::footnote(option), std::nullopt, modelId == u"base"});
    }
    return rows;
}

QList<LocalModelDescriptor> LocalModelDescriptor::parakeetCatalog()
{
    QList<LocalModelDescriptor> rows;
    for (ParakeetModelOption option : allCases<ParakeetModelOption>()) {
        const QString modelId = rawValue(option);
        rows.append({rawValue(LocalModelEngine::parakeet) + u':' + modelId, LocalModelEngine::parakeet, modelId,
                     velka::displayName(option), velka::footnote(option), std::nullopt, modelId == u"v3"});
    }
    return rows;
}

QList<LocalModelDescriptor> LocalModelDescriptor::fullCatalog()
{
    return whisperKitCatalog() + parakeetCatalog();
}

std::optional<LocalModelDescriptor> LocalModelDescriptor::find(const QString& id)
{
    for (const auto& row : fullCatalog()) {
        if (row.id == id) {
            return row;
        }
    }
    return std::nullopt;
}

ParakeetVersion parakeetVersion(const QString& modelId)
{
    return modelId == u"v2" ? ParakeetVersion::v2 : ParakeetVersion::v3;
}

QString parakeetVersionText(ParakeetVersion version)
{
    return version == ParakeetVersion::v2 ? QStringLiteral("v2") : QStringLiteral("v3");
}

} // namespace velka
