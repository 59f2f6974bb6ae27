#include "ui/settings/TextSettingsPresenter.h"

#include "app/AppModel.h"

namespace velka::ui {

namespace {
template<typename E>
QList<E> allCases()
{
    QList<E> cases;
    for (const auto& entry : EnumTraits<E>::entries) {
        cases << entry.value;
    }
    return cases;
}
} // namespace

TextSettingsPresenter::TextSettingsPresenter(AppModel& model, QObject* parent)
    : QObject(parent), m_model(&model), m_insertion(model, this), m_vocabulary(model, this)
{
    for (auto signal : {&AppModel::textProcessingChanged, &AppModel::aiTransformChanged, &AppModel::aiTransformModelChanged,
                        &AppModel::aiTransformCustomInstructionChanged, &AppModel::localOnlyModeChanged,
                        &AppModel::isRecordingChanged}) {
        connect(&model, signal, this, &TextSettingsPresenter::changed);
    }
}

bool TextSettingsPresenter::controlsEnabled() const
{
    return m_model && !m_model->isRecording();
}

bool TextSettingsPresenter::fixSpacing() const
{
    return m_model && m_model->textProcessing().fixSpacing;
}

bool TextSettingsPresenter::removeFillerWords() const
{
    return m_model && m_model->textProcessing().removeFillerWordsEnglish;
}

bool TextSettingsPresenter::dictationCommands() const
{
    return m_model && m_model->textProcessing().convertDictationCommandsEnglish;
}

QStringList TextSettingsPresenter::modeLabels()
{
    QStringList labels;
    for (AITextTransform transform : allCases<AITextTransform>()) {
        labels << displayLabel(transform);
    }
    return labels;
}

QStringList TextSettingsPresenter::modelLabels()
{
    QStringList labels;
    for (AITextTransformModelOption option : allCases<AITextTransformModelOption>()) {
        labels << displayLabel(option);
    }
    return labels;
}

QString TextSettingsPresenter::transformDescription(AITextTransform transform)
{
    switch (transform) {
    case AITextTransform::none:
        return QStringLiteral("Off. Enable an AI transform to rewrite the transcript using your configured AI provider "
                              "before inserting.");
    case AITextTransform::polish:
        return QStringLiteral("Polishes the transcript for clarity and grammar using your configured AI provider before "
                              "inserting.");
    case AITextTransform::summarize:
        return QStringLiteral("Summarizes the transcript into bullet points using your configured AI provider before "
                              "inserting.");
    case AITextTransform::translate:
        return QStringLiteral("Translates the transcript to English using your configured AI provider before inserting.");
    case AITextTransform::professionalEmail:
        return QStringLiteral("Rewrites the transcript as a professional email using your configured AI provider before "
                              "inserting.");
    case AITextTransform::custom:
        break;
    }
    return QStringLiteral("Applies your instruction using your configured AI provider before inserting.");
}

int TextSettingsPresenter::modeIndex() const
{
    return m_model ? int(allCases<AITextTransform>().indexOf(m_model->aiTransform())) : 0;
}

int TextSettingsPresenter::modelIndex() const
{
    return m_model ? int(allCases<AITextTransformModelOption>().indexOf(m_model->aiTransformModel())) : 0;
}

bool TextSettingsPresenter::instructionVisible() const
{
    return m_model && m_model->aiTransform() == AITextTransform::custom;
}

QString TextSettingsPresenter::instruction() const
{
    return m_model ? m_model->aiTransformCustomInstruction() : QString();
}

bool TextSettingsPresenter::aiHelpLocked() const
{
    return m_model && m_model->localOnlyMode() && m_model->aiTransform() != AITextTransform::none;
}

QString TextSettingsPresenter::aiHelpText() const
{
    if (aiHelpLocked()) {
        return QStringLiteral("Paused while Local-only mode is enabled. No external AI provider calls are made.");
    }
    return transformDescription(m_model ? m_model->aiTransform() : AITextTransform::none);
}

template<typename Edit>
void TextSettingsPresenter::editProcessing(Edit edit)
{
    if (controlsEnabled()) {
        TextProcessingSettings settings = m_model->textProcessing();
        edit(settings);
        m_model->setTextProcessing(settings);
    }
    // A refused flip puts the switch back.
    Q_EMIT changed();
}

void TextSettingsPresenter::setFixSpacing(bool on)
{
    editProcessing([on](TextProcessingSettings& s) { s.fixSpacing = on; });
}

void TextSettingsPresenter::setRemoveFillerWords(bool on)
{
    editProcessing([on](TextProcessingSettings& s) { s.removeFillerWordsEnglish = on; });
}

void TextSettingsPresenter::setDictationCommands(bool on)
{
    editProcessing([on](TextProcessingSettings& s) { s.convertDictationCommandsEnglish = on; });
}

void TextSettingsPresenter::setModeIndex(int index)
{
    const QList<AITextTransform> cases = allCases<AITextTransform>();
    if (controlsEnabled() && index >= 0 && index < cases.size()) {
        m_model->setAiTransform(cases[index]);
    }
    Q_EMIT changed();
}

void TextSettingsPresenter::setModelIndex(int index)
{
    const QList<AITextTransformModelOption> cases = allCases<AITextTransformModelOption>();
    if (controlsEnabled() && index >= 0 && index < cases.size()) {
        m_model->setAiTransformModel(cases[index]);
    }
    Q_EMIT changed();
}

void TextSettingsPresenter::setInstruction(const QString& text)
{
    if (controlsEnabled()) {
        m_model->setAiTransformCustomInstruction(text);
    } else {
        Q_EMIT changed();
    }
}

} // namespace velka::ui
