#include "ui/shell/DictationPresentation.h"

#include "input/model/HotkeyModel.h"
#include "ui/components/DisplayFormat.h"

#include <cmath>

namespace velka::ui {

DictationSnapshot DictationSnapshot::capture(const AppModel& model)
{
    DictationSnapshot s;
    s.isRecording = model.isRecording();
    s.dictationStatus = model.dictationStatus();
    s.isSetupComplete = model.isSetupComplete();
    s.hasAnyReadyTranscriptionModel = ui::hasAnyReadyTranscriptionModel(model);
    s.accessibilityPermission = model.accessibilityPermission();
    s.hotkeyListenerRunning = model.hotkeyListenerRunning();
    s.hotkeyListener = model.hotkeyListenerStatus().kind;
    s.desktopDictationTrigger = boundShortcutTrigger(model.hotkeyListenerStatus(), desktopShortcutIds::dictation);
    s.effectiveHotkeyMode = model.hotkeyModeOverride().value_or(model.hotkeyMode());
    s.hotkeyBinding = model.hotkeyBinding();
    s.customHotkey = model.customHotkey();
    s.transcriptionMode = model.transcriptionMode();
    s.localEngine = model.localEngine();
    s.whisperModel = model.whisperModel();
    s.parakeetModel = model.parakeetModel();
    s.velkaBackendModel = model.velkaBackendModel();
    s.openAIModel = model.openAIModel();
    s.groqModel = model.groqModel();
    s.mistralModel = model.mistralModel();
    s.elevenLabsModel = model.elevenLabsModel();
    s.deepgramModel = model.deepgramModel();
    s.assemblyAIModel = model.assemblyAIModel();
    return s;
}

bool hasAnyReadyTranscriptionModel(const AppModel& model)
{
    const bool whisperReady = model.isLocalEngineReady(LocalTranscriptionEngine::whisperKit);
    if (model.localOnlyMode()) {
        return whisperReady || model.isLocalEngineReady(LocalTranscriptionEngine::parakeet);
    }
    return whisperReady || model.isLocalEngineReady(LocalTranscriptionEngine::parakeet)
        || model.hasAnyCloudEngineConfigured();
}

bool needsModelAttention(const AppModel& model)
{
    if (!model.isSetupComplete()) {
        return false;
    }
    return !hasAnyReadyTranscriptionModel(model);
}

std::optional<QString> latestTranscriptText(const AppModel& model)
{
    if (const auto& last = model.lastTranscriptText()) {
        const QString text = trimmed(*last);
        if (!text.isEmpty()) {
            return text;
        }
    }
    const auto& recording = model.lastRecording();
    if (recording && recording->transcript) {
        const QString text = trimmed(recording->transcript->text);
        if (!text.isEmpty()) {
            return text;
        }
    }
    return std::nullopt;
}

QString hotkeyHint(const DictationSnapshot& s)
{
    if (s.accessibilityPermission != PermissionState::authorized) {
        return QStringLiteral("Enable Accessibility to use hotkeys.");
    }
    const QString name = dictationTriggerName(
        s.hotkeyListener, s.desktopDictationTrigger,
        s.hotkeyBinding == HotkeyBinding::custom ? s.customHotkey.displayName() : fnKeyBindingLabel);
    // No listener runs: the desktop's own shortcut runs the command, and each press toggles.
    if (s.hotkeyListener == HotkeyListenerKind::commandLine) {
        return QStringLiteral("Press ") + name + QStringLiteral(" to start or stop dictating");
    }
    if (!s.hotkeyListenerRunning) {
        return QStringLiteral("Hotkeys are currently unavailable.");
    }
    if (s.effectiveHotkeyMode == HotkeyMode::toggle) {
        return QStringLiteral("Press ") + name + QStringLiteral(" to toggle");
    }
    return QStringLiteral("Hold ") + name + QStringLiteral(" to talk");
}

QString statusSubtitle(const DictationSnapshot& s)
{
    using K = DictationStatus::Kind;
    if (s.isRecording) {
        return QStringLiteral("Listening to your voice\u2026");
    }
    const DictationStatus& status = s.dictationStatus;
    switch (status.kind()) {
    case K::toast:
        return status.text();
    case K::starting:
        return QStringLiteral("Connecting to your microphone\u2026");
    case K::copiedToClipboard:
        return QStringLiteral("Copied to clipboard");
    case K::error:
        return QStringLiteral("Something went wrong");
    case K::idle:
        if (!s.isSetupComplete) {
            return QStringLiteral("Complete setup to enable hotkey dictation.");
        }
        return s.hasAnyReadyTranscriptionModel ? hotkeyHint(s) : QStringLiteral("Choose a model before dictating.");
    case K::transcribing:
        return QStringLiteral("Transcribing your audio\u2026");
    case K::transforming:
        return QStringLiteral("Applying AI transform\u2026");
    case K::inserting:
        return QStringLiteral("Inserting text\u2026");
    case K::inserted:
        return QStringLiteral("Text inserted successfully");
    case K::canceled:
        return QStringLiteral("Dictation canceled");
    case K::noSpeech:
        return QStringLiteral("No speech detected");
    }
    return {};
}

QString modelName(const DictationSnapshot& s, TranscriptionMode mode)
{
    switch (mode) {
    case TranscriptionMode::local:
        return s.localEngine == LocalTranscriptionEngine::parakeet ? displayName(s.parakeetModel)
                                                                   : displayName(s.whisperModel);
    case TranscriptionMode::velka:
        return displayName(s.velkaBackendModel);
    case TranscriptionMode::openAI:
        return displayName(s.openAIModel);
    case TranscriptionMode::groq:
        return displayName(s.groqModel);
    case TranscriptionMode::mistral:
        return displayName(s.mistralModel);
    case TranscriptionMode::elevenLabs:
        return displayName(s.elevenLabsModel);
    case TranscriptionMode::deepgram:
        return displayName(s.deepgramModel);
    case TranscriptionMode::assemblyAI:
        return displayName(s.assemblyAIModel);
    case TranscriptionMode::azureSpeech:
        return QStringLiteral("Fast Transcription");
    }
    return {};
}

QString engineLabel(const DictationSnapshot& s)
{
    QString prefix;
    switch (s.transcriptionMode) {
    case TranscriptionMode::local:
        prefix = engineTitle(s.localEngine) + u' ';
        break;
    case TranscriptionMode::velka:
        prefix = QStringLiteral("Velka Cloud ");
        break;
    case TranscriptionMode::openAI:
        prefix = QStringLiteral("OpenAI ");
        break;
    case TranscriptionMode::groq:
        prefix = QStringLiteral("Groq ");
        break;
    case TranscriptionMode::mistral:
        prefix = QStringLiteral("Mistral ");
        break;
    case TranscriptionMode::elevenLabs:
        prefix = QStringLiteral("ElevenLabs ");
        break;
    case TranscriptionMode::deepgram:
        prefix = QStringLiteral("Deepgram ");
        break;
    case TranscriptionMode::assemblyAI:
        prefix = QStringLiteral("AssemblyAI ");
        break;
    case TranscriptionMode::azureSpeech:
        return QStringLiteral("Azure Speech Fast Transcription");
    }
    return prefix + modelName(s, s.transcriptionMode);
}

QString setupMessage(PermissionState microphonePermission)
{
    if (microphonePermission == PermissionState::authorized) {
        return QStringLiteral("Enable Accessibility for automatic text insertion.");
    }
    return QStringLiteral("Allow microphone access to start dictating.");
}

QString formattedDuration(double d)
{
    if (!std::isfinite(d) || d <= 0) {
        return QString::fromUtf16(kEmDash);
    }
    if (d < 60) {
        return QString::asprintf("%.0fs", d);
    }
    const qint64 total = static_cast<qint64>(std::llround(d));
    if (d >= 3600) {
        // Hours and minutes; the seconds are dropped the way a minute-granular formatter drops them.
        const qint64 hours = total / 3600;
        const qint64 minutes = (total % 3600) / 60;
        return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
    }
    return QStringLiteral("%1m %2s").arg(total / 60).arg(total % 60);
}

DictationButtonFace dictationButtonFace(bool isRecording, bool isStarting, bool needsSetup, bool needsModel)
{
    using A = DictationButtonFace::Action;
    if (isRecording) {
        return {QStringLiteral("Stop Dictation"), QStringLiteral("stop.circle.fill"), QStringLiteral("Stop recording"),
                A::toggleRecording};
    }
    if (isStarting) {
        return {QStringLiteral("Cancel Start"), QStringLiteral("xmark.circle.fill"),
                QStringLiteral("Cancel microphone startup"), A::toggleRecording};
    }
    if (needsSetup) {
        return {QStringLiteral("Complete Setup"), QStringLiteral("exclamationmark.circle.fill"),
                QStringLiteral("Finish setup before dictating"), A::openSetup};
    }
    if (needsModel) {
        return {QStringLiteral("Choose Model"), QStringLiteral("exclamationmark.circle.fill"),
                QStringLiteral("Choose a transcription model before dictating"), A::openModels};
    }
    return {QStringLiteral("Start Dictation"), QStringLiteral("mic.circle.fill"), QStringLiteral("Start dictation"),
            A::toggleRecording};
}

QString transformLabel(AITextTransform transform)
{
    switch (transform) {
    case AITextTransform::none:
        return QStringLiteral("Off");
    case AITextTransform::polish:
        return QStringLiteral("Polish");
    case AITextTransform::summarize:
        return QStringLiteral("Summary");
    case AITextTransform::translate:
        return QStringLiteral("Translate \u2192 English");
    case AITextTransform::professionalEmail:
        return QStringLiteral("Professional Email");
    case AITextTransform::custom:
        return QStringLiteral("Custom");
    }
    return {};
}

QString languageHint(TranscriptionLanguageOption language, const QString& customLanguageCode)
{
    if (language == TranscriptionLanguageOption::auto_) {
        return QStringLiteral("Auto-detect");
    }
    if (language == TranscriptionLanguageOption::custom) {
        const QString code = trimmed(customLanguageCode);
        return code.isEmpty() ? QStringLiteral("Custom") : QStringLiteral("Custom (") + code + u')';
    }
    return displayName(language);
}

} // namespace velka::ui
