#include "HubTestSupport.h"

#include "ondevice/LocalModelDownloadManager.h"
#include "ondevice/ParakeetTranscriptionEngine.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"
#include "support/ManualClock.h"
#include "support/ondevice/FakeModelHub.h"
#include "support/ondevice/ModelFixtures.h"

#include <QFile>
#include <QLoggingCategory>
#include <QFileInfo>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

using namespace velka;
using namespace velka::test;

namespace {

// 16-bit mono 16 kHz PCM of `seconds` of silence.
QByteArray wavBytes(double seconds)
{
    const quint32 frames = quint32(seconds * 16000);
    QByteArray out("RIFF");
    auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    u32(36 + frames * 2);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out += "data";
    u32(frames * 2);
    out += QByteArray(int(frames * 2), '\0');
    return out;
}

struct Call {
    QString path;
    qint64 bytes = 0;
    bool existed = false;
};

class FakeSession : public ParakeetRecognizerSession {
public:
    FakeSession(ParakeetVersion version, std::shared_ptr<std::atomic<int>> alive) : version(version), alive(alive) { ++*alive; }
    ~FakeSession() override { --*alive; }
    QString transcribeFile(const QString& wavPath, const CancelToken&) override
    {
        while (hold.load()) {
            QThread::msleep(2);
        }
        const int running = ++inFlight;
        QThread::msleep(linger);
        --inFlight;
        std::lock_guard lock(mutex);
        mostAtOnce = std::max(mostAtOnce, running);
        threads.insert(QThread::currentThread());
        calls.append({wavPath, QFileInfo(wavPath).size(), QFileInfo::exists(wavPath)});
        if (fail) {
            throw Error(QStringLiteral("recognition failed"));
        }
        return text;
    }
    void releaseWorkingMemory() override { ++releases; }

    ParakeetVersion version;
    std::atomic<int> releases{0};
    std::shared_ptr<std::atomic<int>> alive;
    QString text = QStringLiteral("  hello from parakeet \n");
    bool fail = false;
    std::atomic<bool> hold{false};
    unsigned long linger = 0; // ms each call takes
    std::atomic<int> inFlight{0};
    std::mutex mutex;
    QList<Call> calls;
    int mostAtOnce = 0;
    std::set<QThread*> threads;
};

class FakeBackend : public ParakeetRecognizerBackend {
public:
    bool isModelFolderComplete(const QString& folder, ParakeetVersion version) const override
    {
        return installed.contains(int(version)) && folder.endsWith(version == ParakeetVersion::v2 ? "-v2" : "-v3");
    }
    std::shared_ptr<ParakeetRecognizerSession> load(const QString&, ParakeetVersion version) override
    {
        ++loads;
        if (failLoad) {
            throw Error(QStringLiteral("bad weights"));
        }
        auto session = std::make_shared<FakeSession>(version, sessionsAlive);
        last[int(version)] = session;
        return session;
    }

    QSet<int> installed{int(ParakeetVersion::v2), int(ParakeetVersion::v3)};
    std::atomic<int> loads{0};
    bool failLoad = false;
    std::shared_ptr<std::atomic<int>> sessionsAlive = std::make_shared<std::atomic<int>>(0);
    std::map<int, std::weak_ptr<FakeSession>> last;
};

class ParakeetEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(shortWav(), wavBytes(0.4));
        writeFile(longWav(), wavBytes(1.0));
    }
    QString shortWav() const { return dir.path() + "/short.wav"; }
    QString longWav() const { return dir.path() + "/long.wav"; }
    TranscriptionOutput transcribe(const QString& path, const char* modelId)
    {
        TranscriptionOptions o;
        o.modelId = QString::fromLatin1(modelId);
        o.languageCode = QStringLiteral("de");
        return runTask(engine.transcribe(path, o, CancelToken::none(), std::nullopt));
    }
    std::shared_ptr<FakeSession> session(ParakeetVersion v) { return backend->last[int(v)].lock(); }

    ScopedAppSupportDir app;
    QTemporaryDir dir;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    ParakeetTranscriptionEngine engine{backend};
};

} // namespace

