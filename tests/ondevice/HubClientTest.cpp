#include "HubTestSupport.h"

#include "ondevice/HuggingFaceAPI.h"
#include "ondevice/HuggingFaceModelSizeLookup.h"
#include "ondevice/ModelDownloadPlan.h"
#include "support/ondevice/FakeModelHub.h"
#include "support/ondevice/FakeModelStorage.h"
#include "support/ondevice/ModelFixtures.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <limits>

using namespace velka;
using namespace velka::test;

namespace {

QList<FakeModelHub::File> smallFiles(int count)
{
    QList<FakeModelHub::File> files;
    for (int i = 0; i < count; ++i) {
        files.append({QStringLiteral("file%1.bin").arg(i), QByteArray(100 + i, 'x')});
    }
    return files;
}

HFFileEntry entry(const char* json)
{
    return *HFFileEntry::fromJson(QJsonDocument::fromJson(json).object());
}

} // namespace

TEST(HuggingFaceAPI, BaseAddressVariablePrecedence)
{
    struct Row {
        std::optional<const char*> registry, modelRegistry, hf, hub;
        const char* expected;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "https://huggingface.co"},
        {"http://a.test:81", "http://b.test", "http://c.test", "http://d.test", "http://a.test:81"},
        {std::nullopt, "http://b.test", "http://c.test", std::nullopt, "http://b.test"},
        {std::nullopt, std::nullopt, "http://c.test/some/path", "http://d.test", "http://c.test/some/path"},
        {std::nullopt, std::nullopt, "", "http://d.test", "https://huggingface.co"},
        {std::nullopt, std::nullopt, "not a url", "http://d.test", "https://huggingface.co"},
        {std::nullopt, std::nullopt, std::nullopt, "http://d.test", "http://d.test"},
    };
    FakeModelHub hub; // saves and restores the four variables
    for (const Row& row : rows) {
        const std::pair<const char*, std::optional<const char*>> vars[] = {
            {"REGISTRY_URL", row.registry}, {"MODEL_REGISTRY_URL", row.modelRegistry},
            {"HF_ENDPOINT", row.hf}, {"HUGGINGFACE_HUB_ENDPOINT", row.hub}};
        for (const auto& [name, value] : vars) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
        EXPECT_EQ(HuggingFaceAPI::baseURL().toString(), QLatin1String(row.expected));
    }
}

TEST(HuggingFaceAPI, RequestAddresses)
{
    const QUrl base(QStringLiteral("http://hub.test:8080/prefix/ignored?x=1"));
    for (const QString& repo : {QStringLiteral("openai/whisper-tiny"), QStringLiteral("/openai//whisper-tiny/")}) {
        EXPECT_EQ(HuggingFaceAPI::listTreeURL(base, repo, {}, true)->toString(),
                  "http://hub.test:8080/api/models/openai/whisper-tiny/tree/main?recursive=1");
    }
    EXPECT_EQ(HuggingFaceAPI::listTreeURL(base, "a/b", "sub dir/x", false)->toString(QUrl::FullyEncoded),
              "http://hub.test:8080/api/models/a/b/tree/main/sub%20dir/x?recursive=0");
    EXPECT_EQ(HuggingFaceAPI::resolveURL(base, "a/b", "model #1?.json")->toString(QUrl::FullyEncoded),
              "http://hub.test:8080/a/b/resolve/main/model%20%231%3F.json");
    EXPECT_EQ(HuggingFaceAPI::encodePath("//a b/c%/"), "a%20b/c%25");
    EXPECT_FALSE(HuggingFaceAPI::listTreeURL(QUrl(), "a/b", {}, true).has_value());
}

