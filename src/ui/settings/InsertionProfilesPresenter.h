#pragma once

// The Text pane's Insertion Profiles section: the method of the application that last received
// dictated text, and one row per application with a stored choice, sorted by display name.
// Every read and write goes through the application model.

#include "input/model/TextInsertionMethod.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace velka {
class AppModel;
}

namespace velka::ui {

// The stored choices, one row each: roles bundleIdentifier, displayName, methodIndex.
class InsertionProfileListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Text pane")
public:
    enum Role { BundleIdentifierRole = Qt::UserRole + 1, DisplayNameRole, MethodIndexRole };
    struct Row {
        QString bundleIdentifier;
        QString displayName;
        int methodIndex = 0;
        friend bool operator==(const Row&, const Row&) = default;
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

class InsertionProfilesPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Text pane")
    Q_PROPERTY(QStringList methodLabels READ methodLabels CONSTANT)
    Q_PROPERTY(bool hasLastTarget READ hasLastTarget NOTIFY changed)
    Q_PROPERTY(QString lastTargetName READ lastTargetName NOTIFY changed)
    Q_PROPERTY(int lastTargetMethodIndex READ lastTargetMethodIndex NOTIFY changed)
    Q_PROPERTY(bool resetToDefaultVisible READ resetToDefaultVisible NOTIFY changed)
    Q_PROPERTY(bool hasProfiles READ hasProfiles NOTIFY changed)
    Q_PROPERTY(velka::ui::InsertionProfileListModel* profiles READ profiles CONSTANT)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
public:
    explicit InsertionProfilesPresenter(AppModel& model, QObject* parent = nullptr);

    // "Accessibility + Paste", "Accessibility", "Paste": the methods in declaration order.
    static QStringList methodLabels();
    static QString methodLabel(TextInsertionMethod method);

    bool hasLastTarget() const;
    QString lastTargetName() const;
    int lastTargetMethodIndex() const;
    bool resetToDefaultVisible() const;
    bool hasProfiles() const { return m_profiles.rowCount() > 0; }
    InsertionProfileListModel* profiles() { return &m_profiles; }
    bool controlsEnabled() const;

    // Each is refused while a recording runs.
    Q_INVOKABLE void setLastTargetMethod(int index);
    Q_INVOKABLE void resetLastTarget();
    Q_INVOKABLE void setMethod(const QString& bundleIdentifier, int index);
    Q_INVOKABLE void reset(const QString& bundleIdentifier);

    // The identifiers of the stored choices by display name, case-insensitively; equal names
    // keep the map's order.
    QStringList sortedBundleIdentifiers() const;

Q_SIGNALS:
    void changed();

private:
    void refresh();

    QPointer<AppModel> m_model;
    InsertionProfileListModel m_profiles;
};

} // namespace velka::ui
