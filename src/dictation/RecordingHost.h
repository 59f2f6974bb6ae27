#pragma once

// What the recording control and the dictation output read and write of the application model:
// its published state, its settings at the moment of use, its notices and the recording panel.
// The application model implements RecordingHost; RecordingServices carries the services both
// coordinators use. Everything is called on the main thread.

#include "audio/AudioInputDevice.h"
#include "core/AppStateValues.h"
#include "core/PreferenceEnums.h"
#include "core/Recording.h"
#include "core/TranscriptionConfigResolver.h"
#include "core/TranscriptionPipelineRunner.h"
#include "core/runtime/Clock.h"
#include "dictation/RecordingTypes.h"
#include "input/model/HotkeyModel.h"
#include "input/model/TextInsertionMethod.h"
#include "telemetry/OperationalEventStore.h"
#include "text/settings/AITextTransform.h"
#include "text/settings/TextProcessingSettings.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velka {

class FrontmostApplicationSource;
class RealtimeDictationSeam;
class RecordingHistoryPort;
class TextClipboard;
class TextInsertionService;
class TextTransformProvider;
struct RecordingRecorders;

class RecordingHost {
public:
    virtual ~RecordingHost();

    // --- recording state (published) ---
    virtual RecordingState recordingState() const = 0;
    virtual void setRecordingState(RecordingState state) = 0;
    virtual bool isRecording() const = 0;
    virtual void setIsRecording(bool value) = 0;
    // The hotkey handling's press state goes back to released.
    virtual void releaseHotkeyPressState() = 0;
    // Runs a held-back hotkey-listener restart when the published state is idle and the hotkey
    // released; otherwise nothing.
    virtual void tryPerformHotkeyRestartIfSafe() = 0;
    // The hotkey listener's toggle state is cleared (toggle mode only).
    virtual void resetHotkeyToggleState() = 0;

    // --- permissions ---
    virtual PermissionState microphonePermission() const = 0;
    virtual PermissionState accessibilityPermission() const = 0;
    virtual void refreshPermissions() = 0;
    virtual QCoro::Task<void> requestMicrophoneAccess() = 0;

    // --- dictation identity ---
    virtual std::optional<QUuid> currentDictationJobID() const = 0;
    virtual void setCurrentDictationJobID(std::optional<QUuid> jobID) = 0;
    virtual qint64 dictationGeneration() const = 0;
    virtual void setDictationGeneration(qint64 generation) = 0;

    // --- what the user sees ---
    virtual DictationStatus dictationStatus() const = 0;
    virtual void setDictationStatus(const DictationStatus& status) = 0;
    virtual void showOverlay() = 0;
    virtual void hideOverlay() = 0;
    virtual void showRecordingHint(const QString& text, std::chrono::milliseconds duration) = 0;
    virtual void clearRecordingHint() = 0;
    virtual void showTransientInfo(const QString& text, DictationToastKind kind, std::chrono::milliseconds duration) = 0;
    virtual void setAudioLevel(double level) = 0;
    virtual RecordingLimitState recordingLimitState() const = 0;
    virtual void setRecordingLimitState(const RecordingLimitState& state) = 0;
    // None when no cancel hold is in progress.
    virtual void setCancelHoldProgress(std::optional<double> progress) = 0;
    virtual std::optional<double> cancelHoldProgress() const = 0;
    virtual int stackedRecordingCount() const = 0;
    virtual void setStackedRecordingCount(int count) = 0;

    // --- the current dictation ---
    virtual std::optional<QDateTime> lastInputDeviceChangeAt() const = 0;
    virtual void setLastInputDeviceChangeAt(std::optional<QDateTime> at) = 0;
    virtual std::optional<QDateTime> recordingStartedAt() const = 0;
    virtual void setRecordingStartedAt(std::optional<QDateTime> at) = 0;
    virtual RecordingDestination recordingDestination() const = 0;
    virtual void setRecordingDestination(RecordingDestination destination) = 0;
    // Empties the live transcript and clears the degraded job, its reason and the time to the
    // first token.
    virtual void resetRealtimeLiveState() = 0;
    virtual void setRealtimeDictationState(RealtimeDictationState state) = 0;

