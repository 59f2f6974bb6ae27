#include "ui/inbox/InboxListModel.h"

#include "ui/components/DisplayFormat.h"
#include "ui/inbox/InboxRowPresentation.h"


namespace velka::ui {

InboxListModel::InboxListModel(QObject* parent)
    : RowSyncListModel(parent)
{
}

void InboxListModel::setItems(const QList<const InboxItem*>& items)
{
    syncRows(
        m_rows, items, [](const InboxItem& row) -> const QString& { return row.id; },
        [](const InboxItem* item) -> const QString& { return item->id; }, [](const InboxItem* item) { return *item; },
        [](InboxItem& row, const InboxItem* item) {
            if (row == *item) {
                return false;
            }
            row = *item;
            return true;
        });
    if (m_rows.empty()) {
        m_rows.shrink_to_fit(); // an emptied list keeps no room for its old rows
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
