#include "cloud/options/CloudModelOptions.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velka;

namespace {

struct Expected {
    const char16_t* raw;
    const char16_t* displayName;
    const char16_t* footnote;
};

// Every case, in declaration order, with its raw value and labels; each raw value parses back
// exactly, and its upper-case or padded forms parse to nothing.
template<typename E>
void expectOptions(const std::vector<Expected>& expected)
{
    const auto cases = allCases<E>();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QString raw = QString::fromUtf16(expected[i].raw);
        SCOPED_TRACE(raw.toStdString());
        EXPECT_EQ(rawValue(cases[i]), raw);
        EXPECT_EQ(displayName(cases[i]), QString::fromUtf16(expected[i].displayName));
        EXPECT_EQ(footnote(cases[i]), QString::fromUtf16(expected[i].footnote));
        EXPECT_EQ(enumFromRaw<E>(raw), cases[i]);
        EXPECT_EQ(isCustomModelOption(cases[i]), raw == u"custom");
        EXPECT_FALSE(enumFromRaw<E>(raw.toUpper()).has_value() && raw.toUpper() != raw);
        EXPECT_FALSE(enumFromRaw<E>(QStringLiteral(" ") + raw).has_value());
    }
    EXPECT_FALSE(enumFromRaw<E>(u"").has_value());
}

} // namespace

TEST(CloudModelOptions, RawValuesLabelsAndExactParsing)
{
    expectOptions<VelkaBackendTranscriptionModelOption>(
        {{u"fast", u"Fast", u"Lowest latency"}, {u"quality", u"Quality", u"Highest accuracy"}});
    expectOptions<OpenAITranscriptionModelOption>({
        {u"gpt-4o-mini-transcribe", u"GPT-4o mini", u"Fast \u2022 Cost-effective"},
        {u"gpt-4o-transcribe", u"GPT-4o", u"Highest quality"},
        {u"whisper-1", u"Whisper-1", u"Classic Whisper model"},
    });
    expectOptions<GroqTranscriptionModelOption>({
        {u"whisper-large-v3-turbo", u"Whisper Large V3 Turbo", u"Recommended"},
        {u"custom", u"Custom", u"Use a custom model ID"},
    });
    expectOptions<MistralTranscriptionModelOption>({
        {u"voxtral-mini-latest", u"Voxtral Mini (Latest Batch)", u"Recommended batch choice"},
        {u"voxtral-mini-2602", u"Voxtral Mini (Batch 26-02)", u"Pinned batch version"},
        {u"voxtral-mini-transcribe-realtime-2602", u"Voxtral Mini (Realtime 26-02)",
         u"Lower latency \u2022 Best for realtime dictation"},
        {u"custom", u"Custom", u"Use a custom model ID"},
    });
    expectOptions<ElevenLabsTranscriptionModelOption>({
        {u"scribe_v1", u"Scribe v1", u"Stable"},
        {u"scribe_v1_experimental", u"Scribe v1 Experimental", u"Try it out"},
        {u"scribe_v2", u"Scribe v2", u"Recommended \u2022 Realtime support"},
        {u"custom", u"Custom", u"Use a custom model ID"},
    });
    expectOptions<DeepgramTranscriptionModelOption>({
        {u"nova-3", u"Nova-3", u"Recommended \u2022 Best accuracy"},
        {u"nova-2", u"Nova-2", u"Legacy \u2022 Wide language support"},
        {u"custom", u"Custom", u"Use a custom model ID"},
    });
    expectOptions<AssemblyAITranscriptionModelOption>({
        {u"best", u"Universal-2", u"Recommended \u2022 Best accuracy"},
        {u"slam-1", u"Slam-1", u"Specialized \u2022 Enhanced accuracy"},
        {u"custom", u"Custom", u"Use a custom model ID"},
    });
    expectOptions<AzureSpeechTranscriptionModelOption>({{u"fast", u"Fast Transcription", u"Up to 2 hr \u2022 300 MB"}});
}

TEST(CloudModelOptions, RawValueOfOneProviderIsNotAnotherProvidersOption)
{
    EXPECT_FALSE(enumFromRaw<OpenAITranscriptionModelOption>(u"nova-3").has_value());
    EXPECT_FALSE(enumFromRaw<AzureSpeechTranscriptionModelOption>(u"quality").has_value());
    EXPECT_FALSE(enumFromRaw<OpenAITranscriptionModelOption>(u"custom").has_value());
}
