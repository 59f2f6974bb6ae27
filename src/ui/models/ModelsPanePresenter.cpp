#include "ui/models/ModelsPanePresenter.h"

#include "app/AppModel.h"
#include "cloud/CloudProviderRegistry.h"

namespace velka::ui {

namespace {

QString presetSymbol(RecommendedSetup setup)
{
    switch (setup) {
    case RecommendedSetup::qualityFirst:
        return QStringLiteral("wand.and.stars");
    case RecommendedSetup::speedFirstCloud:
        return QStringLiteral("bolt.fill");
    case RecommendedSetup::localInstant:
        return QStringLiteral("desktopcomputer");
    }
    return {};
}

RecommendedSetupContext presetContext(const AppModel& model)
{
    RecommendedSetupContext context;
    context.isRecording = model.isRecording();
    context.localOnlyMode = model.localOnlyMode();
    QPointer<const AppModel> self(&model);
    context.providerReadiness = [self](TranscriptionMode mode) -> std::optional<CloudProviderReadiness> {
        const auto descriptor = CloudProviderRegistry::descriptor(mode);
        if (!descriptor || !self) {
            return std::nullopt;
        }
        return CloudProviderReadiness{descriptor->displayName, self->configurationHint(mode)};
    };
    return context;
}

} // namespace

int RecommendedSetupListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RecommendedSetupListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const RecommendedSetupRow& row = m_rows[index.row()];
    switch (role) {
    case TitleRole:
        return row.title;
    case SubtitleRole:
        return row.subtitle;
    case SymbolRole:
        return row.symbol;
    case EnabledRole:
        return row.enabled;
    case HelpRole:
        return row.help;
    default:
        return {};
    }
}

QHash<int, QByteArray> RecommendedSetupListModel::roleNames() const
{
    return {{TitleRole, "title"}, {SubtitleRole, "subtitle"}, {SymbolRole, "symbol"}, {EnabledRole, "available"}, {HelpRole, "help"}};
}

void RecommendedSetupListModel::reset(QList<RecommendedSetupRow> rows)
{
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        if (!m_rows.isEmpty()) {
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        }
        return;
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

LanguageListModel::LanguageListModel(QObject* parent) : QAbstractListModel(parent)
{
    m_entries.append({QStringLiteral("Auto-detect"), TranscriptionLanguageOption::auto_});
    m_entries.append({QString(), std::nullopt});
    for (TranscriptionLanguageOption option : allCases<TranscriptionLanguageOption>()) {
        if (option == TranscriptionLanguageOption::auto_ || option == TranscriptionLanguageOption::custom) {
            continue;
        }
        m_entries.append({displayName(option) + QStringLiteral(" (") + rawValue(option) + QStringLiteral(")"), option});
    }
    m_entries.append({QString(), std::nullopt});
    m_entries.append({QString::fromUtf16(u"Custom\u2026"), TranscriptionLanguageOption::custom});
}

int LanguageListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant LanguageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size()) {
        return {};
    }
    const Entry& entry = m_entries[index.row()];
    if (role == LabelRole) {
        return entry.label;
    }
    if (role == SeparatorRole) {
        return !entry.option.has_value();
    }
    return {};
}

QHash<int, QByteArray> LanguageListModel::roleNames() const { return {{LabelRole, "label"}, {SeparatorRole, "separator"}}; }

std::optional<TranscriptionLanguageOption> LanguageListModel::option(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries[row].option : std::nullopt;
}

int LanguageListModel::rowOf(TranscriptionLanguageOption option) const
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].option == option) {
            return i;
        }
    }
    return 0;
}

QString LanguageListModel::label(int row) const
{
    return row >= 0 && row < m_entries.size() ? m_entries[row].label : QString();
}

ModelsPanePresenter::ModelsPanePresenter(AppModel& model, QObject* parent)
    : QObject(parent), m_model(&model), m_engines(model), m_localEngines(model), m_localModels(model), m_provider(model),
      m_apiKeys(model)
{
    connect(&model, &AppModel::stateChanged, this, &ModelsPanePresenter::rebuild);
    rebuild();
}

void ModelsPanePresenter::rebuild()
{
    QList<RecommendedSetupRow> rows;
    if (m_model) {
        const RecommendedSetupContext context = presetContext(*m_model);
        for (RecommendedSetup setup : allCases<RecommendedSetup>()) {
            rows.append({title(setup), subtitle(setup, context), presetSymbol(setup), !isDisabled(setup, context),
                         helpText(setup, context).value_or(QString())});
        }
    }
    m_presets.reset(std::move(rows));
    Q_EMIT changed();
}

bool ModelsPanePresenter::showsLocalEngine() const
{
    return m_model && m_model->transcriptionMode() == TranscriptionMode::local;
}

bool ModelsPanePresenter::showsAPIKeys() const { return m_model && !m_model->localOnlyMode(); }

bool ModelsPanePresenter::localOnly() const { return m_model && m_model->localOnlyMode(); }

void ModelsPanePresenter::setLocalOnly(bool on)
{
    if (m_model && controlsEnabled() && on != localOnly()) {
        m_model->setLocalOnlyMode(on);
    } else {
        // Refused: the switch shows the stored value again.
        Q_EMIT changed();
    }
}

bool ModelsPanePresenter::controlsEnabled() const { return m_model && !m_model->isRecording(); }

QString ModelsPanePresenter::localOnlyHelp() const
{
    return QStringLiteral("Restricts Velka to on-device transcription only. No data leaves this computer.");
}

QString ModelsPanePresenter::presetsFootnote() const
{
    return QStringLiteral("Sets engine + model only. Prompts and text processing are unchanged.");
}

int ModelsPanePresenter::languageIndex() const
{
    return m_model ? m_languages.rowOf(m_model->transcriptionLanguage()) : 0;
}

QString ModelsPanePresenter::languageLabel() const { return m_languages.label(languageIndex()); }

bool ModelsPanePresenter::showsCustomLanguage() const
{
    return m_model && m_model->transcriptionLanguage() == TranscriptionLanguageOption::custom;
}

QString ModelsPanePresenter::customLanguageCode() const { return m_model ? m_model->customLanguageCode() : QString(); }

void ModelsPanePresenter::setCustomLanguageCode(const QString& code)
{
    if (m_model && code != customLanguageCode()) {
        m_model->setCustomLanguageCode(code);
    }
}

QString ModelsPanePresenter::languageHelp() const
{
    return QStringLiteral("Hint the primary language to improve accuracy. Auto-detect works well for most cases.");
}

void ModelsPanePresenter::applyPreset(int row)
{
    const auto cases = allCases<RecommendedSetup>();
    if (!m_model || row < 0 || row >= int(cases.size())) {
        return;
    }
    const RecommendedSetup setup = cases[row];
    if (isDisabled(setup, presetContext(*m_model))) {
        return;
    }
    m_model->applyRecommendedSetup(setup);
}

void ModelsPanePresenter::selectLanguage(int row)
{
    const auto option = m_languages.option(row);
    if (!m_model || !controlsEnabled() || !option) {
        return;
    }
    m_model->setTranscriptionLanguage(*option);
}

} // namespace velka::ui
