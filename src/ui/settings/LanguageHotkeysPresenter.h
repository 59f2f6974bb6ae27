#pragma once

// The "Language Hotkeys" section of the Hotkeys pane: the shortcut scheme and, while it is on,
// one language picker per slot. The pickers list Auto, the twelve preset languages and the
// custom code as it is typed in the Models pane.

#include "core/PreferenceEnums.h"
#include "core/TranscriptionMode.h"
#include "ui/settings/HotkeysPickerModel.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velka {
class AppModel;
}

namespace velka::ui {

// The three slot rows: the slot's shortcut as its label and the row of its language.
class LanguageHotkeySlotListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the Language Hotkeys section")
public:
    enum Role { LabelRole = Qt::UserRole + 1, SlotRole, SelectedIndexRole };
    struct Row {
        QString label;
        int selectedIndex = -1;
        friend bool operator==(const Row&, const Row&) = default;
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void update(const QList<Row>& rows);
    const QList<Row>& rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

class LanguageHotkeysPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Hotkeys pane")
    Q_PROPERTY(velka::ui::HotkeysPickerModel* schemeOptions READ schemeOptions CONSTANT)
    Q_PROPERTY(int schemeIndex READ schemeIndex NOTIFY changed)
    Q_PROPERTY(bool slotsVisible READ slotsVisible NOTIFY changed)
    Q_PROPERTY(velka::ui::LanguageHotkeySlotListModel* slots READ slotRows CONSTANT)
    Q_PROPERTY(velka::ui::HotkeysPickerModel* languageOptions READ languageOptions CONSTANT)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(QString offText READ offText CONSTANT)
    Q_PROPERTY(QString tipText READ tipText CONSTANT)
public:
    explicit LanguageHotkeysPresenter(AppModel& model, QObject* parent = nullptr);

    // "Off", "Alt+Super 1–3", "Ctrl+Alt+Super 1–3".
    static QString schemeLabel(LanguageHotkeyScheme scheme);
    // The custom item: "Custom (pl)" for a typed code, "Custom…" when it is blank.
    static QString customTitle(const QString& customLanguageCode);
    // The twelve languages between Auto and Custom, in their order.
    static QList<TranscriptionLanguageOption> presetLanguages();

    HotkeysPickerModel* schemeOptions() { return &m_schemes; }
    int schemeIndex() const;
    bool slotsVisible() const;
    LanguageHotkeySlotListModel* slotRows() { return &m_slots; }
    HotkeysPickerModel* languageOptions() { return &m_languages; }
    bool controlsEnabled() const;
    QString offText() const;
    QString tipText() const;

    Q_INVOKABLE void setSchemeIndex(int index);
    // slot 1...3; a divider or a row out of range changes nothing.
    Q_INVOKABLE void setSlotIndex(int slot, int index);

Q_SIGNALS:
    void changed();

private:
    void refresh();
    TranscriptionLanguageOption slotValue(int slot) const;

    QPointer<AppModel> m_model;
    HotkeysPickerModel m_schemes;
    HotkeysPickerModel m_languages;
    LanguageHotkeySlotListModel m_slots;
};

} // namespace velka::ui
