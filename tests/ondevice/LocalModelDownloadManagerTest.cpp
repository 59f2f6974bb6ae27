#include "HubTestSupport.h"

#include "ondevice/InstalledModelLookup.h"
#include "ondevice/LocalModelDownloadManager.h"
#include "ondevice/LocalModelManifest.h"
#include "ondevice/LocalModelPaths.h"
#include "ondevice/inference/InferenceTestSupport.h"
#include "ondevice/inference/PackedWeightFile.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"
#include "support/ondevice/FakeModelHub.h"
#include "support/ondevice/FakeModelStorage.h"
#include "support/ManualClock.h"
#include "support/ondevice/ModelFixtures.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace velka;
using namespace velka::test;

namespace {

using Kind = LocalModelState::Kind;

void writeManifest(const QString& folder, const char* engine, const char* modelId)
{
    LocalModelManifest m;
    m.engine = QString::fromLatin1(engine);
    m.modelId = QString::fromLatin1(modelId);
    m.installedAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    LocalModelManifestStore::writeManifest(m, folder);
}

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        tinyFiles = FakeModelHub::filesOfFolder(tinyWhisperFolder());
        for (const auto& f : tinyFiles) {
            tinyTotal += f.content.size();
        }
        for (const char* id : {"tiny", "base", "small"}) {
            hub.addRepository(QStringLiteral("openai/whisper-") + id, tinyFiles);
        }
        makeManager();
    }
    void TearDown() override
    {
        if (manager) {
            runTask(manager->whenIdle());
        }
    }

    void makeManager()
    {
        LocalModelDownloadManager::Dependencies deps;
        deps.storage = storage;
        manager = std::make_unique<LocalModelDownloadManager>(deps);
        QObject::connect(manager.get(), &LocalModelDownloadManager::statusesChanged, [this] {
            for (auto it = manager->statuses().begin(); it != manager->statuses().end(); ++it) {
                history[it.key().id].append(it.value());
            }
        });
    }

    static LocalModelDescriptor model(const char* id) { return *LocalModelDescriptor::find(QString::fromLatin1(id)); }
    LocalModelStatus statusOf(const char* id) const { return manager->status(model(id)).value_or(LocalModelStatus{}); }
    Kind kindOf(const char* id) const { return statusOf(id).state.kind; }
    void idle() { runTask(manager->whenIdle(), std::chrono::seconds(60)); }
    bool waitForKind(const char* id, Kind kind)
    {
        return waitUntil([&] { return manager->status(model(id)) && kindOf(id) == kind; });
    }
    QString repoDir(const char* modelId) const
    {
        return app.modelsPath() + "/HuggingFace/models/openai/whisper-" + QLatin1String(modelId);
    }
    QString tinyFolder() const { return repoDir("tiny") + "/openai_whisper-tiny"; }
    // Headers announcing a body that never comes.
    FakeHttpReply stall() const
    {
        FakeHttpReply reply = FakeHttpReply::withAction(FakeHttpReply::Action::headersThenStall);
        reply.body = QByteArray(4096, 'x');
        return reply;
    }
    // Every file below the models folder, hidden ones included.
    QStringList filesBelowModels() const
    {
        QStringList out;
        QDirIterator it(app.modelsPath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            out.append(it.next().mid(app.modelsPath().size() + 1));
        }
        out.sort();
        return out;
    }

    ScopedAppSupportDir app;
    inference::test::ScopedCacheHome cacheHome; // the start-up clean-up looks here, never at the user's
    FakeModelHub hub;
    std::shared_ptr<FakeModelStorage> storage = std::make_shared<FakeModelStorage>();
    std::unique_ptr<LocalModelDownloadManager> manager;
    QList<FakeModelHub::File> tinyFiles;
    qint64 tinyTotal = 0;
    QHash<QString, QList<LocalModelStatus>> history;
};

} // namespace

