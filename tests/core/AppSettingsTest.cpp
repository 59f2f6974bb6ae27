#include "core/AppSettings.h"

#include "support/ManualClock.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace velka;
namespace Key = AppSettingsKey;

namespace {

// Stores a value with the type of the QVariant, as any writer of the domain would.
void put(UserDefaults& defaults, const QString& key, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: defaults.setBool(key, value.toBool()); break;
    case QMetaType::Int:
    case QMetaType::LongLong: defaults.setInteger(key, value.toLongLong()); break;
    case QMetaType::Double: defaults.setDouble(key, value.toDouble()); break;
    case QMetaType::QString: defaults.setString(key, value.toString()); break;
    case QMetaType::QByteArray: defaults.setData(key, value.toByteArray()); break;
    case QMetaType::QDateTime: defaults.setDate(key, value.toDateTime()); break;
    default: FAIL() << "unsupported test value for " << key.toStdString();
    }
}

QString b(bool v) { return v ? u"true"_qs : u"false"_qs; }
QString n(double v) { return QString::number(v); }
template<typename E>
QString r(E v) { return rawValue(v); }
QString sc(const HotkeyShortcut& s) { return QString::fromUtf8(s.encoded()); }

QVariant data(const char* json) { return QVariant(QByteArray(json)); }
QVariant str(const char* text) { return QVariant(QString::fromUtf8(text)); }

const QString kPrompt = u"Add punctuation and casing. Remove filler words like um/uh. Keep meaning unchanged."_qs;

struct KeyRow {
    QString key;
    std::function<QString(const AppSettingsSnapshot&)> field;
    QString defaultText;
    QVariant usable;
    QString usableText;
    QVariant unusable; // a stored value that is not usable: reads as the default
};

using S = AppSettingsSnapshot;

