#pragma once

// The Models pane's on-device section: the model picker of the selected engine and, for the
// picked model, its state and the one action that fits it (Download, Cancel, Retry, Remove).
// The picker is disabled while recording, and so is Remove: the dictation may need the model.

#include "ondevice/LocalModelCatalog.h"
#include "ondevice/LocalModelStatus.h"
#include "ui/models/ModelOptionListModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velka {
class AppModel;
}

namespace velka::ui {

class LocalModelSectionPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Models pane")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(velka::ui::ModelOptionListModel* options READ options CONSTANT)
    Q_PROPERTY(bool selectorEnabled READ selectorEnabled NOTIFY changed)
    Q_PROPERTY(bool hasPrompt READ hasPrompt NOTIFY changed)
    Q_PROPERTY(QString stateTitle READ stateTitle NOTIFY changed)
    Q_PROPERTY(QString stateSymbol READ stateSymbol NOTIFY changed)
    Q_PROPERTY(QString tone READ tone NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
    Q_PROPERTY(QString actionSymbol READ actionSymbol NOTIFY changed)
    Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY changed)
    Q_PROPERTY(QString actionHint READ actionHint NOTIFY changed)
public:
    explicit LocalModelSectionPresenter(AppModel& model, QObject* parent = nullptr);

    QString title() const;
    QString symbol() const;
    ModelOptionListModel* options() { return &m_options; }
    bool selectorEnabled() const;
    bool hasPrompt() const;
    LocalModelStatus shownStatus() const;
    QString stateTitle() const;
    QString stateSymbol() const;
    QString tone() const;
    QString subtitle() const;
    bool showsProgress() const;
    // -1 while the progress is unknown.
    double progress() const;
    QString actionTitle() const;
    QString actionSymbol() const;
    bool actionEnabled() const;
    QString actionHint() const;

    // Applied at once, after checking again that the picker is enabled.
    Q_INVOKABLE void selectOption(int row);
    Q_INVOKABLE void runAction();

Q_SIGNALS:
    void changed();

private:
    void rebuild();
    std::optional<LocalModelDescriptor> descriptor() const;

    QPointer<AppModel> m_model;
    ModelOptionListModel m_options;
};

} // namespace velka::ui
