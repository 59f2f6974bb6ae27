#include "cloud/CloudProviderRegistry.h"
#include "cloud/ModelIdResolver.h"

#include <gtest/gtest.h>

using namespace velka;
using M = TranscriptionMode;
using Route = ModelIdResolver::CloudModelRoute;

TEST(ModelIdResolverTest, ResolvedCloudModelIds)
{
    struct Row {
        const char* name;
        M mode;
        std::function<void(CloudModelSelections&)> set;
        Route route;
        const char* expected;
    } rows[] = {
        {"velka quality", M::velka, [](auto& s) { s.velkaBackendModel = VelkaBackendTranscriptionModelOption::quality; }, Route::batch, "quality"},
        {"openai", M::openAI, [](auto& s) { s.openAIModel = OpenAITranscriptionModelOption::whisper1; }, Route::batch, "whisper-1"},
        {"groq blank custom", M::groq, [](auto& s) { s.groqModel = GroqTranscriptionModelOption::custom; s.groqCustomModelId = " \n "; }, Route::batch, "whisper-large-v3-turbo"},
        {"groq custom", M::groq, [](auto& s) { s.groqModel = GroqTranscriptionModelOption::custom; s.groqCustomModelId = "distil"; }, Route::batch, "distil"},
        {"mistral realtime batch", M::mistral, [](auto& s) { s.mistralModel = MistralTranscriptionModelOption::voxtralMiniTranscribeRealtime2602; }, Route::batch, "voxtral-mini-latest"},
        {"mistral realtime realtime", M::mistral, [](auto& s) { s.mistralModel = MistralTranscriptionModelOption::voxtralMiniTranscribeRealtime2602; }, Route::realtime, "voxtral-mini-transcribe-realtime-2602"},
        {"mistral custom blank", M::mistral, [](auto& s) { s.mistralModel = MistralTranscriptionModelOption::custom; }, Route::batch, "voxtral-mini-latest"},
        {"elevenlabs custom blank", M::elevenLabs, [](auto& s) { s.elevenLabsModel = ElevenLabsTranscriptionModelOption::custom; }, Route::batch, "scribe_v1"},
        {"deepgram custom trimmed", M::deepgram, [](auto& s) { s.deepgramModel = DeepgramTranscriptionModelOption::custom; s.deepgramCustomModelId = "  nova-3-medical  "; }, Route::batch, "nova-3-medical"},
        {"assemblyai slam", M::assemblyAI, [](auto& s) { s.assemblyAIModel = AssemblyAITranscriptionModelOption::slam1; }, Route::batch, "slam-1"},
        {"assemblyai custom blank", M::assemblyAI, [](auto& s) { s.assemblyAIModel = AssemblyAITranscriptionModelOption::custom; }, Route::batch, "best"},
        {"azure", M::azureSpeech, [](auto&) {}, Route::batch, "fast"},
        {"local parakeet v2", M::local, [](auto& s) { s.localEngine = LocalTranscriptionEngine::parakeet; s.parakeetModel = ParakeetModelOption::v2; }, Route::batch, "v2"},
        {"local whisper", M::local, [](auto& s) { s.whisperModel = WhisperModelOption::largeV3Turbo; }, Route::batch, "large-v3-turbo"},
    };
    for (const auto& row : rows) {
        CloudModelSelections s;
        row.set(s);
        EXPECT_EQ(ModelIdResolver::resolvedCloudModelId(row.mode, s, row.route), row.expected) << row.name;
        if (row.route == Route::batch && row.mode != M::local) {
            EXPECT_EQ(CloudProviderRegistry::resolvedModelId(row.mode, s), row.expected) << row.name;
        }
    }
    CloudModelSelections realtime;
    realtime.mistralModel = MistralTranscriptionModelOption::voxtralMiniTranscribeRealtime2602;
    EXPECT_EQ(ModelIdResolver::resolvedSelectedMistralModelId(realtime), "voxtral-mini-transcribe-realtime-2602");
}

