#pragma once

// Every persisted preference: the keys of the user-defaults domain, their stored forms and
// defaults, the snapshot read once at launch, and the store's save operations.

#include "cloud/options/CloudModelOptions.h"
#include "core/FeedbackDraft.h"
#include "core/PreferenceEnums.h"
#include "core/SwitcherOverlayOptions.h"
#include "core/TranscriptionMode.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Error.h"
#include "core/runtime/UserDefaults.h"
#include "input/model/HotkeyModel.h"
#include "input/model/TextInsertionMethod.h"
#include "ondevice/options/OnDeviceModelOptions.h"
#include "text/settings/AITextTransform.h"
#include "text/settings/TextProcessingSettings.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace velka {

// The key names of the preferences domain.
namespace AppSettingsKey {
inline const QString hotkeyMode = QStringLiteral("hotkey.mode");
inline const QString hotkeyBinding = QStringLiteral("hotkey.binding");
inline const QString customHotkey = QStringLiteral("hotkey.custom.shortcut");
inline const QString autoStopOnSilence = QStringLiteral("hotkey.autoStopOnSilence");
inline const QString autoStopSilenceSeconds = QStringLiteral("hotkey.autoStopSilenceSeconds");
inline const QString microphoneSelectionMode = QStringLiteral("audio.microphone.selectionMode");
inline const QString microphoneSelectionDeviceUID = QStringLiteral("audio.microphone.deviceUID");
inline const QString languageHotkeyScheme = QStringLiteral("hotkeys.language.scheme");
inline const QString languageHotkeySlot1 = QStringLiteral("hotkeys.language.slot1");
inline const QString languageHotkeySlot2 = QStringLiteral("hotkeys.language.slot2");
inline const QString languageHotkeySlot3 = QStringLiteral("hotkeys.language.slot3");
inline const QString localOnlyMode = QStringLiteral("privacy.localOnlyMode");
inline const QString modelSwitcherEnabled = QStringLiteral("switcher.enabled");
inline const QString modelSwitcherHotkeyBinding = QStringLiteral("switcher.hotkey.binding");
inline const QString modelSwitcherCustomHotkey = QStringLiteral("switcher.hotkey.custom");
inline const QString modelSwitcherTapBehavior = QStringLiteral("switcher.tap.behavior");
inline const QString modelSwitcherFixedLocalEngine = QStringLiteral("switcher.fixed.localEngine");
inline const QString modelSwitcherFixedCloudMode = QStringLiteral("switcher.fixed.cloudMode");
inline const QString lastLocalEngine = QStringLiteral("switcher.lastLocalEngine");
inline const QString lastCloudMode = QStringLiteral("switcher.lastCloudMode");
inline const QString inboxHotkeyEnabled = QStringLiteral("inbox.hotkeyEnabled");
inline const QString recordingOverlayAnchor = QStringLiteral("overlay.recording.anchor");
inline const QString transcriptionMode = QStringLiteral("transcription.mode");
inline const QString localEngine = QStringLiteral("models.local.engine");
inline const QString whisperModel = QStringLiteral("models.whisperKit.modelId");
inline const QString parakeetModel = QStringLiteral("models.parakeet.version");
inline const QString velkaBackendModel = QStringLiteral("models.velka.model.option");
inline const QString openAIModel = QStringLiteral("models.openai.modelId");
inline const QString openAIRealtimeDictation = QStringLiteral("models.openai.realtimeDictationEnabled");
inline const QString openAITranscriptionPrompt = QStringLiteral("models.openai.transcriptionPrompt");
inline const QString groqModel = QStringLiteral("models.groq.model.option");
inline const QString groqCustomModelId = QStringLiteral("models.groq.model.customId");
inline const QString mistralModel = QStringLiteral("models.mistral.model.option");
inline const QString mistralCustomModelId = QStringLiteral("models.mistral.model.customId");
inline const QString mistralRealtimeDictation = QStringLiteral("models.mistral.realtimeDictationEnabled");
inline const QString elevenLabsModel = QStringLiteral("models.elevenlabs.model.option");
inline const QString elevenLabsCustomModelId = QStringLiteral("models.elevenlabs.model.customId");
inline const QString elevenLabsRealtimeDictation = QStringLiteral("models.elevenlabs.realtimeDictationEnabled");
inline const QString deepgramModel = QStringLiteral("models.deepgram.model.option");
inline const QString deepgramCustomModelId = QStringLiteral("models.deepgram.model.customId");
inline const QString assemblyAIModel = QStringLiteral("models.assemblyai.model.option");
inline const QString assemblyAICustomModelId = QStringLiteral("models.assemblyai.model.customId");
inline const QString azureSpeechModel = QStringLiteral("models.azureSpeech.model.option");
inline const QString azureSpeechRegion = QStringLiteral("models.azureSpeech.region");
inline const QString azureSpeechEndpoint = QStringLiteral("models.azureSpeech.endpoint");
inline const QString azureSpeechRealtimeDictation = QStringLiteral("models.azureSpeech.realtimeDictationEnabled");
inline const QString transcriptionLanguage = QStringLiteral("transcription.language.option");
inline const QString customLanguageCode = QStringLiteral("transcription.language.customCode");
inline const QString textProcessing = QStringLiteral("text.processing.settings");
inline const QString aiTransform = QStringLiteral("text.ai.transform");
inline const QString aiTransformModel = QStringLiteral("text.ai.transform.model");
inline const QString aiTransformCustomInstruction = QStringLiteral("text.ai.transform.customInstruction");
inline const QString keepRecordings = QStringLiteral("history.retention.keepRecordings");
inline const QString keepTranscripts = QStringLiteral("history.retention.keepTranscripts");
inline const QString appInsertionProfiles = QStringLiteral("text.insertion.profiles");

// Auxiliary values of the same domain.
inline const QString permissionRecoverySnoozeUntil = QStringLiteral("permissions.recovery.snoozeUntil");
inline const QString feedbackDraft = QStringLiteral("feedback.draft");
inline const QString launchAtLoginAutoEnabled = QStringLiteral("startup.launchAtLogin.autoEnabled");
inline const QString backendEnvironment = QStringLiteral("velka.backend.environment");
} // namespace AppSettingsKey

