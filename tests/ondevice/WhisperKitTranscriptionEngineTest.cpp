#include "HubTestSupport.h"

#include "ondevice/LocalModelDownloadManager.h"
#include "ondevice/WhisperKitTranscriptionEngine.h"
#include "ondevice/whisper/WhisperPipeline.h"
#include "support/ondevice/FakeModelHub.h"
#include "support/ManualClock.h"
#include "support/ondevice/ModelFixtures.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace velka;
using namespace velka::test;

namespace {

class FakeRecognizer : public WhisperRecognizer {
public:
    explicit FakeRecognizer(QString folder) : folder(std::move(folder)) {}
    std::vector<int> promptTokens(const std::optional<QString>& prompt) const override
    {
        if (!prompt || prompt->trimmed().isEmpty()) {
            return {};
        }
        return {11, 12};
    }
    std::vector<whisper::WhisperResult> transcribeFile(const QString& path, const whisper::WhisperDecodingOptions& options,
                                                       const CancelToken& cancel) override
    {
        while (hold.load()) {
            QThread::msleep(2);
        }
        cancel.throwIfCancelled();
        const int running = ++inFlight;
        QThread::msleep(linger);
        --inFlight;
        std::lock_guard lock(mutex);
        mostAtOnce = std::max(mostAtOnce, running);
        threads.insert(QThread::currentThread());
        ++calls;
        lastPath = path;
        lastOptions = options;
        return results;
    }
    void releaseWorkingMemory() override { ++releases; }

    QString folder;
    std::atomic<int> releases{0};
    std::vector<whisper::WhisperResult> results{{QStringLiteral("  hello there \n"), QStringLiteral("en")}};
    std::atomic<bool> hold{false};
    unsigned long linger = 0; // ms each call takes
    std::atomic<int> inFlight{0};
    std::mutex mutex;
    int calls = 0;
    int mostAtOnce = 0;
    std::set<QThread*> threads;
    QString lastPath;
    whisper::WhisperDecodingOptions lastOptions;
};

struct FakeLoads {
    std::mutex mutex;
    QList<std::pair<QString, bool>> loads;
    std::map<QString, std::shared_ptr<FakeRecognizer>> byFolder;
    bool fail = false;

    WhisperKitTranscriptionEngine::Loader loader()
    {
        return [this](const QString& folder, bool prewarm) -> std::shared_ptr<WhisperRecognizer> {
            std::lock_guard lock(mutex);
            loads.append({folder, prewarm});
            if (fail) {
                throw Error(QStringLiteral("broken weights"));
            }
            auto& r = byFolder[folder];
            if (!r) {
                r = std::make_shared<FakeRecognizer>(folder);
            }
            return r;
        };
    }
};

TranscriptionOptions optionsFor(const char* modelId, std::optional<QString> language = std::nullopt,
                                std::optional<QString> prompt = std::nullopt)
{
    TranscriptionOptions o;
    o.modelId = QString::fromLatin1(modelId);
    o.languageCode = language;
    o.prompt = prompt;
    return o;
}

class WhisperEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* id : {"tiny", "base"}) {
            writeWhisperFolder(folderOf(id));
        }
    }
    QString folderOf(const char* id) const
    {
        return app.modelsPath() + "/HuggingFace/models/openai/whisper-" + id + "/openai_whisper-" + id;
    }
    TranscriptionOutput transcribe(const char* modelId, std::optional<QString> language = std::nullopt,
                                   std::optional<QString> prompt = std::nullopt)
    {
        return runTask(engine.transcribe("/tmp/recording.wav", optionsFor(modelId, language, prompt), CancelToken::none(),
                                         std::nullopt));
    }

    ScopedAppSupportDir app;
    FakeLoads fake;
    WhisperKitTranscriptionEngine engine{fake.loader()};
};

} // namespace

