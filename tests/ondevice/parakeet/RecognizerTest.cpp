#include "ParakeetTestSupport.h"

#include "ondevice/inference/AudioInput.h"
#include "ondevice/inference/InferenceError.h"
#include "ondevice/inference/InferenceTestSupport.h"
#include "ondevice/inference/PackedWeightFile.h"
#include "ondevice/inference/Workers.h"
#include "ondevice/parakeet/ParakeetDecoding.h"
#include "ondevice/parakeet/ParakeetModel.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"
#include "support/HelperProcess.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <atomic>
#include <thread>

using namespace velka::parakeet;
using namespace velka::parakeet::test;

namespace {

// Speech-like test audio: the tiny model's recording repeated with short pauses between copies.
std::vector<float> repeatedAudio(const QString& folder, int copies)
{
    const std::vector<float> one = velka::inference::readWavFile16k(folder + "/reference/audio.wav");
    std::vector<float> out;
    for (int i = 0; i < copies; ++i) {
        out.insert(out.end(), one.begin(), one.end());
        out.insert(out.end(), 4000, 0.0f);
    }
    return out;
}

} // namespace

TEST(ParakeetRecognizer, LongAudioIsRecognisedInWindowsAndTheTextsJoined)
{
    const QString folder = tinyModel();
    const auto recognizer = ParakeetRecognizer::load(folder, 2);
    const std::vector<float> audio = repeatedAudio(folder, 6); // 13.5 s
    recognizer->setWindowSeconds(5.0);
    const QString joined = recognizer->transcribeSamples(audio);

    // The same windows transcribed one by one, each short enough to stay whole.
    const auto pieces = splitIntoWindows(audio.data(), audio.size(), 5 * 16000);
    ASSERT_GE(pieces.size(), 3u);
    recognizer->setWindowSeconds(60.0);
    std::vector<QString> texts;
    for (const auto& [begin, end] : pieces)
        texts.push_back(recognizer->transcribeSamples(std::vector<float>(audio.begin() + qsizetype(begin), audio.begin() + qsizetype(end))));
    EXPECT_EQ(joined, joinWindowTexts(texts));
    EXPECT_FALSE(joined.isEmpty());
}

TEST(ParakeetRecognizer, ShortEmptyCancelledAndUnreadableInput)
{
    const QString folder = tinyModel();
    const auto recognizer = ParakeetRecognizer::load(folder, 2);
    EXPECT_EQ(recognizer->versionText(), "unknown"); // neither a release folder name nor a release vocabulary
    // Less than one 10 ms frame, and nothing at all: no text, no error.
    EXPECT_EQ(recognizer->transcribeSamples({}), "");
    EXPECT_EQ(recognizer->transcribeSamples(std::vector<float>(100, 0.1f)), "");
    // A single frame has no spread to normalise by: still no error.
    EXPECT_NO_THROW(recognizer->transcribeSamples(std::vector<float>(200, 0.1f)));

    velka::CancelToken cancel;
    cancel.cancel();
    EXPECT_THROW(recognizer->transcribeFile(folder + "/reference/audio.wav", cancel), velka::CancelledError);
    EXPECT_THROW(recognizer->transcribeFile(folder + "/missing.wav"), velka::inference::AudioFileError);
    // The recognizer still works after those failures.
    EXPECT_EQ(recognizer->transcribeFile(folder + "/reference/audio.wav"),
              readJson(folder + "/reference/reference.json")["text"].toString().trimmed());
}