TEST_F(ManagerTest, DownloadsAWhisperModelThroughTheHub)
{
    runTask(manager->download(model("whisperKit:tiny")));
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::downloading);
    EXPECT_EQ(manager->activeDownload()->id, "whisperKit:tiny");
    idle();

    const LocalModelStatus done = statusOf("whisperKit:tiny");
    ASSERT_EQ(done.state.kind, Kind::installed) << done.state.message.toStdString();
    EXPECT_EQ(done.installedPath, tinyFolder());
    EXPECT_EQ(done.expectedBytes, tinyTotal);
    EXPECT_GT(done.installedBytes.value_or(0), 0);
    EXPECT_FALSE(manager->activeDownload().has_value());

    // Byte progress was published while the files streamed in.
    bool sawBytes = false;
    for (const auto& s : history["whisperKit:tiny"]) {
        if (s.state.kind == Kind::downloading && s.downloadedBytes && s.state.progress) {
            sawBytes = true;
            EXPECT_GE(*s.state.progress, 0.0);
            EXPECT_LE(*s.state.progress, 1.0);
        }
    }
    EXPECT_TRUE(sawBytes);

    const auto manifest = LocalModelManifestStore::readManifest(tinyFolder());
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->formatVersion, 1);
    EXPECT_EQ(manifest->engine, "whisperKit");
    EXPECT_EQ(manifest->modelId, "tiny");
    EXPECT_TRUE(manifest->installedBytes.has_value());
    EXPECT_EQ(manager->installedWhisperKitPath("tiny"), tinyFolder());
    EXPECT_TRUE(hiddenEntries(repoDir("tiny")).isEmpty());
    for (const auto& f : tinyFiles) {
        EXPECT_EQ(QFileInfo(tinyFolder() + "/" + f.path).size(), f.content.size()) << f.path.toStdString();
        // Each file came through the hub's redirect.
        EXPECT_EQ(hub.fileRequests("openai/whisper-tiny", f.path), 1);
    }
    EXPECT_EQ(hub.server().requestsFor("GET", "/cdn/openai/whisper-tiny/model.safetensors").size(), 1);

    // Asking again for an installed model changes nothing on disk and sends no file request.
    runTask(manager->download(model("whisperKit:tiny")));
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::installed);
    idle();
    EXPECT_EQ(hub.fileRequests("openai/whisper-tiny", "model.safetensors"), 1);
}

TEST_F(ManagerTest, DownloadsAShardedWhisperModel)
{
    hub.addRepository("openai/whisper-base", FakeModelHub::filesOfFolder(tinyWhisperFolder("--shards 3")));
    runTask(manager->download(model("whisperKit:base")));
    idle();
    ASSERT_EQ(kindOf("whisperKit:base"), Kind::installed) << statusOf("whisperKit:base").state.message.toStdString();
    EXPECT_TRUE(InstalledModelLookup::isWhisperKitModelPresent(*statusOf("whisperKit:base").installedPath));
}

TEST_F(ManagerTest, QueueIsFirstInFirstOutWithoutDuplicates)
{
    hub.overrideFile("openai/whisper-tiny", "model.safetensors", stall());
    const auto tiny = model("whisperKit:tiny");
    const auto base = model("whisperKit:base");
    const auto small = model("whisperKit:small");
    runTask(manager->download(tiny));
    runTask(manager->download(base));
    runTask(manager->download(small));
    runTask(manager->download(base));
    runTask(manager->download(tiny));
    EXPECT_EQ(manager->downloadQueue(), (QList<LocalModelDescriptor>{base, small}));
    EXPECT_EQ(kindOf("whisperKit:base"), Kind::queued);
    EXPECT_EQ(kindOf("whisperKit:small"), Kind::queued);

    // Withdrawing a queued model, and a model that is neither queued nor active.
    runTask(manager->cancel(small));
    EXPECT_EQ(kindOf("whisperKit:small"), Kind::notInstalled);
    runTask(manager->cancel(model("whisperKit:medium")));
    EXPECT_FALSE(manager->status(model("whisperKit:medium")).has_value());
    EXPECT_EQ(manager->downloadQueue(), (QList<LocalModelDescriptor>{base}));

    // Stopping the active download starts the next one at once.
    ASSERT_TRUE(waitUntil([&] { return hub.fileRequests("openai/whisper-tiny", "model.safetensors") == 1; }));
    runTask(manager->cancel(tiny));
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::notInstalled);
    EXPECT_EQ(kindOf("whisperKit:base"), Kind::downloading);
    idle();
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::notInstalled);
    EXPECT_EQ(kindOf("whisperKit:base"), Kind::installed);
    EXPECT_EQ(kindOf("whisperKit:small"), Kind::notInstalled);
    // The stopped download left nothing behind.
    EXPECT_FALSE(QFileInfo::exists(repoDir("tiny") + "/openai_whisper-tiny"));
    EXPECT_TRUE(hiddenEntries(repoDir("tiny")).isEmpty());
}