TEST(WhisperKitTranscriptionEngine, TranscribesAModelDownloadedFromTheHub)
{
    ScopedAppSupportDir app;
    FakeModelHub hub;
    const QString source = tinyWhisperFolder();
    hub.addRepository("openai/whisper-tiny", FakeModelHub::filesOfFolder(source));
    LocalModelDownloadManager manager;
    runTask(manager.download(*LocalModelDescriptor::find("whisperKit:tiny")));
    runTask(manager.whenIdle(), std::chrono::seconds(60));
    const auto folder = manager.installedWhisperKitPath("tiny");
    ASSERT_TRUE(folder.has_value());

    // The library's own answer for the reference recording.
    auto pipeline = whisper::WhisperPipeline::load(source);
    const QString wav = source + "/reference/audio.wav";
    const auto expected = whisper::mergeResults(pipeline->transcribeFile(
        wav, WhisperKitTranscriptionEngine::decodingOptions(QStringLiteral("en"), {})));

    WhisperKitTranscriptionEngine engine;
    EXPECT_EQ(engine.engineName(), "WhisperKit");
    EXPECT_EQ(engine.kind(), TranscriptionEngineKind::local);
    runTask(engine.prewarm("tiny"), std::chrono::seconds(60));
    const TranscriptionOutput out = runTask(
        engine.transcribe(wav, optionsFor("tiny", QStringLiteral("en")), CancelToken::none(), std::nullopt),
        std::chrono::seconds(60));
    EXPECT_EQ(out.text, expected.text.trimmed());
    EXPECT_EQ(out.engineName, "WhisperKit");
    EXPECT_EQ(out.languageCode, QString("en"));
    EXPECT_GE(out.transcriptionDuration.value_or(-1), 0.0);

    const TranscriptionOutput detected = runTask(
        engine.transcribe(wav, optionsFor("tiny"), CancelToken::none(), std::nullopt), std::chrono::seconds(60));
    ASSERT_TRUE(detected.languageCode.has_value());
    EXPECT_TRUE(QStringList({"en", "de", "fr"}).contains(*detected.languageCode));
}

TEST_F(WhisperEngineTest, ReusesTheHeldPipelineAndPrewarms)
{
    runTask(engine.prewarm("tiny"));
    ASSERT_EQ(fake.loads.size(), 1);
    EXPECT_EQ(fake.loads[0], std::make_pair(folderOf("tiny"), true));
    transcribe("tiny");
    transcribe("tiny");
    runTask(engine.prewarm("tiny"));
    EXPECT_EQ(fake.loads.size(), 1);
    EXPECT_EQ(fake.byFolder[folderOf("tiny")]->calls, 2);

    transcribe("base");
    ASSERT_EQ(fake.loads.size(), 2);
    EXPECT_EQ(fake.loads[1], std::make_pair(folderOf("base"), false));
    EXPECT_EQ(engine.loadedModelId(), QString("base"));
}

// Requests sent off together share one load, and their transcriptions take turns on one thread
// that is not the caller's.
TEST_F(WhisperEngineTest, ConcurrentRequestsShareOneLoadAndTakeTurns)
{
    auto first = engine.transcribe("/tmp/a.wav", optionsFor("tiny"), CancelToken::none(), std::nullopt);
    auto second = engine.transcribe("/tmp/b.wav", optionsFor("tiny"), CancelToken::none(), std::nullopt);
    auto warm = engine.prewarm("tiny");
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(warm));
    EXPECT_EQ(fake.loads.size(), 1);
    auto tiny = fake.byFolder[folderOf("tiny")];
    EXPECT_EQ(tiny->calls, 2);

    tiny->linger = 20;
    std::vector<QCoro::Task<TranscriptionOutput>> running;
    for (int i = 0; i < 6; ++i) {
        running.push_back(engine.transcribe("/tmp/c.wav", optionsFor("tiny"), CancelToken::none(), std::nullopt));
    }
    for (auto& task : running) {
        EXPECT_EQ(runTask(std::move(task)).text, "hello there");
    }
    EXPECT_EQ(tiny->calls, 8);
    EXPECT_EQ(tiny->mostAtOnce, 1);
    EXPECT_EQ(tiny->threads.size(), 1u);
    EXPECT_FALSE(tiny->threads.contains(QThread::currentThread()));
}

TEST_F(WhisperEngineTest, ARunningTranscriptionKeepsItsOwnPipeline)
{
    runTask(engine.prewarm("tiny"));
    auto tiny = fake.byFolder[folderOf("tiny")];
    tiny->hold = true;
    auto running = engine.transcribe("/tmp/a.wav", optionsFor("tiny"), CancelToken::none(), std::nullopt);
    // The switch loads the other model at once; its transcription waits for its turn.
    auto switching = engine.transcribe("/tmp/b.wav", optionsFor("base"), CancelToken::none(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return engine.loadedModelId() == QString("base"); }));
    tiny->hold = false;
    const auto out = runTask(std::move(running));
    EXPECT_EQ(out.text, "hello there");
    runTask(std::move(switching));
    EXPECT_EQ(tiny->calls, 1);
    EXPECT_EQ(tiny->lastPath, "/tmp/a.wav");
    EXPECT_EQ(fake.byFolder[folderOf("base")]->lastPath, "/tmp/b.wav");
}

TEST_F(WhisperEngineTest, NotInstalledAndFailedLoadsKeepTheHeldPipeline)
{
    transcribe("tiny");
    try {
        transcribe("medium");
        ADD_FAILURE() << "no error";
    } catch (const TranscriptionEngineError& error) {
        EXPECT_EQ(error.code(), TranscriptionEngineError::Code::engineUnavailable);
        EXPECT_EQ(error.message(), "Model not installed. Download it in Preferences → Models.");
    }
    EXPECT_THROW(runTask(engine.prewarm("medium")), TranscriptionEngineError);
    fake.fail = true;
    try {
        transcribe("base");
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "broken weights");
    }
    EXPECT_EQ(engine.loadedModelId(), QString("tiny"));
    transcribe("tiny");
    EXPECT_EQ(fake.loads.size(), 2);
}

