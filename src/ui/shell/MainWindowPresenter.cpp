#include "ui/shell/MainWindowPresenter.h"

#include <QPointer>

#include <algorithm>

namespace velka::ui {

MainWindowPresenter::MainWindowPresenter(AppModel& model, QObject* parent) : QObject(parent), m_model(model)
{
    connect(&m_model, &AppModel::mainSelectionChanged, this, &MainWindowPresenter::handleSelectionChange);
    connect(&m_model, &AppModel::isFeedbackSheetPresentedChanged, this, &MainWindowPresenter::feedbackChanged);
    connect(&m_model, &AppModel::stateChanged, this, &MainWindowPresenter::bannerChanged);
    connect(&m_model, &AppModel::permissionRecoverySnoozeUntilChanged, this, &MainWindowPresenter::scheduleSnoozeEnd);
    scheduleSnoozeEnd();
}

MainWindowPresenter::~MainWindowPresenter()
{
    m_snoozeEnd.cancel();
}

void MainWindowPresenter::setSelectedHistoryRecordingId(const QString& id)
{
    if (id != m_historySelection) {
        m_historySelection = id;
        Q_EMIT selectionChanged();
    }
}

void MainWindowPresenter::setSelectedInboxItemId(const QString& id)
{
    if (id != m_inboxSelection) {
        m_inboxSelection = id;
        Q_EMIT selectionChanged();
    }
}

void MainWindowPresenter::handleSelectionChange()
{
    switch (m_model.mainSelection()) {
    case MainSelection::now:
        m_historySelection.clear();
        m_inboxSelection.clear();
        break;
    case MainSelection::history:
        m_inboxSelection.clear();
        break;
    case MainSelection::inbox:
        m_historySelection.clear();
        break;
    }
    Q_EMIT selectionChanged();
    Q_EMIT screenChanged();
}

void MainWindowPresenter::closeHistoryFlow()
{
    if (!m_historySelection.isEmpty()) {
        setSelectedHistoryRecordingId(QString());
        return;
    }
    m_model.setMainSelection(MainSelection::now);
}

void MainWindowPresenter::showInbox()
{
    m_model.setMainSelection(MainSelection::inbox);
}

void MainWindowPresenter::closeInboxFlow()
{
    if (!m_inboxSelection.isEmpty()) {
        setSelectedInboxItemId(QString());
        return;
    }
    m_model.setMainSelection(MainSelection::now);
}

bool MainWindowPresenter::showsPermissionBanner() const
{
    if (!m_model.hasPermissionIssues()) {
        return false;
    }
    const auto& until = m_model.permissionRecoverySnoozeUntil();
    return !(until && *until > m_model.clock().now());
}

void MainWindowPresenter::scheduleSnoozeEnd()
{
    // The banner comes back by itself when the snooze ends.
    m_snoozeEnd.cancel();
    const auto& until = m_model.permissionRecoverySnoozeUntil();
    if (!until) {
        return;
    }
    const qint64 ms = m_model.clock().now().msecsTo(*until);
    if (ms <= 0) {
        return;
    }
    QPointer<MainWindowPresenter> self(this);
    m_snoozeEnd = m_model.clock().singleShot(std::chrono::milliseconds(ms), [self] {
        if (self) {
            Q_EMIT self->bannerChanged();
        }
    });
}

void MainWindowPresenter::appeared()
{
    m_model.refreshPermissions();
    m_model.refreshLocalModels();
}

void MainWindowPresenter::bannerPrimaryAction()
{
    m_model.performPermissionRecoveryPrimaryAction();
}

void MainWindowPresenter::bannerSnooze()
{
    m_model.snoozePermissionRecovery();
}

QSize MainWindowPresenter::clampedContentSize(QSize size)
{
    return {std::min(maximumSize.width(), std::max(minimumSize.width(), size.width())),
            std::min(maximumSize.height(), std::max(minimumSize.height(), size.height()))};
}

} // namespace velka::ui