// One row per preference: its key, how its field reads, its default, a stored value in its own
// form with what it loads as, and a stored value that is unusable.
QList<KeyRow> keyTable()
{
    const QString spaceCtrlAlt = uR"({"keyCode":49,"keyEquivalent":"Space","modifiers":3})"_qs;
    const QString mCtrlAlt = uR"({"keyCode":46,"keyEquivalent":"M","modifiers":3})"_qs;
    const QString qCmd = uR"({"keyCode":12,"keyEquivalent":"Q","modifiers":8})"_qs;
    const char* qCmdJson = R"({"keyCode":12,"keyEquivalent":"Q","modifiers":8})";
    const QString defaultText = QString::fromUtf8(TextProcessingSettings().encode());
    const QString noSpacing =
        uR"({"convertDictationCommandsEnglish":true,"fixSpacing":false,"removeFillerWordsEnglish":false,"vocabulary":[]})"_qs;

    return {
        {Key::hotkeyMode, [](const S& s) { return r(s.hotkeyMode); }, u"holdToTalk"_qs, str("toggle"), u"toggle"_qs, str("Toggle")},
        {Key::hotkeyBinding, [](const S& s) { return r(s.hotkeyBinding); }, u"fnKey"_qs, str("custom"), u"custom"_qs, str("fn")},
        {Key::customHotkey, [](const S& s) { return sc(s.customHotkey); }, spaceCtrlAlt, data(qCmdJson), qCmd, data("not json")},
        {Key::autoStopOnSilence, [](const S& s) { return b(s.autoStopOnSilence); }, u"false"_qs, true, u"true"_qs, str("nope")},
        {Key::autoStopSilenceSeconds, [](const S& s) { return n(s.autoStopSilenceSeconds); }, u"3"_qs, 4.5, u"4.5"_qs, str("5")},
        {Key::microphoneSelectionMode, [](const S& s) { return r(s.microphoneSelectionMode); }, u"systemDefault"_qs,
         str("specificDevice"), u"specificDevice"_qs, str("SystemDefault")},
        {Key::microphoneSelectionDeviceUID, [](const S& s) { return s.microphoneSelectionDeviceUID; }, u""_qs,
         str("alsa_input.usb-mic"), u"alsa_input.usb-mic"_qs, qint64(5)},
        {Key::languageHotkeyScheme, [](const S& s) { return r(s.languageHotkeyScheme); }, u"off"_qs,
         str("controlOptionCommand123"), u"controlOptionCommand123"_qs, str("OFF")},
        {Key::languageHotkeySlot1, [](const S& s) { return r(s.languageHotkeySlot1); }, u"en"_qs, str("da"), u"da"_qs, str("english")},
        {Key::languageHotkeySlot2, [](const S& s) { return r(s.languageHotkeySlot2); }, u"es"_qs, str("custom"), u"custom"_qs, str("ES")},
        {Key::languageHotkeySlot3, [](const S& s) { return r(s.languageHotkeySlot3); }, u"auto"_qs, str("ko"), u"ko"_qs, str("xx")},
        {Key::localOnlyMode, [](const S& s) { return b(s.localOnlyMode); }, u"false"_qs, true, u"true"_qs, data("{}")},
        {Key::modelSwitcherEnabled, [](const S& s) { return b(s.modelSwitcherEnabled); }, u"true"_qs, false, u"false"_qs, str("false")},
        {Key::modelSwitcherHotkeyBinding, [](const S& s) { return r(s.modelSwitcherHotkeyBinding); }, u"default"_qs,
         str("custom"), u"custom"_qs, str("Custom")},
        {Key::modelSwitcherCustomHotkey, [](const S& s) { return sc(s.modelSwitcherCustomHotkey); }, mCtrlAlt, data(qCmdJson),
         qCmd, data(R"({"keyCode":70000,"keyEquivalent":"M","modifiers":3})")},
        {Key::modelSwitcherTapBehavior, [](const S& s) { return r(s.modelSwitcherTapBehavior); }, u"automatic"_qs,
         str("fixed"), u"fixed"_qs, str("sometimes")},
        {Key::modelSwitcherFixedLocalEngine, [](const S& s) { return r(s.modelSwitcherFixedLocalEngine); }, u"whisperKit"_qs,
         str("parakeet"), u"parakeet"_qs, str("whisperkit")},
        {Key::modelSwitcherFixedCloudMode, [](const S& s) { return r(s.modelSwitcherFixedCloudMode); }, u"velka"_qs,
         str("openai"), u"openai"_qs, str("local")},
        {Key::lastLocalEngine, [](const S& s) { return r(s.lastLocalEngine); }, u"whisperKit"_qs, str("parakeet"),
         u"parakeet"_qs, str("Parakeet")},
        {Key::lastCloudMode, [](const S& s) { return r(s.lastCloudMode); }, u"velka"_qs, str("local"), u"local"_qs, str("OpenAI")},
        {Key::inboxHotkeyEnabled, [](const S& s) { return b(s.inboxHotkeyEnabled); }, u"true"_qs, qint64(0), u"false"_qs, qint64(2)},
        {Key::recordingOverlayAnchor,
         [](const S& s) { return s.recordingOverlayAnchor ? r(*s.recordingOverlayAnchor) : u"none"_qs; }, u"none"_qs,
         str("bottomCenter"), u"bottomCenter"_qs, str("middle")},
        {Key::transcriptionMode, [](const S& s) { return r(s.transcriptionMode); }, u"local"_qs, str("openai"), u"openai"_qs, str("OpenAI")},
        {Key::localEngine, [](const S& s) { return r(s.localEngine); }, u"whisperKit"_qs, str("parakeet"), u"parakeet"_qs, str("coreml")},
        {Key::whisperModel, [](const S& s) { return r(s.whisperModel); }, u"base"_qs, str("hviske-v3-conversation"),
         u"hviske-v3-conversation"_qs, str("large")},
        {Key::parakeetModel, [](const S& s) { return r(s.parakeetModel); }, u"v3"_qs, str("v2"), u"v2"_qs, str("V2")},
        {Key::velkaBackendModel, [](const S& s) { return r(s.velkaBackendModel); }, u"quality"_qs, str("fast"), u"fast"_qs, str("Fast")},
        {Key::openAIModel, [](const S& s) { return r(s.openAIModel); }, u"gpt-4o-mini-transcribe"_qs, str("whisper-1"),
         u"whisper-1"_qs, str("gpt-5")},
        {Key::openAIRealtimeDictation, [](const S& s) { return b(s.openAIRealtimeDictation); }, u"false"_qs, true, u"true"_qs, str("no")},
        {Key::openAITranscriptionPrompt, [](const S& s) { return s.openAITranscriptionPrompt; }, kPrompt, str(""), u""_qs, qint64(1)},
        {Key::groqModel, [](const S& s) { return r(s.groqModel); }, u"whisper-large-v3-turbo"_qs, str("custom"), u"custom"_qs, str("")},
        {Key::groqCustomModelId, [](const S& s) { return s.groqCustomModelId; }, u""_qs, str(" my-model "), u" my-model "_qs, true},
        {Key::mistralModel, [](const S& s) { return r(s.mistralModel); }, u"voxtral-mini-latest"_qs,
         str("voxtral-mini-transcribe-realtime-2602"), u"voxtral-mini-transcribe-realtime-2602"_qs, str("voxtral")},
        {Key::mistralCustomModelId, [](const S& s) { return s.mistralCustomModelId; }, u""_qs, str("m"), u"m"_qs, 2.5},
        {Key::mistralRealtimeDictation, [](const S& s) { return b(s.mistralRealtimeDictation); }, u"false"_qs, true, u"true"_qs, str("")},
        {Key::elevenLabsModel, [](const S& s) { return r(s.elevenLabsModel); }, u"scribe_v2"_qs, str("scribe_v1_experimental"),
         u"scribe_v1_experimental"_qs, str("scribe-v2")},
        {Key::elevenLabsCustomModelId, [](const S& s) { return s.elevenLabsCustomModelId; }, u""_qs, str("e"), u"e"_qs, data("e")},
        {Key::elevenLabsRealtimeDictation, [](const S& s) { return b(s.elevenLabsRealtimeDictation); }, u"false"_qs, true,
         u"true"_qs, data("true")},
        {Key::deepgramModel, [](const S& s) { return r(s.deepgramModel); }, u"nova-3"_qs, str("nova-2"), u"nova-2"_qs, str("nova")},
        {Key::deepgramCustomModelId, [](const S& s) { return s.deepgramCustomModelId; }, u""_qs, str("d"), u"d"_qs, false},
        {Key::assemblyAIModel, [](const S& s) { return r(s.assemblyAIModel); }, u"best"_qs, str("slam-1"), u"slam-1"_qs, str("universal")},
        {Key::assemblyAICustomModelId, [](const S& s) { return s.assemblyAICustomModelId; }, u""_qs, str("a"), u"a"_qs, qint64(3)},
        {Key::azureSpeechModel, [](const S& s) { return r(s.azureSpeechModel); }, u"fast"_qs, str("fast"), u"fast"_qs, str("slow")},
        {Key::azureSpeechRegion, [](const S& s) { return s.azureSpeechRegion; }, u""_qs, str(" westeurope "), u" westeurope "_qs, qint64(1)},
        {Key::azureSpeechEndpoint, [](const S& s) { return s.azureSpeechEndpoint; }, u""_qs, str("https://x.example"),
         u"https://x.example"_qs, true},
        {Key::azureSpeechRealtimeDictation, [](const S& s) { return b(s.azureSpeechRealtimeDictation); }, u"false"_qs, true,
         u"true"_qs, str("maybe")},
        {Key::transcriptionLanguage, [](const S& s) { return r(s.transcriptionLanguage); }, u"auto"_qs, str("ja"), u"ja"_qs, str("japanese")},
        {Key::customLanguageCode, [](const S& s) { return s.customLanguageCode; }, u""_qs, str("sv"), u"sv"_qs, qint64(7)},
        {Key::textProcessing, [](const S& s) { return QString::fromUtf8(s.textProcessing.encode()); }, defaultText,
         data(R"({"fixSpacing":false})"), noSpacing, data("not json")},
        {Key::aiTransform, [](const S& s) { return r(s.aiTransform); }, u"none"_qs, str("professional_email"),
         u"professional_email"_qs, str("professionalEmail")},
        {Key::aiTransformModel, [](const S& s) { return r(s.aiTransformModel); }, u"gpt-4o-mini"_qs, str("gpt-5.5"), u"gpt-5.5"_qs,
         str("gpt-4o")},
        {Key::aiTransformCustomInstruction, [](const S& s) { return s.aiTransformCustomInstruction; }, u""_qs, str("Be brief"),
         u"Be brief"_qs, data("x")},
        {Key::keepRecordings, [](const S& s) { return b(s.keepRecordings); }, u"true"_qs, false, u"false"_qs, str("no")},
        {Key::keepTranscripts, [](const S& s) { return b(s.keepTranscripts); }, u"true"_qs, 0.0, u"false"_qs, 0.5},
        {Key::appInsertionProfiles, [](const S& s) { return QString::fromUtf8(encodeInsertionProfiles(s.appInsertionProfiles)); },
         u"{}"_qs, data(R"({"org.gnome.TextEditor":"accessibility","firefox":"paste"})"),
         uR"({"firefox":"paste","org.gnome.TextEditor":"accessibility"})"_qs, data(R"(["paste"])")},
    };
}