TEST(HuggingFaceAPI, SafePathsLinksAndRedirects)
{
    for (const char* path : {"config.json", "sub/model.safetensors", "a.b/c..d"}) {
        EXPECT_TRUE(HuggingFaceAPI::isSafeRepoPath(QString::fromLatin1(path))) << path;
    }
    for (const char* path : {"", "/etc/passwd", "../x", "a/../b", "a/./b", "a//b", "a\\b", "a/", "."}) {
        EXPECT_FALSE(HuggingFaceAPI::isSafeRepoPath(QString::fromLatin1(path))) << path;
    }
    const QUrl current(QStringLiteral("http://hub.test/api/models/a/b/tree/main?recursive=1"));
    EXPECT_EQ(HuggingFaceAPI::nextPageURL(R"(<https://hub.test/x?cursor=2>; rel="next")", current)->toString(),
              "https://hub.test/x?cursor=2");
    EXPECT_EQ(HuggingFaceAPI::nextPageURL(R"(<./p1>; rel="prev", </y?c=3>; rel="next")", current)->toString(),
              "http://hub.test/y?c=3");
    EXPECT_FALSE(HuggingFaceAPI::nextPageURL(R"(<./p1>; rel="prev")", current).has_value());
    EXPECT_FALSE(HuggingFaceAPI::nextPageURL("", current).has_value());

    const QUrl http(QStringLiteral("http://a.test/x"));
    const QUrl https(QStringLiteral("https://a.test/x"));
    EXPECT_TRUE(HuggingFaceAPI::isAcceptableRedirect(http, QUrl("http://b.test/y")));
    EXPECT_TRUE(HuggingFaceAPI::isAcceptableRedirect(http, QUrl("https://b.test/y")));
    EXPECT_TRUE(HuggingFaceAPI::isAcceptableRedirect(https, QUrl("https://cdn.test/y")));
    EXPECT_FALSE(HuggingFaceAPI::isAcceptableRedirect(https, QUrl("http://cdn.test/y")));
    EXPECT_FALSE(HuggingFaceAPI::isAcceptableRedirect(http, QUrl("ftp://a.test/y")));
    EXPECT_FALSE(HuggingFaceAPI::isAcceptableRedirect(http, QUrl("file:///etc/passwd")));
}

TEST(HuggingFaceAPI, ListingEntriesCountAndSize)
{
    EXPECT_EQ(entry(R"({"type":"file","path":"a","size":134,"lfs":{"size":1000}})").effectiveSize(), 1000);
    EXPECT_TRUE(entry(R"({"type":"file","path":"a","size":0})").countsAsFile());
    EXPECT_FALSE(entry(R"({"type":"directory","path":"a","size":500})").countsAsFile());
    EXPECT_FALSE(entry(R"({"path":"a","size":0})").countsAsFile());
    EXPECT_TRUE(entry(R"({"path":"a","size":3})").countsAsFile());
    EXPECT_EQ(entry(R"({"path":"a"})").effectiveSize(), 0);
    const auto sha = QString(64, u'a');
    EXPECT_EQ(entry(QStringLiteral(R"({"path":"a","lfs":{"oid":"%1","size":5}})").arg(sha).toUtf8()).lfsSha256, sha);
    EXPECT_FALSE(entry(R"({"path":"a","lfs":{"oid":"abc","size":5}})").lfsSha256.has_value());
    EXPECT_FALSE(HFFileEntry::fromJson(QJsonDocument::fromJson(R"({"size":5})").object()).has_value());
    EXPECT_FALSE(HFFileEntry::fromJson(QJsonDocument::fromJson(R"({"path":"a","size":"5"})").object()).has_value());
}

TEST(HuggingFaceHubClient, FollowsListingPagesOnTheSameOrigin)
{
    FakeModelHub hub;
    FakeModelHub::Repository repo;
    repo.files = smallFiles(5);
    repo.pageSize = 2;
    hub.addRepository("owner/paged", repo);
    QNetworkAccessManager network;
    HuggingFaceHubClient client(&network);
    const auto entries = runTask(client.listTree("owner/paged", {}, true, std::nullopt, CancelToken::none()));
    ASSERT_EQ(entries.size(), 5);
    EXPECT_EQ(entries[4].path, "file4.bin");
    EXPECT_EQ(hub.listingRequests("owner/paged"), 3);
    EXPECT_EQ(hub.server().requests()[0].query.queryItemValue("recursive"), "1");
    EXPECT_TRUE(hub.server().requests()[0].header("Authorization").isEmpty());

    hub.repository("owner/paged")->nextOrigin = QStringLiteral("http://localhost:%1").arg(hub.server().port());
    try {
        runTask(client.listTree("owner/paged", {}, true, std::nullopt, CancelToken::none()));
        ADD_FAILURE() << "a page on another origin was followed";
    } catch (const HuggingFaceError& error) {
        EXPECT_EQ(error.kind(), HuggingFaceError::Kind::foreignPage);
    }
    EXPECT_EQ(hub.listingRequests("owner/paged"), 4);
}