TEST_F(ManagerTest, CancelAndImmediateRequestEndsWithACompleteFolder)
{
    hub.overrideFile("openai/whisper-tiny", "model.safetensors", stall());
    const auto tiny = model("whisperKit:tiny");
    runTask(manager->download(tiny));
    ASSERT_TRUE(waitUntil([&] { return hub.fileRequests("openai/whisper-tiny", "model.safetensors") == 1; }));
    hub.clearOverride("openai/whisper-tiny", "model.safetensors");
    runTask(manager->cancel(tiny));
    runTask(manager->download(tiny));
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::downloading);
    idle();
    ASSERT_EQ(kindOf("whisperKit:tiny"), Kind::installed) << statusOf("whisperKit:tiny").state.message.toStdString();
    // The first attempt's late end neither failed the second nor deleted its files.
    EXPECT_TRUE(InstalledModelLookup::isWhisperKitModelPresent(tinyFolder()));
    EXPECT_TRUE(LocalModelManifestStore::readManifest(tinyFolder()).has_value());
    EXPECT_TRUE(hiddenEntries(repoDir("tiny")).isEmpty());
    for (const auto& s : history["whisperKit:tiny"]) {
        EXPECT_NE(s.state.kind, Kind::failed);
    }
}

TEST_F(ManagerTest, QueuedModelInstalledMeanwhileIsSkipped)
{
    hub.overrideFile("openai/whisper-tiny", "model.safetensors", stall());
    runTask(manager->download(model("whisperKit:tiny")));
    runTask(manager->download(model("whisperKit:base")));
    runTask(manager->download(model("whisperKit:small")));
    writeWhisperFolder(repoDir("base") + "/openai_whisper-base");
    ASSERT_TRUE(waitUntil([&] { return hub.fileRequests("openai/whisper-tiny", "model.safetensors") == 1; }));
    runTask(manager->cancel(model("whisperKit:tiny")));
    EXPECT_EQ(kindOf("whisperKit:base"), Kind::installed);
    EXPECT_EQ(statusOf("whisperKit:base").installedPath, repoDir("base") + "/openai_whisper-base");
    EXPECT_EQ(kindOf("whisperKit:small"), Kind::downloading);
    idle();
    EXPECT_EQ(kindOf("whisperKit:small"), Kind::installed);
    EXPECT_EQ(hub.fileRequests("openai/whisper-base", "model.safetensors"), 0);
}