struct StoreFixture {
    InMemoryUserDefaults defaults;
    velka::test::ManualClock clock;
    AppSettingsStore store{defaults, defaults, clock};
};

} // namespace

TEST(AppSettingsStore, EveryKeyLoadsDefaultStoredFormAndFallback)
{
    const QList<KeyRow> table = keyTable();
    ASSERT_EQ(table.size(), 55);
    QSet<QString> keys;
    for (const auto& row : table) {
        keys.insert(row.key);
    }
    EXPECT_EQ(keys.size(), 55);

    StoreFixture empty;
    const AppSettingsSnapshot defaults = empty.store.load();
    EXPECT_EQ(defaults, AppSettingsSnapshot());
    EXPECT_TRUE(empty.defaults.keys().isEmpty()) << "load() must not write";

    for (const auto& row : table) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_EQ(row.field(defaults), row.defaultText);

        StoreFixture usable;
        put(usable.defaults, row.key, row.usable);
        const AppSettingsSnapshot loaded = usable.store.load();
        EXPECT_EQ(row.field(loaded), row.usableText);
        // No other field moves.
        for (const auto& other : table) {
            if (other.key != row.key) {
                EXPECT_EQ(other.field(loaded), other.defaultText) << "changed by " << row.key.toStdString();
            }
        }

        StoreFixture unusable;
        put(unusable.defaults, row.key, row.unusable);
        EXPECT_EQ(row.field(unusable.store.load()), row.defaultText);
        EXPECT_EQ(unusable.defaults.value(row.key), row.unusable) << "load() must not rewrite an unusable value";
    }
}

