#include "app/AppStandIns.h"

#include "app/AppModel.h"

namespace velka {

void LoggingOverlayControl::show(AppModel&) { qCDebug(lcAppModel) << "[Overlay] show"; }
void LoggingOverlayControl::hide() { qCDebug(lcAppModel) << "[Overlay] hide"; }
void LoggingOverlayControl::updateFrame(AppModel&, bool) {}

void LoggingModelSwitcherControl::show(AppModel&) { qCInfo(lcAppModel) << "[Switcher] show"; }

void LoggingWindowControl::show(AppModel&)
{
    ++m_showCount;
    qCInfo(lcAppModel).noquote() << "[App] show window" << m_name;
}

QCoro::Task<void> NoLocalModels::refreshAll() { co_return; }

QCoro::Task<void> NoLocalModels::download(LocalModelDescriptor descriptor)
{
    qCInfo(lcAppModel).noquote() << "[Models] download not available:" << descriptor.id;
    co_return;
}

QCoro::Task<void> NoLocalModels::cancel(LocalModelDescriptor) { co_return; }
QCoro::Task<void> NoLocalModels::remove(LocalModelDescriptor) { co_return; }

QCoro::Task<void> NoWhisperKitEngine::loadWhisperKitIfNeeded(QString localModelId, bool)
{
    throw Error(QStringLiteral("The on-device model ") + localModelId + QStringLiteral(" is not installed."));
    co_return;
}

} // namespace velka