TEST(HuggingFaceHubClient, ListingFailures)
{
    FakeModelHub hub;
    QNetworkAccessManager network;
    HuggingFaceHubClient client(&network);
    struct Row {
        FakeHttpReply reply;
        HuggingFaceError::Kind kind;
    };
    const QString route = "/api/models/owner/broken/tree/main";
    Row rows[] = {
        {FakeHttpReply::json(500, "[]"), HuggingFaceError::Kind::httpStatus},
        {FakeHttpReply::json(200, R"({"not":"a list"})"), HuggingFaceError::Kind::badListing},
        {FakeHttpReply::json(200, R"([{"size":3}])"), HuggingFaceError::Kind::badListing},
    };
    for (Row& row : rows) {
        hub.server().enqueue("GET", route, row.reply);
        try {
            runTask(client.listTree("owner/broken", {}, true, std::nullopt, CancelToken::none()));
            ADD_FAILURE() << "no error";
        } catch (const HuggingFaceError& error) {
            EXPECT_EQ(error.kind(), row.kind) << error.message().toStdString();
        }
    }
    // Nothing listening: a transport error.
    qputenv("HF_ENDPOINT", QStringLiteral("http://127.0.0.1:%1").arg(FakeHttpServer::refusedPort()).toUtf8());
    try {
        runTask(client.listTree("owner/broken", {}, true, std::nullopt, CancelToken::none()));
        ADD_FAILURE() << "no error";
    } catch (const HuggingFaceError& error) {
        EXPECT_EQ(error.kind(), HuggingFaceError::Kind::transport);
    }
    qputenv("HF_ENDPOINT", hub.baseUrl().toString().toUtf8());
    // A token is sent unchanged, and only when it is not blank.
    hub.addRepository("owner/ok", smallFiles(1));
    runTask(client.listTree("owner/ok", {}, true, QStringLiteral("  "), CancelToken::none()));
    EXPECT_TRUE(hub.server().requests().last().header("Authorization").isEmpty());
    runTask(client.listTree("owner/ok", {}, true, QStringLiteral("hf_abc"), CancelToken::none()));
    EXPECT_EQ(hub.server().requests().last().header("Authorization"), "Bearer hf_abc");
}

TEST(HuggingFaceHubClient, CancellingAbortsTheReply)
{
    FakeModelHub hub;
    hub.server().enqueue("GET", "/api/models/owner/slow/tree/main", FakeHttpReply::withAction(FakeHttpReply::Action::stall));
    QNetworkAccessManager network;
    HuggingFaceHubClient client(&network);
    CancelToken cancel;
    auto task = client.listTree("owner/slow", {}, true, std::nullopt, cancel);
    ASSERT_TRUE(waitUntil([&] { return hub.server().requestCount() == 1; }));
    cancel.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancelledError);
}

