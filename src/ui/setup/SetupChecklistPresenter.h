#pragma once

// The Setup window's checklist: three steps (microphone, input access, a usable engine), each
// derived afresh from the application model on every change, the step that needs attention, the
// counts, and one action per step. The permissions are read again every second while the window
// is on screen; the poll never opens the microphone.

#include "app/AppModelTypes.h"
#include "dictation/RecordingTypes.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velka {
class AppModel;
}

namespace velka::ui {

enum class SetupStepKind { microphone, accessibility, models };

struct SetupStep {
    SetupStepKind kind = SetupStepKind::microphone;
    QString id;
    QString title;
    QString subtitle;
    QString detail;
    QString systemImage;
    PermissionState status = PermissionState::notDetermined;
    QString actionTitle;
    bool isRequired = true;
    QString helperText;
};

// The sidebar rows.
class SetupStepListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the checklist")
public:
    enum Role { TitleRole = Qt::UserRole + 1, RowSubtitleRole, SymbolRole, ToneRole, ActiveRole, StepIdRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset(QList<SetupStep> steps, QString activeId);

private:
    QList<SetupStep> m_steps;
    QString m_activeId;
};

class SetupChecklistPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the Setup window")
    Q_PROPERTY(velka::ui::SetupStepListModel* steps READ stepModel CONSTANT)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY changed)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
    Q_PROPERTY(double progressValue READ progressValue NOTIFY changed)
    Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
    Q_PROPERTY(bool isComplete READ isComplete NOTIFY changed)
    Q_PROPERTY(QString sidebarSubtitle READ sidebarSubtitle NOTIFY changed)
    Q_PROPERTY(QString appMarkSymbol READ appMarkSymbol NOTIFY changed)
    Q_PROPERTY(QString appMarkTone READ appMarkTone NOTIFY changed)
    Q_PROPERTY(bool hasActiveStep READ hasActiveStep NOTIFY changed)
    Q_PROPERTY(QString activeTitle READ activeTitle NOTIFY changed)
    Q_PROPERTY(QString activeDetail READ activeDetail NOTIFY changed)
    Q_PROPERTY(QString activeSymbol READ activeSymbol NOTIFY changed)
    Q_PROPERTY(QString activeTone READ activeTone NOTIFY changed)
    Q_PROPERTY(QString activeBadge READ activeBadge NOTIFY changed)
    Q_PROPERTY(QString instructionText READ instructionText NOTIFY changed)
    Q_PROPERTY(QString instructionSymbol READ instructionSymbol NOTIFY changed)
    Q_PROPERTY(QString instructionTone READ instructionTone NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
    Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY changed)
    Q_PROPERTY(QString readyTitle READ readyTitle CONSTANT)
    Q_PROPERTY(QString readyDetail READ readyDetail CONSTANT)
    Q_PROPERTY(bool canStartDictating READ canStartDictating NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds pollInterval{1000};

    explicit SetupChecklistPresenter(AppModel& model, QObject* parent = nullptr);

    QList<SetupStep> steps() const;
    SetupStep makeStep(SetupStepKind kind) const;
    std::optional<SetupStep> activeStep() const;
    bool modelsReady() const;
    QString helperText(SetupStepKind kind, PermissionState status) const;

    SetupStepListModel* stepModel() { return &m_stepModel; }
    int completedCount() const;
    int totalCount() const;
    double progressValue() const;
    QString progressLabel() const;
    bool isComplete() const { return completedCount() == totalCount(); }
    QString sidebarSubtitle() const;
    QString appMarkSymbol() const;
    QString appMarkTone() const;
    bool hasActiveStep() const { return activeStep().has_value(); }
    QString activeTitle() const;
    QString activeDetail() const;
    QString activeSymbol() const;
    QString activeTone() const;
    QString activeBadge() const;
    QString instructionText() const;
    QString instructionSymbol() const;
    QString instructionTone() const;
    QString actionTitle() const;
    bool actionEnabled() const;
    QString readyTitle() const;
    QString readyDetail() const;
    bool canStartDictating() const;

    // The status table shared by every view of the window.
    static QString tone(PermissionState status);
    static QString badgeText(PermissionState status);
    static QString statusSymbol(PermissionState status);

    // Runs the action of the step that needs attention (the only step with a button).
    Q_INVOKABLE void runActiveAction();
    void runAction(SetupStepKind kind);
    Q_INVOKABLE void refresh();
    // The window came on screen / left it: refresh once, then poll the permissions.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    bool isPolling() const { return m_poll.isActive(); }
    Q_INVOKABLE void close() { Q_EMIT closeRequested(); }

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    void rebuild();

    QPointer<AppModel> m_model;
    SetupStepListModel m_stepModel;
    QTimer m_poll;
};

} // namespace velka::ui
