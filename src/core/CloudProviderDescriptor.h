#pragma once

// One cloud transcription provider as the rest of the application sees it. The cloud layer's
// provider registry holds one descriptor per cloud mode; core code reaches it through lookups
// handed in by the application model (it never depends on the registry itself).

#include "core/TranscriptionEngine.h"
#include "core/TranscriptionMode.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

// The main-thread application model. It is defined by the application layer; descriptor
// operations receive it and read the user's current selections from it when they run.
class AppModel;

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
    std::function<std::optional<QString>(AppModel&)> configurationHint;
    // The engine object that transcribes for this provider. Main thread.
    std::function<std::shared_ptr<TranscriptionEngine>(AppModel&)> engine;
};

} // namespace velka