TEST(ModelDownloadPlan, WhisperAndParakeetFiles)
{
    auto file = [](const char* path, qint64 size) {
        HFFileEntry e;
        e.path = QString::fromLatin1(path);
        e.type = QStringLiteral("file");
        e.lfsSize = size;
        return e;
    };
    QList<HFFileEntry> listing = {file("config.json", 1),           file("generation_config.json", 2),
                                  file("preprocessor_config.json", 3), file("tokenizer.json", 4),
                                  file("model.safetensors", 1000),   file("model.fp32-00001-of-00002.safetensors", 5000),
                                  file("pytorch_model.bin", 9000),    file("flax_model.msgpack", 9000),
                                  file("README.md", 7)};
    HFFileEntry folder;
    folder.path = "coreml";
    folder.type = "directory";
    listing.append(folder);
    EXPECT_FALSE(ModelDownloadPlanner::whisperNeedsIndex(listing));
    const auto plan = ModelDownloadPlanner::whisperPlan("openai/whisper-tiny", listing, std::nullopt);
    QStringList names;
    for (const auto& f : plan.files) {
        names.append(f.path);
    }
    EXPECT_EQ(names, QStringList({"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json",
                                  "model.safetensors"}));
    EXPECT_EQ(plan.totalBytes(), 1010);

    // Sharded: the index and the shards it names, nothing else.
    QList<HFFileEntry> sharded = listing.mid(0, 4);
    sharded += {file("model.safetensors.index.json", 50), file("model-00001-of-00002.safetensors", 400),
                file("model-00002-of-00002.safetensors", 600), file("model.fp32-00001-of-00002.safetensors", 5000)};
    EXPECT_TRUE(ModelDownloadPlanner::whisperNeedsIndex(sharded));
    const QByteArray index =
        R"({"metadata":{},"weight_map":{"a":"model-00002-of-00002.safetensors","b":"model-00001-of-00002.safetensors","c":"model-00001-of-00002.safetensors"}})";
    const auto shardedPlan = ModelDownloadPlanner::whisperPlan("r/s", sharded, index);
    EXPECT_EQ(shardedPlan.files.size(), 7);
    EXPECT_EQ(shardedPlan.files[5].path, "model-00001-of-00002.safetensors");
    EXPECT_EQ(shardedPlan.totalBytes(), 1 + 2 + 3 + 4 + 50 + 400 + 600);

    struct Bad {
        QList<HFFileEntry> listing;
        std::optional<QByteArray> index;
        HuggingFaceError::Kind kind;
    };
    QList<HFFileEntry> withEvil = listing;
    withEvil.append(file("../evil.json", 1));
    QList<HFFileEntry> withAbsolute = listing;
    withAbsolute.append(file("/etc/evil", 1));
    QList<HFFileEntry> withBackslash = listing;
    withBackslash.append(file("a\\evil", 1));
    const Bad bad[] = {
        {withEvil, std::nullopt, HuggingFaceError::Kind::unsafeName},
        {withAbsolute, std::nullopt, HuggingFaceError::Kind::unsafeName},
        {withBackslash, std::nullopt, HuggingFaceError::Kind::unsafeName},
        {listing.mid(1), std::nullopt, HuggingFaceError::Kind::badListing},
        {sharded, QByteArray(R"({"weight_map":{"a":"../model-00001-of-00002.safetensors"}})"), HuggingFaceError::Kind::unsafeName},
        {sharded, QByteArray(R"({"weight_map":{"a":"/abs.safetensors"}})"), HuggingFaceError::Kind::unsafeName},
        {sharded, QByteArray(R"({"weight_map":{"a":"model.bin"}})"), HuggingFaceError::Kind::unsafeName},
        {sharded, QByteArray(R"({"weight_map":{"a":"model-00003-of-00003.safetensors"}})"), HuggingFaceError::Kind::badListing},
        {sharded, QByteArray("not json"), HuggingFaceError::Kind::badListing},
        {sharded, QByteArray(R"({"weight_map":{}})"), HuggingFaceError::Kind::badListing},
    };
    for (const Bad& row : bad) {
        try {
            ModelDownloadPlanner::whisperPlan("r/s", row.listing, row.index);
            ADD_FAILURE() << "accepted";
        } catch (const HuggingFaceError& error) {
            EXPECT_EQ(error.kind(), row.kind) << error.message().toStdString();
        }
    }

    const auto parakeet = ModelDownloadPlanner::parakeetPlan("mlx-community/parakeet-tdt-0.6b-v3", listing);
    ASSERT_EQ(parakeet.files.size(), 2);
    EXPECT_EQ(parakeet.totalBytes(), 1001);
}

TEST(ModelDownloadPlan, TotalOfAHostileListingStaysInRange)
{
    // Each size is within what a listing may give (2^53), but enough shards pass 2^63 together.
    QList<HFFileEntry> listing;
    for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json", "tokenizer.json",
                             "model.safetensors.index.json"}) {
        HFFileEntry e;
        e.path = QString::fromLatin1(name);
        e.size = 1;
        listing.append(e);
    }
    QJsonObject weightMap;
    for (int i = 0; i < 1100; ++i) {
        const QString shard = QStringLiteral("model-%1.safetensors").arg(i, 5, 10, QLatin1Char('0'));
        weightMap.insert(QStringLiteral("t%1").arg(i), shard);
        const auto entry = HFFileEntry::fromJson(QJsonObject{{"path", shard}, {"size", 9007199254740992.0}});
        ASSERT_TRUE(entry.has_value());
        listing.append(*entry);
    }
    const QByteArray index = QJsonDocument(QJsonObject{{"weight_map", weightMap}}).toJson();
    const auto plan = ModelDownloadPlanner::whisperPlan("r/s", listing, index);
    ASSERT_EQ(plan.files.size(), 1105);
    EXPECT_EQ(plan.totalBytes(), std::numeric_limits<qint64>::max());
}

