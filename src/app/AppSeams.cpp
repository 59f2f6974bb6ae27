#include "app/AppSeams.h"

namespace velka {

QString localModelId(LocalTranscriptionEngine engine, const QString& modelId)
{
    return rawValue(engine) + QLatin1Char(':') + modelId;
}

} // namespace velka
