#pragma once

// The application model: the one main-thread object that holds every service, all published
// state and the persisted preferences, keeps grants, devices, keys and on-device model readiness
// current, and turns hotkey events into actions. Windows and presenters bind to its properties
// and call its operations; everything runs on the main thread.

#include "app/AppModelProperties.h"
#include "app/AppModelTypes.h"
#include "app/AppSeams.h"
#include "app/AppServices.h"
#include "audio/AudioInputDevice.h"
#include "audio/AudioInputDeviceObserver.h"
#include "core/AppSettings.h"
#include "core/AppStateValues.h"
#include "core/InboxItem.h"
#include "core/PreferenceEnums.h"
#include "core/Recording.h"
#include "core/SwitcherOverlayOptions.h"
#include "core/TextTransform.h"
#include "core/TranscriptionConfigResolver.h"
#include "core/TranscriptionMode.h"
#include "core/runtime/Logging.h"
#include "core/runtime/Tasks.h"
#include "input/HotkeyEvents.h"
#include "input/HotkeyListenerChoice.h"
#include "input/TextInsertionPlatform.h"
#include "input/model/HotkeyModel.h"
#include "input/model/TextInsertionMethod.h"
#include "text/settings/AITextTransform.h"
#include "text/settings/TextProcessingSettings.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

VELKA_DECLARE_LOG(lcAppModel)
VELKA_DECLARE_LOG(lcMicrophone)

namespace velka {

class AppModelHistory;
class AppModelPostTransforms;
class CloudProviderEnvironment;
class PostFinishTextTransforms;
class TelemetrySpan;
struct CloudModelSelections;
struct RecordingStackSnapshotView;

using AudioInputDevices = QList<AudioInputDevice>;
using InboxItems = QList<InboxItem>;
using Recordings = QList<Recording>;
using APIKeyStates = QHash<TranscriptionMode, APIKeyState>;
using PostTransformStates = QHash<PostTransformTarget, PostTransformState>;

// A quick switcher row: an on-device engine or a cloud mode.
struct ModelSwitcherItem {
    enum class Kind { local, cloud };
    Kind kind = Kind::local;
    LocalTranscriptionEngine engine = LocalTranscriptionEngine::whisperKit;
    TranscriptionMode mode = TranscriptionMode::local;

    static ModelSwitcherItem local(LocalTranscriptionEngine engine) { return {Kind::local, engine, TranscriptionMode::local}; }
    static ModelSwitcherItem cloud(TranscriptionMode mode) { return {Kind::cloud, LocalTranscriptionEngine::whisperKit, mode}; }
    // "local-whisperKit", "cloud-openai".
    QString id() const;
    friend bool operator==(const ModelSwitcherItem& a, const ModelSwitcherItem& b) { return a.id() == b.id(); }
};

// The settings a dictation stack froze, as the transform request reads them.
struct StackSnapshotView {
    RecordingDestination destination = RecordingDestination::insert;
    std::optional<QString> languageCode;
    AITextTransform aiTransform = AITextTransform::none;
    QString aiCustomInstruction;
    QList<VocabularyEntry> vocabulary;
    std::optional<QString> sourceAppBundleIdentifier;
    std::optional<QString> sourceAppName;
};

struct AppModelOptions {
    // The process is a test host: no device observer, no key refresh, no explicit listener
    // start or stop, no microphone request and no automatic Setup window.
    bool testHost = false;
};

namespace detail {
// The value a setting holds before start-up assigns the stored one.
template<typename T>
T settingDefault(const T& value)
{
    return value;
}
// The panel sits at the bottom until a position is stored.
inline RecordingOverlayAnchor settingDefault(const std::optional<RecordingOverlayAnchor>& value)
{
    return value.value_or(RecordingOverlayAnchor::bottomCenter);
}
} // namespace detail

class AppModel : public QObject {
    Q_OBJECT

#define VELKA_APP_Q_PROPERTY(Type, name, Name, ...) Q_PROPERTY(Type name READ name WRITE set##Name NOTIFY name##Changed)
    VELKA_APP_STATE_PROPERTIES(VELKA_APP_Q_PROPERTY)
    VELKA_APP_SETTING_PROPERTIES(VELKA_APP_Q_PROPERTY)
#undef VELKA_APP_Q_PROPERTY
    Q_PROPERTY(RecordingState recordingState READ recordingState WRITE setRecordingState NOTIFY recordingStateChanged)

