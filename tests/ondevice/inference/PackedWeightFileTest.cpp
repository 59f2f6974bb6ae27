#include "ondevice/inference/PackedWeightFile.h"

#include "InferenceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using namespace velka::inference;
using velka::inference::test::mappedFileAt;

namespace {

// Two weight matrices of a model file (their values only matter for comparing bytes).
struct Model {
    QString folder, source, cache;
    std::vector<float> big, small;
    TensorView bigView, smallView;

    explicit Model(const QString& dir)
        : folder(dir), source(dir + "/model.safetensors"), cache(dir + "/cache/model.packed"), big(40 * 300), small(5 * 7)
    {
        for (size_t i = 0; i < big.size(); ++i)
            big[i] = float(std::sin(double(i)));
        for (size_t i = 0; i < small.size(); ++i)
            small[i] = float(i) - 3.0f;
        test::writeBytes(source, QByteArray("weights of the model"));
        bigView = view("big", big);
        smallView = view("small", small);
    }
    static TensorView view(const std::string& name, const std::vector<float>& values)
    {
        TensorView v;
        v.name = name;
        v.dtype = TensorDType::F32;
        v.data = values.data();
        v.bytes = values.size() * sizeof(float);
        return v;
    }
};

// Loads both matrices through a cache file as a model load does, moving them onto the new file
// once it is in place; `reused` tells whether they came from an existing file, `committed` whether
// the file holds them afterwards.
struct Load {
    bool reused = false, committed = false;
    PackedMatrix big, small;
};

Load load(const Model& m, int bigRows = 40)
{
    PackedWeightFile file(m.cache, {m.source});
    Load l;
    l.reused = file.reused();
    l.big = file.matrix("big", m.bigView, bigRows, 12000 / bigRows);
    l.small = file.matrix("small", m.smallView, 5, 7);
    l.committed = file.commit([&](const PackedWeightMapping& mapping) {
        EXPECT_TRUE(mapping.relocate(l.big));
        EXPECT_TRUE(mapping.relocate(l.small));
    });
    return l;
}

bool samePacking(const PackedMatrix& a, const PackedMatrix& b)
{
    return a.bytes() == b.bytes() && a.rows() == b.rows() && a.view().cols == b.view().cols
        && std::memcmp(a.view().data, b.view().data, a.bytes()) == 0;
}

void expectCorrect(const Model& m, const Load& l)
{
    EXPECT_TRUE(samePacking(l.big, PackedMatrix::fromRows(m.big, 40, 300)));
    EXPECT_TRUE(samePacking(l.small, PackedMatrix::fromRows(m.small, 5, 7)));
}

QStringList leftovers(const Model& m)
{
    return QDir(m.folder + "/cache").entryList(QDir::Files).filter(".packed.");
}

// A model with a matrix of 8 MB (two of the pieces a write puts on the disk at a time) ahead of a
// small one.
struct LargeModel {
    QString source, cache;
    std::vector<float> large = std::vector<float>(2048 * 1024), small = std::vector<float>(5 * 7);
    static constexpr uint64_t kLargeBytes = 2048 * 1024 * 4;

    explicit LargeModel(const QString& dir)
        : source(dir + "/model.safetensors"), cache(dir + "/cache/model.packed")
    {
        for (size_t i = 0; i < large.size(); ++i)
            large[i] = float(std::cos(double(i) * 0.01));
        for (size_t i = 0; i < small.size(); ++i)
            small[i] = float(i) * 0.5f;
        test::writeBytes(source, QByteArray("weights of the large model"));
    }
    // Packs both matrices (the large one as rows x cols) through the cache file; `keepSmall`
    // false lets the small one go before the write reaches it, as when the model is released.
    std::shared_ptr<PackedWeightWriter> pack(PackedWeightFile& file, std::vector<PackedMatrix>& out,
                                             bool keepSmall = true, int rows = 2048) const
    {
        out.push_back(file.matrix("large", Model::view("large", large), rows, 2048 * 1024 / rows));
        PackedMatrix smallMatrix = file.matrix("small", Model::view("small", small), 5, 7);
        if (keepSmall)
            out.push_back(smallMatrix);
        smallMatrix = {};
        return file.commitInBackground();
    }
};

} // namespace

