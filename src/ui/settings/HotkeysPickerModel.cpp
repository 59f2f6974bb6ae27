#include "ui/settings/HotkeysPickerModel.h"

namespace velka::ui {

int HotkeysPickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant HotkeysPickerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size()) {
        return {};
    }
    const HotkeysPickerItem& item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case LabelRole:
        return item.label;
    case KeyRole:
        return item.key;
    case SeparatorRole:
        return item.separator;
    default:
        return {};
    }
}

QHash<int, QByteArray> HotkeysPickerModel::roleNames() const
{
    return {{LabelRole, "label"}, {KeyRole, "key"}, {SeparatorRole, "separator"}};
}

void HotkeysPickerModel::reset(const QList<HotkeysPickerItem>& items)
{
    if (items == m_items) {
        return;
    }
    if (items.size() == m_items.size()) {
        // Same rows, new labels (a custom shortcut or code changed): keep the rows themselves.
        m_items = items;
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
        return;
    }
    beginResetModel();
    m_items = items;
    endResetModel();
}

int HotkeysPickerModel::indexOfKey(const QString& key) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (!m_items[i].separator && m_items[i].key == key) {
            return i;
        }
    }
    return -1;
}

QString HotkeysPickerModel::keyAt(int row) const
{
    if (row < 0 || row >= m_items.size() || m_items[row].separator) {
        return {};
    }
    return m_items[row].key;
}

QStringList HotkeysPickerModel::labels() const
{
    QStringList out;
    for (const HotkeysPickerItem& item : m_items) {
        out << (item.separator ? QStringLiteral("—") : item.label);
    }
    return out;
}

} // namespace velka::ui
