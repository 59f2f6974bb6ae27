#include "ui/settings/LanguageHotkeysPresenter.h"

#include "app/AppModel.h"
#include "input/model/HotkeyModel.h"

namespace velka::ui {

int LanguageHotkeySlotListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LanguageHotkeySlotListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[index.row()];
    switch (role) {
    case LabelRole:
        return row.label;
    case SlotRole:
        return index.row() + 1;
    case SelectedIndexRole:
        return row.selectedIndex;
    default:
        return {};
    }
}

QHash<int, QByteArray> LanguageHotkeySlotListModel::roleNames() const
{
    return {{LabelRole, "shortcut"}, {SlotRole, "slot"}, {SelectedIndexRole, "selectedIndex"}};
}

void LanguageHotkeySlotListModel::update(const QList<Row>& rows)
{
    if (rows == m_rows) {
        return;
    }
    if (rows.size() == m_rows.size()) {
        m_rows = rows;
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

LanguageHotkeysPresenter::LanguageHotkeysPresenter(AppModel& model, QObject* parent) : QObject(parent), m_model(&model)
{
    QList<HotkeysPickerItem> schemes;
    for (LanguageHotkeyScheme scheme : allCases<LanguageHotkeyScheme>()) {
        schemes.append({schemeLabel(scheme), rawValue(scheme)});
    }
    m_schemes.reset(schemes);
    refresh();
    connect(&model, &AppModel::stateChanged, this, [this] {
        refresh();
        Q_EMIT changed();
    });
}

QString LanguageHotkeysPresenter::schemeLabel(LanguageHotkeyScheme scheme)
{
    using M = HotkeyModifierFlags;
    switch (scheme) {
    case LanguageHotkeyScheme::off:
        return QStringLiteral("Off");
    case LanguageHotkeyScheme::optionCommand123:
        return M{M::option, M::command}.names() + QString::fromUtf16(u" 1\u20133");
    case LanguageHotkeyScheme::controlOptionCommand123:
        return M{M::control, M::option, M::command}.names() + QString::fromUtf16(u" 1\u20133");
    }
    return {};
}

QString LanguageHotkeysPresenter::customTitle(const QString& customLanguageCode)
{
    const QString code = customLanguageCode.trimmed();
    return code.isEmpty() ? QString::fromUtf16(u"Custom\u2026") : QStringLiteral("Custom (") + code + QLatin1Char(')');
}

QList<TranscriptionLanguageOption> LanguageHotkeysPresenter::presetLanguages()
{
    QList<TranscriptionLanguageOption> out;
    for (TranscriptionLanguageOption option : allCases<TranscriptionLanguageOption>()) {
        if (option != TranscriptionLanguageOption::auto_ && option != TranscriptionLanguageOption::custom) {
            out.append(option);
        }
    }
    return out;
}

void LanguageHotkeysPresenter::refresh()
{
    if (!m_model) {
        return;
    }
    QList<HotkeysPickerItem> languages;
    languages.append({QStringLiteral("Auto"), rawValue(TranscriptionLanguageOption::auto_)});
    languages.append(HotkeysPickerItem::divider());
    for (TranscriptionLanguageOption option : presetLanguages()) {
        const QString code = rawValue(option);
        languages.append({displayName(option) + QStringLiteral(" (") + code + QLatin1Char(')'), code});
    }
    languages.append(HotkeysPickerItem::divider());
    languages.append({customTitle(m_model->customLanguageCode()), rawValue(TranscriptionLanguageOption::custom)});
    m_languages.reset(languages);

    QList<LanguageHotkeySlotListModel::Row> rows;
    if (slotsVisible()) {
        for (int slot = 1; slot <= 3; ++slot) {
            rows.append({slotLabel(m_model->languageHotkeyScheme(), slot).value_or(QString()),
                         m_languages.indexOfKey(rawValue(slotValue(slot)))});
        }
    }
    m_slots.update(rows);
}

TranscriptionLanguageOption LanguageHotkeysPresenter::slotValue(int slot) const
{
    switch (slot) {
    case 1:
        return m_model->languageHotkeySlot1();
    case 2:
        return m_model->languageHotkeySlot2();
    default:
        return m_model->languageHotkeySlot3();
    }
}

int LanguageHotkeysPresenter::schemeIndex() const
{
    return m_model ? m_schemes.indexOfKey(rawValue(m_model->languageHotkeyScheme())) : 0;
}

bool LanguageHotkeysPresenter::slotsVisible() const
{
    return m_model && m_model->languageHotkeyScheme() != LanguageHotkeyScheme::off;
}

bool LanguageHotkeysPresenter::controlsEnabled() const
{
    return m_model && !m_model->isRecording();
}

QString LanguageHotkeysPresenter::offText() const
{
    return QStringLiteral("Enable global shortcuts to switch languages between dictations.");
}

QString LanguageHotkeysPresenter::tipText() const
{
    return QString::fromUtf16(u"Tip: Use the Custom code in Models \u2192 Language. Velka may suppress these shortcuts in "
                              u"other apps when possible.");
}

void LanguageHotkeysPresenter::setSchemeIndex(int index)
{
    const auto scheme = enumFromRaw<LanguageHotkeyScheme>(m_schemes.keyAt(index));
    // Re-checked here: a choice that arrives after a recording started is not applied.
    if (!scheme || !controlsEnabled()) {
        Q_EMIT changed();
        return;
    }
    m_model->setLanguageHotkeyScheme(*scheme);
}

void LanguageHotkeysPresenter::setSlotIndex(int slot, int index)
{
    const auto option = enumFromRaw<TranscriptionLanguageOption>(m_languages.keyAt(index));
    if (!option || !controlsEnabled() || slot < 1 || slot > 3) {
        refresh();
        Q_EMIT changed();
        return;
    }
    switch (slot) {
    case 1:
        m_model->setLanguageHotkeySlot1(*option);
        break;
    case 2:
        m_model->setLanguageHotkeySlot2(*option);
        break;
    default:
        m_model->setLanguageHotkeySlot3(*option);
        break;
    }
}

} // namespace velka::ui