// Every preference as read at launch. The defaults of the members are the values used when a
// key is absent or unusable.
struct AppSettingsSnapshot {
    static constexpr int kDefaultSilenceSeconds = 3;
    static inline const QString kDefaultTranscriptionPrompt =
        QStringLiteral("Add punctuation and casing. Remove filler words like um/uh. Keep meaning unchanged.");
    // Space with Control-Alt, and M with Control-Alt.
    static HotkeyShortcut defaultCustomHotkey() { return {49, QStringLiteral("Space"), HotkeyModifierFlags(3)}; }
    static HotkeyShortcut defaultModelSwitcherHotkey() { return {46, QStringLiteral("M"), HotkeyModifierFlags(3)}; }

    HotkeyMode hotkeyMode = HotkeyMode::holdToTalk;
    HotkeyBinding hotkeyBinding = HotkeyBinding::fnKey;
    HotkeyShortcut customHotkey = defaultCustomHotkey();
    bool autoStopOnSilence = false;
    double autoStopSilenceSeconds = kDefaultSilenceSeconds;
    MicrophoneSelectionMode microphoneSelectionMode = MicrophoneSelectionMode::systemDefault;
    QString microphoneSelectionDeviceUID;
    LanguageHotkeyScheme languageHotkeyScheme = LanguageHotkeyScheme::off;
    TranscriptionLanguageOption languageHotkeySlot1 = TranscriptionLanguageOption::english;
    TranscriptionLanguageOption languageHotkeySlot2 = TranscriptionLanguageOption::spanish;
    TranscriptionLanguageOption languageHotkeySlot3 = TranscriptionLanguageOption::auto_;
    bool localOnlyMode = false;
    bool modelSwitcherEnabled = true;
    ModelSwitcherHotkeyBinding modelSwitcherHotkeyBinding = ModelSwitcherHotkeyBinding::default_;
    HotkeyShortcut modelSwitcherCustomHotkey = defaultModelSwitcherHotkey();
    ModelSwitcherTapBehavior modelSwitcherTapBehavior = ModelSwitcherTapBehavior::automatic;
    LocalTranscriptionEngine modelSwitcherFixedLocalEngine = LocalTranscriptionEngine::whisperKit;
    TranscriptionMode modelSwitcherFixedCloudMode = TranscriptionMode::velka;
    LocalTranscriptionEngine lastLocalEngine = LocalTranscriptionEngine::whisperKit;
    TranscriptionMode lastCloudMode = TranscriptionMode::velka;
    bool inboxHotkeyEnabled = true;
    // None: the user never chose where the recording panel sits.
    std::optional<RecordingOverlayAnchor> recordingOverlayAnchor;
    TranscriptionMode transcriptionMode = TranscriptionMode::local;
    LocalTranscriptionEngine localEngine = LocalTranscriptionEngine::whisperKit;
    WhisperModelOption whisperModel = WhisperModelOption::base;
    ParakeetModelOption parakeetModel = ParakeetModelOption::v3;
    VelkaBackendTranscriptionModelOption velkaBackendModel = VelkaBackendTranscriptionModelOption::quality;
    OpenAITranscriptionModelOption openAIModel = OpenAITranscriptionModelOption::gpt4oMiniTranscribe;
    bool openAIRealtimeDictation = false;
    QString openAITranscriptionPrompt = kDefaultTranscriptionPrompt;
    GroqTranscriptionModelOption groqModel = GroqTranscriptionModelOption::whisperLargeV3Turbo;
    QString groqCustomModelId;
    MistralTranscriptionModelOption mistralModel = MistralTranscriptionModelOption::voxtralMiniLatest;
    QString mistralCustomModelId;
    bool mistralRealtimeDictation = false;
    ElevenLabsTranscriptionModelOption elevenLabsModel = ElevenLabsTranscriptionModelOption::scribeV2;
    QString elevenLabsCustomModelId;
    bool elevenLabsRealtimeDictation = false;
    DeepgramTranscriptionModelOption deepgramModel = DeepgramTranscriptionModelOption::nova3;
    QString deepgramCustomModelId;
    AssemblyAITranscriptionModelOption assemblyAIModel = AssemblyAITranscriptionModelOption::best;
    QString assemblyAICustomModelId;
    AzureSpeechTranscriptionModelOption azureSpeechModel = AzureSpeechTranscriptionModelOption::fast;
    QString azureSpeechRegion;
    QString azureSpeechEndpoint;
    bool azureSpeechRealtimeDictation = false;
    TranscriptionLanguageOption transcriptionLanguage = TranscriptionLanguageOption::auto_;
    QString customLanguageCode;
    TextProcessingSettings textProcessing;
    AITextTransform aiTransform = AITextTransform::none;
    AITextTransformModelOption aiTransformModel = AITextTransformModelOption::gpt4oMini;
    QString aiTransformCustomInstruction;
    bool keepRecordings = true;
    bool keepTranscripts = true;
    TextInsertionProfiles appInsertionProfiles;