// The first load packs into a new cache file and the next maps it: both give the packed bytes,
// the matrices live in pages of the cache file (not anonymous memory), and no temporary file is
// left behind.
TEST(PackedWeightFile, FirstLoadWritesTheCacheAndLaterLoadsMapIt)
{
    QTemporaryDir dir;
    const Model m(dir.path());
    const Load first = load(m);
    EXPECT_FALSE(first.reused);
    EXPECT_TRUE(first.committed);
    expectCorrect(m, first);
    const std::string cacheFile = QFileInfo(m.cache).absoluteFilePath().toStdString();
    EXPECT_EQ(mappedFileAt(first.big.view().data), cacheFile);

    const Load second = load(m);
    EXPECT_TRUE(second.reused);
    EXPECT_TRUE(second.committed);
    expectCorrect(m, second);
    EXPECT_EQ(mappedFileAt(second.big.view().data), cacheFile);
    EXPECT_EQ(mappedFileAt(second.small.view().data), cacheFile);
    EXPECT_TRUE(leftovers(m).isEmpty()) << leftovers(m).join(' ').toStdString();
}

// A cache written in the background (on a thread of its own while the model runs from memory)
// takes its name once complete, hands its mapping over so the matrices move onto its pages, and
// serves the next load.
TEST(PackedWeightFile, ACacheWrittenInTheBackgroundTakesOverTheMatricesAndServesTheNextLoad)
{
    QTemporaryDir dir;
    const Model m(dir.path());
    {
        PackedWeightFile file(m.cache, {m.source});
        PackedMatrix big = file.matrix("big", m.bigView, 40, 300);
        PackedMatrix small = file.matrix("small", m.smallView, 5, 7);
        EXPECT_EQ(mappedFileAt(big.view().data), "");
        std::atomic<int> moved{0};
        const auto writer = file.commitInBackground([&](const PackedWeightMapping& mapping) {
            moved = int(mapping.relocate(big)) + int(mapping.relocate(small));
        });
        ASSERT_TRUE(writer);
        EXPECT_TRUE(writer->wait().committed);
        EXPECT_EQ(moved, 2);
        const std::string cacheFile = QFileInfo(m.cache).absoluteFilePath().toStdString();
        EXPECT_EQ(mappedFileAt(big.view().data), cacheFile);
        EXPECT_EQ(mappedFileAt(small.view().data), cacheFile);
        expectCorrect(m, Load{false, true, big, small});
    }
    EXPECT_TRUE(leftovers(m).isEmpty()) << leftovers(m).join(' ').toStdString();
    const Load next = load(m);
    EXPECT_TRUE(next.reused);
    expectCorrect(m, next);
}

