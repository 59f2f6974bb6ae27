#include "ui/inbox/InboxListModel.h"

#include "ui/components/DisplayFormat.h"
#include "ui/inbox/InboxRowPresentation.h"

#include <QSet>

namespace velka::ui {

InboxListModel::InboxListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void InboxListModel::setItems(const QList<const InboxItem*>& items)
{
    QSet<QString> wanted;
    for (const InboxItem* item : items) {
        wanted.insert(item->id);
    }
    for (int end = static_cast<int>(m_rows.size()) - 1; end >= 0;) {
        if (wanted.contains(m_rows[end].id)) {
            --end;
            continue;
        }
        int begin = end;
        while (begin > 0 && !wanted.contains(m_rows[begin - 1].id)) {
            --begin;
        }
        beginRemoveRows({}, begin, end);
        m_rows.erase(m_rows.begin() + begin, m_rows.begin() + end + 1);
        endRemoveRows();
        end = begin - 1;
    }
    QSet<QString> present;
    for (const InboxItem& row : m_rows) {
        present.insert(row.id);
    }
    for (int i = 0; i < items.size(); ++i) {
        const InboxItem& item = *items.at(i);
        if (i < static_cast<int>(m_rows.size()) && m_rows[i].id == item.id) {
            if (!(m_rows[i] == item)) {
                m_rows[i] = item;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        if (present.contains(item.id)) {
            beginResetModel();
            m_rows.clear();
            for (const InboxItem* it : items) {
                m_rows.push_back(*it);
            }
            endResetModel();
            return;
        }
        int last = i;
        while (last + 1 < items.size() && !present.contains(items.at(last + 1)->id)) {
            ++last;
        }
        beginInsertRows({}, i, last);
        for (int k = i; k <= last; ++k) {
            m_rows.insert(m_rows.begin() + k, *items.at(k));
        }
        endInsertRows();
        i = last;
    }
}

void InboxListModel::setPlayingId(const QString& id)
{
    if (id == m_playingId) {
        return;
    }
    const QString previous = std::exchange(m_playingId, id);
    for (const QString& changed : {previous, id}) {
        const int row = changed.isEmpty() ? -1 : rowOf(changed);
        if (row >= 0) {
            emit dataChanged(index(row), index(row), {IconKindRole});
        }
    }
}

QStringList InboxListModel::ids() const
{
    QStringList list;
    for (const InboxItem& row : m_rows) {
        list.append(row.id);
    }
    return list;
}

int InboxListModel::rowOf(const QString& id) const
{
    for (int i = 0; i < static_cast<int>(m_rows.size()); ++i) {
        if (m_rows[i].id == id) {
            return i;
        }
    }
    return -1;
}

int InboxListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant InboxListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) {
        return {};
    }
    const InboxItem& item = m_rows[index.row()];
    const InboxRowPresentation row{item};
    switch (role) {
    case IdRole:
        return item.id;
    case PrimaryTextRole:
        return row.primaryText();
    case HasPreviewRole:
        return row.transcriptPreview().has_value();
    case SourceAppRole:
        return row.transcriptPreview() ? row.sourceAppName().value_or(QString()) : QString();
    case MetadataStatusRole:
        return row.metadataStatusText().value_or(QString());
    case DateTextRole:
        return rowDateText(item.createdAt, m_locale);
    case IconKindRole:
        return row.iconKind(!m_playingId.isEmpty() && item.id == m_playingId);
    case BadgeTextRole:
        return row.badgeText().value_or(QString());
    case BadgeColorRole:
        return row.badgeColor();
    case IsArchivedRole:
        return item.isArchived;
    case IsCompletedRole:
        return item.transcriptStatus == InboxItem::TranscriptStatus::completed;
    }
    return {};
}

QHash<int, QByteArray> InboxListModel::roleNames() const
{
    return {{IdRole, "itemId"},           {PrimaryTextRole, "primaryText"},   {HasPreviewRole, "hasPreview"},
            {SourceAppRole, "sourceApp"}, {MetadataStatusRole, "metadataStatus"}, {DateTextRole, "dateText"},
            {IconKindRole, "iconKind"},   {BadgeTextRole, "badgeText"},       {BadgeColorRole, "badgeColor"},
            {IsArchivedRole, "isArchived"}, {IsCompletedRole, "isCompleted"}};
}

} // namespace velka::ui