TEST(HuggingFaceModelSizeLookup, SharesRequestsCachesSuccessOnly)
{
    ScopedAppSupportDir app;
    FakeModelHub hub;
    const auto files = FakeModelHub::filesOfFolder(tinyWhisperFolder());
    qint64 total = 0;
    for (const auto& f : files) {
        if (f.path != "model.safetensors.index.json") {
            total += f.content.size();
        }
    }
    hub.addRepository("openai/whisper-tiny", files);
    QNetworkAccessManager network;
    HuggingFaceHubClient client(&network);
    HuggingFaceModelSizeLookup lookup(&client);
    const auto tiny = *LocalModelDescriptor::find("whisperKit:tiny");

    // Two concurrent lookups: one listing, one answer.
    auto first = lookup.expectedBytes(tiny);
    auto second = lookup.expectedBytes(tiny);
    EXPECT_EQ(runTask(std::move(first)), total);
    EXPECT_EQ(runTask(std::move(second)), total);
    EXPECT_EQ(runTask(lookup.expectedBytes(tiny)), total);
    EXPECT_EQ(hub.listingRequests("openai/whisper-tiny"), 1);

    // A failure is not cached: the next call asks again.
    const auto base = *LocalModelDescriptor::find("whisperKit:base");
    hub.server().enqueue("GET", "/api/models/openai/whisper-base/tree/main", FakeHttpReply::json(503, "[]"));
    EXPECT_EQ(runTask(lookup.expectedBytes(base)), std::nullopt);
    hub.addRepository("openai/whisper-base", files);
    EXPECT_EQ(runTask(lookup.expectedBytes(base)), total);
    EXPECT_EQ(hub.listingRequests("openai/whisper-base"), 2);

    // A repository without the weights gives no size.
    hub.addRepository("mlx-community/parakeet-tdt-0.6b-v2", QList<FakeModelHub::File>{{"config.json", "{}"}});
    EXPECT_EQ(runTask(lookup.expectedBytes(*LocalModelDescriptor::find("parakeet:v2"))), std::nullopt);
    // The listing of a repository is shared by every lookup in it.
    EXPECT_EQ(hub.listingRequests("mlx-community/parakeet-tdt-0.6b-v2"), 1);
    runTask(lookup.listing("mlx-community/parakeet-tdt-0.6b-v2"));
    EXPECT_EQ(hub.listingRequests("mlx-community/parakeet-tdt-0.6b-v2"), 1);
}

TEST(HuggingFaceHubClient, LargeFileOnASlowDiskArrivesWhole)
{
    ScopedAppSupportDir app;
    FakeModelHub hub;
    QByteArray big(24 * 1024 * 1024, '\0');
    for (int i = 0; i < big.size(); i += 4096) {
        big[i] = char(i / 4096);
    }
    FakeModelHub::Repository repo;
    repo.files = {{"big.bin", big}};
    hub.addRepository("owner/big", repo);
    FakeModelStorage storage;
    storage.writeDelayMs = 1; // the writer falls behind: reading pauses and resumes
    QNetworkAccessManager network;
    HuggingFaceHubClient client(&network);
    const QString path = app.path() + "/big.bin";
    qint64 reported = 0;
    std::shared_ptr<ModelFileWriter> writer = storage.createFile(path);
    runTask(client.downloadFile("owner/big", "big.bin", big.size(),
                                QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex()),
                                writer, [&](qint64 n) { reported += n; }, CancelToken::none()),
            std::chrono::seconds(60));
    writer->finish();
    EXPECT_EQ(reported, big.size());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == big);
}
