#pragma once

// The main window: which screen shows (Now, History, Inbox), the per-screen selections and their
// two-step close, the permission banner with its snooze, and the window's size limits.

#include "app/AppModel.h"
#include "core/runtime/Clock.h"

#include <QObject>
#include <QSize>
#include <QtQml/qqmlregistration.h>

namespace velka::ui {

class MainWindowPresenter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(int screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(QString selectedHistoryRecordingId READ selectedHistoryRecordingId WRITE setSelectedHistoryRecordingId
                   NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedInboxItemId READ selectedInboxItemId WRITE setSelectedInboxItemId NOTIFY selectionChanged)
    Q_PROPERTY(bool showsPermissionBanner READ showsPermissionBanner NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerTitle READ bannerTitle CONSTANT)
    Q_PROPERTY(QString bannerSubtitle READ bannerSubtitle NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerPrimaryTitle READ bannerPrimaryTitle NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerSecondaryTitle READ bannerSecondaryTitle CONSTANT)
    Q_PROPERTY(bool isFeedbackSheetPresented READ isFeedbackSheetPresented WRITE setFeedbackSheetPresented NOTIFY
                   feedbackChanged)
public:
    static constexpr QSize minimumSize{420, 620};
    static constexpr QSize idealSize{440, 680};
    static constexpr QSize maximumSize{460, 760};

    explicit MainWindowPresenter(AppModel& model, QObject* parent = nullptr);
    ~MainWindowPresenter() override;

    // 0 Now, 1 History, 2 Inbox.
    int screen() const { return static_cast<int>(m_model.mainSelection()); }
    QString selectedHistoryRecordingId() const { return m_historySelection; }
    void setSelectedHistoryRecordingId(const QString& id);
    QString selectedInboxItemId() const { return m_inboxSelection; }
    void setSelectedInboxItemId(const QString& id);
    bool showsPermissionBanner() const;
    QString bannerTitle() const { return QStringLiteral("Permissions needed"); }
    QString bannerSubtitle() const { return m_model.permissionRecoverySubtitle(); }
    QString bannerPrimaryTitle() const { return m_model.permissionRecoveryPrimaryActionTitle(); }
    QString bannerSecondaryTitle() const { return QStringLiteral("Remind me later"); }
    bool isFeedbackSheetPresented() const { return m_model.isFeedbackSheetPresented(); }
    void setFeedbackSheetPresented(bool presented) { m_model.setIsFeedbackSheetPresented(presented); }

    // A content size held inside the window's limits.
    static QSize clampedContentSize(QSize size);

public Q_SLOTS:
    // The window came on screen: grants and on-device models are read again.
    void appeared();
    // First close clears the detail and stays; the second returns to the Now screen.
    void closeHistoryFlow();
    void closeInboxFlow();
    // The Now screen's Inbox row.
    void showInbox();
    void bannerPrimaryAction();
    void bannerSnooze();

Q_SIGNALS:
    void screenChanged();
    void selectionChanged();
    void bannerChanged();
    void feedbackChanged();

private:
    void handleSelectionChange();
    void scheduleSnoozeEnd();

    AppModel& m_model;
    QString m_historySelection;
    QString m_inboxSelection;
    TimerHandle m_snoozeEnd;
};

} // namespace velka::ui
