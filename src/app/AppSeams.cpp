#include "app/AppSeams.h"

namespace velka::appseam {

QString LocalModelDescriptor::makeId(LocalTranscriptionEngine engine, const QString& modelId)
{
    return rawValue(engine) + QLatin1Char(':') + modelId;
}

QList<LocalModelDescriptor> whisperKitCatalog()
{
    QList<LocalModelDescriptor> out;
    for (WhisperModelOption option : allCases<WhisperModelOption>()) {
        LocalModelDescriptor d;
        d.engine = LocalTranscriptionEngine::whisperKit;
        d.modelId = rawValue(option);
        d.id = LocalModelDescriptor::makeId(d.engine, d.modelId);
        d.displayName = displayName(option);
        d.detail = footnote(option);
        out.append(d);
    }
    return out;
}

QList<LocalModelDescriptor> parakeetCatalog()
{
    QList<LocalModelDescriptor> out;
    for (ParakeetModelOption option : allCases<ParakeetModelOption>()) {
        LocalModelDescriptor d;
        d.engine = LocalTranscriptionEngine::parakeet;
        d.modelId = rawValue(option);
        d.id = LocalModelDescriptor::makeId(d.engine, d.modelId);
        d.displayName = displayName(option);
        d.detail = footnote(option);
        out.append(d);
    }
    return out;
}

} // namespace velka::appseam
