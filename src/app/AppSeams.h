#pragma once

// The interfaces through which the application model reaches parts that are built elsewhere:
// the recording coordinator, the History and Inbox loads, the recording panel, the model
// switcher panel, the Setup and Settings windows, the on-device model manager and engine, the
// operating system's grants, the login item and the desktop's settings. Each has a stand-in
// (AppStandIns.h) that the application uses until the real part is wired in.

#include "app/AppModelTypes.h"
#include "core/AppStateValues.h"
#include "core/runtime/Error.h"
#include "input/TextInsertionPlatform.h"
#include "ondevice/options/OnDeviceModelOptions.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace velka {

class AppModel;

namespace appseam {

// One catalogued on-device model. Equal and hashed by `id` alone: "whisperKit:<model id>" or
// "parakeet:<version>".
struct LocalModelDescriptor {
    QString id;
    LocalTranscriptionEngine engine = LocalTranscriptionEngine::whisperKit;
    QString modelId;
    QString displayName;
    QString detail;
    std::optional<qint64> sizeBytes;
    bool isRecommended = false;

    friend bool operator==(const LocalModelDescriptor& a, const LocalModelDescriptor& b) { return a.id == b.id; }
    static QString makeId(LocalTranscriptionEngine engine, const QString& modelId);
};

inline size_t qHash(const LocalModelDescriptor& d, size_t seed = 0) noexcept { return ::qHash(d.id, seed); }

// The catalogues as the model option enumerations list them.
QList<LocalModelDescriptor> whisperKitCatalog();
QList<LocalModelDescriptor> parakeetCatalog();

struct LocalModelState {
    enum class Kind { downloading, failed, notInstalled, queued, installed };
    Kind kind = Kind::notInstalled;
    std::optional<double> progress; // downloading
    QString message;                // failed

    friend bool operator==(const LocalModelState&, const LocalModelState&) = default;
};

struct LocalModelStatus {
    LocalModelState state;
    std::optional<QString> installedPath;
    std::optional<qint64> installedBytes;
    std::optional<qint64> expectedBytes;
    std::optional<qint64> downloadedBytes;
    QDateTime lastUpdated;

    friend bool operator==(const LocalModelStatus&, const LocalModelStatus&) = default;
};

using LocalModelStatuses = QHash<LocalModelDescriptor, LocalModelStatus>;

// The on-device model manager: statuses, downloads and the disk checks.
class LocalModelDownloadManager {
public:
    virtual ~LocalModelDownloadManager() = default;
    virtual LocalModelStatuses statuses() const = 0;
    // Every later change of the statuses is delivered to `handler` on the main thread; a new
    // subscription replaces the previous one.
    virtual void subscribeStatuses(std::function<void(const LocalModelStatuses&)> handler) = 0;
    virtual QCoro::Task<void> refreshAll() = 0;
    virtual QCoro::Task<void> download(LocalModelDescriptor descriptor) = 0;
    virtual QCoro::Task<void> cancel(LocalModelDescriptor descriptor) = 0;
    virtual QCoro::Task<void> remove(LocalModelDescriptor descriptor) = 0;
    virtual std::optional<QString> installedWhisperKitPath(const QString& modelId) const = 0;
    virtual std::optional<QString> installedParakeetPath(const QString& modelId) const = 0;
};

// The Whisper-family engine as far as the prewarm goes.
class WhisperKitEngine {
public:
    virtual ~WhisperKitEngine() = default;
    // Loads (or reuses) the model; throws when it is not installed or cannot be loaded.
    virtual QCoro::Task<void> loadWhisperKitIfNeeded(QString localModelId, bool prewarm) = 0;
};

// The application that last received, or was to receive, dictated text.
struct InsertionTargetApp {
    QString bundleIdentifier;
    QString name;
    friend bool operator==(const InsertionTargetApp&, const InsertionTargetApp&) = default;
};

enum class RealtimeDictationState { idle, connecting, streaming, degraded };

struct RecordingLimitState {
    enum class Kind { none, approaching, reachedLimit };
    Kind kind = Kind::none;
    double remaining = 0; // seconds, for `approaching`
    friend bool operator==(const RecordingLimitState&, const RecordingLimitState&) = default;
};

} // namespace appseam

// The entry operations of the recording coordinator.
class RecordingCoordinatorOperations {
public:
    virtual ~RecordingCoordinatorOperations() = default;
    virtual RecordingState state() const = 0;
    virtual void startRecording() = 0;
    virtual void stopRecording() = 0;
    virtual void toggleRecording() = 0;
    virtual void cancelCurrentDictation() = 0;
    // Re-arms the silence auto-stop for the hotkey mode now in effect.
    virtual void startSilenceAutoStopTrackingIfNeeded() = 0;
    // Resolves the input device for the next dictation.
    virtual void prepareMicrophoneForRecording() = 0;
    // The batch recorder's level now feeds the model's `audioLevel`.
    virtual void bindAudioLevelToFileRecorder() = 0;
};

// The History list and the Inbox loads run at start-up.
class HistoryInboxOperations {
public:
    virtual ~HistoryInboxOperations() = default;
    virtual void reloadRecordings() = 0;
    virtual void loadInboxItems() = 0;
};

// The floating recording panel.
class RecordingOverlayControl {
public:
    virtual ~RecordingOverlayControl() = default;
    virtual void show(AppModel& model) = 0;
    virtual void hide() = 0;
    // A panel exists and is on screen.
    virtual bool isPanelVisible() const = 0;
    virtual void updateFrame(AppModel& model, bool animate) = 0;
};

// The quick model switcher panel.
class ModelSwitcherOverlayControl {
public:
    virtual ~ModelSwitcherOverlayControl() = default;
    virtual void show(AppModel& model) = 0;
};

// A window the model opens (Setup, Settings).
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void show(AppModel& model) = 0;
};

// The operating system's grants as the model reads them.
class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;
    // `authorized` when the device layer reaches the sound server or the test tone is in use.
    virtual PermissionState microphone() = 0;
    // What the keyboard listener and the text delivery need, with the user's instructions.
    virtual InputPermissionStatus input() = 0;
};

// The login item: the application's own autostart entry.
class LaunchAtLoginService {
public:
    virtual ~LaunchAtLoginService() = default;
    virtual LaunchAtLoginState status() const = 0;
    // Throw Error with a user-facing message when the entry cannot be written or removed.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
};

// Opens the desktop's own settings for a missing grant.
class DesktopSettingsOpener {
public:
    virtual ~DesktopSettingsOpener() = default;
    // False when this desktop has no known settings page for it.
    virtual bool openPrivacy(PermissionKind kind) = 0;
};

} // namespace velka