    // --- History list ---
    // Makes `recording` the last recording and puts it first in the list, replacing entries
    // with its id.
    virtual void addRecording(const Recording& recording) = 0;
    // Removes every entry with the id, and clears the last recording when it is that one.
    virtual void removeRecording(const QString& recordingID) = 0;

    // --- settings, read at the moment of use ---
    virtual TranscriptionConfigResolver::Context transcriptionConfigContext() const = 0;
    virtual bool isSelectedLocalModelInstalled() const = 0;
    virtual MicrophoneSelectionMode microphoneSelectionMode() const = 0;
    virtual QString microphoneSelectionDeviceUID() const = 0;
    virtual bool autoStopOnSilence() const = 0;
    virtual double autoStopSilenceSeconds() const = 0;
    // The hotkey-mode override when set, else the hotkey mode.
    virtual HotkeyMode effectiveHotkeyMode() const = 0;
    virtual bool localOnlyMode() const = 0;
    virtual LocalTranscriptionEngine localEngine() const = 0;
    virtual AITextTransform aiTransform() const = 0;
    // `none` in local-only mode, else the chosen transform.
    virtual AITextTransform effectiveAITransform() const = 0;
    virtual AITextTransformModelOption aiTransformModel() const = 0;
    virtual QString aiTransformCustomInstruction() const = 0;
    // None for automatic detection.
    virtual std::optional<QString> activeLanguageCode() const = 0;
    virtual TextProcessingSettings textProcessing() const = 0;
    virtual bool keepRecordings() const = 0;
    virtual bool keepTranscripts() const = 0;
    virtual bool hasAPIKey(TranscriptionMode mode) const = 0;
    // The user's transcription prompt for the OpenAI mode; none for every other mode.
    virtual std::optional<QString> transcriptionPrompt(TranscriptionMode mode) const = 0;

    // --- insertion ---
    virtual void setLastInsertionTargetApp(const InsertionTargetApp& app) = 0;
    virtual TextInsertionProfiles appInsertionProfiles() const = 0;
    virtual void setAppInsertionProfiles(const TextInsertionProfiles& profiles) = 0;
    // Stores the profiles under "text.insertion.profiles"; throws when they cannot be stored.
    virtual void saveInsertionProfiles(const TextInsertionProfiles& profiles) = 0;
};

// The services of the recording control and the dictation output. Pointers must outlive the
// coordinators; empty functions take the system defaults.
struct RecordingServices {
    Clock* clock = nullptr; // Clock::system() when null
    RecordingRecorders* recorders = nullptr;
    RealtimeDictationSeam* realtime = nullptr; // a null seam when null
    RecordingHistoryPort* history = nullptr;
    FrontmostApplicationSource* frontmost = nullptr; // none: no application is known
    TextInsertionService* insertion = nullptr;
    TextClipboard* clipboard = nullptr;
    TextTransformProvider* transformer = nullptr;
    std::shared_ptr<const TranscriptPostProcessing> postProcessing;

    // The current input devices (AudioInputDeviceManager::snapshot) and the lid state
    // (ClamshellState::isClosed).
    std::function<AudioInputDeviceSnapshot()> deviceSnapshot;
    std::function<bool()> lidClosed;
    // OperationalEventStore::record.
    std::function<void(const OperationalEvent&)> recordOperationalEvent;
    // Plays a named alert ("Tink", "Basso"); a missing sound is skipped.
    std::function<void(const QString& name)> playSystemSound;
    // The identifiers under which the desktop knows this application: when it is in front, no
    // other application is (its own window is never a source or an insertion target).
    QStringList ownApplicationIdentifiers{QStringLiteral("com.velka.Velka"), QStringLiteral("velka")};
};

} // namespace velka
