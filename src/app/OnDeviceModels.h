#pragma once

// The on-device model manager and the Whisper-family engine behind the model's seams.

#include "app/AppSeams.h"

#include <QMetaObject>

#include <memory>

namespace velka {

class LocalModelDownloadManager;
class WhisperKitTranscriptionEngine;

class OnDeviceModelOperations final : public LocalModelOperations {
public:
    explicit OnDeviceModelOperations(std::shared_ptr<LocalModelDownloadManager> manager);
    ~OnDeviceModelOperations() override;

    LocalModelStatuses statuses() const override;
    void subscribeStatuses(std::function<void(const LocalModelStatuses&)> handler) override;
    QCoro::Task<void> refreshAll() override;
    QCoro::Task<void> download(LocalModelDescriptor descriptor) override;
    QCoro::Task<void> cancel(LocalModelDescriptor descriptor) override;
    QCoro::Task<void> remove(LocalModelDescriptor descriptor) override;
    std::optional<QString> installedWhisperKitPath(const QString& modelId) const override;
    std::optional<QString> installedParakeetPath(const QString& modelId) const override;

    LocalModelDownloadManager& manager() const { return *m_manager; }

private:
    std::shared_ptr<LocalModelDownloadManager> m_manager;
    QMetaObject::Connection m_subscription;
};

class WhisperKitEnginePrewarmer final : public WhisperKitPrewarmer {
public:
    explicit WhisperKitEnginePrewarmer(std::shared_ptr<WhisperKitTranscriptionEngine> engine);
    QCoro::Task<void> loadWhisperKitIfNeeded(QString localModelId, bool prewarm) override;

private:
    std::shared_ptr<WhisperKitTranscriptionEngine> m_engine;
};

} // namespace velka