TEST(ModelIdResolverTest, DisplayNames)
{
    struct Row {
        M mode;
        const char* id;
        const char* label;
    } rows[] = {
        {M::velka, "fast", "Fast"},
        {M::openAI, "gpt-4o-mini-transcribe", "GPT-4o mini"},
        {M::openAI, "GPT-4O-TRANSCRIBE", "GPT-4O-TRANSCRIBE"},
        {M::groq, "custom", "Custom"},
        {M::mistral, "voxtral-mini-2602", "Voxtral Mini (Batch 26-02)"},
        {M::elevenLabs, "scribe_v1_experimental", "Scribe v1 Experimental"},
        {M::deepgram, "nova-2", "Nova-2"},
        {M::assemblyAI, "best", "Universal-2"},
        {M::azureSpeech, "fast", "Fast Transcription"},
        {M::deepgram, "my-model", "my-model"},
        {M::local, "base", "base"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(ModelIdResolver::cloudModelDisplayName(row.mode, row.id), row.label) << row.id;
    }
    EXPECT_EQ(ModelIdResolver::localModelDisplayName(LocalTranscriptionEngine::parakeet, "v3"), "v3 Multilingual");
    EXPECT_EQ(ModelIdResolver::localModelDisplayName(LocalTranscriptionEngine::parakeet, "v2"), "v2 English");
    EXPECT_EQ(ModelIdResolver::localModelDisplayName(LocalTranscriptionEngine::whisperKit, "large-v3"), "Large v3");
    EXPECT_EQ(ModelIdResolver::localModelDisplayName(LocalTranscriptionEngine::whisperKit, "hviske-v3-conversation"),
              "Hviske v3 (Conversation)");
    EXPECT_EQ(ModelIdResolver::localModelDisplayName(LocalTranscriptionEngine::whisperKit, "other"), "other");
}

TEST(ModelIdResolverTest, LimitsTable)
{
    constexpr qint64 MiB = 1048576;
    struct Row {
        M mode;
        const char* listedId;
        std::optional<double> duration;
        qint64 bytes;
    } rows[] = {
        {M::velka, "quality", 819.2, 25 * MiB},
        {M::openAI, "whisper-1", 819.2, 25 * MiB},
        {M::groq, "custom", 819.2, 25 * MiB},
        {M::mistral, "voxtral-mini-transcribe-realtime-2602", 10800, 1024 * MiB},
        {M::elevenLabs, "scribe_v2", 36000, 3 * 1024 * MiB},
        {M::deepgram, "nova-2", std::nullopt, 2 * 1024 * MiB},
        {M::assemblyAI, "slam-1", 36000, 2362232012},
        {M::azureSpeech, "fast", 7200, 300 * MiB},
    };
    for (const auto& row : rows) {
        const TranscriptionModelLimits expected{row.duration, row.bytes};
        EXPECT_EQ(ModelIdResolver::cloudModelLimits(row.mode, row.listedId), expected) << row.listedId;
        EXPECT_EQ(ModelIdResolver::cloudModelLimits(row.mode, "typed-model"), std::nullopt) << row.listedId;
        EXPECT_EQ(ModelIdResolver::selectedCloudModelLimits(row.mode, {}), expected) << row.listedId;
        EXPECT_EQ(CloudProviderRegistry::modelLimits(row.mode, QStringLiteral("typed-model")), expected);
        EXPECT_EQ(CloudProviderRegistry::modelLimits(row.mode), expected);
    }
    EXPECT_EQ(ModelIdResolver::cloudModelLimits(M::local, "base"), std::nullopt);
    EXPECT_EQ(ModelIdResolver::selectedCloudModelLimits(M::local, {}), TranscriptionModelLimits{});
}

TEST(ModelIdResolverTest, HistoryMenus)
{
    const auto ids = [](M mode) {
        QStringList out;
        for (const auto& item : ModelIdResolver::cloudHistoryModels(mode)) {
            out << item.id + "=" + item.displayName;
        }
        return out;
    };
    EXPECT_TRUE(ids(M::local).isEmpty());
    EXPECT_EQ(ids(M::mistral), (QStringList{"voxtral-mini-latest=Voxtral Mini (Latest Batch)",
                                            "voxtral-mini-2602=Voxtral Mini (Batch 26-02)", "custom=Custom"}));
    EXPECT_EQ(ids(M::openAI), (QStringList{"gpt-4o-mini-transcribe=GPT-4o mini", "gpt-4o-transcribe=GPT-4o",
                                           "whisper-1=Whisper-1"}));
    EXPECT_EQ(ids(M::assemblyAI), (QStringList{"best=Universal-2", "slam-1=Slam-1", "custom=Custom"}));
    EXPECT_EQ(ids(M::azureSpeech), QStringList{"fast=Fast Transcription"});
    EXPECT_EQ(ids(M::velka), (QStringList{"fast=Fast", "quality=Quality"}));

    // Custom entries read the current custom id when asked.
    const auto groq = CloudProviderRegistry::historyModels(M::groq);
    ASSERT_EQ(groq.size(), 2);
    CloudModelSelections s;
    s.groqCustomModelId = " \n";
    EXPECT_EQ(groq[1].modelIdOverride(s), std::nullopt);
    EXPECT_EQ(groq[1].menuLabel(s), "Custom \u2022 Set in Preferences");
    s.groqCustomModelId = "  distil-whisper  ";
    EXPECT_EQ(groq[1].modelIdOverride(s), std::optional<QString>("distil-whisper"));
    EXPECT_EQ(groq[1].menuLabel(s), "Custom \u2022 distil-whisper");
    EXPECT_EQ(groq[0].modelIdOverride(s), std::optional<QString>("whisper-large-v3-turbo"));
    EXPECT_EQ(groq[0].menuLabel(s), "Whisper Large V3 Turbo");

    EXPECT_EQ(ModelIdResolver::modelMenuLabel("Custom", std::nullopt, true), "Custom \u2022 Set in Preferences");
    EXPECT_EQ(ModelIdResolver::modelMenuLabel("Nova-3", QStringLiteral("x"), false), "Nova-3");
    EXPECT_EQ(nilIfEmpty(" \t\n"), std::nullopt);
    EXPECT_EQ(nilIfEmpty(" a b "), std::optional<QString>("a b"));
}
