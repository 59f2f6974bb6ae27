#include "app/OnDeviceModels.h"

#include "ondevice/LocalModelDownloadManager.h"
#include "ondevice/WhisperKitTranscriptionEngine.h"

namespace velka {

OnDeviceModelOperations::OnDeviceModelOperations(std::shared_ptr<LocalModelDownloadManager> manager)
    : m_manager(std::move(manager))
{
}

OnDeviceModelOperations::~OnDeviceModelOperations()
{
    QObject::disconnect(m_subscription);
}

LocalModelStatuses OnDeviceModelOperations::statuses() const
{
    return m_manager->statuses();
}

void OnDeviceModelOperations::subscribeStatuses(std::function<void(const LocalModelStatuses&)> handler)
{
    QObject::disconnect(m_subscription);
    LocalModelDownloadManager* manager = m_manager.get();
    m_subscription = QObject::connect(manager, &LocalModelDownloadManager::statusesChanged, manager,
                                      [manager, handler = std::move(handler)] { handler(manager->statuses()); });
}

QCoro::Task<void> OnDeviceModelOperations::refreshAll()
{
    std::shared_ptr<LocalModelDownloadManager> manager = m_manager;
    QCoro::Task<void> running = manager->refreshAll();
    co_await std::move(running);
}

QCoro::Task<void> OnDeviceModelOperations::download(LocalModelDescriptor descriptor)
{
    std::shared_ptr<LocalModelDownloadManager> manager = m_manager;
    QCoro::Task<void> running = manager->download(std::move(descriptor));
    co_await std::move(running);
}

QCoro::Task<void> OnDeviceModelOperations::cancel(LocalModelDescriptor descriptor)
{
    std::shared_ptr<LocalModelDownloadManager> manager = m_manager;
    QCoro::Task<void> running = manager->cancel(std::move(descriptor));
    co_await std::move(running);
}

QCoro::Task<void> OnDeviceModelOperations::remove(LocalModelDescriptor descriptor)
{
    std::shared_ptr<LocalModelDownloadManager> manager = m_manager;
    QCoro::Task<void> running = manager->remove(std::move(descriptor));
    co_await std::move(running);
}

std::optional<QString> OnDeviceModelOperations::installedWhisperKitPath(const QString& modelId) const
{
    return m_manager->installedWhisperKitPath(modelId);
}

std::optional<QString> OnDeviceModelOperations::installedParakeetPath(const QString& modelId) const
{
    return m_manager->installedParakeetPath(modelId);
}

WhisperKitEnginePrewarmer::WhisperKitEnginePrewarmer(std::shared_ptr<WhisperKitTranscriptionEngine> engine)
    : m_engine(std::move(engine))
{
}

QCoro::Task<void> WhisperKitEnginePrewarmer::loadWhisperKitIfNeeded(QString localModelId, bool prewarm)
{
    std::shared_ptr<WhisperKitTranscriptionEngine> engine = m_engine;
    auto loading = engine->loadWhisperKitIfNeeded(localModelId, prewarm);
    co_await std::move(loading);
}

} // namespace velka
