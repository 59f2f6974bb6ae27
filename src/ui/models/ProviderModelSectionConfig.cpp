#include "ui/models/ProviderModelSectionConfig.h"

#include "app/AppModel.h"

namespace velka::ui {

namespace {

QString sectionIcon(TranscriptionMode mode)
{
    const QString icon = iconSystemName(mode);
    return icon.isEmpty() ? QStringLiteral("cloud") : icon;
}

template<typename E, typename BadgeOf>
QList<ProviderModelOption> options(const QString& icon, BadgeOf badgeOf)
{
    QList<ProviderModelOption> out;
    for (E option : allCases<E>()) {
        out.append({rawValue(option), displayName(option), footnote(option), badgeOf(option), icon});
    }
    return out;
}

template<typename E>
E optionOr(const QString& id, E fallback)
{
    return enumFromRaw<E>(id).value_or(fallback);
}

std::optional<QString> summaryOf(TranscriptionMode mode)
{
    return modeModelLimits(mode).formattedSummary();
}

ProviderModelSectionConfig::CustomModelFieldConfig customField(QString (*text)(const AppModel&),
                                                                void (*setText)(AppModel&, const QString&))
{
    return {QStringLiteral("custom"), QStringLiteral("Model ID"), QStringLiteral("slider.horizontal.3"), text, setText};
}

std::optional<QString> noLimits(const AppModel&) { return std::nullopt; }

ProviderModelSectionConfig velkaConfig()
{
    using E = VelkaBackendTranscriptionModelOption;
    ProviderModelSectionConfig c;
    c.id = TranscriptionMode::velka;
    c.title = QStringLiteral("Velka Cloud Model");
    c.icon = sectionIcon(c.id);
    c.options = options<E>(c.icon, [](E o) -> std::optional<ModelBadge> {
        return o == E::fast ? ModelBadge::fastest : ModelBadge::highestAccuracy;
    });
    c.selectionId = [](const AppModel& m) { return rawValue(m.velkaBackendModel()); };
    c.setSelectionId = [](AppModel& m, const QString& id) { m.setVelkaBackendModel(optionOr(id, E::quality)); };
    c.limitSummary = [](const AppModel&) { return summaryOf(TranscriptionMode::velka); };
    return c;
}

ProviderModelSectionConfig openAIConfig()
{
    using E = OpenAITranscriptionModelOption;
    ProviderModelSectionConfig c;
    c.id = TranscriptionMode::openAI;
    c.title = displayName(c.id) + QStringLiteral(" Model");
    c.icon = sectionIcon(c.id);
    c.options = options<E>(c.icon, [](E o) -> std::optional<ModelBadge> {
        switch (o) {
        case E::gpt4oMiniTranscribe:
            return ModelBadge::recommended;
        case E::gpt4oTranscribe:
            return ModelBadge::highestAccuracy;
        case E::whisper1:
            break;
        }
        return std::nullopt;
    });
    c.selectionId = [](const AppModel& m) { return rawValue(m.openAIModel()); };
    c.setSelectionId = [](AppModel& m, const QString& id) { m.setOpenAIModel(optionOr(id, E::gpt4oMiniTranscribe)); };
    c.limitSummary = [](const AppModel&) { return summaryOf(TranscriptionMode::openAI); };
    c.extraContent = ProviderExtraContent::openAI;
    return c;
}

ProviderModelSectionConfig groqConfig()
{
    using E = GroqTranscriptionModelOption;
    ProviderModelSectionConfig c;
    c.id = TranscriptionMode::groq;
    c.title = displayName(c.id) + QStringLiteral(" Model");
    c.icon = sectionIcon(c.id);
    c.options = options<E>(c.icon, [](E o) -> std::optional<ModelBadge> {
        return o == E::custom ? ModelBadge::custom : ModelBadge::recommended;
    });
    c.selectionId = [](const AppModel& m) { return rawValue(m.groqModel()); };
    c.setSelectionId = [](AppModel& m, const QString& id) { m.setGroqModel(optionOr(id, E::whisperLargeV3Turbo)); };
    c.customModelField = customField([](const AppModel& m) { return m.groqCustomModelId(); },
                                     [](AppModel& m, const QString& t) { m.setGroqCustomModelId(t); });
    c.limitSummary = noLimits;
    return c;
}

ProviderModelSectionConfig mistralConfig()
{
    using E = MistralTranscriptionModelOption;
    ProviderModelSectionConfig c;
    c.id = TranscriptionMode::mistral;
    c.title = displayName(c.id) + QStringLiteral(" Model");
    c.icon = sectionIcon(c.id);
    c.options = options<E>(c.icon, [](E o) -> std::optional<ModelBadge> {
        switch (o) {
        case E::voxtralMiniLatest:
            return ModelBadge::recommended;
        case E::voxtralMiniTranscribeRealtime2602:
            return ModelBadge::realtime;
        case E::custom:
            return ModelBadge::custom;
        case E::voxtralMini2602:
            break;
        }
        return std::nullopt;
    });
    c.selectionId = [](const AppModel& m) { return rawValue(m.mistralModel()); };
    c.setSelectionId = [](AppModel& m, const QString& id) { m.setMistralModel(optionOr(id, E::voxtralMiniLatest)); };
    c.customModelField = customField([](const AppModel& m) { return m.mistralCustomModelId(); },
                                     [](AppModel& m, const QString& t) { m.setMistralCustomModelId(t); });
    c.limitSummary = [](const AppModel&) { return summaryOf(TranscriptionMode::mistral); };
    c.extraContent = ProviderExtraContent::mistral;
    return c;
}

ProviderModelSectionConfig elevenLabsConfig()
{
    using E = ElevenLabsTranscriptionModelOption;
    ProviderModelSectionConfig c;
    c.id = TranscriptionMode::elevenLabs;
    c.title = displayName(c.id) + QStringLiteral(" Model");
    c.icon = sectionIcon(c.id);
    c.options = options<E>(c.icon, [](E o) -> std::optional<ModelBadge> {
        switch (o) {
        case E::scribeV1Experimental:
            return ModelBadge::experimental;
        case E::scribeV2:
            return ModelBadge::recommended;
        case E::custom:
            return ModelBadge::custom;
        case E::scribeV1:
            break;
        }
        return std::nullopt;
    });
    c.selectionId = [](const AppModel& m) { return rawValue(m.elevenLabsModel()); };
    c.setSelectionId = [](AppModel& m, const QString& id) { m.setElevenLabsModel(optionOr(id, E::scribeV2)); };
    c.customModelField = customField([](const AppModel& m) { return m.elevenLabsCustomModelId(); },
                                     [](AppModel& m, const QString& t) { m.setElevenLabsCustomModelId(t); });
    c.limitSummary = noLimits;
    c.extraContent = ProviderExtraContent::elevenLabs;
    return c;
}

ProviderModelSectionConfig deepgramConfig()
{
    using E = DeepgramTranscriptionModelOption;
    ProviderModelSectionConfig c;
    c.id = TranscriptionMode::deepgram;
    c.title = displayName(c.id) + QStringLiteral(" Model");
    c.icon = sectionIcon(c.id);
    c.options = options<E>(c.icon, [](E o) -> std::optional<ModelBadge> {
        switch (o) {
        case E::nova3:
            return ModelBadge::recommended;
        case E::custom:
            return ModelBadge::custom;
        case E::nova2:
            break;
        }
        return std::nullopt;
    });
    c.selectionId = [](const AppModel& m) { return rawValue(m.deepgramModel()); };
    c.setSelectionId = [](AppModel& m, const QString& id) { m.setDeepgramModel(optionOr(id, E::nova3)); };
    c.customModelField = customField([](const AppModel& m) { return m.deepgramCustomModelId(); },
                                     [](AppModel& m, const QString& t) { m.setDeepgramCustomModelId(t); });
    c.limitSummary = noLimits;
    return c;
}

ProviderModelSectionConfig assemblyAIConfig()
{
    using E = AssemblyAITranscriptionModelOption;
    ProviderModelSectionConfig c;
    c.id = TranscriptionMode::assemblyAI;
    c.title = displayName(c.id) + QStringLiteral(" Model");
    c.icon = sectionIcon(c.id);
    c.options = options<E>(c.icon, [](E o) -> std::optional<ModelBadge> {
        switch (o) {
        case E::best:
            return ModelBadge::recommended;
        case E::slam1:
            return ModelBadge::new_;
        case E::custom:
            return ModelBadge::custom;
        }
        return std::nullopt;
    });
    c.selectionId = [](const AppModel& m) { return rawValue(m.assemblyAIModel()); };
    c.setSelectionId = [](AppModel& m, const QString& id) { m.setAssemblyAIModel(optionOr(id, E::best)); };
    c.customModelField = customField([](const AppModel& m) { return m.assemblyAICustomModelId(); },
                                     [](AppModel& m, const QString& t) { m.setAssemblyAICustomModelId(t); });
    c.limitSummary = noLimits;
    return c;
}

ProviderModelSectionConfig azureSpeechConfig()
{
    using E = AzureSpeechTranscriptionModelOption;
    ProviderModelSectionConfig c;
    c.id = TranscriptionMode::azureSpeech;
    c.title = QStringLiteral("Azure Speech");
    c.icon = sectionIcon(c.id);
    c.options = options<E>(c.icon, [](E) -> std::optional<ModelBadge> { return ModelBadge::recommended; });
    c.selectionId = [](const AppModel& m) { return rawValue(m.azureSpeechModel()); };
    // One model: whatever the id, it is the one written.
    c.setSelectionId = [](AppModel& m, const QString&) { m.setAzureSpeechModel(E::fast); };
    c.limitSummary = [](const AppModel&) { return summaryOf(TranscriptionMode::azureSpeech); };
    c.extraContent = ProviderExtraContent::azureSpeech;
    return c;
}

} // namespace

const QList<ProviderModelSectionConfig>& ProviderModelSectionConfig::configs()
{
    static const QList<ProviderModelSectionConfig> table = {velkaConfig(),      openAIConfig(),   groqConfig(),
                                                            mistralConfig(),    elevenLabsConfig(), deepgramConfig(),
                                                            assemblyAIConfig(), azureSpeechConfig()};
    return table;
}

std::optional<ProviderModelSectionConfig> ProviderModelSectionConfig::config(TranscriptionMode mode)
{
    for (const ProviderModelSectionConfig& entry : configs()) {
        if (entry.id == mode) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace velka::ui
