#include "ui/settings/SettingsWindowPresenter.h"

#include "app/AppModel.h"

namespace velka::ui {

const QList<SettingsTabInfo>& SettingsWindowPresenter::availableTabs()
{
    static const QList<SettingsTabInfo> tabs = {
        {PreferencesTab::general, QStringLiteral("General"), QStringLiteral("gearshape"), QStringLiteral("General"),
         QStringLiteral("Startup behavior and system permissions")},
        {PreferencesTab::hotkeys, QStringLiteral("Hotkeys"), QStringLiteral("keyboard"), QStringLiteral("Hotkeys"),
         QStringLiteral("Configure dictation triggers, recording mode, and language shortcuts")},
        {PreferencesTab::models, QStringLiteral("Models"), QStringLiteral("cpu"), QStringLiteral("Models"),
         QStringLiteral("Choose your transcription engine and manage API keys")},
        {PreferencesTab::text, QStringLiteral("Text"), QStringLiteral("textformat"), QStringLiteral("Text Processing"),
         QStringLiteral("Post-processing rules, AI transforms, and custom vocabulary")},
        {PreferencesTab::history, QStringLiteral("Storage"), QStringLiteral("archivebox"), QStringLiteral("Storage"),
         QStringLiteral("Recording retention and storage preferences")},
    };
    return tabs;
}

const SettingsTabInfo& SettingsWindowPresenter::info(PreferencesTab tab)
{
    for (const SettingsTabInfo& entry : availableTabs()) {
        if (entry.tab == tab) {
            return entry;
        }
    }
    return availableTabs().front();
}

int SettingsTabListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(SettingsWindowPresenter::availableTabs().size());
}

QVariant SettingsTabListModel::data(const QModelIndex& index, int role) const
{
    const auto& tabs = SettingsWindowPresenter::availableTabs();
    if (!index.isValid() || index.row() >= tabs.size()) {
        return {};
    }
    const SettingsTabInfo& tab = tabs[index.row()];
    switch (role) {
    case LabelRole:
        return tab.label;
    case SymbolRole:
        return tab.symbol;
    case TitleRole:
        return tab.title;
    case SubtitleRole:
        return tab.subtitle;
    case KeyRole:
        return rawValue(tab.tab);
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingsTabListModel::roleNames() const
{
    return {{LabelRole, "label"}, {SymbolRole, "symbol"}, {TitleRole, "title"}, {SubtitleRole, "subtitle"}, {KeyRole, "key"}};
}

SettingsWindowPresenter::SettingsWindowPresenter(AppModel& model, QObject* parent) : QObject(parent), m_model(&model)
{
    connect(&model, &AppModel::preferencesTabChanged, this, &SettingsWindowPresenter::currentChanged);
}

PreferencesTab SettingsWindowPresenter::current() const
{
    return m_model ? m_model->preferencesTab() : PreferencesTab::hotkeys;
}

int SettingsWindowPresenter::currentIndex() const
{
    const auto& tabs = availableTabs();
    for (int i = 0; i < tabs.size(); ++i) {
        if (tabs[i].tab == current()) {
            return i;
        }
    }
    return 0;
}

void SettingsWindowPresenter::setCurrentIndex(int index)
{
    const auto& tabs = availableTabs();
    if (!m_model || index < 0 || index >= tabs.size() || tabs[index].tab == current()) {
        return;
    }
    m_model->setPreferencesTab(tabs[index].tab);
}

QString SettingsWindowPresenter::currentKey() const
{
    return rawValue(current());
}

} // namespace velka::ui
