#pragma once

// The rows of a card picker (model options, engines): what each card shows and whether it is the
// chosen one. The presenter that owns the list decides every text; the view only draws the rows.

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace velka::ui {

struct ModelOptionRow {
    QString id;
    QString title;
    QString detail;
    // The badge's label, empty for no badge.
    QString badge;
    // The card's symbol, empty for none.
    QString symbol;
    bool selected = false;
    QString badgeSymbol;
    // A tone name ("orange", "purple", ...); empty uses the accent colour.
    QString badgeTone;
};

class ModelOptionListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a model section")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        DetailRole,
        BadgeRole,
        SymbolRole,
        SelectedRole,
        OptionIdRole,
        BadgeSymbolRole,
        BadgeToneRole
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Same length: the rows change in place, so the views keep their delegates.
    void reset(QList<ModelOptionRow> rows);
    const QList<ModelOptionRow>& rows() const { return m_rows; }
    int count() const { return int(m_rows.size()); }

Q_SIGNALS:
    void countChanged();

private:
    QList<ModelOptionRow> m_rows;
};

} // namespace velka::ui