// A cache that no longer fits is never used: a truncated, corrupted, foreign or outdated file, or
// one made from a source file that changed since. The matrices are packed again, correct, and a
// new cache replaces the old one for the load after.
TEST(PackedWeightFile, StaleCorruptOrTruncatedCachesArePackedAgainAndReplaced)
{
    auto edit = [](const QString& path, const std::function<void(QByteArray&)>& change) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        change(bytes);
        test::writeBytes(path, bytes);
    };
    struct Damage {
        const char* name;
        std::function<void(const Model&)> apply;
    };
    const Damage damages[] = {
        {"cut short", [&](const Model& m) { edit(m.cache, [](QByteArray& b) { b.chop(100); }); }},
        {"cut to a few bytes", [&](const Model& m) { edit(m.cache, [](QByteArray& b) { b.truncate(10); }); }},
        {"empty", [&](const Model& m) { edit(m.cache, [](QByteArray& b) { b.clear(); }); }},
        {"longer", [&](const Model& m) { edit(m.cache, [](QByteArray& b) { b.append(4096, '\0'); }); }},
        {"footer's mark", [&](const Model& m) { edit(m.cache, [](QByteArray& b) { b[b.size() - 64] ^= 1; }); }},
        {"layout version", [&](const Model& m) { edit(m.cache, [](QByteArray& b) { b[b.size() - 56] ^= 1; }); }},
        {"a byte of the table", [&](const Model& m) { edit(m.cache, [](QByteArray& b) { b[b.size() - 70] ^= 4; }); }},
        {"garbage", [&](const Model& m) { edit(m.cache, [](QByteArray& b) { b.fill('\x5a'); }); }},
        {"source rewritten", [&](const Model& m) { test::writeBytes(m.source, QByteArray("other weights, longer")); }},
        {"source touched",
         [&](const Model& m) {
             struct stat st{};
             ASSERT_EQ(::stat(QFile::encodeName(m.source).constData(), &st), 0);
             const utimbuf times{st.st_atime, st.st_mtime - 10};
             ASSERT_EQ(::utime(QFile::encodeName(m.source).constData(), &times), 0);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir dir;
        const Model m(dir.path());
        ASSERT_TRUE(load(m).committed);
        damage.apply(m);
        const Load again = load(m);
        EXPECT_FALSE(again.reused);
        EXPECT_TRUE(again.committed);
        expectCorrect(m, again);
        const Load after = load(m);
        EXPECT_TRUE(after.reused);
        expectCorrect(m, after);
    }
}

// A cache lacking a matrix of the shape asked for (the model changed its mind about a shape)
// gives the packed matrix anyway, and is dropped so that the next load writes a new one.
TEST(PackedWeightFile, AMatrixOfAnotherShapeIsPackedAndTheCacheDropped)
{
    QTemporaryDir dir;
    const Model m(dir.path());
    ASSERT_TRUE(load(m).committed);
    const Load other = load(m, 30);
    EXPECT_TRUE(other.reused);
    EXPECT_FALSE(other.committed);
    EXPECT_TRUE(samePacking(other.big, PackedMatrix::fromRows(m.big, 30, 400)));
    EXPECT_FALSE(QFileInfo::exists(m.cache));
    EXPECT_FALSE(load(m).reused);
    EXPECT_TRUE(load(m).reused);
}

// A new file a load that died left behind is removed by the next load; one that a load still
// writes is not, and that load still moves its file into place.
TEST(PackedWeightFile, FilesOfLoadsThatDiedAreRemovedButNotOneBeingWritten)
{
    QTemporaryDir dir;
    const Model m(dir.path());
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/cache"));
    const QString abandoned = m.cache + ".Ab12cD";
    test::writeBytes(abandoned, QByteArray(8192, 'x'));
    PackedWeightFile writing(m.cache, {m.source});
    const PackedMatrix big = writing.matrix("big", m.bigView, 40, 300);
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    ASSERT_EQ(leftovers(m).size(), 1);
    const QString inProgress = leftovers(m).first();
    const Load other = load(m);
    EXPECT_TRUE(other.committed);
    EXPECT_TRUE(leftovers(m).contains(inProgress));
    EXPECT_TRUE(writing.commit());
    EXPECT_TRUE(leftovers(m).isEmpty());
    EXPECT_TRUE(samePacking(big, PackedMatrix::fromRows(m.big, 40, 300)));
}

// Where no cache can be written, the matrices are packed into memory as before.
TEST(PackedWeightFile, AnUnwritableCacheFolderStillGivesTheMatrices)
{
    QTemporaryDir dir;
    Model m(dir.path());
    test::writeBytes(dir.path() + "/file", QByteArray("x"));
    m.cache = dir.path() + "/file/cache/model.packed";
    const Load l = load(m);
    EXPECT_FALSE(l.reused);
    EXPECT_FALSE(l.committed);
    expectCorrect(m, l);
    EXPECT_EQ(mappedFileAt(l.big.view().data), "");
}

// The cache lives in the user's cache folder (XDG_CACHE_HOME), one file per weights file.
TEST(PackedWeightFile, CacheFilesLiveInTheUsersCacheFolder)
{
    const test::ScopedCacheHome home;
    const QString a = PackedWeightFile::cachePathFor("/models/a/model.safetensors", "parakeet");
    const QString b = PackedWeightFile::cachePathFor("/models/b/model.safetensors", "parakeet");
    EXPECT_TRUE(a.startsWith(home.path() + "/")) << a.toStdString();
    EXPECT_NE(a, b);
}

// A write cut short (here the model was released while it was written) records how much of the new
// file is on the disk; the next load that packs the same matrices from the same weights goes on
// from there instead of writing it all again, and the file it completes serves later loads.
// Unfinished files of other matrices or of weights that changed since are written anew.
TEST(PackedWeightFile, AWriteCutShortIsFinishedByTheNextLoadOfTheSameWeights)
{
    struct Case {
        const char* name;
        int rows;          // of the large matrix at the next load
        bool touchSource;  // the weights changed in between
        uint64_t resumedFrom;
    };
    const Case cases[] = {
        {"same matrices", 2048, false, LargeModel::kLargeBytes},
        {"another shape", 1024, false, 0},
        {"weights changed", 2048, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const LargeModel m(dir.path());
        {
            PackedWeightFile file(m.cache, {m.source});
            std::vector<PackedMatrix> kept;
            const auto cut = m.pack(file, kept, false)->wait();
            EXPECT_FALSE(cut.committed);
            EXPECT_EQ(cut.bytesWritten, LargeModel::kLargeBytes);
        }
        EXPECT_FALSE(QFileInfo::exists(m.cache));
        ASSERT_EQ(QDir(dir.path() + "/cache").entryList(QDir::Files).filter(".packed.").size(), 1);
        if (c.touchSource) {
            struct stat st{};
            ASSERT_EQ(::stat(QFile::encodeName(m.source).constData(), &st), 0);
            const utimbuf times{st.st_atime, st.st_mtime - 10};
            ASSERT_EQ(::utime(QFile::encodeName(m.source).constData(), &times), 0);
        }

        PackedWeightFile next(m.cache, {m.source});
        std::vector<PackedMatrix> packed;
        const auto writer = m.pack(next, packed, true, c.rows);
        ASSERT_TRUE(writer);
        const auto outcome = writer->wait();
        EXPECT_TRUE(outcome.committed);
        EXPECT_EQ(outcome.resumedFrom, c.resumedFrom);
        EXPECT_EQ(outcome.resumedFrom + outcome.bytesWritten, LargeModel::kLargeBytes + packedBytes(TensorDType::F32, 5, 7));
        EXPECT_TRUE(QDir(dir.path() + "/cache").entryList(QDir::Files).filter(".packed.").isEmpty());

        PackedWeightFile later(m.cache, {m.source});
        ASSERT_TRUE(later.reused());
        const PackedMatrix large = later.matrix("large", Model::view("large", m.large), c.rows, 2048 * 1024 / c.rows);
        EXPECT_TRUE(samePacking(large, PackedMatrix::fromRows(m.large, c.rows, 2048 * 1024 / c.rows)));
        EXPECT_TRUE(samePacking(later.matrix("small", Model::view("small", m.small), 5, 7),
                                PackedMatrix::fromRows(m.small, 5, 7)));
        EXPECT_TRUE(later.commit());
    }
}

// While a transcription runs, a background write holds off (it writes nothing), and it goes on to
// completion once the transcription ends; stopping it ends the hold-off at once.
TEST(PackedWeightFile, ABackgroundWriteHoldsOffWhileATranscriptionRuns)
{
    QTemporaryDir dir;
    const LargeModel m(dir.path());
    std::vector<PackedMatrix> packed;
    {
        auto transcription = std::make_unique<ForegroundInference>();
        PackedWeightFile file(m.cache, {m.source});
        const auto writer = m.pack(file, packed);
        ASSERT_TRUE(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(writer->bytesWritten(), 0u);
        EXPECT_FALSE(writer->finished());
        transcription.reset();
        EXPECT_TRUE(writer->wait().committed);
    }
    PackedWeightFile::remove(m.cache);
    const ForegroundInference transcription;
    PackedWeightFile file(m.cache, {m.source});
    const auto writer = m.pack(file, packed);
    writer->stop();
    const auto outcome = writer->wait();
    EXPECT_FALSE(outcome.committed);
    EXPECT_EQ(outcome.bytesWritten, 0u);
}

// A disk that refuses the new file (here a file size limit, as a full disk would) fails the write
// before any matrix is written: the matrices stay in memory, correct, and no file is left.
TEST(PackedWeightFile, ADiskWithoutRoomLeavesTheMatricesInMemoryAndNoFile)
{
    QTemporaryDir dir;
    const LargeModel m(dir.path());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    PackedWeightFile file(m.cache, {m.source});
    std::vector<PackedMatrix> packed;
    const auto writer = m.pack(file, packed);
    const auto outcome = writer ? writer->wait() : PackedWeightWriter::Outcome{};
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(outcome.committed);
    EXPECT_EQ(outcome.bytesWritten, 0u);
    EXPECT_TRUE(QDir(dir.path() + "/cache").entryList(QDir::Files).isEmpty());
    ASSERT_EQ(packed.size(), 2u);
    EXPECT_EQ(mappedFileAt(packed[0].view().data), "");
    EXPECT_TRUE(samePacking(packed[0], PackedMatrix::fromRows(m.large, 2048, 1024)));
}

namespace {

// A cache file (complete or unfinished) of `source` at `cache`.
void makeCache(const QString& cache, const QString& source, bool complete)
{
    const std::vector<float> values(64 * 32, 0.25f);
    PackedWeightFile file(cache, {source});
    PackedMatrix m = file.matrix("w", Model::view("w", values), 64, 32);
    if (complete) {
        ASSERT_TRUE(file.commit());
        return;
    }
    m = {}; // released before the write starts: the file stays unfinished
    const auto writer = file.commitInBackground();
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer->wait().committed);
}

QString unfinishedOf(const QString& cache)
{
    const QFileInfo info(cache);
    const QStringList names = info.absoluteDir().entryList({info.fileName() + ".??????"}, QDir::Files);
    return names.size() == 1 ? info.absoluteDir().filePath(names.first()) : QString();
}

void setDeviceMark(const QString& path, uint64_t mark)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(f.size() - 16));
    f.write(reinterpret_cast<const char*>(&mark), sizeof mark);
}

} // namespace