TEST_F(ManagerTest, HostileOrBrokenHubFailsCleanly)
{
    struct Row {
        const char* name;
        std::function<void(FakeModelHub&, FakeModelStorage&)> arrange;
        const char* message;
    };
    const QString repo = "openai/whisper-tiny";
    auto extra = [repo](const char* path) {
        return [repo, path](FakeModelHub& hub, FakeModelStorage&) {
            hub.repository(repo)->extraEntries.append(
                QJsonObject{{"type", "file"}, {"path", QString::fromLatin1(path)}, {"size", 3}});
        };
    };
    auto fileReply = [repo](const char* path, FakeHttpReply reply) {
        return [repo, path, reply](FakeModelHub& hub, FakeModelStorage&) { hub.overrideFile(repo, path, reply); };
    };
    auto redirectTo = [](const char* location) {
        FakeHttpReply r = FakeHttpReply::text(302, "Found");
        r.header("Location", location);
        return r;
    };
    auto editFile = [repo](const char* path, std::function<void(FakeModelHub::File&)> edit) {
        return [repo, path, edit](FakeModelHub& hub, FakeModelStorage&) {
            for (auto& f : hub.repository(repo)->files) {
                if (f.path == QLatin1String(path)) {
                    edit(f);
                }
            }
        };
    };
    FakeHttpReply truncated = FakeHttpReply::withAction(FakeHttpReply::Action::truncated);
    for (const auto& f : tinyFiles) {
        if (f.path == "model.safetensors") {
            truncated.body = f.content;
        }
    }
    const Row rows[] = {
        {"parent name in listing", extra("../escape.json"), "not allowed"},
        {"absolute name in listing", extra("/etc/escape"), "not allowed"},
        {"backslash name in listing", extra("sub\\escape"), "not allowed"},
        {"redirect to another scheme", fileReply("config.json", redirectTo("ftp://127.0.0.1/config.json")), "not allowed"},
        {"redirect loop", fileReply("config.json", redirectTo("/openai/whisper-tiny/resolve/main/config.json")), "too many"},
        {"next page elsewhere",
         [repo](FakeModelHub& hub, FakeModelStorage&) {
             hub.repository(repo)->pageSize = 2;
             hub.repository(repo)->nextOrigin = QStringLiteral("http://localhost:%1").arg(hub.server().port());
         },
         "another server"},
        {"truncated body", fileReply("model.safetensors", truncated), "model.safetensors"},
        {"listed longer", editFile("model.safetensors", [](auto& f) { f.listedSize = f.content.size() + 10; }), "incomplete"},
        {"listed shorter", editFile("model.safetensors", [](auto& f) { f.listedSize = f.content.size() - 10; }), "larger than listed"},
        {"wrong hash", editFile("tokenizer.json", [](auto& f) { f.listedSha256 = QString(64, u'0'); }), "checksum"},
        {"disk full", [](FakeModelHub&, FakeModelStorage& s) { s.writeBudget = 20000; }, "No space left on device"},
        // Every model file fits; the manifest after them does not.
        {"disk full at the manifest", [total = tinyTotal](FakeModelHub&, FakeModelStorage& s) { s.writeBudget = total; },
         "The model's manifest could not be written: No space left on device (velka-model.json)"},
        {"server error", fileReply("config.json", FakeHttpReply::text(500, "boom")), "HTTP status 500"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runTask(manager->whenIdle());
        manager.reset();
        hub.addRepository(repo, tinyFiles);
        for (const char* path : {"config.json", "model.safetensors"}) {
            hub.clearOverride(repo, path);
        }
        storage = std::make_shared<FakeModelStorage>();
        row.arrange(hub, *storage);
        makeManager();
        runTask(manager->download(model("whisperKit:tiny")));
        idle();
        const LocalModelStatus s = statusOf("whisperKit:tiny");
        ASSERT_EQ(s.state.kind, Kind::failed);
        EXPECT_TRUE(s.state.message.contains(QLatin1String(row.message))) << s.state.message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(tinyFolder()));
        EXPECT_TRUE(hiddenEntries(repoDir("tiny")).isEmpty());
        for (const QString& created : storage->createdFiles()) {
            EXPECT_TRUE(created.startsWith(repoDir("tiny") + "/.openai_whisper-tiny.partial-")) << created.toStdString();
        }
        EXPECT_TRUE(filesBelowModels().isEmpty()) << filesBelowModels().join(", ").toStdString();
        EXPECT_FALSE(manager->activeDownload().has_value());
    }
}

TEST_F(ManagerTest, FreeSpaceCheckAndRetryKeepsTheExpectedSize)
{
    const qint64 required = tinyTotal + LocalModelDownloadManager::downloadSafetyMarginBytes;
    storage->freeBytes = required - 1;
    const auto tiny = model("whisperKit:tiny");
    runTask(manager->download(tiny));
    idle();
    const QString message = LocalModelDownloadManager::notEnoughSpaceMessage("Tiny", required, required - 1);
    EXPECT_EQ(message, QStringLiteral("Not enough free space to download Tiny. Requires about %1 free (available: %2).")
                           .arg(formatModelByteCount(required), formatModelByteCount(required - 1)));
    EXPECT_EQ(statusOf("whisperKit:tiny").state, LocalModelState::failed(message));
    EXPECT_EQ(statusOf("whisperKit:tiny").expectedBytes, tinyTotal);
    EXPECT_EQ(hub.fileRequests("openai/whisper-tiny", "config.json"), 0);

    // A retry still checks (the expected size was kept), and exactly enough space passes.
    runTask(manager->download(tiny));
    idle();
    EXPECT_EQ(statusOf("whisperKit:tiny").state, LocalModelState::failed(message));
    storage->freeBytes = required;
    runTask(manager->download(tiny));
    idle();
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::installed);
    EXPECT_EQ(statusOf("whisperKit:tiny").expectedBytes, tinyTotal);
}

