#pragma once

// The Settings window's tab bar and the header of each tab. The selected tab lives in the
// application model, so every opener that sets it also switches an open window.

#include "core/PreferenceEnums.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velka {
class AppModel;
}

namespace velka::ui {

struct SettingsTabInfo {
    PreferencesTab tab;
    QString label;
    QString symbol;
    QString title;
    QString subtitle;
};

class SettingsTabListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Settings window")
public:
    enum Role { LabelRole = Qt::UserRole + 1, SymbolRole, TitleRole, SubtitleRole, KeyRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

class SettingsWindowPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Settings window")
    Q_PROPERTY(velka::ui::SettingsTabListModel* tabs READ tabs CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentChanged)
    Q_PROPERTY(QString currentKey READ currentKey NOTIFY currentChanged)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY currentChanged)
    Q_PROPERTY(QString headerSubtitle READ headerSubtitle NOTIFY currentChanged)
public:
    explicit SettingsWindowPresenter(AppModel& model, QObject* parent = nullptr);

    // General, Hotkeys, Models, Text, Storage.
    static const QList<SettingsTabInfo>& availableTabs();
    static const SettingsTabInfo& info(PreferencesTab tab);

    SettingsTabListModel* tabs() { return &m_tabs; }
    int currentIndex() const;
    void setCurrentIndex(int index);
    QString currentKey() const;
    QString headerTitle() const { return info(current()).title; }
    QString headerSubtitle() const { return info(current()).subtitle; }
    PreferencesTab current() const;

Q_SIGNALS:
    void currentChanged();

private:
    QPointer<AppModel> m_model;
    SettingsTabListModel m_tabs;
};

} // namespace velka::ui
