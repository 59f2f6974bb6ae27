// On-device model readiness and prewarm, feedback, and the login item.

#include "app/AppModel.h"

#include "cloud/VelkaBackendTypes.h"

namespace velka {

// ---- on-device models

void AppModel::bindLocalModelStatuses()
{
    if (!m_services.localModelDownloadManager) {
        return;
    }
    QPointer<AppModel> self(this);
    m_services.localModelDownloadManager->subscribeStatuses([self](const LocalModelStatuses& statuses) {
        if (!self) {
            return;
        }
        self->runDeferred([statuses](AppModel& model) {
            model.setLocalModelStatuses(statuses);
            model.scheduleWhisperKitPrewarmIfNeeded();
        });
    });
}

namespace {
QCoro::Task<void> runManagerRequest(QPointer<AppModel> self, Clock* clock,
                                    std::function<QCoro::Task<void>(LocalModelOperations&)> request)
{
    co_await clock->yieldOnce();
    if (!self || !self->services().localModelDownloadManager) {
        co_return;
    }
    std::shared_ptr<LocalModelOperations> manager = self->services().localModelDownloadManager;
    QCoro::Task<void> running = request(*manager);
    co_await std::move(running);
}
} // namespace

void AppModel::refreshLocalModels()
{
    detach(runManagerRequest(QPointer<AppModel>(this), m_services.clock,
                             [](LocalModelOperations& m) { return m.refreshAll(); }));
}

void AppModel::downloadLocalModel(const LocalModelDescriptor& descriptor)
{
    detach(runManagerRequest(QPointer<AppModel>(this), m_services.clock,
                             [descriptor](LocalModelOperations& m) { return m.download(descriptor); }));
}

void AppModel::cancelLocalModelDownload(const LocalModelDescriptor& descriptor)
{
    detach(runManagerRequest(QPointer<AppModel>(this), m_services.clock,
                             [descriptor](LocalModelOperations& m) { return m.cancel(descriptor); }));
}

void AppModel::removeLocalModel(const LocalModelDescriptor& descriptor)
{
    detach(runManagerRequest(QPointer<AppModel>(this), m_services.clock,
                             [descriptor](LocalModelOperations& m) { return m.remove(descriptor); }));
}

std::optional<LocalModelDescriptor> AppModel::selectedLocalModelDescriptor() const
{
    const bool parakeet = m_localEngine == LocalTranscriptionEngine::parakeet;
    const QString modelId = parakeet ? rawValue(m_parakeetModel) : rawValue(m_whisperModel);
    const QList<LocalModelDescriptor> catalog = parakeet ? LocalModelDescriptor::parakeetCatalog() : LocalModelDescriptor::whisperKitCatalog();
    for (const LocalModelDescriptor& d : catalog) {
        if (d.modelId == modelId) {
            return d;
        }
    }
    return std::nullopt;
}

bool AppModel::isLocalModelInstalled(const QString& descriptorId, LocalTranscriptionEngine engine, const QString& modelId) const
{
    LocalModelDescriptor key;
    key.id = descriptorId;
    const auto it = m_localModelStatuses.find(key);
    if (it != m_localModelStatuses.end() && it->state.kind == LocalModelState::Kind::installed) {
        return true;
    }
    if (!m_services.localModelDownloadManager) {
        return false;
    }
    if (engine == LocalTranscriptionEngine::whisperKit) {
        return m_services.localModelDownloadManager->installedWhisperKitPath(modelId).has_value();
    }
    return m_services.localModelDownloadManager->installedParakeetPath(modelId).has_value();
}

bool AppModel::isSelectedLocalModelInstalled() const
{
    const TranscriptionMode effective = m_localOnlyMode ? TranscriptionMode::local : m_transcriptionMode;
    if (effective != TranscriptionMode::local) {
        return true;
    }
    const std::optional<LocalModelDescriptor> descriptor = selectedLocalModelDescriptor();
    if (!descriptor) {
        return true;
    }
    return isLocalModelInstalled(descriptor->id, toTranscriptionEngine(descriptor->engine), descriptor->modelId);
}

bool AppModel::isLocalEngineReady(LocalTranscriptionEngine engine) const
{
    const QString modelId = engine == LocalTranscriptionEngine::whisperKit ? rawValue(m_whisperModel)
                                                                          : rawValue(m_parakeetModel);
    return isLocalModelInstalled(localModelId(engine, modelId), engine, modelId);
}

bool AppModel::prewarmConditionsHold() const
{
    if (m_isRecording || m_transcriptionMode != TranscriptionMode::local
        || m_localEngine != LocalTranscriptionEngine::whisperKit) {
        return false;
    }
    const QString modelId = rawValue(m_whisperModel);
    LocalModelDescriptor key;
    key.id = localModelId(LocalTranscriptionEngine::whisperKit, modelId);
    const auto it = m_localModelStatuses.find(key);
    if (it != m_localModelStatuses.end()
        && (it->state.kind == LocalModelState::Kind::downloading
            || it->state.kind == LocalModelState::Kind::queued)) {
        return false;
    }
    return m_services.localModelDownloadManager
        && m_services.localModelDownloadManager->installedWhisperKitPath(modelId).has_value();
}

void AppModel::scheduleWhisperKitPrewarmIfNeeded()
{
    m_whisperKitPrewarmTask.cancel();
    m_whisperKitPrewarmToken = QUuid::createUuid();
    if (!prewarmConditionsHold() || !m_services.whisperKitEngine) {
        return;
    }
    const QUuid token = m_whisperKitPrewarmToken;
    m_whisperKitPrewarmTask.start([this, token](CancelToken cancel) { return prewarmJob(token, cancel); });
}

QCoro::Task<void> AppModel::prewarmJob(QUuid token, CancelToken cancel)
{
    QPointer<AppModel> self(this);
    Clock* clock = m_services.clock;
    co_await clock->sleep(whisperKitPrewarmDelay, cancel);
    if (!self || cancel.isCancelled() || self->m_whisperKitPrewarmToken != token || !self->prewarmConditionsHold()) {
        co_return;
    }
    std::shared_ptr<WhisperKitPrewarmer> engine = self->m_services.whisperKitEngine;
    const QString modelId = rawValue(self->m_whisperModel);
    try {
        QCoro::Task<void> loading = engine->loadWhisperKitIfNeeded(modelId, true);
        co_await std::move(loading);
    } catch (...) {
        // The next dictation loads the model itself and reports any error there.
    }
}

// ---- feedback

QCoro::Task<void> AppModel::submitFeedback(QString message, std::optional<QString> email, bool includeDiagnostics)
{
    const QString text = message.trimmed();
    if (text.isEmpty()) {
        throw FeedbackError::emptyMessage();
    }
    FeedbackSubmission submission;
    submission.message = text;
    if (email) {
        const QString address = email->trimmed();
        if (!address.isEmpty()) {
            submission.email = address;
        }
    }
    if (includeDiagnostics) {
        submission.context = FeedbackSubmission::Context{BackendAppInfo::current(), BackendDeviceInfo::current()};
        submission.appState = FeedbackSubmission::AppState{m_localOnlyMode, rawValue(m_transcriptionMode), rawValue(m_aiTransform)};
    }
    if (!m_services.submitFeedback) {
        throw Error(QStringLiteral("Feedback cannot be sent from this build."));
    }
    QPointer<AppModel> self(this);
    QCoro::Task<void> sending = m_services.submitFeedback(submission);
    co_await std::move(sending);
    if (!self) {
        co_return;
    }
    self->m_settingsStore.defaults().remove(AppSettingsKey::feedbackDraft);
    self->showTransientInfo(QStringLiteral("Thanks for the feedback!"), DictationToastKind::info, noticeDuration);
}

// ---- login item

void AppModel::refreshLaunchAtLoginStatus()
{
    setLaunchAtLoginState(m_services.launchAtLogin ? m_services.launchAtLogin->status() : LaunchAtLoginState::unavailable);
}

void AppModel::maybeEnableLaunchAtLoginByDefault()
{
    if (m_options.testHost || !m_services.launchAtLogin) {
        return;
    }
    UserDefaults& defaults = m_settingsStore.defaults();
    if (defaults.boolValue(AppSettingsKey::launchAtLoginAutoEnabled).value_or(false)) {
        return;
    }
    // Marked before trying, so the attempt is made once per installation whatever its outcome.
    defaults.setBool(AppSettingsKey::launchAtLoginAutoEnabled, true);
    if (m_services.launchAtLogin->status() == LaunchAtLoginState::disabled) {
        setLaunchAtLoginEnabled(true);
    }
}

void AppModel::setLaunchAtLoginEnabled(bool enabled)
{
    if (m_launchAtLoginUpdateInProgress) {
        return;
    }
    setLaunchAtLoginError(std::nullopt);
    setLaunchAtLoginUpdateInProgress(true);
    detach(launchAtLoginJob(enabled));
}

QCoro::Task<void> AppModel::launchAtLoginJob(bool enabled)
{
    QPointer<AppModel> self(this);
    co_await m_services.clock->yieldOnce();
    if (!self) {
        co_return;
    }
    if (self->m_services.launchAtLogin) {
        try {
            if (enabled) {
                self->m_services.launchAtLogin->registerItem();
            } else {
                self->m_services.launchAtLogin->unregisterItem();
            }
        } catch (const Error& error) {
            self->setLaunchAtLoginError(error.message());
        }
    }
    self->refreshLaunchAtLoginStatus();
    self->setLaunchAtLoginUpdateInProgress(false);
}

} // namespace velka
