#include "cloud/CloudProviderRegistry.h"

#include "cloud/AzureSpeechSettings.h"
#include "cloud/VelkaBackendTypes.h"


namespace velka {

namespace {

struct ProviderFacts {
    TranscriptionMode mode;
    const char* keyAccount; // nullptr: no key needed
};

// Registry order.
constexpr ProviderFacts kProviders[] = {
    {TranscriptionMode::velka, nullptr},
    {TranscriptionMode::openAI, "openai.apiKey"},
    {TranscriptionMode::groq, "groq.apiKey"},
    {TranscriptionMode::mistral, "mistral.apiKey"},
    {TranscriptionMode::elevenLabs, "elevenlabs.apiKey"},
    {TranscriptionMode::deepgram, "deepgram.apiKey"},
    {TranscriptionMode::assemblyAI, "assemblyai.apiKey"},
    {TranscriptionMode::azureSpeech, "azureSpeech.apiKey"},
};

const ProviderFacts* factsFor(TranscriptionMode mode)
{
    for (const auto& f : kProviders) {
        if (f.mode == mode) {
            return &f;
        }
    }
    return nullptr;
}

CloudProviderDescriptor makeDescriptor(TranscriptionMode mode)
{
    CloudProviderDescriptor d;
    d.mode = mode;
    d.displayName = displayName(mode);
    d.footnote = footnote(mode);
    d.iconSystemName = iconSystemName(mode);
    d.configurationHint = [mode](const CloudProviderEnvironment& env) -> std::optional<QString> {
        // Without a service address Velka Cloud cannot work at all: say so instead of failing later.
        if (mode == TranscriptionMode::velka && env.velkaBackendConfigured && !env.velkaBackendConfigured()) {
            return VelkaBackendEnvironmentStore::notConfiguredHint();
        }
        return CloudProviderRegistry::configurationHint(mode, env.selections, [&](TranscriptionMode m) {
            return env.hasAPIKey && env.hasAPIKey(m);
        });
    };
    d.engine = [mode](const CloudProviderEnvironment& env) -> std::shared_ptr<TranscriptionEngine> {
        if (env.cloudEngine) {
            if (auto engine = env.cloudEngine(mode)) {
                return engine;
            }
        }
        return env.openAIEngine ? env.openAIEngine() : nullptr;
    };
    return d;
}

const QList<CloudProviderDescriptor>& baseProviders()
{
    static const QList<CloudProviderDescriptor> list = [] {
        QList<CloudProviderDescriptor> out;
        for (const auto& f : kProviders) {
            out.append(makeDescriptor(f.mode));
        }
        return out;
    }();
    return list;
}

template<typename E>
bool customWithoutId(E option, const QString& customId)
{
    return isCustomModelOption(option) && !nilIfEmpty(customId);
}

} // namespace

QList<CloudProviderDescriptor> CloudProviderRegistry::providers()
{
    return baseProviders();
}

QHash<TranscriptionMode, CloudProviderDescriptor> CloudProviderRegistry::providersByMode()
{
    QHash<TranscriptionMode, CloudProviderDescriptor> out;
    for (const auto& d : providers()) {
        out.insert(d.mode, d);
    }
    return out;
}

QList<TranscriptionMode> CloudProviderRegistry::modes()
{
    QList<TranscriptionMode> out;
    for (const auto& d : providers()) {
        out.append(d.mode);
    }
    return out;
}

std::optional<CloudProviderDescriptor> CloudProviderRegistry::descriptor(TranscriptionMode mode)
{
    for (const auto& d : baseProviders()) {
        if (d.mode == mode) {
            return d;
        }
    }
    return std::nullopt;
}

bool CloudProviderRegistry::requiresAPIKey(TranscriptionMode mode)
{
    const auto* f = factsFor(mode);
    return f && f->keyAccount;
}

std::optional<APIKeyStore> CloudProviderRegistry::apiKeyStore(TranscriptionMode mode)
{
    const auto* f = factsFor(mode);
    if (!f || !f->keyAccount) {
        return std::nullopt;
    }
    return APIKeyStore{KeychainStore::appService(), QString::fromLatin1(f->keyAccount)};
}

std::optional<QString> CloudProviderRegistry::configurationHint(TranscriptionMode mode,
                                                                const CloudModelSelections& s,
                                                                const std::function<bool(TranscriptionMode)>& hasAPIKey)
{
    using M = TranscriptionMode;
    if (mode == M::local) {
        return std::nullopt;
    }
    // A mode the registry does not know is checked for a key too.
    const bool needsKey = factsFor(mode) ? requiresAPIKey(mode) : true;
    if (needsKey && !hasAPIKey(mode)) {
        return QStringLiteral("Add API key");
    }
    const QString customHint = QStringLiteral("Set custom model ID");
    switch (mode) {
    case M::mistral:
        if (customWithoutId(s.mistralModel, s.mistralCustomModelId)) {
            return customHint;
        }
        break;
    case M::deepgram:
        if (customWithoutId(s.deepgramModel, s.deepgramCustomModelId)) {
            return customHint;
        }
        break;
    case M::assemblyAI:
        if (customWithoutId(s.assemblyAIModel, s.assemblyAICustomModelId)) {
            return customHint;
        }
        break;
    case M::azureSpeech: {
        const bool endpointResolves =
            !s.azureSpeechEndpoint.trimmed().isEmpty() &&
            AzureSpeechSettings::resolveEndpoint(std::nullopt, s.azureSpeechEndpoint).asResolved();
        if (!endpointResolves && s.azureSpeechRegion.trimmed().isEmpty()) {
            return QStringLiteral("Set region");
        }
        break;
    }
    default:
        break;
    }
    return std::nullopt;
}

QString CloudProviderRegistry::resolvedModelId(TranscriptionMode mode, const CloudModelSelections& selections)
{
    return ModelIdResolver::resolvedCloudModelId(mode, selections, ModelIdResolver::CloudModelRoute::batch);
}

QString CloudProviderRegistry::modelDisplayName(TranscriptionMode mode, const QString& modelId)
{
    return ModelIdResolver::cloudModelDisplayName(mode, modelId);
}

TranscriptionModelLimits CloudProviderRegistry::modelLimits(TranscriptionMode mode, const std::optional<QString>&)
{
    return modeModelLimits(mode);
}

QList<CloudProviderModelMenuItem> CloudProviderRegistry::historyModels(TranscriptionMode mode)
{
    // The entries are fixed for the process; what a custom entry shows is read when asked.
    static const QHash<TranscriptionMode, QList<CloudProviderModelMenuItem>> cache = [] {
        QHash<TranscriptionMode, QList<CloudProviderModelMenuItem>> out;
        for (const auto& f : kProviders) {
            out.insert(f.mode, ModelIdResolver::cloudHistoryModels(f.mode));
        }
        return out;
    }();
    return cache.value(mode);
}

} // namespace velka