TEST_F(ParakeetEngineTest, VersionFromTheModelId)
{
    struct Row {
        const char* modelId;
        ParakeetVersion version;
        const char* name;
    };
    const Row rows[] = {
        {"v2", ParakeetVersion::v2, "Parakeet v2"},
        {"v3", ParakeetVersion::v3, "Parakeet v3"},
        {"", ParakeetVersion::v3, "Parakeet v3"},
        {"V2", ParakeetVersion::v3, "Parakeet v3"},
        {"large-v3", ParakeetVersion::v3, "Parakeet v3"},
    };
    for (const Row& row : rows) {
        const auto out = transcribe(longWav(), row.modelId);
        EXPECT_EQ(out.engineName, QLatin1String(row.name));
        EXPECT_EQ(engine.loadedVersion(), row.version);
        EXPECT_EQ(out.text, "hello from parakeet");
        EXPECT_FALSE(out.languageCode.has_value());
        EXPECT_TRUE(out.transcriptionDuration.has_value());
    }
    EXPECT_EQ(engine.engineName(), "Parakeet");
    EXPECT_EQ(engine.kind(), TranscriptionEngineKind::local);
    // v2, v3, (v3 kept), (v3 kept), (v3 kept): two loads.
    EXPECT_EQ(backend->loads, 2);
    transcribe(longWav(), "v2");
    transcribe(longWav(), "v3");
    EXPECT_EQ(backend->loads, 4);
}

TEST_F(ParakeetEngineTest, ShortRecordingsArePaddedAndTheCopyIsAlwaysRemoved)
{
    transcribe(shortWav(), "v3");
    auto s = session(ParakeetVersion::v3);
    ASSERT_EQ(s->calls.size(), 1);
    const Call padded = s->calls[0];
    EXPECT_NE(padded.path, shortWav());
    EXPECT_TRUE(QFileInfo(padded.path).fileName().startsWith("velka-pad-"));
    EXPECT_TRUE(padded.existed);
    EXPECT_EQ(padded.bytes, 44 + 16000 * 2);
    EXPECT_FALSE(QFileInfo::exists(padded.path));

    transcribe(longWav(), "v3");
    EXPECT_EQ(s->calls[1].path, longWav());

    // Failing recognition and a blank transcript remove the copy too.
    s->fail = true;
    EXPECT_THROW(transcribe(shortWav(), "v3"), Error);
    EXPECT_FALSE(QFileInfo::exists(s->calls[2].path));
    s->fail = false;
    s->text = QStringLiteral(" \n\t ");
    static QStringList logged;
    logged.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("com.velka.Velka.Parakeet.debug=true"));
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { logged.append(text); });
    try {
        transcribe(shortWav(), "v3");
        ADD_FAILURE() << "no error";
    } catch (const TranscriptionEngineError& error) {
        EXPECT_EQ(error.code(), TranscriptionEngineError::Code::emptyResult);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(logged.contains(QStringLiteral("[Transcription] empty result for short.wav"))) << logged.join("|").toStdString();
    EXPECT_FALSE(QFileInfo::exists(s->calls[3].path));
    EXPECT_TRUE(QFileInfo::exists(shortWav()));
}

TEST_F(ParakeetEngineTest, NotInstalledAndFailedLoads)
{
    backend->installed.remove(int(ParakeetVersion::v2));
    try {
        transcribe(longWav(), "v2");
        ADD_FAILURE() << "no error";
    } catch (const TranscriptionEngineError& error) {
        EXPECT_EQ(error.code(), TranscriptionEngineError::Code::engineUnavailable);
        EXPECT_EQ(error.message(), "Model not installed. Download it in Preferences → Models.");
    }
    EXPECT_EQ(transcribe(longWav(), "v3").engineName, "Parakeet v3");
    backend->failLoad = true;
    backend->installed.insert(int(ParakeetVersion::v2));
    try {
        transcribe(longWav(), "v2");
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), "bad weights");
    }
    backend->failLoad = false;
    EXPECT_EQ(transcribe(longWav(), "v2").engineName, "Parakeet v2");
    // A recording that cannot be read fails in padding with nothing left behind.
    writeFile(dir.path() + "/broken.wav", "RIFF....WAVE");
    EXPECT_THROW(transcribe(dir.path() + "/broken.wav", "v2"), std::exception);
}

TEST_F(ParakeetEngineTest, VersionSwitchWhileTranscribing)
{
    transcribe(longWav(), "v3");
    auto v3 = session(ParakeetVersion::v3);
    v3->hold = true;
    TranscriptionOptions o;
    o.modelId = QStringLiteral("v3");
    auto running = engine.transcribe(longWav(), o, CancelToken::none(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return *backend->sessionsAlive == 1 && v3.use_count() > 2; }));
    // Another dictation switches to v2 while the v3 recognizer is busy: v2 is loaded at once, its
    // transcription waits for its turn, and the busy v3 recognizer stays alive.
    o.modelId = QStringLiteral("v2");
    auto switching = engine.transcribe(longWav(), o, CancelToken::none(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return engine.loadedVersion() == ParakeetVersion::v2; }));
    std::weak_ptr<FakeSession> weak = v3;
    v3.reset();
    if (const auto busy = weak.lock()) {
        busy->hold = false;
    } else {
        FAIL() << "the busy recognizer was released while in use";
    }
    EXPECT_EQ(runTask(std::move(running)).engineName, "Parakeet v3");
    EXPECT_EQ(runTask(std::move(switching)).engineName, "Parakeet v2");
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(*backend->sessionsAlive, 1);
}

