#pragma once

// Which engine and model a dictation uses, and how to name them, from the application model's
// current selections.

#include "cloud/options/ModelIdResolution.h"
#include "core/CloudProviderDescriptor.h"
#include "core/TranscriptionEngine.h"
#include "core/TranscriptionMode.h"
#include "ondevice/options/OnDeviceModelOptions.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velka {

class TranscriptionConfigResolver {
public:
    using EnginePtr = std::shared_ptr<TranscriptionEngine>;

    // A snapshot of three selections plus operations that consult the application model when
    // called. Built on the main thread when needed and dropped after use.
    struct Context {
        bool localOnlyMode = false;
        TranscriptionMode transcriptionMode = TranscriptionMode::local;
        LocalTranscriptionEngine localEngine = LocalTranscriptionEngine::whisperKit;

        std::function<ModelIdResolution(LocalTranscriptionEngine, std::optional<QString>)> resolveLocalModel;
        // For batch transcription.
        std::function<ModelIdResolution(TranscriptionMode, std::optional<QString>)> resolveCloudModel;
        std::function<TranscriptionModelLimits(LocalTranscriptionEngine, std::optional<QString>)> localModelLimits;
        std::function<TranscriptionModelLimits(TranscriptionMode, std::optional<QString>)> cloudModelLimits;
        std::function<EnginePtr(LocalTranscriptionEngine)> localEngineInstance;
        std::function<std::optional<CloudProviderDescriptor>(TranscriptionMode)> cloudProviderDescriptor;
        std::function<EnginePtr(const CloudProviderDescriptor&)> cloudEngineInstance;
        // The engine of a cloud mode without a registered provider.
        std::function<EnginePtr()> fallbackCloudEngine;
    };

    // What the application model supplies to build a context: its three selections and the
    // model-id lookups of the cloud layer, each reading the current settings when called.
    struct Sources {
        bool localOnlyMode = false;
        TranscriptionMode transcriptionMode = TranscriptionMode::local;
        LocalTranscriptionEngine localEngine = LocalTranscriptionEngine::whisperKit;

        // The model selected for an on-device engine.
        std::function<QString(LocalTranscriptionEngine)> resolvedLocalModelId;
        // The model selected for a cloud mode, resolved for batch transcription (a Mistral
        // realtime selection already replaced by the batch model).
        std::function<QString(TranscriptionMode)> resolvedBatchCloudModelId;
        std::function<QString(LocalTranscriptionEngine, const QString&)> localModelDisplayName;
        std::function<QString(TranscriptionMode, const QString&)> cloudModelDisplayName;
        // The limits the table lists for a model id under a mode; none when it lists none.
        std::function<std::optional<TranscriptionModelLimits>(TranscriptionMode, const QString&)> listedCloudModelLimits;
        // The limits of the model selected for a mode.
        std::function<TranscriptionModelLimits(TranscriptionMode)> selectedCloudModelLimits;
        std::function<EnginePtr(LocalTranscriptionEngine)> localEngineInstance;
        std::function<std::optional<CloudProviderDescriptor>(TranscriptionMode)> cloudProviderDescriptor;
        std::function<EnginePtr(const CloudProviderDescriptor&)> cloudEngineInstance;
        std::function<EnginePtr()> fallbackCloudEngine;
    };

    // Binds the context operations: a given model id wins over the selection (a Mistral realtime
    // id becomes the batch model), on-device models have no limits, and a cloud model id the
    // limits table does not know gets the limits of the selected model.
    static Context makeContext(Sources sources);

    // The engine and model of the selected settings. Local-only mode wins over a selected cloud
    // mode (without changing it). Never fails.
    static TranscriptionConfig activeConfig(const Context& context);
};

} // namespace velka
