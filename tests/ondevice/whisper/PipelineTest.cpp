#include "WhisperTestSupport.h"

#include "core/runtime/Error.h"
#include "ondevice/inference/Workers.h"
#include "ondevice/whisper/WhisperError.h"
#include "ondevice/whisper/WhisperPipeline.h"
#include "support/HelperProcess.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstring>
#include <thread>

using namespace velka::whisper;
using namespace velka::whisper::test;

namespace {

void copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + "/" + name, to + "/" + name);
}

} // namespace

TEST(WhisperPipeline, TranscribesTheTinyModelEndToEnd)
{
    const QString folder = tinyModel();
    auto pipeline = WhisperPipeline::load(folder, {2, true});
    EXPECT_EQ(pipeline->threads(), 2);
    EXPECT_EQ(pipeline->config().dModel, 32);

    struct Case {
        std::optional<QString> language;
        std::optional<QString> prompt;
    };
    std::optional<std::vector<int>> firstTokens;
    for (const auto& c : std::vector<Case>{{QString("en"), std::nullopt}, {std::nullopt, QString("hello world")},
                                           {QString("en"), std::nullopt}}) {
        SCOPED_TRACE(c.language.value_or("detect").toStdString());
        WhisperDecodingOptions options;
        options.language = c.language;
        options.promptTokens = pipeline->promptTokens(c.prompt);
        const auto results = pipeline->transcribeFile(folder + "/reference/audio.wav", options);
        ASSERT_EQ(results.size(), 1u);
        const auto& r = results.front();
        EXPECT_TRUE(r.language == "en" || r.language == "de" || r.language == "fr") << r.language.toStdString();
        if (c.language) {
            EXPECT_EQ(r.language, *c.language);
        }
        EXPECT_GE(r.attempts, 1);
        EXPECT_LE(r.tokens.size(), 224u);
        for (int t : r.tokens)
            EXPECT_LT(t, pipeline->tokenizer().firstSpecialTokenId());
        EXPECT_EQ(r.text, pipeline->tokenizer().decode(r.tokens));
        // The same input and options decode the same way again (greedy first, seeded sampling after).
        if (!firstTokens) {
            firstTokens = r.tokens;
        } else if (c.language && !c.prompt) {
            EXPECT_EQ(r.tokens, *firstTokens);
        }
    }

    WhisperDecodingOptions options;
    options.language = "en";
    // Longer than one window: two windows, each encoded and decoded on its own.
    std::vector<float> longAudio(35 * 16000);
    for (size_t i = 0; i < longAudio.size(); ++i)
        longAudio[i] = (i / 16000) % 4 == 3 ? 0.0f : 0.3f * std::sin(float(i) * 0.1728f);
    const auto windows = pipeline->transcribeSamples(longAudio, options);
    EXPECT_EQ(windows.size(), 2u);

    velka::CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(pipeline->transcribeFile(folder + "/reference/audio.wav", options, cancel), velka::CancelledError);
    EXPECT_THROW(pipeline->transcribeFile(folder + "/missing.wav", options), WhisperAudioError);
}

TEST(WhisperPipeline, PromptTokensAreTheTrimmedPromptAfterOneSpace)
{
    auto pipeline = WhisperPipeline::load(tinyModel(), {1, false});
    const auto& t = pipeline->tokenizer();
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {std::nullopt, QString()},
        {QString(""), QString()},
        {QString("  \n\t "), QString()},
        {QString("hello world"), QString(" hello world")},
        {QString("\n  Velka, Grüße <|endoftext|>  \n"), QString(" Velka, Grüße <|endoftext|>")},
    };
    for (const auto& [prompt, encodedText] : cases) {
        SCOPED_TRACE(prompt.value_or("(none)").toStdString());
        const auto tokens = pipeline->promptTokens(prompt);
        EXPECT_EQ(t.decode(tokens), encodedText);
        for (int id : tokens)
            EXPECT_LT(id, t.firstSpecialTokenId());
    }
}

