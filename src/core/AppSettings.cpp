#include "core/AppSettings.h"

#include "core/runtime/Logging.h"

#include <cmath>

VELKA_DECLARE_LOG(lcSettings)
VELKA_DEFINE_LOG(lcSettings, "Settings")

namespace velka {

namespace Key = AppSettingsKey;

namespace {

template<typename E>
E choice(const UserDefaults& defaults, const QString& key, E fallback)
{
    const auto text = defaults.stringValue(key);
    return text ? enumFromRaw<E>(*text, fallback) : fallback;
}

template<typename E>
std::optional<E> optionalChoice(const UserDefaults& defaults, const QString& key)
{
    const auto text = defaults.stringValue(key);
    return text ? enumFromRaw<E>(*text) : std::nullopt;
}

// The boolean reading of a plain flag: a boolean as stored, a number by whether it is non-zero, a
// text by whether it spells yes or true (or a non-zero number); absent or anything else is false.
bool flag(const UserDefaults& defaults, const QString& key)
{
    if (const auto b = defaults.boolValue(key)) {
        return *b;
    }
    if (const auto d = defaults.doubleValue(key)) {
        return *d != 0.0 && !std::isnan(*d);
    }
    if (const auto text = defaults.stringValue(key)) {
        const QString t = text->trimmed().toLower();
        if (t == u"yes" || t == u"true") {
            return true;
        }
        bool ok = false;
        const double number = t.toDouble(&ok);
        return ok && number != 0.0;
    }
    return false;
}

// A flag that is on unless a value converting exactly to a boolean says otherwise.
bool flagDefaultOn(const UserDefaults& defaults, const QString& key)
{
    if (const auto b = defaults.boolValue(key)) {
        return *b;
    }
    if (const auto d = defaults.doubleValue(key)) {
        if (*d == 0.0) {
            return false;
        }
        if (*d == 1.0) {
            return true;
        }
    }
    return true;
}

QString text(const UserDefaults& defaults, const QString& key, const QString& fallback = QString())
{
    return defaults.stringValue(key).value_or(fallback);
}

HotkeyShortcut shortcut(const UserDefaults& defaults, const QString& key, const HotkeyShortcut& fallback)
{
    const auto data = defaults.dataValue(key);
    if (!data) {
        return fallback;
    }
    return HotkeyShortcut::decode(*data).value_or(fallback);
}

// Entries read without an identifier get a fresh one at every decode, so a document is compared
// with what was read of it by content, not by identifiers.
bool sameContent(const TextProcessingSettings& a, const TextProcessingSettings& b)
{
    if (a.fixSpacing != b.fixSpacing || a.removeFillerWordsEnglish != b.removeFillerWordsEnglish
        || a.convertDictationCommandsEnglish != b.convertDictationCommandsEnglish
        || a.vocabulary.size() != b.vocabulary.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.vocabulary.size(); ++i) {
        const VocabularyEntry& x = a.vocabulary[i];
        const VocabularyEntry& y = b.vocabulary[i];
        if (x.isEnabled != y.isEnabled || x.word != y.word || x.correction != y.correction) {
            return false;
        }
    }
    return true;
}

void saveRaw(UserDefaults& defaults, const QString& key, const QString& raw)
{
    defaults.setString(key, raw);
}

} // namespace

AppSettingsStoreError::AppSettingsStoreError(QString message)
    : Error(std::move(message), QStringLiteral("AppSettingsStoreError"))
{
}

AppSettingsStore::AppSettingsStore(UserDefaults& defaults, UserDefaults& standardDefaults, Clock& clock)
    : m_defaults(&defaults), m_standardDefaults(&standardDefaults), m_clock(&clock)
{
}

AppSettingsStore AppSettingsStore::standard()
{
    return AppSettingsStore(FileUserDefaults::standard(), FileUserDefaults::standard());
}

double AppSettingsStore::usableSilenceSeconds(std::optional<double> stored)
{
    if (!stored || std::isnan(*stored) || *stored <= 0.0) {
        return AppSettingsSnapshot::kDefaultSilenceSeconds;
    }
    const double value = std::max(*stored, 1.0);
    return value >= 10.0 ? 10.0 : value;
}

TextProcessingSettingsDecoding AppSettingsStore::loadTextProcessing() const
{
    const auto data = m_defaults->dataValue(Key::textProcessing);
    if (!data) {
        TextProcessingSettingsDecoding decoding;
        // A value of another type is a stored document we cannot read; absence is not.
        decoding.complete = !m_defaults->contains(Key::textProcessing);
        return decoding;
    }
    return TextProcessingSettings::decode(*data);
}

AppSettingsSnapshot AppSettingsStore::load() const
{
    const UserDefaults& d = *m_defaults;
    AppSettingsSnapshot s;
    const AppSettingsSnapshot fallback;

    s.hotkeyMode = choice(d, Key::hotkeyMode, fallback.hotkeyMode);
    s.hotkeyBinding = choice(d, Key::hotkeyBinding, fallback.hotkeyBinding);
    s.customHotkey = shortcut(d, Key::customHotkey, AppSettingsSnapshot::defaultCustomHotkey());
    s.autoStopOnSilence = flag(d, Key::autoStopOnSilence);
    s.autoStopSilenceSeconds = usableSilenceSeconds(d.doubleValue(Key::autoStopSilenceSeconds));
    s.microphoneSelectionMode = choice(d, Key::microphoneSelectionMode, fallback.microphoneSelectionMode);
    s.microphoneSelectionDeviceUID = text(d, Key::microphoneSelectionDeviceUID);
    s.languageHotkeyScheme = choice(d, Key::languageHotkeyScheme, fallback.languageHotkeyScheme);
    s.languageHotkeySlot1 = choice(d, Key::languageHotkeySlot1, fallback.languageHotkeySlot1);
    s.languageHotkeySlot2 = choice(d, Key::languageHotkeySlot2, fallback.languageHotkeySlot2);
    s.languageHotkeySlot3 = choice(d, Key::languageHotkeySlot3, fallback.languageHotkeySlot3);
    s.localOnlyMode = flag(d, Key::localOnlyMode);
    s.modelSwitcherEnabled = flagDefaultOn(d, Key::modelSwitcherEnabled);
    s.modelSwitcherHotkeyBinding = choice(d, Key::modelSwitcherHotkeyBinding, fallback.modelSwitcherHotkeyBinding);
    s.modelSwitcherCustomHotkey =
        shortcut(d, Key::modelSwitcherCustomHotkey, AppSettingsSnapshot::defaultModelSwitcherHotkey());
    s.modelSwitcherTapBehavior = choice(d, Key::modelSwitcherTapBehavior, fallback.modelSwitcherTapBehavior);
    s.modelSwitcherFixedLocalEngine =
        choice(d, Key::modelSwitcherFixedLocalEngine, fallback.modelSwitcherFixedLocalEngine);
    s.modelSwitcherFixedCloudMode = choice(d, Key::modelSwitcherFixedCloudMode, fallback.modelSwitcherFixedCloudMode);
    if (s.modelSwitcherFixedCloudMode == TranscriptionMode::local) {
        // The fixed cloud target is a cloud mode by definition.
        s.modelSwitcherFixedCloudMode = TranscriptionMode::velka;
    }
    s.lastLocalEngine = choice(d, Key::lastLocalEngine, fallback.lastLocalEngine);
    s.lastCloudMode = choice(d, Key::lastCloudMode, fallback.lastCloudMode);
    s.inboxHotkeyEnabled = flagDefaultOn(d, Key::inboxHotkeyEnabled);
    s.recordingOverlayAnchor = optionalChoice<RecordingOverlayAnchor>(d, Key::recordingOverlayAnchor);
    s.transcriptionMode = choice(d, Key::transcriptionMode, fallback.transcriptionMode);
    s.localEngine = choice(d, Key::localEngine, fallback.localEngine);
    s.whisperModel = choice(d, Key::whisperModel, fallback.whisperModel);
    s.parakeetModel = choice(d, Key::parakeetModel, fallback.parakeetModel);
    s.velkaBackendModel = choice(d, Key::velkaBackendModel, fallback.velkaBackendModel);
    s.openAIModel = choice(d, Key::openAIModel, fallback.openAIModel);
    s.openAIRealtimeDictation = flag(d, Key::openAIRealtimeDictation);
    s.openAITranscriptionPrompt =
        text(d, Key::openAITranscriptionPrompt, AppSettingsSnapshot::kDefaultTranscriptionPrompt);
    s.groqModel = choice(d, Key::groqModel, fallback.groqModel);
    s.groqCustomModelId = text(d, Key::groqCustomModelId);
    s.mistralModel = choice(d, Key::mistralModel, fallback.mistralModel);
    s.mistralCustomModelId = text(d, Key::mistralCustomModelId);
    s.mistralRealtimeDictation = flag(d, Key::mistralRealtimeDictation);
    s.elevenLabsModel = choice(d, Key::elevenLabsModel, fallback.elevenLabsModel);
    s.elevenLabsCustomModelId = text(d, Key::elevenLabsCustomModelId);
    s.elevenLabsRealtimeDictation = flag(d, Key::elevenLabsRealtimeDictation);
    s.deepgramModel = choice(d, Key::deepgramModel, fallback.deepgramModel);
    s.deepgramCustomModelId = text(d, Key::deepgramCustomModelId);
    s.assemblyAIModel = choice(d, Key::assemblyAIModel, fallback.assemblyAIModel);
    s.assemblyAICustomModelId = text(d, Key::assemblyAICustomModelId);
    s.azureSpeechModel = choice(d, Key::azureSpeechModel, fallback.azureSpeechModel);
    s.azureSpeechRegion = text(*m_standardDefaults, Key::azureSpeechRegion);
    s.azureSpeechEndpoint = text(*m_standardDefaults, Key::azureSpeechEndpoint);
    s.azureSpeechRealtimeDictation = flag(d, Key::azureSpeechRealtimeDictation);
    s.transcriptionLanguage = choice(d, Key::transcriptionLanguage, fallback.transcriptionLanguage);
    s.customLanguageCode = text(d, Key::customLanguageCode);
    const TextProcessingSettingsDecoding processing = loadTextProcessing();
    s.textProcessing = processing.settings;
    s.textProcessingFullyUnderstood = processing.complete;
    s.aiTransform = choice(d, Key::aiTransform, fallback.aiTransform);
    s.aiTransformModel = choice(d, Key::aiTransformModel, fallback.aiTransformModel);
    s.aiTransformCustomInstruction = text(d, Key::aiTransformCustomInstruction);
    s.keepRecordings = flagDefaultOn(d, Key::keepRecordings);
    s.keepTranscripts = flagDefaultOn(d, Key::keepTranscripts);
    if (const auto data = d.dataValue(Key::appInsertionProfiles)) {
        s.appInsertionProfiles = decodeInsertionProfiles(*data).value_or(TextInsertionProfiles{});
    }
    return s;
}

void AppSettingsStore::saveTranscriptionMode(TranscriptionMode mode) const
{
    saveRaw(*m_defaults, Key::transcriptionMode, rawValue(mode));
}

void AppSettingsStore::saveWhisperModel(WhisperModelOption model) const
{
    saveRaw(*m_defaults, Key::whisperModel, rawValue(model));
}

void AppSettingsStore::saveHotkeySettings(HotkeyMode mode, HotkeyBinding binding) const
{
    saveRaw(*m_defaults, Key::hotkeyMode, rawValue(mode));
    saveRaw(*m_defaults, Key::hotkeyBinding, rawValue(binding));
}

void AppSettingsStore::saveMicrophoneSelection(MicrophoneSelectionMode mode, const QString& deviceUID) const
{
    saveRaw(*m_defaults, Key::microphoneSelectionMode, rawValue(mode));
    m_defaults->setString(Key::microphoneSelectionDeviceUID, deviceUID.isNull() ? QStringLiteral("") : deviceUID);
}

void AppSettingsStore::saveCustomHotkey(const HotkeyShortcut& shortcut) const
{
    m_defaults->setData(Key::customHotkey, shortcut.encoded());
}

void AppSettingsStore::saveLanguageHotkeySlots(TranscriptionLanguageOption slot1, TranscriptionLanguageOption slot2,
                                               TranscriptionLanguageOption slot3) const
{
    saveRaw(*m_defaults, Key::languageHotkeySlot1, rawValue(slot1));
    saveRaw(*m_defaults, Key::languageHotkeySlot2, rawValue(slot2));
    saveRaw(*m_defaults, Key::languageHotkeySlot3, rawValue(slot3));
}

void AppSettingsStore::saveModelSwitcherFixedTargets(LocalTranscriptionEngine localEngine,
                                                     TranscriptionMode cloudMode) const
{
    saveRaw(*m_defaults, Key::modelSwitcherFixedLocalEngine, rawValue(localEngine));
    saveRaw(*m_defaults, Key::modelSwitcherFixedCloudMode, rawValue(cloudMode));
}

void AppSettingsStore::saveModelSwitcherCustomHotkey(const HotkeyShortcut& shortcut) const
{
    m_defaults->setData(Key::modelSwitcherCustomHotkey, shortcut.encoded());
}

void AppSettingsStore::saveLastUsedEngines(LocalTranscriptionEngine localEngine, TranscriptionMode cloudMode) const
{
    saveRaw(*m_defaults, Key::lastLocalEngine, rawValue(localEngine));
    saveRaw(*m_defaults, Key::lastCloudMode, rawValue(cloudMode));
}

bool AppSettingsStore::saveTextProcessing(const TextProcessingSettings& settings) const
{
    const TextProcessingSettingsDecoding stored = loadTextProcessing();
    if (!stored.complete && sameContent(stored.settings, settings)) {
        qCInfo(lcSettings) << "[Text] keeping the stored text-processing settings that were not fully understood;"
                           << "nothing was changed";
        return false;
    }
    if (!stored.complete) {
        qCWarning(lcSettings) << "[Text] replacing stored text-processing settings that were not fully understood"
                              << "after a change; skipped entries:" << stored.skippedEntries;
    }
    if (!m_defaults->setData(Key::textProcessing, settings.encode())) {
        throw AppSettingsStoreError(QStringLiteral("The text settings could not be saved."));
    }
    return true;
}

void AppSettingsStore::saveAITransform(AITextTransform transform) const
{
    saveRaw(*m_defaults, Key::aiTransform, rawValue(transform));
}

void AppSettingsStore::saveInsertionProfiles(const TextInsertionProfiles& profiles) const
{
    if (!m_defaults->setData(Key::appInsertionProfiles, encodeInsertionProfiles(profiles))) {
        throw AppSettingsStoreError(QStringLiteral("The insertion methods could not be saved."));
    }
}

std::optional<QDateTime> AppSettingsStore::loadPermissionRecoverySnoozeUntil() const
{
    return m_defaults->dateValue(Key::permissionRecoverySnoozeUntil);
}

void AppSettingsStore::savePermissionRecoverySnoozeUntil(const std::optional<QDateTime>& date) const
{
    if (date) {
        m_defaults->setDate(Key::permissionRecoverySnoozeUntil, *date);
    } else {
        m_defaults->remove(Key::permissionRecoverySnoozeUntil);
    }
}

std::optional<FeedbackDraft> AppSettingsStore::loadFeedbackDraft(double retentionSeconds) const
{
    if (!m_defaults->contains(Key::feedbackDraft)) {
        return std::nullopt;
    }
    const auto data = m_defaults->dataValue(Key::feedbackDraft);
    const auto draft = data ? FeedbackDraft::decode(*data) : std::nullopt;
    if (!draft) {
        qCInfo(lcSettings) << "[Feedback] removing a stored feedback draft that could not be read";
        m_defaults->remove(Key::feedbackDraft);
        return std::nullopt;
    }
    const double ageSeconds = static_cast<double>(draft->updatedAt.msecsTo(m_clock->now())) / 1000.0;
    if (ageSeconds > retentionSeconds) {
        m_defaults->remove(Key::feedbackDraft);
        return std::nullopt;
    }
    return draft;
}

} // namespace velka