TEST_F(WhisperEngineTest, DecodingSettingsAndPrompt)
{
    const auto out = transcribe("tiny", std::nullopt, QStringLiteral("  Velka, Qt  "));
    EXPECT_EQ(out.text, "hello there");
    EXPECT_EQ(out.engineName, "WhisperKit");
    EXPECT_EQ(out.languageCode, QString("en"));
    auto recognizer = fake.byFolder[folderOf("tiny")];
    const auto& o = recognizer->lastOptions;
    EXPECT_EQ(recognizer->lastPath, "/tmp/recording.wav");
    EXPECT_FALSE(o.language.has_value());
    EXPECT_EQ(o.promptTokens, (std::vector<int>{11, 12}));
    EXPECT_EQ(o.temperature, 0.0);
    EXPECT_EQ(o.temperatureIncrement, 0.2);
    EXPECT_EQ(o.temperatureFallbackCount, 5);
    EXPECT_EQ(o.sampleLength, 224);
    EXPECT_EQ(o.topK, 5);
    EXPECT_FALSE(o.suppressBlank);
    EXPECT_EQ(o.compressionRatioThreshold, 2.4);
    EXPECT_EQ(o.logProbThreshold, -1.0);
    EXPECT_EQ(o.firstTokenLogProbThreshold, -1.5);
    EXPECT_EQ(o.noSpeechThreshold, 0.6);

    transcribe("tiny", QStringLiteral("da"), QStringLiteral(" \n "));
    EXPECT_EQ(recognizer->lastOptions.language, QString("da"));
    EXPECT_TRUE(recognizer->lastOptions.promptTokens.empty());
}

TEST_F(WhisperEngineTest, EmptyResults)
{
    transcribe("tiny");
    auto recognizer = fake.byFolder[folderOf("tiny")];
    recognizer->results = {{QStringLiteral(" \n "), QStringLiteral("de")}};
    const auto blank = transcribe("tiny");
    EXPECT_EQ(blank.text, "");
    EXPECT_EQ(blank.languageCode, QString("de"));
    recognizer->results.clear();
    try {
        transcribe("tiny");
        ADD_FAILURE() << "no error";
    } catch (const TranscriptionEngineError& error) {
        EXPECT_EQ(error.code(), TranscriptionEngineError::Code::emptyResult);
        EXPECT_EQ(error.message(), "No transcription text was returned.");
    }
}

// The held pipeline's working memory goes once the engine has been idle for a minute: not while
// a transcription runs, not before the minute is up, once per idle stretch, and the minute starts
// again after each prewarm or transcription.
TEST_F(WhisperEngineTest, WorkingMemoryIsReleasedAfterAMinuteIdle)
{
    using namespace std::chrono_literals;
    ManualClock clock;
    WhisperKitTranscriptionEngine idle{fake.loader(), clock};
    auto run = [&] {
        return runTask(idle.transcribe("/tmp/a.wav", optionsFor("tiny"), CancelToken::none(), std::nullopt));
    };
    runTask(idle.prewarm("tiny"));
    auto recognizer = fake.byFolder[folderOf("tiny")];
    clock.advance(59s);
    EXPECT_EQ(recognizer->releases, 0);
    recognizer->hold = true;
    auto running = idle.transcribe("/tmp/a.wav", optionsFor("tiny"), CancelToken::none(), std::nullopt);
    clock.advance(5min);
    EXPECT_EQ(recognizer->releases, 0) << "while transcribing";
    recognizer->hold = false;
    runTask(std::move(running));
    clock.advance(59s);
    EXPECT_EQ(recognizer->releases, 0);
    clock.advance(2s);
    EXPECT_EQ(recognizer->releases, 1);
    clock.advance(1h);
    EXPECT_EQ(recognizer->releases, 1);
    run();
    clock.advance(61s);
    EXPECT_EQ(recognizer->releases, 2);
}

TEST_F(WhisperEngineTest, CancellationReachesTheRecognizer)
{
    runTask(engine.prewarm("tiny"));
    auto recognizer = fake.byFolder[folderOf("tiny")];
    recognizer->hold = true;
    CancelToken cancel;
    auto running = engine.transcribe("/tmp/a.wav", optionsFor("tiny"), cancel, std::nullopt);
    QCoreApplication::processEvents();
    cancel.cancel();
    recognizer->hold = false;
    EXPECT_THROW(runTask(std::move(running)), CancelledError);
    EXPECT_EQ(recognizer->calls, 0);
}
