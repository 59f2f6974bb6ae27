#pragma once

// Turns the user's model selections into the model id sent to a provider or loaded on the
// machine, a label for an id, the upload limits of a cloud model and the entries of the History
// "transcribe with" menu.
//
// The selections are the application model's; it hands them over as a CloudModelSelections
// value (read on the main thread when needed), so everything here is pure.

#include "cloud/options/CloudModelOptions.h"
#include "core/TranscriptionMode.h"
#include "ondevice/options/OnDeviceModelOptions.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velka {

// The model selections the cloud layer reads from the application model.
struct CloudModelSelections {
    VelkaBackendTranscriptionModelOption velkaBackendModel = VelkaBackendTranscriptionModelOption::fast;
    OpenAITranscriptionModelOption openAIModel = OpenAITranscriptionModelOption::gpt4oMiniTranscribe;
    GroqTranscriptionModelOption groqModel = GroqTranscriptionModelOption::whisperLargeV3Turbo;
    QString groqCustomModelId;
    MistralTranscriptionModelOption mistralModel = MistralTranscriptionModelOption::voxtralMiniLatest;
    QString mistralCustomModelId;
    ElevenLabsTranscriptionModelOption elevenLabsModel = ElevenLabsTranscriptionModelOption::scribeV1;
    QString elevenLabsCustomModelId;
    DeepgramTranscriptionModelOption deepgramModel = DeepgramTranscriptionModelOption::nova3;
    QString deepgramCustomModelId;
    AssemblyAITranscriptionModelOption assemblyAIModel = AssemblyAITranscriptionModelOption::best;
    QString assemblyAICustomModelId;
    AzureSpeechTranscriptionModelOption azureSpeechModel = AzureSpeechTranscriptionModelOption::fast;
    QString azureSpeechRegion;
    // The custom Azure Speech endpoint as stored; a valid one is used instead of the region.
    QString azureSpeechEndpoint;
    LocalTranscriptionEngine localEngine = LocalTranscriptionEngine::whisperKit;
    WhisperModelOption whisperModel = WhisperModelOption::base;
    ParakeetModelOption parakeetModel = ParakeetModelOption::v3;
};

// One entry of a provider's History "transcribe with" menu.
struct CloudProviderModelMenuItem {
    // The model id, or "custom".
    QString id;
    // The option's label ("Custom" for the custom option).
    QString displayName;
    // The id to transcribe with, or none when the entry cannot be used (blank custom id).
    std::function<std::optional<QString>(const CloudModelSelections&)> modelIdOverride;
    // The text of the menu entry.
    std::function<QString(const CloudModelSelections&)> menuLabel;
};

// The text trimmed of white space and line breaks, or none when that leaves nothing.
std::optional<QString> nilIfEmpty(const QString& text);

class ModelIdResolver {
public:
    ModelIdResolver() = delete;

    // The path an id is resolved for: `batch` swaps the Mistral realtime-only model for the
    // batch one; `realtime` keeps it.
    enum class CloudModelRoute { batch, realtime };

    static QString resolvedCloudModelId(TranscriptionMode mode, const CloudModelSelections& selections,
                                        CloudModelRoute route = CloudModelRoute::batch);
    static QString resolvedSelectedMistralModelId(const CloudModelSelections& selections);
    static QString resolvedLocalModelId(LocalTranscriptionEngine engine, const CloudModelSelections& selections);

    // Exact, case-sensitive label lookup; an unknown id is its own label.
    static QString cloudModelDisplayName(TranscriptionMode mode, const QString& modelId);
    static QString localModelDisplayName(LocalTranscriptionEngine engine, const QString& modelId);

    // The limits of an id the mode's row lists (exact match); none for any other id and for local.
    static std::optional<TranscriptionModelLimits> cloudModelLimits(TranscriptionMode mode, const QString& modelId);
    // The mode's row whatever is selected; no limits for local.
    static TranscriptionModelLimits selectedCloudModelLimits(TranscriptionMode mode,
                                                             const CloudModelSelections& selections);

    static QList<CloudProviderModelMenuItem> cloudHistoryModels(TranscriptionMode mode);

    // Entries for an option enumeration with a custom option; `customModelId` reads the custom id
    // from the selections when an entry is used.
    template<typename E>
    static QList<CloudProviderModelMenuItem> cloudHistoryModels(
        const QList<E>& options, std::function<QString(const CloudModelSelections&)> customModelId)
    {
        QList<CloudProviderModelMenuItem> items;
        for (E option : options) {
            const bool custom = isCustomModelOption(option);
            const QString id = rawValue(option);
            const QString label = displayName(option);
            CloudProviderModelMenuItem item;
            item.id = id;
            item.displayName = label;
            item.modelIdOverride = [custom, id, customModelId](const CloudModelSelections& s) -> std::optional<QString> {
                return custom ? customModelOverride(customModelId(s)) : std::optional<QString>(id);
            };
            item.menuLabel = [custom, id, label, customModelId](const CloudModelSelections& s) {
                return modelMenuLabel(label, custom ? std::optional<QString>(customModelId(s)) : std::optional<QString>(id),
                                      custom);
            };
            items.append(std::move(item));
        }
        return items;
    }

    static std::optional<QString> customModelOverride(const QString& text) { return nilIfEmpty(text); }
    static QString modelMenuLabel(const QString& base, const std::optional<QString>& customId, bool isCustom);
};

} // namespace velka
