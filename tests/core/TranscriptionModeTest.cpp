#include "core/TranscriptionMode.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velka;

TEST(TranscriptionMode, RawValuesTextsAndExactParsing)
{
    struct Row {
        TranscriptionMode mode;
        const char16_t* raw;
        const char16_t* name;
        const char16_t* footnote;
        const char16_t* icon;
    };
    using M = TranscriptionMode;
    const Row rows[] = {
        {M::local, u"local", u"Local", u"On-device \u2022 Private", u"desktopcomputer"},
        {M::velka, u"velka", u"Velka Cloud", u"Cloud \u2022 Recommended", u"sparkles"},
        {M::openAI, u"openai", u"OpenAI", u"Cloud \u2022 High accuracy", u"brain"},
        {M::groq, u"groq", u"Groq", u"Cloud \u2022 Ultra-fast", u"bolt.fill"},
        {M::mistral, u"mistral", u"Mistral", u"Cloud \u2022 Voxtral", u"wind"},
        {M::elevenLabs, u"elevenlabs", u"ElevenLabs", u"Cloud \u2022 Scribe", u"waveform"},
        {M::deepgram, u"deepgram", u"Deepgram", u"Cloud \u2022 Nova-3", u"waveform.path"},
        {M::assemblyAI, u"assemblyai", u"AssemblyAI", u"Cloud \u2022 Universal-2", u"cpu"},
        {M::azureSpeech, u"azurespeech", u"Azure Speech", u"Cloud \u2022 Fast transcription", u"cloud"},
    };
    ASSERT_EQ(allCases<TranscriptionMode>().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(QString::fromUtf16(row.raw).toStdString());
        EXPECT_EQ(allCases<TranscriptionMode>()[i], row.mode);
        EXPECT_EQ(rawValue(row.mode), QString::fromUtf16(row.raw));
        EXPECT_EQ(enumFromRaw<TranscriptionMode>(row.raw), row.mode);
        EXPECT_EQ(displayName(row.mode), QString::fromUtf16(row.name));
        EXPECT_EQ(footnote(row.mode), QString::fromUtf16(row.footnote));
        EXPECT_EQ(iconSystemName(row.mode), QString::fromUtf16(row.icon));
    }
    for (const char16_t* text : {u"OpenAI", u"", u"Local", u"velka "}) {
        EXPECT_FALSE(enumFromRaw<TranscriptionMode>(text).has_value());
    }
}

TEST(TranscriptionLanguageOption, RawValuesNamesAndLanguageCodes)
{
    const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"auto", u"Auto"},     {u"da", u"Danish"},   {u"en", u"English"},   {u"es", u"Spanish"},
        {u"fr", u"French"},     {u"de", u"German"},   {u"it", u"Italian"},   {u"pt", u"Portuguese"},
        {u"nl", u"Dutch"},      {u"ru", u"Russian"},  {u"zh", u"Chinese"},   {u"ja", u"Japanese"},
        {u"ko", u"Korean"},     {u"custom", u"Custom\u2026"},
    };
    const auto cases = allCases<TranscriptionLanguageOption>();
    ASSERT_EQ(cases.size(), 14u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(rawValue(cases[i]), QString::fromUtf16(rows[i].first));
        EXPECT_EQ(displayName(cases[i]), QString::fromUtf16(rows[i].second));
    }
    using L = TranscriptionLanguageOption;
    EXPECT_EQ(languageCode(L::auto_, u"xx"_qs), std::nullopt);
    EXPECT_EQ(languageCode(L::danish, u"xx"_qs), u"da"_qs);
    EXPECT_EQ(languageCode(L::custom, u"  sv-SE\n"_qs), u"sv-SE"_qs);
    EXPECT_EQ(languageCode(L::custom, u" \n\t"_qs), std::nullopt);
    EXPECT_FALSE(enumFromRaw<TranscriptionLanguageOption>(u"EN").has_value());
}

TEST(TranscriptionModelLimits, DurationTexts)
{
    const std::pair<double, const char*> cases[] = {
        {819.2, "13:39"}, {61, "1:01"}, {3599, "59:59"}, {59.9, "0:59"}, {60, "1 min"}, {600, "10 min"},
        {3600, "1 hr"},   {5400, "1 hr 30 min"}, {10800, "3 hr"}, {36000, "10 hr"}, {7200, "2 hr"},
        {3661.9, "1 hr 1 min"}, {0.5, "0 min"},
    };
    for (const auto& [seconds, text] : cases) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ((TranscriptionModelLimits{seconds, std::nullopt}.formattedMaxDuration()), QString::fromUtf8(text));
    }
    EXPECT_EQ(TranscriptionModelLimits{}.formattedMaxDuration(), std::nullopt);
    const TranscriptionModelLimits infinite{std::numeric_limits<double>::infinity(), std::nullopt};
    EXPECT_EQ(infinite.formattedMaxDuration(), std::nullopt);
}

