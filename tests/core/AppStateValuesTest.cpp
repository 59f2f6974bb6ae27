#include "core/AppStateValues.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace velka;

TEST(AppStateValues, EqualityComparesCaseAndPayload)
{
    using K = DictationToastKind;
    EXPECT_NE(DictationStatus::toast(K::info, u"hi"_qs), DictationStatus::toast(K::language, u"hi"_qs));
    EXPECT_EQ(DictationStatus::error(u"boom"_qs), DictationStatus::error(u"boom"_qs));
    EXPECT_NE(DictationStatus::error(u"boom"_qs), DictationStatus::starting(u"boom"_qs));
    EXPECT_EQ(DictationStatus(), DictationStatus::idle());
    EXPECT_NE(DictationStatus::inserted(), DictationStatus::inserting());

    EXPECT_NE(ImportState::completed(2, 0), ImportState::completed(2, 1));
    EXPECT_EQ(ImportState::importing(1, 3, u"a.m4a"_qs), ImportState::importing(1, 3, u"a.m4a"_qs));
    EXPECT_NE(ImportState::idle(), ImportState::completed(0, 0));

    using H = HistoryTranscriptionState;
    EXPECT_EQ((H{H::Failed{u"a.wav"_qs, u"x"_qs}}), (H{H::Failed{u"a.wav"_qs, u"x"_qs}}));
    EXPECT_NE((H{H::Failed{u"a.wav"_qs, u"x"_qs}}), (H{H::Completed{u"a.wav"_qs}}));

    PendingHistoryDeletion deletion;
    deletion.id = QUuid::createUuid();
    deletion.recording.id = u"2026-01-15T09-00-00Z"_qs;
    deletion.stashDirectory = u"/tmp/stash"_qs;
    PendingHistoryDeletion moved = deletion;
    EXPECT_EQ(deletion, moved);
    moved.audioStashPath = u"/tmp/stash/a.wav"_qs;
    EXPECT_NE(deletion, moved);

    QStringList states;
    for (auto s : allCases<RecordingState>()) {
        states << rawValue(s);
    }
    EXPECT_EQ(states, (QStringList{u"idle"_qs, u"starting"_qs, u"recording"_qs, u"stopping"_qs, u"canceling"_qs}));
}

namespace {

RecommendedSetupContext context(bool recording, bool localOnly, std::optional<QString> openAIHint,
                                std::optional<QString> azureHint = std::nullopt)
{
    RecommendedSetupContext c;
    c.isRecording = recording;
    c.localOnlyMode = localOnly;
    c.providerReadiness = [=](TranscriptionMode mode) -> std::optional<CloudProviderReadiness> {
        if (mode == TranscriptionMode::openAI) {
            return CloudProviderReadiness{u"OpenAI"_qs, openAIHint};
        }
        if (mode == TranscriptionMode::azureSpeech) {
            return CloudProviderReadiness{u"Azure Speech"_qs, azureHint};
        }
        return std::nullopt;
    };
    return c;
}

} // namespace

TEST(RecommendedSetup, TextsAndDisabledStates)
{
    using R = RecommendedSetup;
    const QString arrow = QString::fromUtf16(u" in Preferences \u2192 Models.");
    struct Case {
        RecommendedSetupContext context;
        R setup;
        bool disabled;
        QString subtitle;
        std::optional<QString> help;
    };
    const Case cases[] = {
        // Recording disables everything and hides hints.
        {context(true, false, u"Add API key"_qs), R::qualityFirst, true, u"OpenAI GPT-4o Transcribe"_qs,
         u"Disabled while recording."_qs},
        {context(true, false, std::nullopt), R::localInstant, true, u"Parakeet v3 (on-device)"_qs,
         u"Disabled while recording."_qs},
        // Local-only mode disables the cloud presets only.
        {context(false, true, u"Add API key"_qs), R::speedFirstCloud, true, u"Azure Speech Fast Transcription"_qs,
         u"Cloud presets disabled while Local-only mode is enabled."_qs},
        {context(false, true, std::nullopt), R::localInstant, false, u"Parakeet v3 (on-device)"_qs, std::nullopt},
        // A provider that is not configured stays enabled and says what it lacks.
        {context(false, false, u"Add API key"_qs), R::qualityFirst, false, u"OpenAI GPT-4o Transcribe (Add API key)"_qs,
         u"OpenAI not configured: Add API key"_qs + arrow},
        {context(false, false, std::nullopt, u"Set region"_qs), R::speedFirstCloud, false,
         u"Azure Speech Fast Transcription (Set region)"_qs, u"Azure Speech not configured: Set region"_qs + arrow},
        {context(false, false, std::nullopt), R::qualityFirst, false, u"OpenAI GPT-4o Transcribe"_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtitle.toStdString());
        EXPECT_EQ(isDisabled(c.setup, c.context), c.disabled);
        EXPECT_EQ(subtitle(c.setup, c.context), c.subtitle);
        EXPECT_EQ(helpText(c.setup, c.context), c.help);
    }
    // A preset whose provider is missing from the registry has no hint.
    RecommendedSetupContext unregistered = context(false, false, std::nullopt);
    unregistered.providerReadiness = [](TranscriptionMode) { return std::optional<CloudProviderReadiness>(); };
    EXPECT_EQ(helpText(R::qualityFirst, unregistered), std::nullopt);
}

TEST(RecommendedSetup, RawValuesAndTitles)
{
    using R = RecommendedSetup;
    EXPECT_EQ(enumFromRaw<R>(u"qualityFirst"), R::qualityFirst);
    EXPECT_FALSE(enumFromRaw<R>(u"QualityFirst").has_value());
    EXPECT_FALSE(enumFromRaw<R>(u"qualityfirst").has_value());
    EXPECT_EQ(title(R::qualityFirst), u"Quality First");
    EXPECT_EQ(title(R::speedFirstCloud), u"Speed First (Cloud)");
    EXPECT_EQ(title(R::localInstant), u"Local Instant");
    EXPECT_EQ(rawValue(R::speedFirstCloud), u"speedFirstCloud");
    EXPECT_EQ(rawValue(R::localInstant), u"localInstant");
}