TEST_F(ManagerTest, WhisperProgressReports)
{
    const auto tiny = model("whisperKit:tiny");
    hub.overrideFile("openai/whisper-tiny", "config.json", stall());
    runTask(manager->download(tiny));
    ASSERT_TRUE(waitUntil([&] { return hub.fileRequests("openai/whisper-tiny", "config.json") == 1; }));
    struct Row {
        std::optional<qint64> expectedBefore;
        qint64 total, completed;
        double fraction;
        std::optional<double> progress;
        std::optional<qint64> expectedAfter, downloadedAfter;
    };
    const double nan = std::nan("");
    const Row rows[] = {
        {std::nullopt, 5'242'879, 100, 0.0, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, 5'242'880, 2'621'440, 0.0, 0.5, 5'242'880, 2'621'440},
        {std::nullopt, 0, 0, 1.5, std::nullopt, std::nullopt, std::nullopt},
        {1000, 0, 0, 1.5, 1.0, 1000, 1000},
        {1000, 0, 0, -0.5, 0.0, 1000, 0},
        {1000, 0, 0, nan, std::nullopt, 1000, std::nullopt},
        {1000, 400, 100, 0.0, 0.25, 1000, 250},
    };
    // The download stalls on its first file; each row starts from its own downloading status,
    // put in place directly (the published map is the manager's own, not shared).
    for (const Row& row : rows) {
        auto s = statusOf("whisperKit:tiny");
        ASSERT_EQ(s.state.kind, Kind::downloading);
        s.expectedBytes = row.expectedBefore;
        s.downloadedBytes.reset();
        s.state = LocalModelState::downloading();
        const_cast<QHash<LocalModelDescriptor, LocalModelStatus>&>(manager->statuses())[tiny] = s;
        manager->updateWhisperKitProgress(row.total, row.completed, row.fraction, tiny);
        const auto after = statusOf("whisperKit:tiny");
        EXPECT_EQ(after.state.progress, row.progress) << row.total << " " << row.fraction;
        EXPECT_EQ(after.expectedBytes, row.expectedAfter);
        if (row.expectedBefore) {
            EXPECT_EQ(after.downloadedBytes, row.downloadedAfter);
        }
    }
    // A report for a model that is not downloading is ignored.
    runTask(manager->cancel(tiny));
    const auto cancelled = statusOf("whisperKit:tiny");
    manager->updateWhisperKitProgress(10'000'000, 5'000'000, 0.5, tiny);
    EXPECT_EQ(statusOf("whisperKit:tiny"), cancelled);
}

TEST_F(ManagerTest, DownloadsAParakeetVersion)
{
    QList<FakeModelHub::File> files = FakeModelHub::filesOfFolder(tinyParakeetFolder());
    files.append(FakeModelHub::File{"README.md", "x"});
    hub.addRepository("mlx-community/parakeet-tdt-0.6b-v3", files);
    runTask(manager->download(model("parakeet:v3")));
    EXPECT_EQ(kindOf("parakeet:v3"), Kind::downloading);
    idle();
    const QString folder = app.modelsPath() + "/ParakeetModels/parakeet-tdt-0.6b-v3";
    ASSERT_EQ(kindOf("parakeet:v3"), Kind::installed) << statusOf("parakeet:v3").state.message.toStdString();
    EXPECT_EQ(statusOf("parakeet:v3").installedPath, folder);
    EXPECT_EQ(manager->installedParakeetPath("v3"), folder);
    EXPECT_FALSE(manager->installedParakeetPath("v2").has_value());
    const auto manifest = LocalModelManifestStore::readManifest(folder);
    ASSERT_TRUE(manifest.has_value());
    EXPECT_EQ(manifest->engine, "parakeet");
    EXPECT_EQ(manifest->modelId, "v3");
    EXPECT_FALSE(QFileInfo::exists(folder + "/README.md"));
    EXPECT_TRUE(hiddenEntries(app.modelsPath() + "/ParakeetModels").isEmpty());

    // A folder the library does not accept is not installed, whatever its manifest says.
    writeFile(folder + "/model.safetensors", safetensorsBytes());
    EXPECT_FALSE(manager->installedParakeetPath("v3").has_value());
}

