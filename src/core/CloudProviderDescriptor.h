#pragma once

// One cloud transcription provider as the rest of the application sees it. The cloud layer's
// provider registry holds one descriptor per cloud mode and may add the members it needs here
// (this is the one definition); core code reaches descriptors through lookups handed in by the
// application model and never depends on the registry itself.

#include "core/TranscriptionEngine.h"
#include "core/TranscriptionMode.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

// What the provider operations read of the application model when they run: the model
// selections, the API-key states and the engine instances. Defined by the cloud layer (next to
// its provider registry) and filled by the application model; core only passes it through.
class CloudProviderEnvironment;

struct CloudProviderDescriptor {
    // The provider's mode; also its identity.
    TranscriptionMode mode = TranscriptionMode::openAI;
    // Shown everywhere the provider is named; the texts of displayName(mode), footnote(mode),
    // iconSystemName(mode).
    QString displayName;
    QString footnote;
    QString iconSystemName;

    // What the provider still needs before it can be used ("Add API key", "Set custom model ID",
    // "Set region"), or none when it is ready. Main thread.
    std::function<std::optional<QString>(const CloudProviderEnvironment&)> configurationHint;
    // The engine object that transcribes for this provider. Main thread.
    std::function<std::shared_ptr<TranscriptionEngine>(const CloudProviderEnvironment&)> engine;
};

} // namespace velka
