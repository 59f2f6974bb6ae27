#pragma once

// The sentences the tray popup and the Now screen show about dictation. A snapshot copies the
// application model's state once; every text is a pure function of a snapshot (or of the few
// values named), so presenters rebuild them whenever an input changes.

#include "app/AppModel.h"
#include "dictation/DictationStatusKinds.h"

#include <QString>

#include <optional>

namespace velka::ui {

struct DictationSnapshot {
    bool isRecording = false;
    DictationStatus dictationStatus;
    bool isSetupComplete = false;
    bool hasAnyReadyTranscriptionModel = false;
    PermissionState accessibilityPermission = PermissionState::denied;
    bool hotkeyListenerRunning = false;
    HotkeyListenerKind hotkeyListener = HotkeyListenerKind::xinput2;
    // The keys the desktop reports for its dictation shortcut (portal only); empty when unknown.
    QString desktopDictationTrigger;
    HotkeyMode effectiveHotkeyMode = HotkeyMode::holdToTalk;
    HotkeyBinding hotkeyBinding = HotkeyBinding::fnKey;
    HotkeyShortcut customHotkey;
    TranscriptionMode transcriptionMode = TranscriptionMode::local;
    LocalTranscriptionEngine localEngine = LocalTranscriptionEngine::whisperKit;
    WhisperModelOption whisperModel = WhisperModelOption::base;
    ParakeetModelOption parakeetModel = ParakeetModelOption::v3;
    VelkaBackendTranscriptionModelOption velkaBackendModel = VelkaBackendTranscriptionModelOption::fast;
    OpenAITranscriptionModelOption openAIModel = OpenAITranscriptionModelOption::gpt4oMiniTranscribe;
    GroqTranscriptionModelOption groqModel = GroqTranscriptionModelOption::whisperLargeV3Turbo;
    MistralTranscriptionModelOption mistralModel = MistralTranscriptionModelOption::voxtralMiniLatest;
    ElevenLabsTranscriptionModelOption elevenLabsModel = ElevenLabsTranscriptionModelOption::scribeV2;
    DeepgramTranscriptionModelOption deepgramModel = DeepgramTranscriptionModelOption::nova3;
    AssemblyAITranscriptionModelOption assemblyAIModel = AssemblyAITranscriptionModelOption::best;

    static DictationSnapshot capture(const AppModel& model);
};

// "Listening to your voice…", the toast's text, "Transcribing your audio…", the hotkey hint, …
QString statusSubtitle(const DictationSnapshot& snapshot);
// "Whisper Base", "Parakeet v3 Multilingual", "OpenAI GPT-4o mini", "Azure Speech Fast Transcription".
QString engineLabel(const DictationSnapshot& snapshot);
// The model name alone of the mode's selected model ("GPT-4o mini"); the engine label's second half.
QString modelName(const DictationSnapshot& snapshot, TranscriptionMode mode);
// "Hold Fn to talk", "Press ⌃⌥ M to toggle", "Enable Accessibility to use hotkeys.", the desktop
// shortcut that runs "velka --toggle" when no listener can run, …
QString hotkeyHint(const DictationSnapshot& snapshot);
// The Now screen's setup message, which depends on the microphone grant alone.
QString setupMessage(PermissionState microphonePermission);
// "—" for nothing, "4s" below a minute, "1m 5s" below an hour, "1h 0m" from an hour on.
QString formattedDuration(double seconds);

// Whether a ready engine can transcribe: a ready local engine, or (outside local-only mode) a
// configured cloud provider.
bool hasAnyReadyTranscriptionModel(const AppModel& model);
// Setup is complete but no engine can transcribe.
bool needsModelAttention(const AppModel& model);
// The first of the last transcript and the last recording's transcript that is not blank,
// trimmed; none when both are absent or blank.
std::optional<QString> latestTranscriptText(const AppModel& model);

// The five faces of the start/stop button, the first that holds winning.
struct DictationButtonFace {
    enum class Action { toggleRecording, openSetup, openModels };
    QString title;
    QString symbol;
    QString tooltip;
    Action action = Action::toggleRecording;
};
DictationButtonFace dictationButtonFace(bool isRecording, bool isStarting, bool needsSetup, bool needsModel);

// "Off", "Polish", "Summary", "Translate → English", "Professional Email", "Custom".
QString transformLabel(AITextTransform transform);
// "Auto-detect", "Custom (xx)", "Custom", or the language's name.
QString languageHint(TranscriptionLanguageOption language, const QString& customLanguageCode);

} // namespace velka::ui