TEST_F(ManagerTest, ParakeetProgressMeasuresTheStagingFolder)
{
    ManualClock clock;
    LocalModelDownloadManager::Dependencies deps;
    deps.storage = storage;
    deps.clock = &clock;
    LocalModelDownloadManager polled(deps);
    const QByteArray config(5000, ' ');
    hub.addRepository("mlx-community/parakeet-tdt-0.6b-v2",
                      QList<FakeModelHub::File>{{"config.json", config}, {"model.safetensors", safetensorsBytes(100000)}});
    hub.overrideFile("mlx-community/parakeet-tdt-0.6b-v2", "model.safetensors", stall());
    const auto v2 = model("parakeet:v2");
    runTask(polled.download(v2));
    ASSERT_TRUE(waitUntil([&] { return hub.fileRequests("mlx-community/parakeet-tdt-0.6b-v2", "model.safetensors") == 1; }));
    clock.advance(std::chrono::milliseconds(799));
    ASSERT_TRUE(waitUntil([&] { return polled.status(v2)->expectedBytes.has_value(); }));
    // Measured once at the start, when the staging folder was still empty or absent.
    EXPECT_EQ(polled.status(v2)->downloadedBytes.value_or(0), 0);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return polled.status(v2)->downloadedBytes.value_or(0) > 0; }));
    const LocalModelStatus s = *polled.status(v2);
    EXPECT_GE(*s.downloadedBytes, config.size());
    ASSERT_TRUE(s.state.progress.has_value());
    EXPECT_DOUBLE_EQ(*s.state.progress, double(*s.downloadedBytes) / double(*s.expectedBytes));
    runTask(polled.cancel(v2));
    runTask(polled.whenIdle());
    EXPECT_EQ(polled.status(v2)->state.kind, Kind::notInstalled);
    EXPECT_TRUE(filesBelowModels().isEmpty()) << filesBelowModels().join(", ").toStdString();
}

TEST_F(ManagerTest, RefreshRebuildsStatusesFromDisk)
{
    storage->freeBytes = 1;
    runTask(manager->download(model("whisperKit:tiny")));
    idle();
    const LocalModelState failure = statusOf("whisperKit:tiny").state;
    ASSERT_EQ(failure.kind, Kind::failed);

    hub.overrideFile("openai/whisper-base", "config.json", stall());
    storage->freeBytes.reset();
    runTask(manager->download(model("whisperKit:base")));
    ASSERT_TRUE(waitUntil([&] { return hub.fileRequests("openai/whisper-base", "config.json") == 1; }));
    const LocalModelStatus downloading = statusOf("whisperKit:base");

    // A copy of "small" placed by other means, with a manifest that knows its size.
    const QString small = repoDir("small") + "/openai_whisper-small";
    writeWhisperFolder(small);
    LocalModelManifest m{1, "whisperKit", "small", QDateTime::currentDateTimeUtc(), 1234, std::nullopt};
    m.installedAt = m.installedAt.addMSecs(-m.installedAt.time().msec());
    LocalModelManifestStore::writeManifest(m, small);

    runTask(manager->refreshAll());
    EXPECT_EQ(manager->statuses().size(), 11);
    EXPECT_EQ(statusOf("whisperKit:tiny").state, failure);
    EXPECT_EQ(statusOf("whisperKit:base"), downloading);
    EXPECT_EQ(kindOf("whisperKit:small"), Kind::installed);
    EXPECT_EQ(statusOf("whisperKit:small").installedBytes, 1234);
    EXPECT_EQ(kindOf("parakeet:v2"), Kind::notInstalled);

    runTask(manager->cancel(model("whisperKit:base")));
    idle();
    // The measured size replaces the manifest's figure.
    EXPECT_NE(statusOf("whisperKit:small").installedBytes, 1234);
    EXPECT_TRUE(statusOf("whisperKit:small").installedBytes.has_value());
}

TEST_F(ManagerTest, RemovalDeletesEveryCopyTheLookupAccepts)
{
    const QString repo = repoDir("tiny");
    writeWhisperFolder(repo + "/openai_whisper-tiny");
    writeWhisperFolder(repo + "/openai_whisper-tiny_151MB");
    writeWhisperFolder(repo + "/mine");
    writeManifest(repo + "/mine", "whisperKit", "tiny");
    writeWhisperFolder(repo + "/unrelated");
    runTask(manager->refreshAll());
    ASSERT_EQ(kindOf("whisperKit:tiny"), Kind::installed);
    runTask(manager->remove(model("whisperKit:tiny")));
    idle();
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::notInstalled);
    EXPECT_EQ(QDir(repo).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"unrelated"});
    runTask(manager->refreshAll());
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::notInstalled);

    // Parakeet: the version folder goes.
    const QString parakeet = app.modelsPath() + "/ParakeetModels/parakeet-tdt-0.6b-v2";
    writeParakeetFolder(parakeet);
    runTask(manager->remove(model("parakeet:v2")));
    EXPECT_FALSE(QFileInfo::exists(parakeet));
    EXPECT_EQ(kindOf("parakeet:v2"), Kind::notInstalled);
}

