#include "support/history/FakeHistoryHost.h"

#include "core/CloudProviderDescriptor.h"

namespace velka::test {

FakeHistoryHost::FakeHistoryHost()
    : cloudEngine(std::make_shared<FakeHistoryEngine>(QStringLiteral("OpenAI"))),
      localEngine(std::make_shared<FakeHistoryEngine>(QStringLiteral("WhisperKit"), TranscriptionEngineKind::local))
{
    cloudEngine->output = TranscriptionOutput{QStringLiteral("cloud text"), QStringLiteral("OpenAI GPT-4o mini"),
                                              QStringLiteral("en"), 0.5};
    localEngine->output = TranscriptionOutput{QStringLiteral("local text"), QStringLiteral("WhisperKit base"),
                                              QStringLiteral("en"), 0.25};
    settings.transcriptionMode = TranscriptionMode::openAI;
    settings.transcriptionLanguageLabel = QStringLiteral("Auto");
}

TranscriptionConfigResolver::Context FakeHistoryHost::transcriptionResolverContext() const
{
    TranscriptionConfigResolver::Context context;
    context.localOnlyMode = settings.localOnlyMode;
    context.transcriptionMode = settings.transcriptionMode;
    context.localEngine = settings.localEngine;
    context.resolveLocalModel = [](LocalTranscriptionEngine engine, std::optional<QString> id) {
        const QString model = id.value_or(engine == LocalTranscriptionEngine::parakeet ? QStringLiteral("v3")
                                                                                     : QStringLiteral("base"));
        return ModelIdResolution{model, QStringLiteral("Model ") + model};
    };
    context.resolveCloudModel = [](TranscriptionMode mode, std::optional<QString> id) {
        const QString model = id.value_or(QStringLiteral("selected-") + rawValue(mode));
        return ModelIdResolution{model, QStringLiteral("Model ") + model};
    };
    context.localModelLimits = [](LocalTranscriptionEngine, std::optional<QString>) { return TranscriptionModelLimits{}; };
    const TranscriptionModelLimits limits = cloudLimits;
    context.cloudModelLimits = [limits](TranscriptionMode, std::optional<QString>) { return limits; };
    const auto local = localEngine;
    const auto cloud = cloudEngine;
    context.localEngineInstance = [local](LocalTranscriptionEngine) -> TranscriptionConfigResolver::EnginePtr {
        return local;
    };
    context.cloudProviderDescriptor = [](TranscriptionMode mode) -> std::optional<CloudProviderDescriptor> {
        if (mode == TranscriptionMode::local) {
            return std::nullopt;
        }
        CloudProviderDescriptor descriptor;
        descriptor.mode = mode;
        descriptor.displayName = displayName(mode);
        return descriptor;
    };
    context.cloudEngineInstance = [cloud](const CloudProviderDescriptor&) -> TranscriptionConfigResolver::EnginePtr {
        return cloud;
    };
    context.fallbackCloudEngine = [cloud]() -> TranscriptionConfigResolver::EnginePtr { return cloud; };
    return context;
}

} // namespace velka::test
