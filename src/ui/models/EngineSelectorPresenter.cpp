#include "ui/models/EngineSelectorPresenter.h"

#include "app/AppModel.h"
#include "cloud/CloudProviderRegistry.h"

namespace velka::ui {

EngineSelectorPresenter::EngineSelectorPresenter(AppModel& model, QObject* parent) : QObject(parent), m_model(&model)
{
    connect(&model, &AppModel::stateChanged, this, &EngineSelectorPresenter::rebuild);
    rebuild();
}

void EngineSelectorPresenter::rebuild()
{
    QList<ModelOptionRow> rows;
    if (m_model) {
        QList<TranscriptionMode> modes{TranscriptionMode::local};
        if (!m_model->localOnlyMode()) {
            modes += CloudProviderRegistry::modes();
        }
        for (TranscriptionMode mode : modes) {
            rows.append({rawValue(mode), displayName(mode), footnote(mode), {}, iconSystemName(mode),
                         mode == m_model->transcriptionMode(), {}, {}});
        }
    }
    m_rows.reset(std::move(rows));
    Q_EMIT changed();
}

bool EngineSelectorPresenter::isEnabled() const { return m_model && !m_model->isRecording(); }

void EngineSelectorPresenter::select(int row)
{
    const auto& rows = m_rows.rows();
    if (!isEnabled() || row < 0 || row >= rows.size()) {
        return;
    }
    if (const auto mode = enumFromRaw<TranscriptionMode>(rows[row].id)) {
        m_model->setTranscriptionMode(*mode);
    }
}

LocalEngineSelectorPresenter::LocalEngineSelectorPresenter(AppModel& model, QObject* parent)
    : QObject(parent), m_model(&model)
{
    connect(&model, &AppModel::stateChanged, this, &LocalEngineSelectorPresenter::rebuild);
    rebuild();
}

void LocalEngineSelectorPresenter::rebuild()
{
    QList<ModelOptionRow> cards;
    if (m_model) {
        const LocalTranscriptionEngine chosen = m_model->localEngine();
        cards.append({rawValue(LocalTranscriptionEngine::whisperKit), engineTitle(LocalTranscriptionEngine::whisperKit),
                      QStringLiteral("OpenAI Whisper"), {}, QStringLiteral("waveform.circle"),
                      chosen == LocalTranscriptionEngine::whisperKit, {}, {}});
        cards.append({rawValue(LocalTranscriptionEngine::parakeet), engineTitle(LocalTranscriptionEngine::parakeet),
                      QStringLiteral("Runs on the CPU"), {}, QStringLiteral("bird"),
                      chosen == LocalTranscriptionEngine::parakeet, {}, {}});
    }
    m_cards.reset(std::move(cards));
    Q_EMIT changed();
}

bool LocalEngineSelectorPresenter::isEnabled() const { return m_model && !m_model->isRecording(); }

QString LocalEngineSelectorPresenter::help() const
{
    return QStringLiteral("Whisper runs OpenAI's Whisper models; Parakeet runs NVIDIA's Parakeet models on the CPU.");
}

void LocalEngineSelectorPresenter::select(int card)
{
    const auto& cards = m_cards.rows();
    if (!isEnabled() || card < 0 || card >= cards.size()) {
        return;
    }
    if (const auto engine = enumFromRaw<LocalTranscriptionEngine>(cards[card].id)) {
        m_model->setLocalEngine(*engine);
    }
}

} // namespace velka::ui
