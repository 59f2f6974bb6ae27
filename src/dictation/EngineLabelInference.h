#pragma once

// Reads the mode, on-device engine and model back from the engine label of a stored transcript
// ("OpenAI GPT-4o", "Mistral Realtime Voxtral Mini (Realtime 26-02) • AI Polish", "Parakeet v3"),
// so a plain re-transcription runs the engine that made the transcript. Pure text rules;
// letter case is ignored throughout.

#include "core/Recording.h"
#include "core/TranscriptionMode.h"
#include "ondevice/options/OnDeviceModelOptions.h"

#include <QString>

#include <optional>

namespace velka::EngineLabelInference {

struct Overrides {
    TranscriptionMode mode = TranscriptionMode::local;
    std::optional<LocalTranscriptionEngine> localEngine;
    std::optional<QString> modelId;
    friend bool operator==(const Overrides&, const Overrides&) = default;
};

// None without a transcript or when the label names no known provider.
std::optional<Overrides> originalOverrides(const Recording& recording);
// The label before a "•" suffix, trimmed.
QString baseEngineLabel(const QString& label);
std::optional<TranscriptionMode> inferTranscriptionMode(const QString& label);
// The label without the provider name and a following "Realtime"; none when nothing is left.
std::optional<QString> providerModelLabel(const QString& label, const QString& providerName);
std::optional<QString> inferModelId(const QString& label, std::optional<TranscriptionMode> mode,
                                    std::optional<LocalTranscriptionEngine> localEngine);
// The provider name labels of a cloud mode begin with ("OpenAI", "Velka Cloud", "Azure Speech").
QString providerName(TranscriptionMode mode);

} // namespace velka::EngineLabelInference