TEST(WhisperPipeline, BrokenModelFoldersAreClearErrors)
{
    const QString source = tinyModel();
    struct Case {
        const char* name;
        const char* removeFile;
        const char* rewriteFile;
        QByteArray content;
        const char* messagePart;
        const char* alsoRewriteFile = nullptr;
        QByteArray alsoContent = {};
    };
    const std::vector<Case> cases = {
        {"no config", "config.json", nullptr, {}, "config.json"},
        {"no tokenizer", "tokenizer.json", nullptr, {}, "tokenizer.json"},
        {"no generation config", "generation_config.json", nullptr, {}, "generation_config.json"},
        {"no preprocessor config", "preprocessor_config.json", nullptr, {}, "preprocessor_config.json"},
        {"no weights", "model.safetensors", nullptr, {}, "model.safetensors"},
        {"config not JSON", nullptr, "config.json", "{", "config.json"},
        {"config lacks a dimension", nullptr, "config.json", R"({"d_model":32})", "encoder_layers"},
        {"mel bins disagree", nullptr, "preprocessor_config.json", R"({"feature_size":128})", "mel bins"},
        {"weights of other dimensions", nullptr, "config.json",
         R"({"d_model":64,"encoder_layers":2,"decoder_layers":2,"encoder_attention_heads":4,
             "decoder_attention_heads":4,"num_mel_bins":80,"vocab_size":353})",
         "shape"},
        // An absurd mel bin count is refused before anything is sized by it: the front end's
        // settings name at most a few hundred bins.
        {"absurd mel bin count", nullptr, "config.json",
         R"({"d_model":32,"encoder_layers":2,"decoder_layers":2,"encoder_attention_heads":4,
             "decoder_attention_heads":4,"num_mel_bins":16000000,"vocab_size":349})",
         "preprocessor_config.json", "preprocessor_config.json", R"({"feature_size":16000000})"},
        // Within that bound, a count the weights do not bear out is refused by their shapes.
        {"mel bin count the weights disagree with", nullptr, "config.json",
         R"({"d_model":32,"encoder_layers":2,"decoder_layers":2,"encoder_attention_heads":4,
             "decoder_attention_heads":4,"num_mel_bins":500,"vocab_size":349})",
         "shape", "preprocessor_config.json", R"({"feature_size":500})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        copyFolder(source, dir.path());
        if (c.removeFile)
            QFile::remove(dir.filePath(c.removeFile));
        if (c.rewriteFile)
            writeBytes(dir.filePath(c.rewriteFile), c.content);
        if (c.alsoRewriteFile)
            writeBytes(dir.filePath(c.alsoRewriteFile), c.alsoContent);
        try {
            WhisperPipeline::load(dir.path(), {1, false});
            ADD_FAILURE() << "loaded";
        } catch (const WhisperModelError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String(c.messagePart))) << e.message().toStdString();
        }
    }
}

