#include "core/TranscriptionConfigResolver.h"

#include "cloud/options/CloudModelOptions.h"

namespace velka {

TranscriptionConfigResolver::Context TranscriptionConfigResolver::makeContext(Sources sources)
{
    Context context;
    context.localOnlyMode = sources.localOnlyMode;
    context.transcriptionMode = sources.transcriptionMode;
    context.localEngine = sources.localEngine;

    context.resolveLocalModel = [resolved = sources.resolvedLocalModelId, label = sources.localModelDisplayName](
                                    LocalTranscriptionEngine engine, std::optional<QString> id) {
        const QString modelId = id ? *id : resolved(engine);
        return ModelIdResolution{modelId, label(engine, modelId)};
    };

    context.resolveCloudModel = [resolved = sources.resolvedBatchCloudModelId, label = sources.cloudModelDisplayName](
                                    TranscriptionMode mode, std::optional<QString> id) {
        QString modelId;
        if (!id) {
            modelId = resolved(mode);
        } else if (mode == TranscriptionMode::mistral
                   && *id == rawValue(MistralTranscriptionModelOption::voxtralMiniTranscribeRealtime2602)) {
            // The realtime model is never used for a batch transcription.
            modelId = rawValue(MistralTranscriptionModelOption::voxtralMiniLatest);
        } else {
            modelId = *id;
        }
        return ModelIdResolution{modelId, label(mode, modelId)};
    };

    context.localModelLimits = [](LocalTranscriptionEngine, std::optional<QString>) {
        return TranscriptionModelLimits{};
    };

    context.cloudModelLimits = [listed = sources.listedCloudModelLimits, selected = sources.selectedCloudModelLimits](
                                   TranscriptionMode mode, std::optional<QString> id) {
        if (id) {
            if (auto limits = listed(mode, *id)) {
                return *limits;
            }
        }
        return selected(mode);
    };

    context.localEngineInstance = std::move(sources.localEngineInstance);
    context.cloudProviderDescriptor = std::move(sources.cloudProviderDescriptor);
    context.cloudEngineInstance = std::move(sources.cloudEngineInstance);
    context.fallbackCloudEngine = std::move(sources.fallbackCloudEngine);
    return context;
}

TranscriptionConfig TranscriptionConfigResolver::activeConfig(const Context& context)
{
    if (!context.localOnlyMode && context.transcriptionMode != TranscriptionMode::local) {
        const TranscriptionMode mode = context.transcriptionMode;
        const auto provider = context.cloudProviderDescriptor(mode);
        if (!provider) {
            // No provider: the mode's own name, which is its raw value when nothing names it.
            return TranscriptionConfig{context.fallbackCloudEngine(), rawValue(mode), QString(), QString()};
        }
        const ModelIdResolution model = context.resolveCloudModel(mode, std::nullopt);
        return TranscriptionConfig{context.cloudEngineInstance(*provider), provider->displayName, model.modelId,
                                   model.displayName};
    }
    const ModelIdResolution model = context.resolveLocalModel(context.localEngine, std::nullopt);
    return TranscriptionConfig{context.localEngineInstance(context.localEngine),
                               engineDisplayName(context.localEngine), model.modelId, model.displayName};
}

} // namespace velka
