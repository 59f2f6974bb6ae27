#include "ui/models/LocalModelSectionPresenter.h"

#include "app/AppModel.h"
#include "ui/models/ModelBadge.h"


namespace velka::ui {

namespace {
using Kind = LocalModelState::Kind;

std::optional<ModelBadge> whisperBadge(WhisperModelOption option)
{
    switch (option) {
    case WhisperModelOption::tiny:
        return ModelBadge::fastest;
    case WhisperModelOption::base:
        return ModelBadge::recommended;
    case WhisperModelOption::largeV3:
        return ModelBadge::highestAccuracy;
    case WhisperModelOption::largeV3Turbo:
    case WhisperModelOption::distilLargeV3:
    case WhisperModelOption::distilLargeV3Turbo:
        return ModelBadge::new_;
    case WhisperModelOption::hviskeV3Conversation:
        return ModelBadge::experimental;
    default:
        return std::nullopt;
    }
}

ModelOptionRow optionRow(QString id, QString title, QString detail, std::optional<ModelBadge> badge, QString symbol,
                         bool selected)
{
    ModelOptionRow row{std::move(id), std::move(title), std::move(detail), {}, std::move(symbol), selected, {}, {}};
    if (badge) {
        row.badge = badgeLabel(*badge);
        row.badgeSymbol = badgeIcon(*badge);
        row.badgeTone = badgeTone(*badge);
    }
    return row;
}
} // namespace

LocalModelSectionPresenter::LocalModelSectionPresenter(AppModel& model, QObject* parent) : QObject(parent), m_model(&model)
{
    connect(&model, &AppModel::stateChanged, this, &LocalModelSectionPresenter::rebuild);
    rebuild();
}

void LocalModelSectionPresenter::rebuild()
{
    QList<ModelOptionRow> rows;
    if (m_model) {
        if (m_model->localEngine() == LocalTranscriptionEngine::parakeet) {
            for (ParakeetModelOption option : allCases<ParakeetModelOption>()) {
                rows.append(optionRow(rawValue(option), displayName(option), footnote(option),
                                      option == ParakeetModelOption::v3 ? std::optional(ModelBadge::recommended) : std::nullopt,
                                      QStringLiteral("bird"), option == m_model->parakeetModel()));
            }
        } else {
            for (WhisperModelOption option : availableWhisperModels()) {
                rows.append(optionRow(rawValue(option), displayName(option), footnote(option), whisperBadge(option),
                                      QStringLiteral("waveform"), option == m_model->whisperModel()));
            }
        }
    }
    m_options.reset(std::move(rows));
    Q_EMIT changed();
}

QString LocalModelSectionPresenter::title() const
{
    // The engine's title ("Whisper", "Parakeet") comes from the one constant that names it everywhere.
    return engineTitle(m_model ? m_model->localEngine() : LocalTranscriptionEngine::whisperKit) + QStringLiteral(" Model");
}

QString LocalModelSectionPresenter::symbol() const
{
    return m_model && m_model->localEngine() == LocalTranscriptionEngine::parakeet ? QStringLiteral("bird")
                                                                                   : QStringLiteral("waveform.circle");
}

bool LocalModelSectionPresenter::selectorEnabled() const
{
    return m_model && !m_model->isRecording();
}

std::optional<LocalModelDescriptor> LocalModelSectionPresenter::descriptor() const
{
    return m_model ? m_model->selectedLocalModelDescriptor() : std::nullopt;
}

bool LocalModelSectionPresenter::hasPrompt() const
{
    return descriptor().has_value();
}

LocalModelStatus LocalModelSectionPresenter::shownStatus() const
{
    const auto shown = descriptor();
    if (!shown || !m_model) {
        return {};
    }
    const auto& statuses = m_model->localModelStatuses();
    const auto found = statuses.constFind(*shown);
    if (found != statuses.constEnd()) {
        return found.value();
    }
    LocalModelStatus status;
    status.expectedBytes = shown->sizeBytes;
    return status;
}

QString LocalModelSectionPresenter::stateTitle() const
{
    switch (shownStatus().state.kind) {
    case Kind::downloading:
        return QStringLiteral("Downloading model");
    case Kind::failed:
        return QStringLiteral("Download failed");
    case Kind::notInstalled:
        return QStringLiteral("Model not installed");
    case Kind::queued:
        return QStringLiteral("Download queued");
    case Kind::installed:
        return QStringLiteral("Installed");
    }
    return {};
}

QString LocalModelSectionPresenter::stateSymbol() const
{
    switch (shownStatus().state.kind) {
    case Kind::failed:
        return QStringLiteral("exclamationmark.triangle.fill");
    case Kind::queued:
        return QStringLiteral("hourglass");
    case Kind::installed:
        return QStringLiteral("checkmark.circle.fill");
    default:
        return QStringLiteral("arrow.down.circle.fill");
    }
}

QString LocalModelSectionPresenter::tone() const
{
    switch (shownStatus().state.kind) {
    case Kind::queued:
        return QStringLiteral("gray");
    case Kind::installed:
        return QStringLiteral("green");
    default:
        return QStringLiteral("orange");
    }
}

QString LocalModelSectionPresenter::subtitle() const
{
    const auto shown = descriptor();
    if (!shown) {
        return {};
    }
    return LocalModelStatusPresentation{shownStatus(), *shown}.subtitle().value_or(QString());
}

bool LocalModelSectionPresenter::showsProgress() const
{
    return shownStatus().state.is(Kind::downloading);
}

double LocalModelSectionPresenter::progress() const
{
    const LocalModelState state = shownStatus().state;
    return state.is(Kind::downloading) && state.progress ? *state.progress : -1.0;
}

QString LocalModelSectionPresenter::actionTitle() const
{
    switch (shownStatus().state.kind) {
    case Kind::notInstalled:
        return QStringLiteral("Download");
    case Kind::queued:
    case Kind::downloading:
        return QStringLiteral("Cancel");
    case Kind::failed:
        return QStringLiteral("Retry");
    case Kind::installed:
        return QStringLiteral("Remove");
    }
    return {};
}

QString LocalModelSectionPresenter::actionSymbol() const
{
    switch (shownStatus().state.kind) {
    case Kind::notInstalled:
        return QStringLiteral("arrow.down.circle");
    case Kind::queued:
    case Kind::downloading:
        return QStringLiteral("xmark.circle");
    case Kind::failed:
        return QStringLiteral("arrow.clockwise");
    case Kind::installed:
        return QStringLiteral("trash");
    }
    return {};
}

bool LocalModelSectionPresenter::actionEnabled() const
{
    if (!hasPrompt()) {
        return false;
    }
    // Removing the model a running dictation needs would break it; everything else may go on.
    return !(shownStatus().state.is(Kind::installed) && m_model->isRecording());
}

QString LocalModelSectionPresenter::actionHint() const
{
    return actionEnabled() || !hasPrompt() ? QString() : QStringLiteral("The model can be removed when the recording ends.");
}

void LocalModelSectionPresenter::selectOption(int row)
{
    const auto& rows = m_options.rows();
    if (!m_model || !selectorEnabled() || row < 0 || row >= rows.size()) {
        return;
    }
    if (m_model->localEngine() == LocalTranscriptionEngine::parakeet) {
        if (const auto option = enumFromRaw<ParakeetModelOption>(rows[row].id)) {
            m_model->setParakeetModel(*option);
        }
    } else if (const auto option = enumFromRaw<WhisperModelOption>(rows[row].id)) {
        m_model->setWhisperModel(*option);
    }
}

void LocalModelSectionPresenter::runAction()
{
    const auto shown = descriptor();
    if (!shown || !actionEnabled()) {
        return;
    }
    switch (shownStatus().state.kind) {
    case Kind::notInstalled:
    case Kind::failed:
        m_model->downloadLocalModel(*shown);
        break;
    case Kind::queued:
    case Kind::downloading:
        m_model->cancelLocalModelDownload(*shown);
        break;
    case Kind::installed:
        m_model->removeLocalModel(*shown);
        break;
    }
}

} // namespace velka::ui