// The clean-up at start removes the cache files of weights that are gone (their file, or their
// whole folder, deleted) and the unfinished files no load can finish; it leaves alone whatever it
// cannot judge for sure: weights it cannot look at (a path it cannot follow, as without permission),
// weights on a file system other than the one they were on (as when a disk is not mounted), a file
// written before it could tell, a cache file it cannot read, and an unfinished file a load writes.
TEST(PackedWeightFile, OrphanedCacheFilesAreRemovedAndDoubtfulOnesLeftAlone)
{
    struct Case {
        const char* name;
        bool complete;
        std::function<void(const QString& root, const QString& source, const QString& file)> after;
        bool removed;
    };
    auto deleteFile = [](const QString&, const QString& source, const QString&) { QFile::remove(source); };
    auto deleteFolder = [](const QString&, const QString& source, const QString&) {
        QDir(QFileInfo(source).absolutePath()).removeRecursively();
    };
    const Case cases[] = {
        {"weights present", true, [](const QString&, const QString&, const QString&) {}, false},
        {"weights deleted", true, deleteFile, true},
        {"model folder deleted", true, deleteFolder, true},
        {"weights that cannot be looked at (a link to itself)",
         true,
         [](const QString&, const QString& source, const QString&) {
             QFile::remove(source);
             ASSERT_TRUE(QFile::link(source, source));
         },
         false},
        {"folder that cannot be looked into (a link to itself)",
         true,
         [](const QString& root, const QString&, const QString&) {
             QFile::remove(root + "/models");
             ASSERT_TRUE(QFile::link(root + "/models", root + "/models"));
         },
         false},
        {"another file system",
         true,
         [&](const QString& root, const QString& source, const QString& file) {
             setDeviceMark(file, 0xfffff);
             deleteFolder(root, source, file);
         },
         false},
        {"written before the device was recorded",
         true,
         [&](const QString& root, const QString& source, const QString& file) {
             setDeviceMark(file, 0);
             deleteFolder(root, source, file);
         },
         false},
        {"cache that does not read",
         true,
         [&](const QString& root, const QString& source, const QString& file) {
             test::writeBytes(file, QByteArray(8192, 'x'));
             deleteFolder(root, source, file);
         },
         false},
        {"unfinished, weights unchanged", false, [](const QString&, const QString&, const QString&) {}, false},
        {"unfinished, weights changed",
         false,
         [](const QString&, const QString& source, const QString&) {
             test::writeBytes(source, QByteArray("new weights of another length"));
         },
         true},
        {"unfinished, weights deleted", false, deleteFolder, true},
        {"unfinished that does not read",
         false,
         [](const QString&, const QString&, const QString& file) { test::writeBytes(file, QByteArray(100, 'x')); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString root = dir.path();
        // The weights sit behind a link, so a case can turn the path into a loop.
        ASSERT_TRUE(QDir().mkpath(root + "/real/a"));
        ASSERT_TRUE(QFile::link(root + "/real", root + "/models"));
        const QString source = root + "/models/a/model.safetensors";
        test::writeBytes(source, QByteArray("weights"));
        const QString cache = root + "/cache/parakeet-0123.packed";
        makeCache(cache, source, c.complete);
        const QString file = c.complete ? cache : unfinishedOf(cache);
        ASSERT_FALSE(file.isEmpty());
        // Another model's cache, whose weights stay, is never touched.
        test::writeBytes(root + "/b.safetensors", QByteArray("other weights"));
        makeCache(root + "/cache/parakeet-4567.packed", root + "/b.safetensors", true);
        test::writeBytes(root + "/cache/notes.txt", QByteArray("not a cache file"));

        c.after(root, source, file);
        EXPECT_EQ(PackedWeightFile::removeOrphans(root + "/cache"), c.removed ? 1 : 0);
        EXPECT_EQ(QFileInfo::exists(file), !c.removed);
        EXPECT_TRUE(QFileInfo::exists(root + "/cache/parakeet-4567.packed"));
        EXPECT_TRUE(QFileInfo::exists(root + "/cache/notes.txt"));
    }

    // An unfinished file a load is writing stays, whatever became of its weights.
    QTemporaryDir dir;
    const Model m(dir.path());
    PackedWeightFile writing(m.cache, {m.source});
    const PackedMatrix big = writing.matrix("big", m.bigView, 40, 300);
    QFile::remove(m.source);
    ASSERT_EQ(leftovers(m).size(), 1);
    EXPECT_EQ(PackedWeightFile::removeOrphans(dir.path() + "/cache"), 0);
    EXPECT_EQ(leftovers(m).size(), 1);
}

// Removing a cache removes its file and every unfinished one, including the one a load is writing
// now: that load can no longer put a file in place. Other caches stay.
TEST(PackedWeightFile, RemovingACacheTakesItsUnfinishedFilesAndStopsItsWrite)
{
    QTemporaryDir dir;
    const Model m(dir.path());
    const QString other = dir.path() + "/cache/other.packed";
    makeCache(other, m.source, true);

    // One file being written, and one a write cut short left behind.
    PackedWeightFile writing(m.cache, {m.source});
    const PackedMatrix big = writing.matrix("big", m.bigView, 40, 300);
    const PackedMatrix small = writing.matrix("small", m.smallView, 5, 7);
    {
        PackedWeightFile cut(m.cache, {m.source});
        PackedMatrix gone = cut.matrix("big", m.bigView, 40, 300);
        gone = {};
        cut.commitInBackground()->wait();
    }
    ASSERT_EQ(leftovers(m).size(), 2);
    PackedWeightFile::remove(m.cache);
    EXPECT_TRUE(leftovers(m).isEmpty()) << leftovers(m).join(' ').toStdString();
    EXPECT_FALSE(writing.commit());
    EXPECT_FALSE(QFileInfo::exists(m.cache));
    EXPECT_TRUE(leftovers(m).isEmpty());
    EXPECT_TRUE(samePacking(big, PackedMatrix::fromRows(m.big, 40, 300)));

    // A complete cache goes the same way.
    ASSERT_TRUE(load(m).committed);
    PackedWeightFile::remove(m.cache);
    EXPECT_FALSE(QFileInfo::exists(m.cache));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_FALSE(load(m).reused);
}
