#pragma once

// The transcription engine choice: "Local" and every cloud provider in registry order, or
// "Local" alone in local-only mode. No row is marked unavailable: a provider without a key is
// still a choice (the API Keys section says what it lacks).
//
// The on-device engine choice: the Whisper and Parakeet cards, always both, whatever is
// downloaded.

#include "ui/models/ModelOptionListModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace velka {
class AppModel;
}

namespace velka::ui {

class EngineSelectorPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Models pane")
    Q_PROPERTY(velka::ui::ModelOptionListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
public:
    explicit EngineSelectorPresenter(AppModel& model, QObject* parent = nullptr);

    ModelOptionListModel* rows() { return &m_rows; }
    bool isEnabled() const;
    // Applied at once, after checking again that no recording runs; also for the chosen row.
    Q_INVOKABLE void select(int row);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QPointer<AppModel> m_model;
    ModelOptionListModel m_rows;
};

class LocalEngineSelectorPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Models pane")
    Q_PROPERTY(velka::ui::ModelOptionListModel* cards READ cards CONSTANT)
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(QString help READ help CONSTANT)
public:
    explicit LocalEngineSelectorPresenter(AppModel& model, QObject* parent = nullptr);

    ModelOptionListModel* cards() { return &m_cards; }
    bool isEnabled() const;
    QString help() const;
    // Applied at once, after checking again that no recording runs; also for the chosen card.
    Q_INVOKABLE void select(int card);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    QPointer<AppModel> m_model;
    ModelOptionListModel m_cards;
};

} // namespace velka::ui
