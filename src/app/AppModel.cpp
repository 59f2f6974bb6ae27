#include "app/AppModel.h"

#include "app/AppModelHistoryHost.h"
#include "app/AppModelPostTransforms.h"
#include "cloud/CloudProviderRegistry.h"
#include "cloud/ModelIdResolver.h"
#include "input/HotkeyService.h"

#include <QGuiApplication>

VELKA_DEFINE_LOG(lcAppModel, "AppModel")
VELKA_DEFINE_LOG(lcMicrophone, "Microphone")

namespace velka {

QString ModelSwitcherItem::id() const
{
    if (kind == Kind::local) {
        return QStringLiteral("local-") + rawValue(engine);
    }
    return QStringLiteral("cloud-") + rawValue(mode);
}

AppModel::AppModel(AppServices services, UserDefaults& defaults, Options options, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_options(options)
    , m_settingsStore(defaults, m_services.standardDefaults ? *m_services.standardDefaults : defaults,
                      *m_services.clock)
{
    m_history = std::make_unique<AppModelHistory>(
        *this, *m_services.clock,
        m_services.dictationFileStore ? *m_services.dictationFileStore : LiveDictationFileStore::shared());
    start();
}

AppModel::~AppModel()
{
    *m_alive = false;
    if (m_didBecomeActiveObserver) {
        QObject::disconnect(m_didBecomeActiveObserver);
    }
    if (m_audioDeviceObserver) {
        m_audioDeviceObserver->stop();
    }
}

PostFinishTextTransforms& AppModel::postFinishTransforms()
{
    if (!m_postTransforms) {
        m_postTransforms = std::make_unique<AppModelPostTransforms>(*this);
    }
    return m_postTransforms->transforms();
}

void AppModel::start()
{
    // Settings, through the setters so that each runs its change handling.
    assignSettings(m_settingsStore.load());

    // A stored cloud mode is never in force while local-only mode is on.
    if (m_localOnlyMode && m_transcriptionMode != TranscriptionMode::local) {
        m_transcriptionMode = TranscriptionMode::local;
        emit transcriptionModeChanged();
        emit stateChanged();
        persistTranscriptionModeAndEnforce();
    }

    recordingCoordinator().bindAudioLevelToFileRecorder();
    setPermissionRecoverySnoozeUntil(m_settingsStore.loadPermissionRecoverySnoozeUntil());
    refreshPermissions();
    refreshAudioDevices(false, true);
    refreshLaunchAtLoginStatus();
    maybeEnableLaunchAtLoginByDefault();
    if (!m_options.testHost) {
        startAudioDeviceObserver();
        refreshAPIKeyStatuses();
    }
    bindLocalModelStatuses();
    refreshLocalModels();
    installDidBecomeActiveObserver();
    if (!m_options.testHost && m_accessibilityPermission == PermissionState::authorized) {
        restartHotkeyListener();
    }
    HistoryInboxOperations& historyInbox = m_services.historyInbox ? *m_services.historyInbox : *m_history;
    historyInbox.reloadRecordings();
    historyInbox.loadInboxItems();
    if (!m_options.testHost) {
        detach(setupPresentationTask(QPointer<AppModel>(this)));
    }
}

void AppModel::assignSettings(const AppSettingsSnapshot& s)
{
    setHotkeyMode(s.hotkeyMode);
    setHotkeyBinding(s.hotkeyBinding);
    setCustomHotkey(s.customHotkey);
    setAutoStopOnSilence(s.autoStopOnSilence);
    setAutoStopSilenceSeconds(s.autoStopSilenceSeconds);
    setMicrophoneSelectionMode(s.microphoneSelectionMode);
    setMicrophoneSelectionDeviceUID(s.microphoneSelectionDeviceUID);
    setLanguageHotkeyScheme(s.languageHotkeyScheme);
    setLanguageHotkeySlot1(s.languageHotkeySlot1);
    setLanguageHotkeySlot2(s.languageHotkeySlot2);
    setLanguageHotkeySlot3(s.languageHotkeySlot3);
    setLocalOnlyMode(s.localOnlyMode);
    setModelSwitcherEnabled(s.modelSwitcherEnabled);
    setModelSwitcherHotkeyBinding(s.modelSwitcherHotkeyBinding);
    setModelSwitcherCustomHotkey(s.modelSwitcherCustomHotkey);
    setModelSwitcherTapBehavior(s.modelSwitcherTapBehavior);
    setModelSwitcherFixedLocalEngine(s.modelSwitcherFixedLocalEngine);
    setModelSwitcherFixedCloudMode(s.modelSwitcherFixedCloudMode);
    setLastLocalEngine(s.lastLocalEngine);
    setLastCloudMode(s.lastCloudMode);
    setInboxHotkeyEnabled(s.inboxHotkeyEnabled);
    // Desktop screens have no camera housing to avoid: the panel sits at the bottom by default.
    setRecordingOverlayAnchor(s.recordingOverlayAnchor.value_or(RecordingOverlayAnchor::bottomCenter));
    setTranscriptionMode(s.transcriptionMode);
    setLocalEngine(s.localEngine);
    setWhisperModel(s.whisperModel);
    setParakeetModel(s.parakeetModel);
    setVelkaBackendModel(s.velkaBackendModel);
    setOpenAIModel(s.openAIModel);
    setOpenAIRealtimeDictation(s.openAIRealtimeDictation);
    setOpenAITranscriptionPrompt(s.openAITranscriptionPrompt);
    setGroqModel(s.groqModel);
    setGroqCustomModelId(s.groqCustomModelId);
    setMistralModel(s.mistralModel);
    setMistralCustomModelId(s.mistralCustomModelId);
    setMistralRealtimeDictation(s.mistralRealtimeDictation);
    setElevenLabsModel(s.elevenLabsModel);
    setElevenLabsCustomModelId(s.elevenLabsCustomModelId);
    setElevenLabsRealtimeDictation(s.elevenLabsRealtimeDictation);
    setDeepgramModel(s.deepgramModel);
    setDeepgramCustomModelId(s.deepgramCustomModelId);
    setAssemblyAIModel(s.assemblyAIModel);
    setAssemblyAICustomModelId(s.assemblyAICustomModelId);
    setAzureSpeechModel(s.azureSpeechModel);
    setAzureSpeechRegion(s.azureSpeechRegion);
    setAzureSpeechEndpoint(s.azureSpeechEndpoint);
    setAzureSpeechRealtimeDictation(s.azureSpeechRealtimeDictation);
    setTranscriptionLanguage(s.transcriptionLanguage);
    setCustomLanguageCode(s.customLanguageCode);
    setTextProcessing(s.textProcessing);
    setAiTransform(s.aiTransform);
    setAiTransformModel(s.aiTransformModel);
    setAiTransformCustomInstruction(s.aiTransformCustomInstruction);
    setKeepRecordings(s.keepRecordings);
    setKeepTranscripts(s.keepTranscripts);
    setAppInsertionProfiles(s.appInsertionProfiles);
}

// ---- setters

#define VELKA_APP_STATE_SETTER(Type, name, Name, ...)                                                          \
    void AppModel::set##Name(const Type& value)                                                                \
    {                                                                                                          \
        m_##name = value;                                                                                      \
        emit name##Changed();                                                                                  \
        emit stateChanged();                                                                                   \
    }
VELKA_APP_STATE_PROPERTIES(VELKA_APP_STATE_SETTER)
#undef VELKA_APP_STATE_SETTER

#define VELKA_APP_SETTING_SETTER(Type, name, Name)                                                             \
    void AppModel::set##Name(const Type& value)                                                                \
    {                                                                                                          \
        m_##name = value;                                                                                      \
        emit name##Changed();                                                                                  \
        emit stateChanged();                                                                                   \
        handle##Name##Change();                                                                                \
    }
VELKA_APP_SETTING_PROPERTIES(VELKA_APP_SETTING_SETTER)
#undef VELKA_APP_SETTING_SETTER

void AppModel::setRecordingState(RecordingState state)
{
    m_recordingState = state;
    emit recordingStateChanged();
    emit stateChanged();
    if (state == RecordingState::idle) {
        m_hotkeyPressState = HotkeyPressState::released;
        tryPerformHotkeyRestartIfSafe();
    }
}

// ---- derived state

bool AppModel::isSetupComplete() const
{
    return m_microphonePermission == PermissionState::authorized
        && m_accessibilityPermission == PermissionState::authorized;
}

bool AppModel::hasAnyCloudEngineConfigured() const
{
    for (TranscriptionMode mode : CloudProviderRegistry::modes()) {
        if (isCloudModeConfigured(mode)) {
            return true;
        }
    }
    return false;
}

bool AppModel::hasAnyLocalEngineReady() const
{
    return isLocalEngineReady(LocalTranscriptionEngine::whisperKit)
        || isLocalEngineReady(LocalTranscriptionEngine::parakeet);
}

bool AppModel::isDictationUsable() const
{
    if (!isSetupComplete()) {
        return false;
    }
    if (hasAnyLocalEngineReady()) {
        return true;
    }
    return !m_localOnlyMode && hasAnyCloudEngineConfigured();
}

int AppModel::unprocessedInboxCount() const
{
    int count = 0;
    for (const InboxItem& item : m_inboxItems) {
        if (!item.isArchived) {
            ++count;
        }
    }
    return count;
}

std::optional<QString> AppModel::defaultMicrophoneName() const
{
    if (!m_defaultMicrophoneUID) {
        return std::nullopt;
    }
    for (const AudioInputDevice& device : m_availableMicrophones) {
        if (device.id == *m_defaultMicrophoneUID) {
            return device.name;
        }
    }
    return std::nullopt;
}

std::optional<QString> AppModel::builtInMicrophoneName() const
{
    for (const AudioInputDevice& device : m_availableMicrophones) {
        if (device.isBuiltIn) {
            return device.name;
        }
    }
    return std::nullopt;
}

std::optional<QString> AppModel::selectedMicrophoneName() const
{
    if (m_microphoneSelectionDeviceUID.isEmpty()) {
        return std::nullopt;
    }
    for (const AudioInputDevice& device : m_availableMicrophones) {
        if (device.id == m_microphoneSelectionDeviceUID) {
            return device.name;
        }
    }
    return std::nullopt;
}

bool AppModel::isSelectedMicrophoneAvailable() const
{
    return selectedMicrophoneName().has_value();
}

// ---- services

namespace {

// Used until the recording coordinator is wired in: every entry operation is logged and the
// state stays idle.
class LoggingRecordingCoordinator final : public RecordingCoordinatorOperations {
public:
    RecordingState state() const override { return RecordingState::idle; }
    void startRecording() override { qCInfo(lcAppModel) << "[Recording] start requested (no coordinator)"; }
    void stopRecording() override { qCInfo(lcAppModel) << "[Recording] stop requested (no coordinator)"; }
    void toggleRecording() override { qCInfo(lcAppModel) << "[Recording] toggle requested (no coordinator)"; }
    void cancelCurrentDictation() override { qCInfo(lcAppModel) << "[Recording] cancel requested (no coordinator)"; }
    void startCancelHoldProgress() override {}
    void stopCancelHoldProgress() override {}
    void startSilenceAutoStopTrackingIfNeeded() override {}
    void prepareMicrophoneForRecording() override {}
    void bindAudioLevelToFileRecorder() override {}
};

} // namespace

RecordingCoordinatorOperations& AppModel::recordingCoordinator()
{
    if (!m_recordingCoordinator) {
        if (m_services.makeRecordingCoordinator) {
            m_recordingCoordinator = m_services.makeRecordingCoordinator(*this);
        }
        if (!m_recordingCoordinator) {
            m_recordingCoordinator = std::make_shared<LoggingRecordingCoordinator>();
        }
    }
    return *m_recordingCoordinator;
}

std::shared_ptr<TranscriptionEngine> AppModel::cloudEngine(TranscriptionMode mode) const
{
    switch (mode) {
    case TranscriptionMode::local:
        return nullptr;
    case TranscriptionMode::velka:
        return m_services.velkaBackendEngine;
    case TranscriptionMode::openAI:
        return m_services.openAIEngine;
    case TranscriptionMode::groq:
        return m_services.groqEngine;
    case TranscriptionMode::mistral:
        return m_services.mistralEngine;
    case TranscriptionMode::elevenLabs:
        return m_services.elevenLabsEngine;
    case TranscriptionMode::deepgram:
        return m_services.deepgramEngine;
    case TranscriptionMode::assemblyAI:
        return m_services.assemblyAIEngine;
    case TranscriptionMode::azureSpeech:
        return m_services.azureSpeechEngine;
    }
    return nullptr;
}

CloudModelSelections AppModel::cloudModelSelections() const
{
    CloudModelSelections s;
    s.velkaBackendModel = m_velkaBackendModel;
    s.openAIModel = m_openAIModel;
    s.groqModel = m_groqModel;
    s.groqCustomModelId = m_groqCustomModelId;
    s.mistralModel = m_mistralModel;
    s.mistralCustomModelId = m_mistralCustomModelId;
    s.elevenLabsModel = m_elevenLabsModel;
    s.elevenLabsCustomModelId = m_elevenLabsCustomModelId;
    s.deepgramModel = m_deepgramModel;
    s.deepgramCustomModelId = m_deepgramCustomModelId;
    s.assemblyAIModel = m_assemblyAIModel;
    s.assemblyAICustomModelId = m_assemblyAICustomModelId;
    s.azureSpeechModel = m_azureSpeechModel;
    s.azureSpeechRegion = m_azureSpeechRegion;
    s.azureSpeechEndpoint = m_azureSpeechEndpoint;
    s.localEngine = m_localEngine;
    s.whisperModel = m_whisperModel;
    s.parakeetModel = m_parakeetModel;
    return s;
}

CloudProviderEnvironment AppModel::cloudProviderEnvironment() const
{
    CloudProviderEnvironment env;
    env.selections = cloudModelSelections();
    const APIKeyStates states = m_apiKeyStates;
    env.hasAPIKey = [states](TranscriptionMode mode) {
        if (mode == TranscriptionMode::local || !CloudProviderRegistry::requiresAPIKey(mode)) {
            return true;
        }
        return states.value(mode).hasKey;
    };
    QPointer<const AppModel> self(this);
    env.cloudEngine = [self](TranscriptionMode mode) -> std::shared_ptr<TranscriptionEngine> {
        return self ? self->cloudEngine(mode) : nullptr;
    };
    env.openAIEngine = [self]() -> std::shared_ptr<TranscriptionEngine> {
        return self ? self->m_services.openAIEngine : nullptr;
    };
    env.velkaBackendConfigured = m_services.velkaBackendConfigured;
    return env;
}

TranscriptionConfigResolver::Context AppModel::transcriptionConfigContext() const
{
    const CloudModelSelections selections = cloudModelSelections();
    TranscriptionConfigResolver::Sources sources;
    sources.localOnlyMode = m_localOnlyMode;
    sources.transcriptionMode = m_transcriptionMode;
    sources.localEngine = m_localEngine;
    sources.resolvedLocalModelId = [selections](LocalTranscriptionEngine engine) {
        return ModelIdResolver::resolvedLocalModelId(engine, selections);
    };
    sources.resolvedBatchCloudModelId = [selections](TranscriptionMode mode) {
        return ModelIdResolver::resolvedCloudModelId(mode, selections, ModelIdResolver::CloudModelRoute::batch);
    };
    sources.localModelDisplayName = [](LocalTranscriptionEngine engine, const QString& id) {
        return ModelIdResolver::localModelDisplayName(engine, id);
    };
    sources.cloudModelDisplayName = [](TranscriptionMode mode, const QString& id) {
        return ModelIdResolver::cloudModelDisplayName(mode, id);
    };
    sources.listedCloudModelLimits = [](TranscriptionMode mode, const QString& id) {
        return ModelIdResolver::cloudModelLimits(mode, id);
    };
    sources.selectedCloudModelLimits = [selections](TranscriptionMode mode) {
        return ModelIdResolver::selectedCloudModelLimits(mode, selections);
    };
    const std::shared_ptr<TranscriptionEngine> whisperKit = m_services.whisperKitTranscriptionEngine;
    const std::shared_ptr<TranscriptionEngine> parakeet = m_services.parakeetEngine;
    sources.localEngineInstance = [whisperKit, parakeet](LocalTranscriptionEngine engine) {
        return engine == LocalTranscriptionEngine::parakeet ? parakeet : whisperKit;
    };
    sources.cloudProviderDescriptor = [](TranscriptionMode mode) { return CloudProviderRegistry::descriptor(mode); };
    const CloudProviderEnvironment environment = cloudProviderEnvironment();
    sources.cloudEngineInstance = [environment](const CloudProviderDescriptor& descriptor) -> std::shared_ptr<TranscriptionEngine> {
        return descriptor.engine ? descriptor.engine(environment) : nullptr;
    };
    const std::shared_ptr<TranscriptionEngine> openAI = m_services.openAIEngine;
    sources.fallbackCloudEngine = [openAI] { return openAI; };
    return TranscriptionConfigResolver::makeContext(std::move(sources));
}

void AppModel::resetRealtimeLiveState()
{
    setLiveTranscriptText(QString());
    m_realtimeDegradedJobID.reset();
    m_realtimeDegradedReason.reset();
    setRealtimeTimeToFirstToken(std::nullopt);
}

std::optional<QString> AppModel::transcriptionPrompt(TranscriptionMode mode) const
{
    if (mode != TranscriptionMode::openAI) {
        return std::nullopt;
    }
    return m_openAITranscriptionPrompt;
}

void AppModel::addRecording(const Recording& recording)
{
    setLastRecording(recording);
    changeRecordings([&](Recordings& list) {
        removeRecordings(list, recording.id);
        list.prepend(recording);
        return true;
    });
}

void AppModel::removeRecording(const QString& recordingID)
{
    changeRecordings([&](Recordings& list) {
        removeRecordings(list, recordingID);
        return true;
    });
    if (m_lastRecording && m_lastRecording->id == recordingID) {
        setLastRecording(std::nullopt);
    }
}

void AppModel::changeRecordings(const std::function<bool(Recordings&)>& change)
{
    // Editing the member itself: a copy to edit and assign back would hold the whole list
    // twice, in a block one entry larger each time, which the heap cannot reuse.
    if (change(m_recordings)) {
        emit recordingsChanged();
        emit stateChanged();
    }
}

// ---- deferred work

QCoro::Task<void> AppModel::deferredTask(QPointer<AppModel> self, Clock* clock, std::function<void(AppModel&)> step)
{
    co_await clock->yieldOnce();
    if (self) {
        step(*self);
    }
}

void AppModel::runDeferred(std::function<void(AppModel&)> step)
{
    detach(deferredTask(QPointer<AppModel>(this), m_services.clock, std::move(step)));
}

QCoro::Task<void> AppModel::setupPresentationTask(QPointer<AppModel> self)
{
    Clock* clock = m_services.clock;
    co_await clock->sleep(setupPresentationDelay);
    if (self) {
        self->maybeShowSetupIfNeeded();
    }
}

void AppModel::maybeShowSetupIfNeeded()
{
    if (m_didAutoPresentSetup || !isSetupAutoPresentationAllowed()) {
        return;
    }
    if (isDictationUsable()) {
        return;
    }
    m_didAutoPresentSetup = true;
    qCInfo(lcAppModel) << "[App] opening Setup: dictation cannot be used yet";
    if (m_services.setupWindowController) {
        m_services.setupWindowController->show(*this);
    }
}

bool AppModel::isSetupAutoPresentationAllowed() const
{
    // The login launch is decided once, from how the process was started: the desktop session
    // starts it with the autostart flag, so nothing has to be detected later.
    return !m_options.testHost && !m_services.launchedAtLogin;
}

} // namespace velka