    // Derived state, computed on every read.
    Q_PROPERTY(bool isSetupComplete READ isSetupComplete NOTIFY stateChanged)
    Q_PROPERTY(bool hasPermissionIssues READ hasPermissionIssues NOTIFY stateChanged)
    Q_PROPERTY(bool hasAnyCloudEngineConfigured READ hasAnyCloudEngineConfigured NOTIFY stateChanged)
    Q_PROPERTY(bool hasAnyLocalEngineReady READ hasAnyLocalEngineReady NOTIFY stateChanged)
    Q_PROPERTY(int unprocessedInboxCount READ unprocessedInboxCount NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> defaultMicrophoneName READ defaultMicrophoneName NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> builtInMicrophoneName READ builtInMicrophoneName NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> selectedMicrophoneName READ selectedMicrophoneName NOTIFY stateChanged)
    Q_PROPERTY(bool isSelectedMicrophoneAvailable READ isSelectedMicrophoneAvailable NOTIFY stateChanged)
    Q_PROPERTY(QString transcriptionSelectionLabel READ transcriptionSelectionLabel NOTIFY stateChanged)
    Q_PROPERTY(QString hotkeyBindingDisplayName READ hotkeyBindingDisplayName NOTIFY stateChanged)
    Q_PROPERTY(QString transcriptionLanguageLabel READ transcriptionLanguageLabel NOTIFY stateChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)

public:
    static constexpr std::chrono::milliseconds setupPresentationDelay{200};
    static constexpr double permissionRecoverySnoozeDuration = 21600.0;
    static constexpr std::chrono::milliseconds whisperKitPrewarmDelay{4000};
    static constexpr std::chrono::milliseconds historyDeletionUndoWindow{5000};
    // Notice durations used by the model itself.
    static constexpr std::chrono::milliseconds noticeDuration{1200};
    static constexpr std::chrono::milliseconds hotkeyWarningDuration{2400};

    using Options = AppModelOptions;

    // Creates, loads and starts the model (never fails, never waits).
    AppModel(AppServices services, UserDefaults& defaults, Options options = Options(), QObject* parent = nullptr);
    ~AppModel() override;

