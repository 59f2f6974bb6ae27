#pragma once

// What the application uses for a part that is not wired in yet: each stand-in logs what it
// was asked and does nothing else. The on-device stand-in reports no model installed.

#include "app/AppSeams.h"

namespace velka {

class LoggingOverlayControl final : public RecordingOverlayControl {
public:
    void show(AppModel& model) override;
    void hide() override;
    bool isPanelVisible() const override { return false; }
    void updateFrame(AppModel& model, bool animate) override;
};

class LoggingModelSwitcherControl final : public ModelSwitcherOverlayControl {
public:
    void show(AppModel& model) override;
};

class LoggingWindowControl final : public WindowControl {
public:
    explicit LoggingWindowControl(QString name) : m_name(std::move(name)) {}
    void show(AppModel& model) override;
    int showCount() const { return m_showCount; }

private:
    QString m_name;
    int m_showCount = 0;
};

class NoHistoryInbox final : public HistoryInboxOperations {
public:
    void reloadRecordings() override {}
    void loadInboxItems() override {}
};

// No on-device model is installed and nothing can be downloaded.
class NoLocalModels final : public LocalModelOperations {
public:
    LocalModelStatuses statuses() const override { return {}; }
    void subscribeStatuses(std::function<void(const LocalModelStatuses&)>) override {}
    QCoro::Task<void> refreshAll() override;
    QCoro::Task<void> download(LocalModelDescriptor descriptor) override;
    QCoro::Task<void> cancel(LocalModelDescriptor descriptor) override;
    QCoro::Task<void> remove(LocalModelDescriptor descriptor) override;
    std::optional<QString> installedWhisperKitPath(const QString&) const override { return std::nullopt; }
    std::optional<QString> installedParakeetPath(const QString&) const override { return std::nullopt; }
};

class NoWhisperKitEngine final : public WhisperKitPrewarmer {
public:
    QCoro::Task<void> loadWhisperKitIfNeeded(QString localModelId, bool prewarm) override;
};

} // namespace velka
