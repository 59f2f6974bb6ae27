#include "ui/models/ModelOptionListModel.h"

namespace velka::ui {

int ModelOptionListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ModelOptionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) {
        return {};
    }
    const ModelOptionRow& row = m_rows[index.row()];
    switch (role) {
    case TitleRole:
        return row.title;
    case DetailRole:
        return row.detail;
    case BadgeRole:
        return row.badge;
    case SymbolRole:
        return row.symbol;
    case SelectedRole:
        return row.selected;
    case OptionIdRole:
        return row.id;
    case BadgeSymbolRole:
        return row.badgeSymbol;
    case BadgeToneRole:
        return row.badgeTone;
    default:
        return {};
    }
}

QHash<int, QByteArray> ModelOptionListModel::roleNames() const
{
    return {{TitleRole, "title"},       {DetailRole, "detail"},           {BadgeRole, "badge"},
            {SymbolRole, "symbol"},     {SelectedRole, "selected"},       {OptionIdRole, "optionId"},
            {BadgeSymbolRole, "badgeSymbol"}, {BadgeToneRole, "badgeTone"}};
}

void ModelOptionListModel::reset(QList<ModelOptionRow> rows)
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
    Q_EMIT countChanged();
}

} // namespace velka::ui
