#include "ondevice/inference/PackedWeightFile.h"

#include "InferenceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

using namespace velka::inference;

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

// Loads both matrices through a cache file as a model load does; `reused` tells whether they came
// from an existing file, `committed` whether the file holds them afterwards.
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
    l.committed = file.commit();
    return l;
}

bool samePacking(const PackedMatrix& a, const PackedMatrix& b)
{
    return a.bytes() == b.bytes() && a.rows() == b.rows() && a.view().cols == b.view().cols
        && std::memcmp(a.view().data, b.view().data, a.bytes()) == 0;
}

// The file mapped at `address` in this process ("" for anonymous memory).
std::string mappedFileAt(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line)) {
        uintptr_t begin = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &begin, &end) == 2 && at >= begin && at < end) {
            const size_t slash = line.find('/');
            return slash == std::string::npos ? std::string() : line.substr(slash);
        }
    }
    return {};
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

// A cache committed in the background (its pages written back on a thread of its own while the
// model is in use) takes its name once complete, and serves the next load.
TEST(PackedWeightFile, ACacheCommittedInTheBackgroundServesTheNextLoad)
{
    QTemporaryDir dir;
    const Model m(dir.path());
    {
        PackedWeightFile file(m.cache, {m.source});
        const PackedMatrix big = file.matrix("big", m.bigView, 40, 300);
        const PackedMatrix small = file.matrix("small", m.smallView, 5, 7);
        EXPECT_TRUE(file.commit(PackedWeightFile::Sync::InBackground));
        EXPECT_TRUE(samePacking(big, PackedMatrix::fromRows(m.big, 40, 300)));
    }
    for (int wait = 0; wait < 1000 && !QFileInfo::exists(m.cache); ++wait)
        QThread::msleep(10);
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
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
    const QString a = PackedWeightFile::cachePathFor("/models/a/model.safetensors", "parakeet");
    const QString b = PackedWeightFile::cachePathFor("/models/b/model.safetensors", "parakeet");
    if (wasSet)
        qputenv("XDG_CACHE_HOME", saved);
    else
        qunsetenv("XDG_CACHE_HOME");
    EXPECT_TRUE(a.startsWith(dir.path() + "/")) << a.toStdString();
    EXPECT_NE(a, b);
}
