#pragma once

// The one static catalogue of the cloud transcription providers.
//
// A provider is a CloudProviderDescriptor (core's type: texts, the configuration hint and the
// engine, both bound to the application model). The registry adds what the cloud layer knows
// per provider: whether it needs a key and where that key lives, the model id a batch
// transcription uses, model labels, upload limits and the History menu entries. Every operation
// that needs the user's settings takes them as values; the descriptor's own operations take a
// CloudProviderEnvironment the application model fills.

#include "cloud/ModelIdResolver.h"
#include "core/CloudProviderDescriptor.h"
#include "core/KeychainStore.h"
#include "core/TranscriptionMode.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

// What the descriptor operations read of the application model when they run. The application
// model fills one on the main thread when it calls a descriptor operation.
class CloudProviderEnvironment {
public:
    CloudModelSelections selections;
    // Whether a key is stored for the mode (the model's key state; never the keychain itself).
    std::function<bool(TranscriptionMode)> hasAPIKey;
    // The model's engine for a cloud mode, or null when it has none.
    std::function<std::shared_ptr<TranscriptionEngine>(TranscriptionMode)> cloudEngine;
    // The model's OpenAI engine: the fallback for a mode without an engine.
    std::function<std::shared_ptr<TranscriptionEngine>()> openAIEngine;
    // Whether this build or the environment gives Velka Cloud a service address
    // (VelkaBackendEnvironmentStore::isConfigured); unset counts as configured.
    std::function<bool()> velkaBackendConfigured;
};

class CloudProviderRegistry {
public:
    CloudProviderRegistry() = delete;

    // The eight cloud providers in registry order: velka, openAI, groq, mistral, elevenLabs,
    // deepgram, assemblyAI, azureSpeech.
    static QList<CloudProviderDescriptor> providers();
    static QHash<TranscriptionMode, CloudProviderDescriptor> providersByMode();
    static QList<TranscriptionMode> modes();
    // None for `local`.
    static std::optional<CloudProviderDescriptor> descriptor(TranscriptionMode mode);

    static bool requiresAPIKey(TranscriptionMode mode);
    // Keychain address of the mode's key; none when it needs none (and for `local`).
    static std::optional<APIKeyStore> apiKeyStore(TranscriptionMode mode);

    // What the provider still needs ("Add API key", "Set custom model ID", "Set region"), or none.
    // `hasAPIKey` is asked only for a provider that needs a key. An Azure custom endpoint that
    // resolves satisfies the region check: the endpoint wins over the region.
    static std::optional<QString> configurationHint(TranscriptionMode mode, const CloudModelSelections& selections,
                                                    const std::function<bool(TranscriptionMode)>& hasAPIKey);
    static QString resolvedModelId(TranscriptionMode mode, const CloudModelSelections& selections);
    static QString modelDisplayName(TranscriptionMode mode, const QString& modelId);
    // The mode's limits row whatever the id (listed, custom or absent).
    static TranscriptionModelLimits modelLimits(TranscriptionMode mode, const std::optional<QString>& modelId = {});
    static QList<CloudProviderModelMenuItem> historyModels(TranscriptionMode mode);
};

} // namespace velka
