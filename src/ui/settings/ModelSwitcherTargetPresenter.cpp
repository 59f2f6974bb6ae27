#include "ui/settings/ModelSwitcherTargetPresenter.h"

#include "app/AppModel.h"
#include "cloud/CloudProviderRegistry.h"
#include "core/TranscriptionMode.h"

namespace velka::ui {

namespace {

template<typename E>
QList<HotkeysPickerItem> optionItems()
{
    QList<HotkeysPickerItem> items;
    for (E option : allCases<E>()) {
        items.append({displayName(option), rawValue(option)});
    }
    return items;
}

template<typename E>
void writeOption(const QString& key, const std::function<void(E)>& set)
{
    if (const auto option = enumFromRaw<E>(key)) {
        set(*option);
    }
}

} // namespace

ModelSwitcherTargetPresenter::ModelSwitcherTargetPresenter(AppModel& model, QObject* parent)
    : QObject(parent), m_model(&model)
{
    QList<HotkeysPickerItem> engines;
    for (LocalTranscriptionEngine engine : allCases<LocalTranscriptionEngine>()) {
        engines.append({engineTitle(engine), rawValue(engine)});
    }
    m_engines.reset(engines);
    QList<HotkeysPickerItem> providers;
    for (TranscriptionMode mode : CloudProviderRegistry::modes()) {
        providers.append({displayName(mode), rawValue(mode)});
    }
    m_providers.reset(providers);
    refresh();
    connect(&model, &AppModel::stateChanged, this, [this] {
        refresh();
        Q_EMIT changed();
    });
}

void ModelSwitcherTargetPresenter::refresh()
{
    if (!m_model) {
        return;
    }
    m_localModels.reset(m_model->modelSwitcherFixedLocalEngine() == LocalTranscriptionEngine::parakeet
                            ? optionItems<ParakeetModelOption>()
                            : optionItems<WhisperModelOption>());
    QList<HotkeysPickerItem> cloud;
    switch (m_model->modelSwitcherFixedCloudMode()) {
    case TranscriptionMode::local:
        break;
    case TranscriptionMode::velka:
        cloud = optionItems<VelkaBackendTranscriptionModelOption>();
        break;
    case TranscriptionMode::openAI:
        cloud = optionItems<OpenAITranscriptionModelOption>();
        break;
    case TranscriptionMode::groq:
        cloud = optionItems<GroqTranscriptionModelOption>();
        break;
    case TranscriptionMode::mistral:
        cloud = optionItems<MistralTranscriptionModelOption>();
        break;
    case TranscriptionMode::elevenLabs:
        cloud = optionItems<ElevenLabsTranscriptionModelOption>();
        break;
    case TranscriptionMode::deepgram:
        cloud = optionItems<DeepgramTranscriptionModelOption>();
        break;
    case TranscriptionMode::assemblyAI:
        cloud = optionItems<AssemblyAITranscriptionModelOption>();
        break;
    case TranscriptionMode::azureSpeech:
        cloud = optionItems<AzureSpeechTranscriptionModelOption>();
        break;
    }
    m_cloudModels.reset(cloud);
}

bool ModelSwitcherTargetPresenter::controlsEnabled() const
{
    return m_model && !m_model->isRecording();
}

int ModelSwitcherTargetPresenter::localEngineIndex() const
{
    return m_model ? m_engines.indexOfKey(rawValue(m_model->modelSwitcherFixedLocalEngine())) : 0;
}

int ModelSwitcherTargetPresenter::localModelIndex() const
{
    if (!m_model) {
        return -1;
    }
    return m_localModels.indexOfKey(m_model->modelSwitcherFixedLocalEngine() == LocalTranscriptionEngine::parakeet
                                        ? rawValue(m_model->parakeetModel())
                                        : rawValue(m_model->whisperModel()));
}

int ModelSwitcherTargetPresenter::cloudProviderIndex() const
{
    return m_model ? m_providers.indexOfKey(rawValue(m_model->modelSwitcherFixedCloudMode())) : -1;
}

bool ModelSwitcherTargetPresenter::cloudModelVisible() const
{
    return m_model && m_model->modelSwitcherFixedCloudMode() != TranscriptionMode::local;
}

std::optional<QString> ModelSwitcherTargetPresenter::cloudModelKey() const
{
    switch (m_model->modelSwitcherFixedCloudMode()) {
    case TranscriptionMode::local:
        return std::nullopt;
    case TranscriptionMode::velka:
        return rawValue(m_model->velkaBackendModel());
    case TranscriptionMode::openAI:
        return rawValue(m_model->openAIModel());
    case TranscriptionMode::groq:
        return rawValue(m_model->groqModel());
    case TranscriptionMode::mistral:
        return rawValue(m_model->mistralModel());
    case TranscriptionMode::elevenLabs:
        return rawValue(m_model->elevenLabsModel());
    case TranscriptionMode::deepgram:
        return rawValue(m_model->deepgramModel());
    case TranscriptionMode::assemblyAI:
        return rawValue(m_model->assemblyAIModel());
    case TranscriptionMode::azureSpeech:
        return rawValue(m_model->azureSpeechModel());
    }
    return std::nullopt;
}

int ModelSwitcherTargetPresenter::cloudModelIndex() const
{
    if (!m_model) {
        return -1;
    }
    const auto key = cloudModelKey();
    return key ? m_cloudModels.indexOfKey(*key) : -1;
}

bool ModelSwitcherTargetPresenter::cloudModelEnabled() const
{
    return controlsEnabled() && cloudModelVisible();
}

std::optional<std::function<void(const QString&)>> ModelSwitcherTargetPresenter::customIdWriter() const
{
    if (!m_model) {
        return std::nullopt;
    }
    AppModel* model = m_model.data();
    switch (model->modelSwitcherFixedCloudMode()) {
    case TranscriptionMode::groq:
        if (isCustomModelOption(model->groqModel())) {
            return [model](const QString& id) { model->setGroqCustomModelId(id); };
        }
        break;
    case TranscriptionMode::mistral:
        if (isCustomModelOption(model->mistralModel())) {
            return [model](const QString& id) { model->setMistralCustomModelId(id); };
        }
        break;
    case TranscriptionMode::elevenLabs:
        if (isCustomModelOption(model->elevenLabsModel())) {
            return [model](const QString& id) { model->setElevenLabsCustomModelId(id); };
        }
        break;
    case TranscriptionMode::deepgram:
        if (isCustomModelOption(model->deepgramModel())) {
            return [model](const QString& id) { model->setDeepgramCustomModelId(id); };
        }
        break;
    case TranscriptionMode::assemblyAI:
        if (isCustomModelOption(model->assemblyAIModel())) {
            return [model](const QString& id) { model->setAssemblyAICustomModelId(id); };
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

bool ModelSwitcherTargetPresenter::customModelIdVisible() const
{
    return customIdWriter().has_value();
}

QString ModelSwitcherTargetPresenter::customModelId() const
{
    if (!customModelIdVisible()) {
        return {};
    }
    switch (m_model->modelSwitcherFixedCloudMode()) {
    case TranscriptionMode::groq:
        return m_model->groqCustomModelId();
    case TranscriptionMode::mistral:
        return m_model->mistralCustomModelId();
    case TranscriptionMode::elevenLabs:
        return m_model->elevenLabsCustomModelId();
    case TranscriptionMode::deepgram:
        return m_model->deepgramCustomModelId();
    case TranscriptionMode::assemblyAI:
        return m_model->assemblyAICustomModelId();
    default:
        return {};
    }
}

void ModelSwitcherTargetPresenter::setLocalEngineIndex(int index)
{
    const auto engine = enumFromRaw<LocalTranscriptionEngine>(m_engines.keyAt(index));
    // Re-checked here: a choice that arrives after a recording started is not applied.
    if (!engine || !controlsEnabled()) {
        Q_EMIT changed();
        return;
    }
    m_model->setModelSwitcherFixedLocalEngine(*engine);
}

void ModelSwitcherTargetPresenter::setLocalModelIndex(int index)
{
    const QString key = m_localModels.keyAt(index);
    if (key.isEmpty() || !controlsEnabled()) {
        Q_EMIT changed();
        return;
    }
    AppModel* model = m_model.data();
    if (model->modelSwitcherFixedLocalEngine() == LocalTranscriptionEngine::parakeet) {
        writeOption<ParakeetModelOption>(key, [model](ParakeetModelOption o) { model->setParakeetModel(o); });
    } else {
        writeOption<WhisperModelOption>(key, [model](WhisperModelOption o) { model->setWhisperModel(o); });
    }
}

void ModelSwitcherTargetPresenter::setCloudProviderIndex(int index)
{
    const auto mode = enumFromRaw<TranscriptionMode>(m_providers.keyAt(index));
    if (!mode || !controlsEnabled()) {
        Q_EMIT changed();
        return;
    }
    m_model->setModelSwitcherFixedCloudMode(*mode);
}

void ModelSwitcherTargetPresenter::setCloudModelIndex(int index)
{
    const QString key = m_cloudModels.keyAt(index);
    if (key.isEmpty() || !cloudModelEnabled()) {
        Q_EMIT changed();
        return;
    }
    writeCloudModel(key);
}

void ModelSwitcherTargetPresenter::writeCloudModel(const QString& key)
{
    AppModel* m = m_model.data();
    switch (m->modelSwitcherFixedCloudMode()) {
    case TranscriptionMode::local:
        break;
    case TranscriptionMode::velka:
        writeOption<VelkaBackendTranscriptionModelOption>(key, [m](auto o) { m->setVelkaBackendModel(o); });
        break;
    case TranscriptionMode::openAI:
        writeOption<OpenAITranscriptionModelOption>(key, [m](auto o) { m->setOpenAIModel(o); });
        break;
    case TranscriptionMode::groq:
        writeOption<GroqTranscriptionModelOption>(key, [m](auto o) { m->setGroqModel(o); });
        break;
    case TranscriptionMode::mistral:
        writeOption<MistralTranscriptionModelOption>(key, [m](auto o) { m->setMistralModel(o); });
        break;
    case TranscriptionMode::elevenLabs:
        writeOption<ElevenLabsTranscriptionModelOption>(key, [m](auto o) { m->setElevenLabsModel(o); });
        break;
    case TranscriptionMode::deepgram:
        writeOption<DeepgramTranscriptionModelOption>(key, [m](auto o) { m->setDeepgramModel(o); });
        break;
    case TranscriptionMode::assemblyAI:
        writeOption<AssemblyAITranscriptionModelOption>(key, [m](auto o) { m->setAssemblyAIModel(o); });
        break;
    case TranscriptionMode::azureSpeech:
        writeOption<AzureSpeechTranscriptionModelOption>(key, [m](auto o) { m->setAzureSpeechModel(o); });
        break;
    }
}

void ModelSwitcherTargetPresenter::setCustomModelId(const QString& text)
{
    const auto writer = customIdWriter();
    if (!writer || !controlsEnabled()) {
        Q_EMIT changed();
        return;
    }
    (*writer)(text);
}

} // namespace velka::ui
