#pragma once

// The items of one pop-up picker of the Hotkeys pane: a label and the raw value it stands for,
// or a divider between groups. Resetting with the same items changes nothing, so an open
// pop-up stays as it is while the pane redraws.

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace velka::ui {

struct HotkeysPickerItem {
    QString label;
    QString key;
    bool separator = false;

    static HotkeysPickerItem divider() { return {QString(), QString(), true}; }
    friend bool operator==(const HotkeysPickerItem&, const HotkeysPickerItem&) = default;
};

class HotkeysPickerModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by a Hotkeys pane presenter")
public:
    enum Role { LabelRole = Qt::UserRole + 1, KeyRole, SeparatorRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void reset(const QList<HotkeysPickerItem>& items);
    const QList<HotkeysPickerItem>& items() const { return m_items; }
    // The row of the item with this key; -1 when none has it.
    int indexOfKey(const QString& key) const;
    // The key of a selectable row; empty for a divider or a row out of range.
    QString keyAt(int row) const;
    QStringList labels() const;

private:
    QList<HotkeysPickerItem> m_items;
};

} // namespace velka::ui
