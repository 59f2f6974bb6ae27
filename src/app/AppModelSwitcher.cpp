// The quick model switcher, the switcher key's tap, the recommended setups and the labels of
// the current transcription target.

#include "app/AppModel.h"

#include "cloud/CloudProviderRegistry.h"
#include "cloud/ModelIdResolver.h"

namespace velka {

namespace {
const QString kSeparator = QStringLiteral(" \u2022 ");
} // namespace

std::optional<QString> AppModel::configurationHint(TranscriptionMode mode) const
{
    const std::optional<CloudProviderDescriptor> descriptor = CloudProviderRegistry::descriptor(mode);
    if (!descriptor || !descriptor->configurationHint) {
        return std::nullopt;
    }
    return descriptor->configurationHint(cloudProviderEnvironment());
}

bool AppModel::isCloudModeConfigured(TranscriptionMode mode) const
{
    const std::optional<CloudProviderDescriptor> descriptor = CloudProviderRegistry::descriptor(mode);
    if (!descriptor) {
        return false;
    }
    return !configurationHint(mode).has_value();
}

QList<ModelSwitcherItem> AppModel::availableModelSwitcherItems() const
{
    QList<ModelSwitcherItem> items;
    for (LocalTranscriptionEngine engine : allCases<LocalTranscriptionEngine>()) {
        if (isLocalEngineReady(engine)) {
            items.append(ModelSwitcherItem::local(engine));
        }
    }
    if (!m_localOnlyMode) {
        for (TranscriptionMode mode : CloudProviderRegistry::modes()) {
            if (isCloudModeConfigured(mode)) {
                items.append(ModelSwitcherItem::cloud(mode));
            }
        }
    }
    return items;
}

ModelSwitcherItem AppModel::currentModelSwitcherItem() const
{
    if (m_transcriptionMode == TranscriptionMode::local) {
        return ModelSwitcherItem::local(m_localEngine);
    }
    return ModelSwitcherItem::cloud(m_transcriptionMode);
}

void AppModel::selectModelSwitcherItem(const ModelSwitcherItem& item)
{
    if (item.kind == ModelSwitcherItem::Kind::cloud) {
        setLastCloudMode(item.mode);
        setTranscriptionMode(item.mode);
        showTransientInfo(QStringLiteral("Switched to ") + displayName(item.mode), DictationToastKind::modelSwitch,
                          noticeDuration);
        return;
    }
    setLastLocalEngine(item.engine);
    setLocalEngine(item.engine);
    persistLocalEngine();
    setTranscriptionMode(TranscriptionMode::local);
    showTransientInfo(QStringLiteral("Switched to ") + engineTitle(item.engine), DictationToastKind::modelSwitch,
                      noticeDuration);
}

void AppModel::switchToFixedCloudMode()
{
    if (m_localOnlyMode) {
        showTransientInfo(QStringLiteral("Local-only mode is enabled"), DictationToastKind::modelSwitch, noticeDuration);
        return;
    }
    if (!hasAnyCloudEngineConfigured()) {
        showTransientInfo(QStringLiteral("No cloud engines configured"), DictationToastKind::modelSwitch, noticeDuration);
        return;
    }
    std::optional<TranscriptionMode> target;
    bool fallback = false;
    if (m_modelSwitcherFixedCloudMode != TranscriptionMode::local && isCloudModeConfigured(m_modelSwitcherFixedCloudMode)) {
        target = m_modelSwitcherFixedCloudMode;
    } else {
        for (TranscriptionMode mode : CloudProviderRegistry::modes()) {
            if (isCloudModeConfigured(mode)) {
                target = mode;
                fallback = true;
                break;
            }
        }
    }
    if (!target) {
        showTransientInfo(QStringLiteral("No cloud engines configured"), DictationToastKind::modelSwitch, noticeDuration);
        return;
    }
    setLastCloudMode(*target);
    setTranscriptionMode(*target);
    const QString prefix = fallback ? QStringLiteral("Preferred cloud model unavailable. Switched to ")
                                    : QStringLiteral("Switched to ");
    showTransientInfo(prefix + displayName(*target), DictationToastKind::modelSwitch, noticeDuration);
}

void AppModel::switchToFixedLocalEngine()
{
    const bool whisperReady = isLocalEngineReady(LocalTranscriptionEngine::whisperKit);
    const bool parakeetReady = isLocalEngineReady(LocalTranscriptionEngine::parakeet);
    if (!whisperReady && !parakeetReady) {
        showTransientInfo(QStringLiteral("No local models installed"), DictationToastKind::modelSwitch, noticeDuration);
        return;
    }
    LocalTranscriptionEngine target = m_modelSwitcherFixedLocalEngine;
    bool fallback = false;
    if (!isLocalEngineReady(target)) {
        fallback = true;
        target = whisperReady ? LocalTranscriptionEngine::whisperKit : LocalTranscriptionEngine::parakeet;
    }
    setLastCloudMode(m_transcriptionMode);
    setLastLocalEngine(target);
    setLocalEngine(target);
    persistLocalEngine();
    setTranscriptionMode(TranscriptionMode::local);
    const QString prefix = fallback ? QStringLiteral("Preferred local model unavailable. Switched to ")
                                    : QStringLiteral("Switched to ");
    showTransientInfo(prefix + engineTitle(target), DictationToastKind::modelSwitch, noticeDuration);
}

std::optional<CloudProviderReadiness> AppModel::providerReadiness(TranscriptionMode mode) const
{
    const std::optional<CloudProviderDescriptor> descriptor = CloudProviderRegistry::descriptor(mode);
    if (!descriptor) {
        return std::nullopt;
    }
    return CloudProviderReadiness{descriptor->displayName, configurationHint(mode)};
}

void AppModel::applyRecommendedSetup(RecommendedSetup setup)
{
    if (m_isRecording) {
        return;
    }
    auto canApplyCloudPreset = [this] {
        if (m_localOnlyMode) {
            showTransientInfo(QStringLiteral("Local-only mode is enabled"), DictationToastKind::modelSwitch, noticeDuration);
            return false;
        }
        return true;
    };
    switch (setup) {
    case RecommendedSetup::qualityFirst:
        if (!canApplyCloudPreset()) {
            return;
        }
        setOpenAIModel(OpenAITranscriptionModelOption::gpt4oTranscribe);
        setLastCloudMode(TranscriptionMode::openAI);
        setTranscriptionMode(TranscriptionMode::openAI);
        break;
    case RecommendedSetup::speedFirstCloud:
        if (!canApplyCloudPreset()) {
            return;
        }
        setAzureSpeechModel(AzureSpeechTranscriptionModelOption::fast);
        persistAzureSpeechModel();
        setLastCloudMode(TranscriptionMode::azureSpeech);
        setTranscriptionMode(TranscriptionMode::azureSpeech);
        break;
    case RecommendedSetup::localInstant:
        setParakeetModel(ParakeetModelOption::v3);
        persistParakeetModel();
        setLastLocalEngine(LocalTranscriptionEngine::parakeet);
        setLocalEngine(LocalTranscriptionEngine::parakeet);
        persistLocalEngine();
        setTranscriptionMode(TranscriptionMode::local);
        break;
    }
    // The notice: the preset's name, and what its provider still lacks.
    QString notice = QStringLiteral("Preset: ") + title(setup);
    if (setup != RecommendedSetup::localInstant) {
        const std::optional<CloudProviderReadiness> readiness = providerReadiness(presetMode(setup));
        if (readiness && readiness->configurationHint) {
            notice += QStringLiteral(". ") + readiness->displayName + QStringLiteral(" not configured: ")
                + *readiness->configurationHint + QStringLiteral(" in Preferences → Models.");
        }
    }
    showTransientInfo(notice, DictationToastKind::modelSwitch, noticeDuration);
}

QString AppModel::localTranscriptionSelectionLabel() const
{
    const CloudModelSelections selections = cloudModelSelections();
    const QString modelId = ModelIdResolver::resolvedLocalModelId(m_localEngine, selections);
    return engineTitle(m_localEngine) + kSeparator + ModelIdResolver::localModelDisplayName(m_localEngine, modelId);
}

QString AppModel::transcriptionSelectionLabel() const
{
    const TranscriptionMode effective = m_localOnlyMode ? TranscriptionMode::local : m_transcriptionMode;
    if (effective == TranscriptionMode::local) {
        return localTranscriptionSelectionLabel();
    }
    const std::optional<CloudProviderDescriptor> descriptor = CloudProviderRegistry::descriptor(effective);
    if (!descriptor) {
        return displayName(effective);
    }
    if (const std::optional<QString> hint = configurationHint(effective)) {
        return descriptor->displayName + kSeparator + *hint;
    }
    const QString modelId = CloudProviderRegistry::resolvedModelId(effective, cloudModelSelections());
    return descriptor->displayName + kSeparator + CloudProviderRegistry::modelDisplayName(effective, modelId);
}

QString AppModel::hotkeyBindingDisplayName() const
{
    if (m_hotkeyBinding == HotkeyBinding::custom) {
        return m_customHotkey.displayName();
    }
    return fnKeyBindingLabel;
}

AITextTransform AppModel::effectiveAITransform() const
{
    return m_localOnlyMode ? AITextTransform::none : m_aiTransform;
}

} // namespace velka
