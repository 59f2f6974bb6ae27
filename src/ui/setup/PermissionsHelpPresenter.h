#pragma once

// The in-app Permissions page, shown where the desktop has no settings page for a grant: what
// each part of Velka needs, whether it has it, and the exact command that grants it, with Copy
// and Check Again.

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace velka {
class AppModel;
}

namespace velka::ui {

struct PermissionHelpItem {
    QString title;
    bool granted = false;
    QString instruction;
    // Empty when there is nothing to run.
    QString command;
};

class PermissionHelpListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Permissions page")
public:
    enum Role { TitleRole = Qt::UserRole + 1, StateTextRole, ToneRole, InstructionRole, CommandRole, HasCommandRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(QList<PermissionHelpItem> items);
    const QList<PermissionHelpItem>& items() const { return m_items; }

private:
    QList<PermissionHelpItem> m_items;
};

class PermissionsHelpPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Permissions page")
    Q_PROPERTY(velka::ui::PermissionHelpListModel* items READ items CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString inputGroupNote READ inputGroupNote CONSTANT)
    Q_PROPERTY(QString copiedCommand READ copiedCommand NOTIFY changed)
public:
    using Copy = std::function<void(const QString&)>;
    static const QString inputGroupCommand;
    static const QString uinputRuleCommand;
    static const QString accessibilityBusCommand;

    PermissionsHelpPresenter(AppModel& model, Copy copy, QObject* parent = nullptr);

    PermissionHelpListModel* items() { return &m_items; }
    QString title() const { return QStringLiteral("Permissions"); }
    QString summary() const;
    QString inputGroupNote() const;
    QString copiedCommand() const { return m_copied; }

    Q_INVOKABLE void copyCommand(int row);
    Q_INVOKABLE void checkAgain();
    Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void rebuild();

    QPointer<AppModel> m_model;
    Copy m_copy;
    PermissionHelpListModel m_items;
    QString m_copied;
};

} // namespace velka::ui