    // ---- published state
#define VELKA_APP_ACCESSORS(Type, name, Name, ...)                                                              \
    const Type& name() const { return m_##name; }                                                              \
    void set##Name(const Type& value);
    VELKA_APP_STATE_PROPERTIES(VELKA_APP_ACCESSORS)
    VELKA_APP_SETTING_PROPERTIES(VELKA_APP_ACCESSORS)
#undef VELKA_APP_ACCESSORS
    RecordingState recordingState() const { return m_recordingState; }
    // Returning to idle releases the hotkey press state and runs a held-back listener restart.
    void setRecordingState(RecordingState state);

    // ---- derived state
    bool isSetupComplete() const;
    bool hasPermissionIssues() const { return !isSetupComplete(); }
    bool hasAnyCloudEngineConfigured() const;
    bool hasAnyLocalEngineReady() const;
    int unprocessedInboxCount() const;
    std::optional<QString> defaultMicrophoneName() const;
    std::optional<QString> builtInMicrophoneName() const;
    std::optional<QString> selectedMicrophoneName() const;
    bool isSelectedMicrophoneAvailable() const;
    // Dictation can be used: setup complete and an engine ready or configured.
    bool isDictationUsable() const;
    // There is no updater: updates come from the package manager.
    bool canCheckForUpdates() const { return false; }

    // ---- services
    AppSettingsStore& settingsStore() { return m_settingsStore; }
    const AppServices& services() const { return m_services; }
    Clock& clock() const { return *m_services.clock; }
    HotkeyService* hotkeyService() const { return m_services.hotkeyService.get(); }
    RecordingOverlayControl* overlayController() const { return m_services.overlayController.get(); }
    WindowControl* setupWindowController() const { return m_services.setupWindowController.get(); }
    WindowControl* settingsWindowController() const { return m_services.settingsWindowController.get(); }
    TextInsertionService* textInsertionService() const { return m_services.textInsertionService.get(); }
    OpenAITextTransformService* openAITextTransformService() const { return m_services.openAITextTransformService.get(); }
    // Created on first use and kept.
    RecordingCoordinatorOperations& recordingCoordinator();
    // The History and Inbox services over the application's files (AppModelHistoryHost.h).
    AppModelHistory& history() { return *m_history; }
    // The after-the-fact AI transforms; their states are published as `postTransformStates`.
    // Created on first use and kept.
    PostFinishTextTransforms& postFinishTransforms();
    bool isTestHost() const { return m_options.testHost; }
    // The engine of a cloud mode; null for `local` and for a mode without one.
    std::shared_ptr<TranscriptionEngine> cloudEngine(TranscriptionMode mode) const;
    // What the provider registry reads of the model.
    CloudProviderEnvironment cloudProviderEnvironment() const;
    CloudModelSelections cloudModelSelections() const;
    // A snapshot of the engine and model selections with the lookups bound to them.
    TranscriptionConfigResolver::Context transcriptionConfigContext() const;

    // ---- the current dictation (bookkeeping of the recording flow)
    qint64 dictationGeneration() const { return m_dictationGeneration; }
    void setDictationGeneration(qint64 generation) { m_dictationGeneration = generation; }
    std::optional<QUuid> currentDictationJobID() const { return m_currentDictationJobID; }
    void setCurrentDictationJobID(std::optional<QUuid> jobID) { m_currentDictationJobID = jobID; }
    std::optional<QUuid> realtimeDegradedJobID() const { return m_realtimeDegradedJobID; }
    void setRealtimeDegradedJobID(std::optional<QUuid> jobID) { m_realtimeDegradedJobID = jobID; }
    std::optional<QString> realtimeDegradedReason() const { return m_realtimeDegradedReason; }
    void setRealtimeDegradedReason(std::optional<QString> reason) { m_realtimeDegradedReason = std::move(reason); }
    // Empties the live transcript and clears the degraded job, its reason and the time to the
    // first token.
    void resetRealtimeLiveState();
    // The mode reported for the current press when set, else the configured one.
    HotkeyMode effectiveHotkeyMode() const { return m_hotkeyModeOverride.value_or(m_hotkeyMode); }
    // The user's prompt for OpenAI transcriptions; none for every other mode.
    std::optional<QString> transcriptionPrompt(TranscriptionMode mode) const;
    // Makes `recording` the last one and puts it first in the list, replacing entries with its id.
    void addRecording(const Recording& recording);
    // Removes every entry with the id; the last recording is cleared when it is that one.
    void removeRecording(const QString& recordingID);
    // Changes the History list in place and publishes it when `change` says it changed.
    void changeRecordings(const std::function<bool(Recordings&)>& change);

    // ---- settings operations others call right after an assignment
    void persistLocalEngine();
    void persistParakeetModel();
    void persistAzureSpeechModel();
    void persistTranscriptionLanguage();
    void persistAITransform();
    // The language code of the next dictation: none for automatic detection.
    std::optional<QString> activeLanguageCode() const;
    // Insertion method for an application: the user's profile, then the built-in defaults.
    static const TextInsertionProfiles& defaultInsertionProfiles();
    // The method insertion uses for the application: its stored choice, else its built-in
    // default, else `both`.
    TextInsertionMethod insertionMethod(const QString& bundleIdentifier) const;
    // Stores the choice (a choice equal to the built-in default removes the stored one), then
    // publishes and saves the map. A failed save is logged; the published map keeps the choice.
    void setInsertionProfile(const QString& bundleIdentifier, TextInsertionMethod method);
    // Removes the stored choice, if any, then publishes and saves the map.
    void clearInsertionProfile(const QString& bundleIdentifier);

    // ---- API keys
    APIKeyState apiKeyState(TranscriptionMode mode) const;
    bool hasAPIKey(TranscriptionMode mode) const;
    void refreshAPIKeyStatuses();
    void refreshAPIKeyStatus(TranscriptionMode mode);
    // Throws the keychain's error; blank text changes nothing.
    void saveAPIKey(TranscriptionMode mode, const QString& apiKey);
    void deleteAPIKey(TranscriptionMode mode);
    void validateOpenAIAPIKey();
    void validateGroqAPIKey();
    void validateMistralAPIKey();
    void validateElevenLabsAPIKey();
    void validateAzureSpeechAPIKey();
    // The row's validate action: none for modes without a check.
    std::function<void()> apiKeyValidationAction(TranscriptionMode mode);
    // Whether a check is running for the mode.
    bool isValidatingAPIKey(TranscriptionMode mode) const;

    // ---- switcher, presets, labels
    bool isCloudModeConfigured(TranscriptionMode mode) const;
    std::optional<QString> configurationHint(TranscriptionMode mode) const;
    QList<ModelSwitcherItem> availableModelSwitcherItems() const;
    ModelSwitcherItem currentModelSwitcherItem() const;
    void selectModelSwitcherItem(const ModelSwitcherItem& item);
    void switchToFixedCloudMode();
    void switchToFixedLocalEngine();
    void applyRecommendedSetup(RecommendedSetup setup);
    QString localTranscriptionSelectionLabel() const;
    QString transcriptionSelectionLabel() const;
    QString hotkeyBindingDisplayName() const;
    AITextTransform effectiveAITransform() const;

    // ---- permissions
    void refreshPermissions();
    QList<PermissionKind> missingPermissionKinds() const;
    QString permissionRecoverySubtitle() const;
    QString permissionRecoveryPrimaryActionTitle() const;
    // The instructions of every missing Linux grant, in the order of the checks.
    QStringList missingPermissionInstructions() const;
    void performPermissionRecoveryPrimaryAction();
    void snoozePermissionRecovery();
    void promptForAccessibilityAccess();
    QCoro::Task<void> requestMicrophoneAccess();
    void attemptMicrophonePermissionRecovery();
    bool isSetupAutoPresentationAllowed() const;
    static QString permissionListDescription(const QStringList& names);
    // The application became active: grants, login item and devices are read again.
    void handleApplicationDidBecomeActive();

    // ---- devices
    void refreshAudioDevices(bool allowWhileRecording, bool applySelection);
    void startAudioDeviceObserver();
    void handleAudioDeviceChange(const AudioInputDeviceObserver::Change& change);
    std::optional<QDateTime> lastInputDeviceChangeAt() const { return m_lastInputDeviceChangeAt; }
    void setLastInputDeviceChangeAt(std::optional<QDateTime> at) { m_lastInputDeviceChangeAt = std::move(at); }

    // ---- on-device models
    void refreshLocalModels();
    void downloadLocalModel(const LocalModelDescriptor& descriptor);
    void cancelLocalModelDownload(const LocalModelDescriptor& descriptor);
    void removeLocalModel(const LocalModelDescriptor& descriptor);
    std::optional<LocalModelDescriptor> selectedLocalModelDescriptor() const;
    bool isSelectedLocalModelInstalled() const;
    bool isLocalEngineReady(LocalTranscriptionEngine engine) const;
    void scheduleWhisperKitPrewarmIfNeeded();

    // ---- feedback and login item
    QCoro::Task<void> submitFeedback(QString message, std::optional<QString> email, bool includeDiagnostics);
    void refreshLaunchAtLoginStatus();
    void maybeEnableLaunchAtLoginByDefault();
    void setLaunchAtLoginEnabled(bool enabled);

    // ---- hotkeys
    void restartHotkeyListener();
    // Restarts the listener now when no dictation runs and the hotkey is released; otherwise
    // the restart waits for that moment.
    void requestHotkeyRestart();
    void tryPerformHotkeyRestartIfSafe();
    void handleHotkeyEvent(const HotkeyServiceEvent& event);
    void handleLanguageHotkey(int slot);
    void handleModelSwitcherTap();
    void toggleInboxMode();
    void switchToInboxMode();
    void switchToInsertMode();
    // A toggle dictation ended elsewhere (silence, time limit, a button): the running listener
    // forgets that the hotkey was toggled on.
    void resetHotkeyToggleState();
    void suspendHotkeysForCustomHotkeyCapture();
    void resumeHotkeysAfterCustomHotkeyCapture();
    // A dictation command from the command line (the desktop's own shortcut settings run it).
    void performDictationCommand(DictationCommand command);
    // Opens the desktop's settings of the shortcuts bound through its portal.
    void configureDesktopShortcuts();
    QString transcriptionLanguageLabel() const;
    HotkeyPressState hotkeyPressState() const { return m_hotkeyPressState; }
    // The recording returned to idle by itself: the hotkey counts as released.
    void releaseHotkeyPressState() { m_hotkeyPressState = HotkeyPressState::released; }
    bool isHotkeyRestartPending() const { return m_pendingHotkeyRestart; }
    bool isHotkeyRestartRetryActive() const { return m_hotkeyRestartRetryTask.isRunning(); }

    // ---- notices
    void showTransientInfo(const QString& text, DictationToastKind kind, std::chrono::milliseconds duration);
    void showRecordingHint(const QString& text, std::chrono::milliseconds duration);
    void clearRecordingHint();

    // ---- helpers
    static void removeRecordings(QList<Recording>& recordings, const QString& id);
    // Moves the stash back; never replaces a file at `destination`. Throws HistoryDeletionError
    // (app/HistoryRestore.h) or the file store's error.
    static void restoreStashedItem(const QString& stashPath, const QString& destination);
    QString insertionAppDisplayName(const QString& bundleIdentifier) const;
    static std::pair<QString, AITextTransform> skipAITransform(const QString& text, TelemetrySpan* span, const QString& reason);
    static TextTransformRequest makeTextTransformRequest(const QString& inputText, const StackSnapshotView& snapshot);
    static QString telemetryProviderName(const QString& label);

Q_SIGNALS:
#define VELKA_APP_SIGNAL(Type, name, ...) void name##Changed();
    VELKA_APP_STATE_PROPERTIES(VELKA_APP_SIGNAL)
    VELKA_APP_SETTING_PROPERTIES(VELKA_APP_SIGNAL)
#undef VELKA_APP_SIGNAL
    void recordingStateChanged();
    // After every published assignment.
    void stateChanged();
    // The desktop has no settings page for a missing grant: show the in-app help for it.
    void permissionHelpRequested(velka::PermissionKind kind);

private:
    enum class ValidationSnapshotKind { modelId, azureSpeech, none };
    struct ValidationSnapshot {
        ValidationSnapshotKind kind = ValidationSnapshotKind::none;
        QString first;
        QString second;
        friend bool operator==(const ValidationSnapshot&, const ValidationSnapshot&) = default;
    };
    using Check = std::function<QCoro::Task<void>(CancelToken)>;

#define VELKA_APP_HANDLER(Type, name, Name) void handle##Name##Change();
    VELKA_APP_SETTING_PROPERTIES(VELKA_APP_HANDLER)
#undef VELKA_APP_HANDLER

    void start();
    void assignSettings(const AppSettingsSnapshot& snapshot);
    void maybeShowSetupIfNeeded();
    void runDeferred(std::function<void(AppModel&)> step);
    void setAPIKeyState(TranscriptionMode mode, bool hasKey, std::optional<APIKeyValidationState> validation);
    void setAPIKeyValidation(TranscriptionMode mode, const APIKeyValidationState& validation);
    void resetValidationDeferred(TranscriptionMode mode);
    void cancelValidation(TranscriptionMode mode);
    void runAPIKeyValidation(TranscriptionMode mode, ValidationSnapshot snapshot, Check check);
    ValidationSnapshot currentValidationSnapshot(TranscriptionMode mode) const;
    void ensureExplicitMicrophoneSelection(std::optional<AudioInputDeviceSnapshot> snapshot);
    void persistTranscriptionModeAndEnforce();
    void persistLocalOnlyModeAndEnforce();
    void persistInsertionProfiles();
    void handleHotkeyStartFailure();
    void maybeShowHotkeySuppressionHintIfNeeded(bool canSuppressEvents);
    void stopHotkeyListener();
    void observeHotkeyService();
    bool isLocalModelInstalled(const QString& descriptorId, LocalTranscriptionEngine engine, const QString& modelId) const;
    bool prewarmConditionsHold() const;
    void bindLocalModelStatuses();
    void installDidBecomeActiveObserver();
    void persistSnooze();
    std::optional<ModelSwitcherItem> firstConfiguredCloudMode() const;
    std::optional<CloudProviderReadiness> providerReadiness(TranscriptionMode mode) const;
    static bool isQuietStatus(const DictationStatus& status);

    static QCoro::Task<void> deferredTask(QPointer<AppModel> self, Clock* clock, std::function<void(AppModel&)> step);
    QCoro::Task<void> setupPresentationTask(QPointer<AppModel> self);
    QCoro::Task<void> transientStatusJob(QString text, DictationToastKind kind, std::chrono::milliseconds duration, CancelToken token);
    QCoro::Task<void> recordingHintJob(QString text, std::chrono::milliseconds duration, CancelToken token);
    QCoro::Task<void> hotkeyRetryJob(CancelToken token);
    QCoro::Task<void> prewarmJob(QUuid token, CancelToken cancel);
    QCoro::Task<void> validationJob(TranscriptionMode mode, ValidationSnapshot snapshot, Check check, CancelToken token);
    QCoro::Task<void> launchAtLoginJob(bool enabled);
    QCoro::Task<void> microphoneRecoveryJob();

    AppServices m_services;
    Options m_options;
    AppSettingsStore m_settingsStore;

#define VELKA_APP_STATE_MEMBER(Type, name, Name, initial) Type m_##name = initial;
    VELKA_APP_STATE_PROPERTIES(VELKA_APP_STATE_MEMBER)
#undef VELKA_APP_STATE_MEMBER
#define VELKA_APP_SETTING_MEMBER(Type, name, Name) Type m_##name = detail::settingDefault(AppSettingsSnapshot().name);
    VELKA_APP_SETTING_PROPERTIES(VELKA_APP_SETTING_MEMBER)
#undef VELKA_APP_SETTING_MEMBER
    RecordingState m_recordingState = RecordingState::idle;
    qint64 m_dictationGeneration = 0;
    std::optional<QUuid> m_currentDictationJobID;
    std::optional<QUuid> m_realtimeDegradedJobID;
    std::optional<QString> m_realtimeDegradedReason;

    std::shared_ptr<RecordingCoordinatorOperations> m_recordingCoordinator;
    std::unique_ptr<AudioInputDeviceObserver> m_audioDeviceObserver;
    std::optional<QDateTime> m_lastInputDeviceChangeAt;
    QMetaObject::Connection m_didBecomeActiveObserver;
    bool m_didAutoPresentSetup = false;
    HotkeyPressState m_hotkeyPressState = HotkeyPressState::released;
    bool m_pendingHotkeyRestart = false;
    std::optional<QString> m_lastHotkeySuppressionHintID;
    QUuid m_whisperKitPrewarmToken = QUuid::createUuid();
    bool m_textProcessingWritable = true;

    TaskSlot m_transientStatusTask;
    TaskSlot m_recordingHintTask;
    TaskSlot m_hotkeyRestartRetryTask;
    bool m_hotkeyServiceObserved = false;
    TaskSlot m_whisperKitPrewarmTask;
    std::map<TranscriptionMode, std::unique_ptr<TaskSlot>> m_validationTasks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::unique_ptr<AppModelPostTransforms> m_postTransforms;
    // Last, so it goes first: its services still write to the model while they end.
    std::unique_ptr<AppModelHistory> m_history;
};

} // namespace velka