TEST(AppSettingsStore, SilenceSecondsAreClampedOrDefaulted)
{
    const std::pair<QVariant, double> cases[] = {
        {0.5, 1.0},  {25.0, 10.0}, {10.0, 10.0}, {9.99, 9.99}, {4.5, 4.5}, {0.0, 3.0},
        {-2.0, 3.0}, {qint64(7), 7.0}, {std::numeric_limits<double>::quiet_NaN(), 3.0},
        {std::numeric_limits<double>::infinity(), 10.0}, {str("4"), 3.0}, {true, 3.0},
    };
    for (const auto& [stored, expected] : cases) {
        StoreFixture f;
        put(f.defaults, Key::autoStopSilenceSeconds, stored);
        EXPECT_DOUBLE_EQ(f.store.load().autoStopSilenceSeconds, expected) << stored.toString().toStdString();
    }
}

TEST(AppSettingsStore, SaveOperationsWriteTheStoredFormsLoadReads)
{
    StoreFixture f;
    const HotkeyShortcut shortcut{12, u"Q"_qs, HotkeyModifierFlags{HotkeyModifierFlags::command}};
    f.store.saveTranscriptionMode(TranscriptionMode::assemblyAI);
    f.store.saveWhisperModel(WhisperModelOption::largeV3Turbo);
    f.store.saveHotkeySettings(HotkeyMode::toggle, HotkeyBinding::custom);
    f.store.saveMicrophoneSelection(MicrophoneSelectionMode::preferBuiltIn, QString());
    f.store.saveCustomHotkey(shortcut);
    f.store.saveLanguageHotkeySlots(TranscriptionLanguageOption::german, TranscriptionLanguageOption::custom,
                                    TranscriptionLanguageOption::english);
    f.store.saveModelSwitcherFixedTargets(LocalTranscriptionEngine::parakeet, TranscriptionMode::groq);
    f.store.saveModelSwitcherCustomHotkey(shortcut);
    f.store.saveLastUsedEngines(LocalTranscriptionEngine::parakeet, TranscriptionMode::local);
    f.store.saveAITransform(AITextTransform::summarize);
    TextProcessingSettings processing;
    processing.removeFillerWordsEnglish = true;
    processing.vocabulary = {VocabularyEntry{QUuid::createUuid(), true, u"Velka"_qs, std::nullopt}};
    EXPECT_TRUE(f.store.saveTextProcessing(processing));
    f.store.saveInsertionProfiles({{u"kate"_qs, TextInsertionMethod::paste}});

    EXPECT_EQ(f.defaults.stringValue(Key::transcriptionMode), u"assemblyai"_qs);
    EXPECT_EQ(f.defaults.stringValue(Key::microphoneSelectionDeviceUID), u""_qs);
    EXPECT_EQ(f.defaults.dataValue(Key::customHotkey), shortcut.encoded());
    EXPECT_EQ(f.defaults.dataValue(Key::textProcessing), processing.encode());
    EXPECT_EQ(f.defaults.dataValue(Key::appInsertionProfiles), QByteArray(R"({"kate":"paste"})"));

    const AppSettingsSnapshot s = f.store.load();
    EXPECT_EQ(s.transcriptionMode, TranscriptionMode::assemblyAI);
    EXPECT_EQ(s.whisperModel, WhisperModelOption::largeV3Turbo);
    EXPECT_EQ(s.hotkeyMode, HotkeyMode::toggle);
    EXPECT_EQ(s.hotkeyBinding, HotkeyBinding::custom);
    EXPECT_EQ(s.microphoneSelectionMode, MicrophoneSelectionMode::preferBuiltIn);
    EXPECT_EQ(s.customHotkey, shortcut);
    EXPECT_EQ(s.modelSwitcherCustomHotkey, shortcut);
    EXPECT_EQ(s.languageHotkeySlot1, TranscriptionLanguageOption::german);
    EXPECT_EQ(s.languageHotkeySlot2, TranscriptionLanguageOption::custom);
    EXPECT_EQ(s.languageHotkeySlot3, TranscriptionLanguageOption::english);
    EXPECT_EQ(s.modelSwitcherFixedLocalEngine, LocalTranscriptionEngine::parakeet);
    EXPECT_EQ(s.modelSwitcherFixedCloudMode, TranscriptionMode::groq);
    EXPECT_EQ(s.lastLocalEngine, LocalTranscriptionEngine::parakeet);
    EXPECT_EQ(s.lastCloudMode, TranscriptionMode::local);
    EXPECT_EQ(s.aiTransform, AITextTransform::summarize);
    EXPECT_EQ(s.textProcessing, processing);
    EXPECT_TRUE(s.textProcessingFullyUnderstood);
    EXPECT_EQ(s.appInsertionProfiles, (TextInsertionProfiles{{u"kate"_qs, TextInsertionMethod::paste}}));
}