// Cleaning up while another thread transcribes neither blocks nor frees what that call uses: the
// call finishes with the full text (or, if it had not started yet, fails cleanly), and later calls
// fail as cleaned up.
TEST(ParakeetRecognizer, CleanUpDuringATranscriptionLetsItFinish)
{
    const QString folder = tinyModel();
    auto recognizer = ParakeetRecognizer::load(folder, 2);
    const std::vector<float> audio = repeatedAudio(folder, 20);
    const QString expected = recognizer->transcribeSamples(audio);
    ASSERT_TRUE(recognizer->isAvailable());

    std::atomic<bool> started{false};
    QString result;
    bool cleanedBeforeStart = false;
    std::thread worker([&, held = recognizer] {
        started = true;
        try {
            result = held->transcribeSamples(audio);
        } catch (const velka::inference::ModelFileError&) {
            cleanedBeforeStart = true;
        }
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    recognizer->cleanUp();
    EXPECT_FALSE(recognizer->isAvailable());
    const std::weak_ptr<ParakeetRecognizer> weak = recognizer;
    recognizer.reset(); // the worker's copy keeps the object alive
    worker.join();
    if (!cleanedBeforeStart) {
        EXPECT_EQ(result, expected);
    }
    EXPECT_TRUE(weak.expired());

    // An idle recognizer releases at once; later calls fail, a second clean-up is harmless.
    const auto idle = ParakeetRecognizer::load(folder, 1);
    idle->cleanUp();
    EXPECT_FALSE(idle->isAvailable());
    EXPECT_THROW(idle->transcribeSamples(audio), velka::inference::ModelFileError);
    idle->cleanUp();
}

// Each recognizer runs its calls with its own thread count, whatever another one (or the
// process default) uses: loading and transcribing change no one else's count.
TEST(ParakeetRecognizer, KeepsItsThreadCountToItself)
{
    const QString folder = tinyModel();
    velka::inference::setInferenceThreads(3);
    const auto narrow = ParakeetRecognizer::load(folder, 1);
    const auto wide = ParakeetRecognizer::load(folder, 4);
    EXPECT_EQ(velka::inference::inferenceThreads(), 3);

    const QString wav = folder + "/reference/audio.wav";
    const QString alone = narrow->transcribeFile(wav);
    EXPECT_FALSE(alone.isEmpty());
    QString a, b;
    std::thread first([&] { a = narrow->transcribeFile(wav); });
    std::thread second([&] { b = wide->transcribeFile(wav); });
    first.join();
    second.join();
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
    EXPECT_EQ(velka::inference::inferenceThreads(), 3);
    velka::inference::setInferenceThreads(1);
}

// With its weights' cache missing, a load packs them into memory and has the cache file written in
// the background: transcriptions give the same text during the write and after it, when every
// weight matrix has moved onto the file's pages; the next load maps the file and gives the same
// text again. (The tiny model is cached only because the threshold is lowered.)
TEST(ParakeetRecognizer, FirstLoadRunsFromMemoryWhileTheCacheIsWrittenThenFromItsFile)
{
    const velka::inference::test::ScopedCacheHome home;
    const QString folder = tinyModel();
    const QString wav = folder + "/reference/audio.wav";
    const QString expected = ParakeetRecognizer::load(folder, 2)->transcribeFile(wav);
    EXPECT_TRUE(QDir(home.path()).isEmpty()) << "a small model is never cached";

    ParakeetRecognizer::LoadOptions options;
    options.threads = 2;
    options.cachedWeightsBytes = 0;
    const auto first = ParakeetRecognizer::load(folder, options);
    ASSERT_TRUE(first->cacheWriter());
    EXPECT_EQ(first->transcribeFile(wav), expected);
    EXPECT_TRUE(first->cacheWriter()->wait().committed);
    EXPECT_TRUE(first->weightsInCacheFile());
    const std::string cacheFile =
        QFileInfo(velka::inference::PackedWeightFile::cachePathFor(folder + "/model.safetensors", "parakeet"))
            .absoluteFilePath()
            .toStdString();
    int matrices = 0;
    first->model().forEachMatrix([&](const velka::inference::PackedMatrix& m) {
        ++matrices;
        EXPECT_EQ(velka::inference::test::mappedFileAt(m.view().data), cacheFile);
    });
    EXPECT_GT(matrices, 0);
    EXPECT_EQ(first->transcribeFile(wav), expected);
    EXPECT_TRUE(first->warmUp());
    EXPECT_EQ(first->transcribeFile(wav), expected);

    const auto second = ParakeetRecognizer::load(folder, options);
    EXPECT_FALSE(second->cacheWriter());
    EXPECT_TRUE(second->weightsInCacheFile());
    EXPECT_EQ(second->transcribeFile(wav), expected);
}

// The warm-up never waits for a transcription: started while one holds the recognizer, it returns
// before that transcription ends, which gives its full text.
TEST(ParakeetRecognizer, WarmUpNeverWaitsForATranscription)
{
    const QString folder = tinyModel();
    const auto recognizer = ParakeetRecognizer::load(folder, 2);
    const std::vector<float> audio = repeatedAudio(folder, 20);
    const QString expected = recognizer->transcribeSamples(audio);
    std::atomic<bool> started{false}, ended{false};
    QString text;
    std::thread worker([&] {
        started = true;
        text = recognizer->transcribeSamples(audio);
        ended = true;
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool endedBefore = ended;
    const bool warmed = recognizer->warmUp();
    const bool endedAtReturn = ended;
    worker.join();
    EXPECT_EQ(text, expected);
    if (!endedBefore) {
        EXPECT_FALSE(endedAtReturn);
        EXPECT_FALSE(warmed);
    }
    // Idle, it goes through, and cancelled, it stops.
    EXPECT_TRUE(recognizer->warmUp());
    velka::CancelToken cancel;
    cancel.cancel();
    EXPECT_FALSE(recognizer->warmUp(cancel));
    EXPECT_EQ(recognizer->transcribeSamples(audio), expected);
}

// Runs only with VELKA_PARAKEET_MODEL_DIR set to a downloaded conversion folder
// (mlx-community/parakeet-tdt-0.6b-v2 or -v3) and espeak-ng installed.
TEST(ParakeetRecognizer, RealModelTranscribesSpokenEnglish)
{
    const QString modelDir = qEnvironmentVariable("VELKA_PARAKEET_MODEL_DIR");
    if (modelDir.isEmpty())
        GTEST_SKIP() << "VELKA_PARAKEET_MODEL_DIR is not set";
    const QString espeak = QStandardPaths::findExecutable("espeak-ng");
    if (espeak.isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    QTemporaryDir dir;
    const QString wav = dir.filePath("speech.wav");
    const QString sentence = "The quick brown fox jumps over the lazy dog.";
    QProcess tts;
    velka::test::startHelper(tts, espeak, {"-v", "en-us", "-s", "140", "-w", wav, sentence});
    const QString spoken = velka::test::waitForExit({tts, QStringLiteral("espeak-ng")}, QStringLiteral("to write the speech"));
    ASSERT_TRUE(spoken.isEmpty()) << spoken.toStdString();

    ASSERT_TRUE(isParakeetModelFolderComplete(modelDir));
    const auto recognizer = ParakeetRecognizer::load(modelDir);
    const QString text = recognizer->transcribeFile(wav);
    auto words = [](QString s) {
        s = s.toLower();
        s.remove(QRegularExpression(QStringLiteral("[^a-z ]")));
        return s.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    };
    EXPECT_EQ(words(text), words(sentence)) << text.toStdString();
}
