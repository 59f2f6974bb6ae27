#include "ui/models/ProviderModelSectionPresenter.h"

#include "app/AppModel.h"

namespace velka::ui {

ProviderModelSectionPresenter::ProviderModelSectionPresenter(AppModel& model, QObject* parent)
    : QObject(parent), m_model(&model)
{
    connect(&model, &AppModel::stateChanged, this, &ProviderModelSectionPresenter::rebuild);
    rebuild();
}

void ProviderModelSectionPresenter::rebuild()
{
    m_config = m_model ? ProviderModelSectionConfig::config(m_model->transcriptionMode()) : std::nullopt;
    QList<ModelOptionRow> rows;
    if (m_config) {
        const QString chosen = selectedOption().id;
        for (const ProviderModelOption& option : m_config->options) {
            ModelOptionRow row{option.id, option.displayName, option.footnote, {}, option.icon, option.id == chosen, {}, {}};
            if (option.badge) {
                row.badge = badgeLabel(*option.badge);
                row.badgeSymbol = badgeIcon(*option.badge);
                row.badgeTone = badgeTone(*option.badge);
            }
            rows.append(row);
        }
    }
    m_options.reset(std::move(rows));
    Q_EMIT changed();
}

QString ProviderModelSectionPresenter::title() const { return m_config ? m_config->title : QString(); }

QString ProviderModelSectionPresenter::symbol() const { return m_config ? m_config->icon : QString(); }

bool ProviderModelSectionPresenter::selectorEnabled() const { return m_model && !m_model->isRecording(); }

ProviderModelOption ProviderModelSectionPresenter::selectedOption() const
{
    if (!m_config || m_config->options.isEmpty() || !m_model) {
        return {QString(), QString(), QString(), std::nullopt, QStringLiteral("questionmark")};
    }
    const QString id = m_config->selectionId(*m_model);
    for (const ProviderModelOption& option : m_config->options) {
        if (option.id == id) {
            return option;
        }
    }
    return m_config->options.first();
}

QString ProviderModelSectionPresenter::limitSummary() const
{
    if (!m_config || !m_model || !m_config->limitSummary) {
        return {};
    }
    return m_config->limitSummary(*m_model).value_or(QString());
}

bool ProviderModelSectionPresenter::showsCustomField() const
{
    return m_config && m_model && m_config->customModelField
        && m_config->selectionId(*m_model) == m_config->customModelField->optionId;
}

QString ProviderModelSectionPresenter::customPlaceholder() const
{
    return m_config && m_config->customModelField ? m_config->customModelField->placeholder : QString();
}

QString ProviderModelSectionPresenter::customSymbol() const
{
    return m_config && m_config->customModelField ? m_config->customModelField->icon : QString();
}

QString ProviderModelSectionPresenter::customModelId() const
{
    return m_config && m_model && m_config->customModelField ? m_config->customModelField->text(*m_model) : QString();
}

void ProviderModelSectionPresenter::setCustomModelId(const QString& text)
{
    // Stays editable while recording: the ID is used by the next dictation only.
    if (m_config && m_model && m_config->customModelField && text != customModelId()) {
        m_config->customModelField->setText(*m_model, text);
    }
}

bool ProviderModelSectionPresenter::showsPrompt() const { return extra() == ProviderExtraContent::openAI; }

QString ProviderModelSectionPresenter::promptCaption() const
{
    return QStringLiteral("Provide context or formatting preferences for OpenAI transcription.");
}

QString ProviderModelSectionPresenter::prompt() const { return m_model ? m_model->openAITranscriptionPrompt() : QString(); }

void ProviderModelSectionPresenter::setPrompt(const QString& text)
{
    if (m_model && controlsEnabled() && showsPrompt() && text != prompt()) {
        m_model->setOpenAITranscriptionPrompt(text);
    }
}

bool ProviderModelSectionPresenter::showsRealtime() const
{
    switch (extra()) {
    case ProviderExtraContent::openAI:
    case ProviderExtraContent::mistral:
    case ProviderExtraContent::azureSpeech:
        return true;
    case ProviderExtraContent::elevenLabs:
        return m_model && m_model->elevenLabsModel() == ElevenLabsTranscriptionModelOption::scribeV2;
    case ProviderExtraContent::none:
        break;
    }
    return false;
}

QString ProviderModelSectionPresenter::realtimeTitle() const
{
    return extra() == ProviderExtraContent::elevenLabs ? QStringLiteral("Realtime dictation")
                                                       : QStringLiteral("Realtime dictation (lower latency)");
}

bool ProviderModelSectionPresenter::realtime() const
{
    if (!m_model) {
        return false;
    }
    switch (extra()) {
    case ProviderExtraContent::openAI:
        return m_model->openAIRealtimeDictation();
    case ProviderExtraContent::mistral:
        return m_model->mistralRealtimeDictation();
    case ProviderExtraContent::elevenLabs:
        return m_model->elevenLabsRealtimeDictation();
    case ProviderExtraContent::azureSpeech:
        return m_model->azureSpeechRealtimeDictation();
    case ProviderExtraContent::none:
        break;
    }
    return false;
}

void ProviderModelSectionPresenter::setRealtime(bool on)
{
    if (!m_model || !controlsEnabled() || !showsRealtime() || on == realtime()) {
        // Refused: the switch shows the stored value again.
        Q_EMIT changed();
        return;
    }
    switch (extra()) {
    case ProviderExtraContent::openAI:
        m_model->setOpenAIRealtimeDictation(on);
        break;
    case ProviderExtraContent::mistral:
        m_model->setMistralRealtimeDictation(on);
        break;
    case ProviderExtraContent::elevenLabs:
        m_model->setElevenLabsRealtimeDictation(on);
        break;
    case ProviderExtraContent::azureSpeech:
        m_model->setAzureSpeechRealtimeDictation(on);
        break;
    case ProviderExtraContent::none:
        break;
    }
}

QString ProviderModelSectionPresenter::realtimeCaption() const
{
    switch (extra()) {
    case ProviderExtraContent::openAI:
    case ProviderExtraContent::azureSpeech:
        return QStringLiteral("Streams audio during recording so the overlay can show live transcript updates.");
    case ProviderExtraContent::mistral:
        return QStringLiteral("Uploads audio chunks during recording so the overlay can show live transcript updates.");
    default:
        return {};
    }
}

bool ProviderModelSectionPresenter::controlsEnabled() const { return m_model && !m_model->isRecording(); }

bool ProviderModelSectionPresenter::showsAzureFields() const { return extra() == ProviderExtraContent::azureSpeech; }

QString ProviderModelSectionPresenter::region() const { return m_model ? m_model->azureSpeechRegion() : QString(); }

void ProviderModelSectionPresenter::setRegion(const QString& text)
{
    if (m_model && showsAzureFields() && text != region()) {
        m_model->setAzureSpeechRegion(text);
    }
}

QString ProviderModelSectionPresenter::endpoint() const { return m_model ? m_model->azureSpeechEndpoint() : QString(); }

void ProviderModelSectionPresenter::setEndpoint(const QString& text)
{
    if (m_model && showsAzureFields() && text != endpoint()) {
        m_model->setAzureSpeechEndpoint(text);
    }
}

QString ProviderModelSectionPresenter::regionHint() const
{
    return QStringLiteral("Region is required unless you set a custom endpoint (for example: eastus).");
}

QString ProviderModelSectionPresenter::endpointHint() const
{
    return QStringLiteral("Optional: override the Azure Speech base URL for sovereign/private clouds. Include https://.");
}

void ProviderModelSectionPresenter::selectOption(int row)
{
    if (!m_model || !m_config || !selectorEnabled() || row < 0 || row >= m_config->options.size()) {
        return;
    }
    m_config->setSelectionId(*m_model, m_config->options[row].id);
}

} // namespace velka::ui