TEST(AppSettingsStore, AzureRegionAndEndpointComeFromTheStandardDefaults)
{
    InMemoryUserDefaults own;
    InMemoryUserDefaults standard;
    own.setString(Key::azureSpeechRegion, u"ignored"_qs);
    standard.setString(Key::azureSpeechRegion, u"northeurope"_qs);
    standard.setString(Key::azureSpeechEndpoint, u"https://speech.example"_qs);
    const AppSettingsSnapshot s = AppSettingsStore(own, standard).load();
    EXPECT_EQ(s.azureSpeechRegion, u"northeurope");
    EXPECT_EQ(s.azureSpeechEndpoint, u"https://speech.example");
}

// A stored vocabulary that was not fully understood is never replaced by the reduced copy that
// was loaded from it; a real change by the user is saved.
TEST(AppSettingsStore, TextProcessingDocumentNotUnderstoodIsNotWrittenBack)
{
    const QByteArray stored =
        R"({"fixSpacing":false,"vocabulary":[{"word":"Kubernetes"},{"word":"bad","isEnabled":"yes"},{"word":"Velka"}]})";
    struct Case {
        QVariant storedValue;
        bool expectUnderstood;
    };
    for (const Case& c : {Case{QVariant(stored), false}, Case{QVariant(QByteArray("garbage")), false},
                          Case{QVariant(u"a string"_qs), false}}) {
        StoreFixture f;
        put(f.defaults, Key::textProcessing, c.storedValue);
        const AppSettingsSnapshot s = f.store.load();
        EXPECT_EQ(s.textProcessingFullyUnderstood, c.expectUnderstood);

        EXPECT_FALSE(f.store.saveTextProcessing(s.textProcessing));
        EXPECT_EQ(f.defaults.value(Key::textProcessing), c.storedValue);

        TextProcessingSettings changed = s.textProcessing;
        changed.convertDictationCommandsEnglish = !changed.convertDictationCommandsEnglish;
        EXPECT_TRUE(f.store.saveTextProcessing(changed));
        EXPECT_EQ(f.store.load().textProcessing, changed);
        EXPECT_TRUE(f.store.load().textProcessingFullyUnderstood);
    }

    StoreFixture partial;
    put(partial.defaults, Key::textProcessing, QVariant(stored));
    const auto loaded = partial.store.load().textProcessing;
    ASSERT_EQ(loaded.vocabulary.size(), 2);
    EXPECT_EQ(loaded.vocabulary[0].word, u"Kubernetes");
    EXPECT_EQ(loaded.vocabulary[1].word, u"Velka");
    EXPECT_FALSE(loaded.fixSpacing);
}