TEST(TranscriptionModelLimits, ByteTextsAndSummaries)
{
    const std::pair<qint64, const char*> bytes[] = {
        {26214400, "26.2 MB"},   {314572800, "314.6 MB"}, {1073741824, "1.07 GB"}, {2147483648, "2.15 GB"},
        {2362232012, "2.36 GB"}, {3221225472, "3.22 GB"}, {2000000, "2 MB"},      {999999999, "1 GB"},
        {500000, "0.5 MB"},
    };
    for (const auto& [count, text] : bytes) {
        EXPECT_EQ(formatByteCount(count), QString::fromUtf8(text)) << count;
    }
    const QString dot = QString::fromUtf16(u" \u00b7 ");
    EXPECT_EQ(modeModelLimits(TranscriptionMode::openAI).formattedSummary(), u"Max 13:39"_qs + dot + u"26.2 MB"_qs);
    EXPECT_EQ(modeModelLimits(TranscriptionMode::deepgram).formattedSummary(), u"2.15 GB"_qs);
    EXPECT_EQ(modeModelLimits(TranscriptionMode::azureSpeech).formattedSummary(), u"Max 2 hr"_qs + dot + u"314.6 MB"_qs);
    EXPECT_EQ((TranscriptionModelLimits{600.0, std::nullopt}.formattedSummary()), u"Max 10 min"_qs);
    EXPECT_EQ(TranscriptionModelLimits{}.formattedSummary(), std::nullopt);
    EXPECT_EQ(modeModelLimits(TranscriptionMode::local), TranscriptionModelLimits{});
}

TEST(TranscriptionModelLimits, LimitsTableByOption)
{
    constexpr qint64 MiB = 1024 * 1024;
    const TranscriptionModelLimits whisperApi{819.2, 25 * MiB};
    EXPECT_EQ(modelLimits(VelkaBackendTranscriptionModelOption::quality), whisperApi);
    EXPECT_EQ(modelLimits(OpenAITranscriptionModelOption::whisper1), whisperApi);
    EXPECT_EQ(modelLimits(GroqTranscriptionModelOption::custom), whisperApi);
    EXPECT_EQ(modelLimits(MistralTranscriptionModelOption::voxtralMiniTranscribeRealtime2602),
              (TranscriptionModelLimits{10800.0, 1024 * MiB}));
    EXPECT_EQ(modelLimits(ElevenLabsTranscriptionModelOption::scribeV2), (TranscriptionModelLimits{36000.0, 3072 * MiB}));
    EXPECT_EQ(modelLimits(DeepgramTranscriptionModelOption::nova3), (TranscriptionModelLimits{std::nullopt, 2048 * MiB}));
    EXPECT_EQ(modelLimits(AssemblyAITranscriptionModelOption::slam1), (TranscriptionModelLimits{36000.0, 2362232012}));
    EXPECT_EQ(modelLimits(AzureSpeechTranscriptionModelOption::fast), (TranscriptionModelLimits{7200.0, 300 * MiB}));
    EXPECT_EQ(modelLimits(WhisperModelOption::largeV3), TranscriptionModelLimits{});
    EXPECT_EQ(modelLimits(ParakeetModelOption::v2), TranscriptionModelLimits{});
}

TEST(TranscriptionModelLimits, ViolationMessages)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath(u"small.wav"_qs);
    const QString large = dir.filePath(u"large.wav"_qs);
    const QString exact = dir.filePath(u"exact.wav"_qs);
    for (const auto& [path, size] : {std::pair{small, 10}, std::pair{large, 101}, std::pair{exact, 100}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, '\0'));
    }
    const TranscriptionModelLimits tiny{60.0, 100};
    const QString missing = dir.filePath(u"missing.wav"_qs);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case {
        QString path;
        std::optional<double> duration;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {large, 120.0, u"Recording exceeds 0 MB file size limit."_qs},
        {large, std::nullopt, u"Recording exceeds 0 MB file size limit."_qs},
        {exact, 60.0, std::nullopt},
        {small, 60.5, u"Recording exceeds 1 min duration limit."_qs},
        {missing, 61.0, u"Recording exceeds 1 min duration limit."_qs},
        {missing, std::nullopt, std::nullopt},
        {small, nan, std::nullopt},
        {small, inf, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(tiny.violationMessage(c.path, c.duration), c.message);
    }
    EXPECT_TRUE(tiny.exceedsFileSize(large));
    EXPECT_FALSE(tiny.exceedsFileSize(exact));
    EXPECT_FALSE(tiny.exceedsFileSize(missing));
    EXPECT_FALSE(TranscriptionModelLimits{}.exceedsFileSize(large));

    EXPECT_EQ(modeModelLimits(TranscriptionMode::openAI).violationMessage(small, 900.0),
              u"Recording exceeds 13:39 duration limit."_qs);
    EXPECT_EQ(modeModelLimits(TranscriptionMode::openAI).violationMessage(small, 819.2), std::nullopt);
}
