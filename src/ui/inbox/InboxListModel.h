#pragma once

// The rows of the compact Inbox list, updated row by row as items arrive, change and leave.

#include "core/InboxItem.h"
#include "ui/components/RowSyncListModel.h"

#include <QLocale>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace velka::ui {

class InboxListModel : public RowSyncListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Inbox screen")
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        PrimaryTextRole,
        HasPreviewRole,
        SourceAppRole,       // shown only beside a preview; empty otherwise
        MetadataStatusRole,  // empty when not shown
        DateTextRole,
        IconKindRole,
        BadgeTextRole,       // empty without a badge
        BadgeColorRole,
        IsArchivedRole,
        IsCompletedRole,
    };
    Q_ENUM(Role)

    explicit InboxListModel(QObject* parent = nullptr);

    void setItems(const QList<const InboxItem*>& items);
    void setPlayingId(const QString& id);
    QStringList ids() const;
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    std::vector<InboxItem> m_rows;
    QString m_playingId;
    QLocale m_locale;
};

} // namespace velka::ui