    // Not a preference: false when a stored text-processing document exists but was not fully
    // understood. `textProcessing` then holds what could be read, and the stored document must
    // not be written back unchanged (saveTextProcessing refuses to).
    bool textProcessingFullyUnderstood = true;

    friend bool operator==(const AppSettingsSnapshot&, const AppSettingsSnapshot&) = default;
};

// A save that could not be completed; the previous stored value stays.
class AppSettingsStoreError : public Error {
public:
    explicit AppSettingsStoreError(QString message);
};

// Reads and writes the preferences domain. Keeps no state of its own: every operation goes to
// the defaults object. Copies act on the same objects. Main thread.
class AppSettingsStore {
public:
    // `defaults` holds the preferences; `standardDefaults` is the process's standard domain,
    // where the Azure Speech region and endpoint are kept (the same object in the application).
    AppSettingsStore(UserDefaults& defaults, UserDefaults& standardDefaults, Clock& clock = Clock::system());
    // Over FileUserDefaults::standard().
    static AppSettingsStore standard();

    UserDefaults& defaults() const { return *m_defaults; }

    // Every preference, each unusable value replaced by its default. Never fails, never writes.
    AppSettingsSnapshot load() const;

    void saveTranscriptionMode(TranscriptionMode mode) const;
    void saveWhisperModel(WhisperModelOption model) const;
    void saveHotkeySettings(HotkeyMode mode, HotkeyBinding binding) const;
    // An empty device identifier is stored as an empty text.
    void saveMicrophoneSelection(MicrophoneSelectionMode mode, const QString& deviceUID) const;
    void saveCustomHotkey(const HotkeyShortcut& shortcut) const;
    void saveLanguageHotkeySlots(TranscriptionLanguageOption slot1, TranscriptionLanguageOption slot2,
                                 TranscriptionLanguageOption slot3) const;
    void saveModelSwitcherFixedTargets(LocalTranscriptionEngine localEngine, TranscriptionMode cloudMode) const;
    void saveModelSwitcherCustomHotkey(const HotkeyShortcut& shortcut) const;
    void saveLastUsedEngines(LocalTranscriptionEngine localEngine, TranscriptionMode cloudMode) const;
    // Writes the settings document. When the stored document was not fully understood and
    // `settings` holds just what could be read of it (identifiers aside), nothing is written: that would only replace
    // the user's document with a reduced copy. Returns whether the document was written. Throws
    // AppSettingsStoreError when the defaults could not be saved.
    bool saveTextProcessing(const TextProcessingSettings& settings) const;
    void saveAITransform(AITextTransform transform) const;
    // Throws AppSettingsStoreError when the defaults could not be saved.
    void saveInsertionProfiles(const TextInsertionProfiles& profiles) const;

    // The stored snooze date; none when absent or not a date.
    std::optional<QDateTime> loadPermissionRecoverySnoozeUntil() const;
    // A date is stored; none removes the key.
    void savePermissionRecoverySnoozeUntil(const std::optional<QDateTime>& date) const;

    // The stored feedback draft when it decodes and is at most `retentionSeconds` old (a date in
    // the future counts as new). An undecodable or expired draft is removed.
    std::optional<FeedbackDraft> loadFeedbackDraft(double retentionSeconds) const;

    // The text-processing document as stored, read with the one lenient decoder.
    TextProcessingSettingsDecoding loadTextProcessing() const;

    // The silence auto-stop seconds as stored and used: 1...10, with 3 for anything unusable.
    static double usableSilenceSeconds(std::optional<double> stored);

private:
    UserDefaults* m_defaults;
    UserDefaults* m_standardDefaults;
    Clock* m_clock;
};

} // namespace velka