// A Parakeet model's packed-weight cache is as large as its weights and goes with them: deleting
// the model removes it (and an unfinished one) while another model's stays; a download that puts
// new weights in the folder removes the copy of the old ones; and the first refresh removes the
// cache of a model folder deleted by other means.
TEST_F(ManagerTest, AParakeetModelsPackedWeightCacheGoesWithIt)
{
    const QString models = app.modelsPath() + "/ParakeetModels/parakeet-tdt-0.6b-";
    auto cacheOf = [&](const char* version) {
        return inference::PackedWeightFile::cachePathFor(models + version + "/model.safetensors", "parakeet");
    };
    auto filesOf = [&](const char* version) {
        const QFileInfo cache(cacheOf(version));
        return cache.absoluteDir().entryList({cache.fileName() + "*"}, QDir::Files);
    };
    // Each model loaded once with its weights cached, as the application does for the released ones.
    parakeet::ParakeetRecognizer::LoadOptions options;
    options.threads = 1;
    options.cachedWeightsBytes = 0;
    for (const char* version : {"v2", "v3"}) {
        writeParakeetFolder(models + version);
        const auto recognizer = parakeet::ParakeetRecognizer::load(models + version, options);
        ASSERT_TRUE(recognizer->cacheWriter());
        ASSERT_TRUE(recognizer->cacheWriter()->wait().committed);
    }
    writeFile(cacheOf("v2") + ".Ab12cD", QByteArray("an unfinished cache file"));
    ASSERT_EQ(filesOf("v2").size(), 2);

    runTask(manager->remove(model("parakeet:v2")));
    idle();
    EXPECT_EQ(kindOf("parakeet:v2"), Kind::notInstalled);
    EXPECT_TRUE(filesOf("v2").isEmpty()) << filesOf("v2").join(", ").toStdString();
    EXPECT_EQ(filesOf("v3"), QStringList{QFileInfo(cacheOf("v3")).fileName()});

    // v2 downloaded again into a folder whose old weights had a cache.
    writeFile(cacheOf("v2"), QByteArray("the packed copy of the old weights"));
    hub.addRepository("mlx-community/parakeet-tdt-0.6b-v2", FakeModelHub::filesOfFolder(tinyParakeetFolder()));
    runTask(manager->download(model("parakeet:v2")));
    idle();
    ASSERT_EQ(kindOf("parakeet:v2"), Kind::installed) << statusOf("parakeet:v2").state.message.toStdString();
    EXPECT_TRUE(filesOf("v2").isEmpty()) << filesOf("v2").join(", ").toStdString();

    // v3's folder deleted behind the application's back.
    ASSERT_TRUE(QDir(models + "v3").removeRecursively());
    runTask(manager->refreshAll());
    idle();
    EXPECT_TRUE(filesOf("v3").isEmpty()) << filesOf("v3").join(", ").toStdString();
}

TEST_F(ManagerTest, RemovalWhileDownloadingAndFailingRemoval)
{
    hub.overrideFile("openai/whisper-tiny", "model.safetensors", stall());
    runTask(manager->download(model("whisperKit:tiny")));
    ASSERT_TRUE(waitUntil([&] { return hub.fileRequests("openai/whisper-tiny", "model.safetensors") == 1; }));
    runTask(manager->remove(model("whisperKit:tiny")));
    EXPECT_EQ(kindOf("whisperKit:tiny"), Kind::notInstalled);
    EXPECT_FALSE(manager->activeDownload().has_value());
    idle();
    EXPECT_TRUE(filesBelowModels().isEmpty()) << filesBelowModels().join(", ").toStdString();

    writeWhisperFolder(repoDir("base") + "/openai_whisper-base");
    storage->failRemovalUnder = repoDir("base");
    runTask(manager->remove(model("whisperKit:base")));
    EXPECT_EQ(statusOf("whisperKit:base").state, LocalModelState::failed("Operation not permitted"));
    EXPECT_TRUE(QFileInfo::exists(repoDir("base") + "/openai_whisper-base"));
    // The failure stays until the model is found installed.
    runTask(manager->refreshAll());
    EXPECT_EQ(kindOf("whisperKit:base"), Kind::installed);
}