// The held recognizer's working memory goes once the engine has been idle for a minute after a
// transcription, not while one runs, and once per idle stretch.
TEST_F(ParakeetEngineTest, WorkingMemoryIsReleasedAfterAMinuteIdle)
{
    using namespace std::chrono_literals;
    ManualClock clock;
    ParakeetTranscriptionEngine idle{backend, clock};
    TranscriptionOptions o;
    o.modelId = QStringLiteral("v3");
    runTask(idle.transcribe(longWav(), o, CancelToken::none(), std::nullopt));
    auto v3 = session(ParakeetVersion::v3);
    clock.advance(59s);
    EXPECT_EQ(v3->releases, 0);
    v3->hold = true;
    auto running = idle.transcribe(longWav(), o, CancelToken::none(), std::nullopt);
    clock.advance(5min);
    EXPECT_EQ(v3->releases, 0) << "while transcribing";
    v3->hold = false;
    runTask(std::move(running));
    clock.advance(61s);
    EXPECT_EQ(v3->releases, 1);
    clock.advance(1h);
    EXPECT_EQ(v3->releases, 1);
}

TEST_F(ParakeetEngineTest, ConcurrentRequestsOfOneVersionShareOneLoad)
{
    TranscriptionOptions o;
    o.modelId = QStringLiteral("v2");
    auto a = engine.transcribe(longWav(), o, CancelToken::none(), std::nullopt);
    auto b = engine.transcribe(longWav(), o, CancelToken::none(), std::nullopt);
    runTask(std::move(a));
    runTask(std::move(b));
    EXPECT_EQ(backend->loads, 1);
    EXPECT_EQ(session(ParakeetVersion::v2)->calls.size(), 2);
}

// Dictations sent off together take their turns on one thread that is not the caller's, so the
// working buffers an inference keeps per thread exist once, however many dictations there were.
TEST_F(ParakeetEngineTest, TranscriptionsTakeTurnsOnOneThread)
{
    transcribe(longWav(), "v3");
    auto v3 = session(ParakeetVersion::v3);
    v3->linger = 20;
    TranscriptionOptions o;
    o.modelId = QStringLiteral("v3");
    std::vector<QCoro::Task<TranscriptionOutput>> running;
    for (int i = 0; i < 6; ++i) {
        running.push_back(engine.transcribe(i % 2 ? longWav() : shortWav(), o, CancelToken::none(), std::nullopt));
    }
    for (auto& task : running) {
        EXPECT_EQ(runTask(std::move(task)).text, "hello from parakeet");
    }
    EXPECT_EQ(v3->calls.size(), 7);
    EXPECT_EQ(v3->mostAtOnce, 1);
    EXPECT_EQ(v3->threads.size(), 1u);
    EXPECT_FALSE(v3->threads.contains(QThread::currentThread()));
}

TEST(ParakeetTranscriptionEngine, TranscribesAModelDownloadedFromTheHub)
{
    ScopedAppSupportDir app;
    FakeModelHub hub;
    const QString source = tinyParakeetFolder();
    hub.addRepository("mlx-community/parakeet-tdt-0.6b-v2", FakeModelHub::filesOfFolder(source));
    LocalModelDownloadManager manager;
    const auto v2 = *LocalModelDescriptor::find("parakeet:v2");
    runTask(manager.download(v2));
    runTask(manager.whenIdle(), std::chrono::seconds(60));
    ASSERT_EQ(manager.status(v2)->state.kind, LocalModelState::Kind::installed) << manager.status(v2)->state.message.toStdString();
    ASSERT_TRUE(manager.installedParakeetPath("v2").has_value());

    const QString wav = source + "/reference/audio.wav";
    const QString expected = parakeet::ParakeetRecognizer::load(source)->transcribeFile(wav).trimmed();
    ParakeetTranscriptionEngine engine;
    TranscriptionOptions options;
    options.modelId = QStringLiteral("v2");
    ASSERT_FALSE(expected.isEmpty());
    const TranscriptionOutput out =
        runTask(engine.transcribe(wav, options, CancelToken::none(), std::nullopt), std::chrono::seconds(60));
    EXPECT_EQ(out.text, expected);
    EXPECT_EQ(out.engineName, "Parakeet v2");
    EXPECT_FALSE(out.languageCode.has_value());
    // v3 is not installed.
    options.modelId = QStringLiteral("v3");
    EXPECT_THROW(runTask(engine.transcribe(wav, options, CancelToken::none(), std::nullopt)), TranscriptionEngineError);
}
