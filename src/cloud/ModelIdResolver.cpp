#include "cloud/ModelIdResolver.h"

#include <QStringList>

namespace velka {

namespace {

const QString kMistralRealtime = QStringLiteral("voxtral-mini-transcribe-realtime-2602");
const QString kMistralBatchDefault = QStringLiteral("voxtral-mini-latest");

// The custom id rule: the trimmed custom id, or the provider's default when it is blank.
template<typename E>
QString selectedId(E option, const QString& customId, const QString& fallback)
{
    if (isCustomModelOption(option)) {
        return nilIfEmpty(customId).value_or(fallback);
    }
    return rawValue(option);
}

template<typename E>
QList<E> casesOf()
{
    QList<E> out;
    for (E e : allCases<E>()) {
        out.append(e);
    }
    return out;
}

template<typename E>
std::optional<QString> labelOf(const QString& id)
{
    if (auto option = enumFromRaw<E>(id)) {
        return displayName(*option);
    }
    return std::nullopt;
}

// Ids each mode's limits row lists.
QStringList listedLimitIds(TranscriptionMode mode)
{
    using M = TranscriptionMode;
    switch (mode) {
    case M::local: return {};
    case M::velka: return {"fast", "quality"};
    case M::openAI: return {"gpt-4o-mini-transcribe", "gpt-4o-transcribe", "whisper-1"};
    case M::groq: return {"whisper-large-v3-turbo", "custom"};
    case M::mistral: return {"voxtral-mini-latest", "voxtral-mini-2602", "voxtral-mini-transcribe-realtime-2602", "custom"};
    case M::elevenLabs: return {"scribe_v1", "scribe_v1_experimental", "scribe_v2", "custom"};
    case M::deepgram: return {"nova-3", "nova-2", "custom"};
    case M::assemblyAI: return {"best", "slam-1", "custom"};
    case M::azureSpeech: return {"fast"};
    }
    return {};
}

template<typename E>
QList<CloudProviderModelMenuItem> fixedItems(const QList<E>& options)
{
    QList<CloudProviderModelMenuItem> items;
    for (E option : options) {
        const QString id = rawValue(option);
        const QString label = displayName(option);
        items.append(CloudProviderModelMenuItem{
            id, label, [id](const CloudModelSelections&) -> std::optional<QString> { return id; },
            [label](const CloudModelSelections&) { return label; }});
    }
    return items;
}

} // namespace

std::optional<QString> nilIfEmpty(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QString ModelIdResolver::resolvedSelectedMistralModelId(const CloudModelSelections& s)
{
    return selectedId(s.mistralModel, s.mistralCustomModelId, kMistralBatchDefault);
}

QString ModelIdResolver::resolvedLocalModelId(LocalTranscriptionEngine engine, const CloudModelSelections& s)
{
    return engine == LocalTranscriptionEngine::parakeet ? rawValue(s.parakeetModel) : rawValue(s.whisperModel);
}

QString ModelIdResolver::resolvedCloudModelId(TranscriptionMode mode, const CloudModelSelections& s,
                                              CloudModelRoute route)
{
    using M = TranscriptionMode;
    switch (mode) {
    case M::local:
        return resolvedLocalModelId(s.localEngine, s);
    case M::velka:
        return rawValue(s.velkaBackendModel);
    case M::openAI:
        return rawValue(s.openAIModel);
    case M::groq:
        return selectedId(s.groqModel, s.groqCustomModelId, QStringLiteral("whisper-large-v3-turbo"));
    case M::mistral: {
        const QString id = resolvedSelectedMistralModelId(s);
        if (route == CloudModelRoute::batch && id == kMistralRealtime) {
            return kMistralBatchDefault;
        }
        return id;
    }
    case M::elevenLabs:
        return selectedId(s.elevenLabsModel, s.elevenLabsCustomModelId, QStringLiteral("scribe_v1"));
    case M::deepgram:
        return selectedId(s.deepgramModel, s.deepgramCustomModelId, QStringLiteral("nova-3"));
    case M::assemblyAI:
        return selectedId(s.assemblyAIModel, s.assemblyAICustomModelId, QStringLiteral("best"));
    case M::azureSpeech:
        return QStringLiteral("fast");
    }
    return {};
}

QString ModelIdResolver::cloudModelDisplayName(TranscriptionMode mode, const QString& modelId)
{
    using M = TranscriptionMode;
    std::optional<QString> label;
    switch (mode) {
    case M::local: break;
    case M::velka: label = labelOf<VelkaBackendTranscriptionModelOption>(modelId); break;
    case M::openAI: label = labelOf<OpenAITranscriptionModelOption>(modelId); break;
    case M::groq: label = labelOf<GroqTranscriptionModelOption>(modelId); break;
    case M::mistral: label = labelOf<MistralTranscriptionModelOption>(modelId); break;
    case M::elevenLabs: label = labelOf<ElevenLabsTranscriptionModelOption>(modelId); break;
    case M::deepgram: label = labelOf<DeepgramTranscriptionModelOption>(modelId); break;
    case M::assemblyAI: label = labelOf<AssemblyAITranscriptionModelOption>(modelId); break;
    case M::azureSpeech: label = labelOf<AzureSpeechTranscriptionModelOption>(modelId); break;
    }
    return label.value_or(modelId);
}

QString ModelIdResolver::localModelDisplayName(LocalTranscriptionEngine engine, const QString& modelId)
{
    std::optional<QString> label = engine == LocalTranscriptionEngine::parakeet
                                       ? labelOf<ParakeetModelOption>(modelId)
                                       : labelOf<WhisperModelOption>(modelId);
    return label.value_or(modelId);
}

std::optional<TranscriptionModelLimits> ModelIdResolver::cloudModelLimits(TranscriptionMode mode,
                                                                          const QString& modelId)
{
    if (!listedLimitIds(mode).contains(modelId)) {
        return std::nullopt;
    }
    return modeModelLimits(mode);
}

TranscriptionModelLimits ModelIdResolver::selectedCloudModelLimits(TranscriptionMode mode,
                                                                   const CloudModelSelections&)
{
    return modeModelLimits(mode);
}

QList<CloudProviderModelMenuItem> ModelIdResolver::cloudHistoryModels(TranscriptionMode mode)
{
    using M = TranscriptionMode;
    switch (mode) {
    case M::local:
        return {};
    case M::velka:
        return fixedItems(casesOf<VelkaBackendTranscriptionModelOption>());
    case M::openAI:
        return fixedItems(casesOf<OpenAITranscriptionModelOption>());
    case M::groq:
        return cloudHistoryModels(casesOf<GroqTranscriptionModelOption>(),
                                  [](const CloudModelSelections& s) { return s.groqCustomModelId; });
    case M::mistral: {
        QList<MistralTranscriptionModelOption> options = casesOf<MistralTranscriptionModelOption>();
        options.removeAll(MistralTranscriptionModelOption::voxtralMiniTranscribeRealtime2602);
        return cloudHistoryModels(options, [](const CloudModelSelections& s) { return s.mistralCustomModelId; });
    }
    case M::elevenLabs:
        return cloudHistoryModels(casesOf<ElevenLabsTranscriptionModelOption>(),
                                  [](const CloudModelSelections& s) { return s.elevenLabsCustomModelId; });
    case M::deepgram:
        return cloudHistoryModels(casesOf<DeepgramTranscriptionModelOption>(),
                                  [](const CloudModelSelections& s) { return s.deepgramCustomModelId; });
    case M::assemblyAI:
        return cloudHistoryModels(casesOf<AssemblyAITranscriptionModelOption>(),
                                  [](const CloudModelSelections& s) { return s.assemblyAICustomModelId; });
    case M::azureSpeech:
        return fixedItems(casesOf<AzureSpeechTranscriptionModelOption>());
    }
    return {};
}

QString ModelIdResolver::modelMenuLabel(const QString& base, const std::optional<QString>& customId, bool isCustom)
{
    if (!isCustom) {
        return base;
    }
    if (const auto id = nilIfEmpty(customId.value_or(QString()))) {
        return base + QStringLiteral(" \u2022 ") + *id;
    }
    return base + QStringLiteral(" \u2022 Set in Preferences");
}

} // namespace velka