TEST(AppSettingsStore, PermissionRecoverySnooze)
{
    StoreFixture f;
    f.store.savePermissionRecoverySnoozeUntil(std::nullopt);
    EXPECT_FALSE(f.defaults.contains(Key::permissionRecoverySnoozeUntil));
    const QDateTime until = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    f.store.savePermissionRecoverySnoozeUntil(until);
    EXPECT_EQ(f.store.loadPermissionRecoverySnoozeUntil(), until);
    f.store.savePermissionRecoverySnoozeUntil(std::nullopt);
    EXPECT_FALSE(f.defaults.contains(Key::permissionRecoverySnoozeUntil));
    f.defaults.setDouble(Key::permissionRecoverySnoozeUntil, 1800000000.0);
    EXPECT_EQ(f.store.loadPermissionRecoverySnoozeUntil(), std::nullopt);
}

TEST(AppSettingsStore, FeedbackDraftRetention)
{
    constexpr double kRetention = 1209600.0;
    struct Case {
        qint64 ageMs; // negative: dated in the future
        bool kept;
    };
    for (const Case c : {Case{0, true}, Case{qint64(kRetention * 1000), true}, Case{qint64(kRetention * 1000) + 1, false},
                         Case{-86400000, true}}) {
        StoreFixture f;
        const FeedbackDraft draft{u"Hello"_qs, u""_qs, true, f.clock.now().addMSecs(-c.ageMs)};
        f.defaults.setData(Key::feedbackDraft, draft.encode());
        const auto loaded = f.store.loadFeedbackDraft(kRetention);
        EXPECT_EQ(loaded.has_value(), c.kept) << c.ageMs;
        if (c.kept) {
            EXPECT_EQ(*loaded, draft);
        }
        EXPECT_EQ(f.defaults.contains(Key::feedbackDraft), c.kept);
    }
    for (const QVariant& bad : {QVariant(QByteArray("{}")), QVariant(u"text"_qs)}) {
        StoreFixture f;
        put(f.defaults, Key::feedbackDraft, bad);
        EXPECT_EQ(f.store.loadFeedbackDraft(kRetention), std::nullopt);
        EXPECT_FALSE(f.defaults.contains(Key::feedbackDraft));
    }
    StoreFixture none;
    EXPECT_EQ(none.store.loadFeedbackDraft(kRetention), std::nullopt);
}