// Runs only with VELKA_WHISPER_MODEL_DIR set to a downloaded hub Whisper folder (for example
// openai/whisper-base) and espeak-ng installed.
TEST(WhisperPipeline, RealModelTranscribesSpokenEnglish)
{
    const QString modelDir = qEnvironmentVariable("VELKA_WHISPER_MODEL_DIR");
    if (modelDir.isEmpty())
        GTEST_SKIP() << "VELKA_WHISPER_MODEL_DIR is not set";
    const QString espeak = QStandardPaths::findExecutable("espeak-ng");
    if (espeak.isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    QProcess tts;
    velka::test::startHelper(tts, espeak, {"-v", "en-us", "-s", "140", "-w", wav, "The quick brown fox jumps over the lazy dog."});
    const QString spoken = velka::test::waitForExit({tts, QStringLiteral("espeak-ng")}, QStringLiteral("to write the speech"));
    ASSERT_TRUE(spoken.isEmpty()) << spoken.toStdString();

    auto pipeline = WhisperPipeline::load(modelDir, {0, true});
    for (const std::optional<QString>& language : {std::optional<QString>("en"), std::optional<QString>()}) {
        WhisperDecodingOptions options;
        options.language = language;
        const auto merged = mergeResults(pipeline->transcribeFile(wav, options));
        const QString text = merged.text.toLower();
        EXPECT_EQ(merged.language, "en");
        for (const char* word : {"quick", "brown", "fox", "lazy", "dog"})
            EXPECT_TRUE(text.contains(QLatin1String(word))) << word << " missing from: " << text.toStdString();
    }
}

// Loading warms the model by default (a window encoded, the decoder reset) and leaves the thread
// count of everyone else alone: each pipeline runs its calls with its own count.
TEST(WhisperPipeline, LoadsWarmByDefaultAndKeepsItsThreadCountToItself)
{
    const QString folder = tinyModel();
    velka::inference::setInferenceThreads(3);
    auto warm = WhisperPipeline::load(folder);
    EXPECT_FALSE(warm->model().encoderOutput().empty());
    EXPECT_EQ(warm->model().decodedLength(), 0);
    auto cold = WhisperPipeline::load(folder, {1, false});
    EXPECT_TRUE(cold->model().encoderOutput().empty());
    auto wide = WhisperPipeline::load(folder, {4, false});
    EXPECT_EQ(cold->threads(), 1);
    EXPECT_EQ(wide->threads(), 4);
    EXPECT_EQ(velka::inference::inferenceThreads(), 3);

    // Both at once on two threads decode the same text as each alone.
    WhisperDecodingOptions options;
    options.language = "en";
    const auto alone = cold->transcribeFile(folder + "/reference/audio.wav", options);
    std::vector<WhisperResult> a, b;
    std::thread first([&] { a = cold->transcribeFile(folder + "/reference/audio.wav", options); });
    std::thread second([&] { b = wide->transcribeFile(folder + "/reference/audio.wav", options); });
    first.join();
    second.join();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a.front().tokens, alone.front().tokens);
    EXPECT_EQ(b.front().tokens, alone.front().tokens);
    EXPECT_EQ(velka::inference::inferenceThreads(), 3);
    velka::inference::setInferenceThreads(1);
}

// Releasing the working memory (as an idle engine does) leaves only the weights; the next window
// makes the buffers again and gives the same bits.
TEST(WhisperPipeline, ReleasedWorkingMemoryIsMadeAgainWithTheSameResults)
{
    const QString folder = tinyModel();
    auto pipeline = WhisperPipeline::load(folder, {2, false});
    const auto cold = pipeline->model().memoryUse();
    EXPECT_GT(cold.weights, 0u);
    EXPECT_EQ(cold.kvCaches + cold.activations, 0u) << "no buffers before the first window";

    WhisperDecodingOptions options;
    options.language = "en";
    const auto first = pipeline->transcribeFile(folder + "/reference/audio.wav", options);
    const std::vector<float> encoded = pipeline->model().encoderOutput();
    EXPECT_GT(pipeline->model().memoryUse().kvCaches, 0u);

    EXPECT_TRUE(pipeline->releaseWorkingMemory());
    const auto released = pipeline->model().memoryUse();
    EXPECT_EQ(released.weights, cold.weights);
    EXPECT_EQ(released.kvCaches + released.activations, 0u);
    EXPECT_EQ(velka::inference::scratchBytes(), 0u);

    const auto again = pipeline->transcribeFile(folder + "/reference/audio.wav", options);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(again.front().tokens, first.front().tokens);
    ASSERT_EQ(pipeline->model().encoderOutput().size(), encoded.size());
    EXPECT_EQ(std::memcmp(pipeline->model().encoderOutput().data(), encoded.data(), encoded.size() * sizeof(float)), 0);
}
