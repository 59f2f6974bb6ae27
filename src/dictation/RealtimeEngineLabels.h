#pragma once

// The engine label of a realtime transcript (in its transcript record and the History): the
// provider's prefix, a display name for the model id (the id itself when it is no model option),
// and the applied AI transform.

#include "dictation/DictationOutput.h"

#include <QString>

#include <optional>

namespace velka {

QString openAIRealtimeEngineLabel(const QString& modelId);
QString mistralRealtimeEngineLabel(const QString& modelId);
QString elevenLabsRealtimeEngineLabel(const QString& modelId);
QString azureSpeechRealtimeEngineLabel(const QString& modelId);

// `base`, then " • AI " and the transform's short name, then " via <provider>[/<model>]" when a
// provider is named (a blank provider or model counts as absent).
QString realtimeEngineLabel(const QString& base, const std::optional<AppliedAITransform>& transform);

} // namespace velka
