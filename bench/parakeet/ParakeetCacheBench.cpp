// The first use of Parakeet's packed-weight cache, with random weights of the real v3 size (2.4 GB
// of packed weights) and a cache folder of its own, made afresh. Figures are printed, never
// asserted. Every step runs in a process of its own (this program started again with the step's
// name), as the application would:
//
//   load, first-load
//             the load that packs into memory and writes no cache (the yardstick) and the first
//             load with an empty cache folder, alone, taking turns
//   pack      the yardstick again, and dictations on its weights with no write running (the
//             control for the ones during a write)
//   first     the first load with an empty cache folder, 11 s dictations a second apart while the
//             cache file is written in the background (with the file's own dirty and write-back
//             pages), then warm dictations once the model moved onto the file
//   quit      a load that quits while its cache file is half written
//   restart   the next load: how long it takes, and what its background write resumed
//   cached    a load that maps the complete file, its warm-up, the first dictation, warm ones
//   at once   the same, with the first dictation started at once while the warm-up runs beside
//   cold      (--cold) the cached load after the system dropped its page cache
//
//   build/bench/parakeet/velka_parakeet_cache_bench [--rounds N] [--threads T] [--cold]
//
// The model folder is VELKA_PARAKEET_BENCH_DIR (written once, kept) or a temporary folder. Pin the
// run with taskset on a quiet machine; the children inherit the affinity.

#include "ondevice/inference/PackedWeightFile.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"
#include "parakeet/RandomParakeetModel.h"
#include "support/InferenceBench.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

using velka::parakeet::ParakeetRecognizer;

namespace {

constexpr int kAudioSeconds = 11;
constexpr int kLoadThreads = 8;
constexpr int kWarmRuns = 5;
constexpr int kControlRuns = 8;
constexpr int kGapMs = 1000; // between dictations during the write

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

double monotonicSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The cache file's own pages in the page cache that are dirty and under write-back, in MB,
// sampled every few milliseconds while the file is written (cachestat, Linux 6.5 and later).
class FilePagesSampler {
public:
    explicit FilePagesSampler(const QString& folder)
        : m_thread([this, folder] {
            while (!m_stop) {
                sample(folder);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        })
    {
    }
    ~FilePagesSampler() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    double maxDirtyMb() const { return m_maxDirty; }
    double maxWritebackMb() const { return m_maxWriteback; }
    // The share of samples that found some of the file's pages dirty or under write-back.
    double busyShare() const { return m_samples ? double(m_busy) / double(m_samples) : 0; }
    bool supported() const { return m_supported; }

private:
    void sample(const QString& folder)
    {
        const QStringList unfinished = QDir(folder).entryList({"*.packed.??????"}, QDir::Files);
        if (unfinished.isEmpty())
            return;
        const int fd = ::open(QFile::encodeName(QDir(folder).filePath(unfinished.first())).constData(), O_RDONLY);
        if (fd < 0)
            return;
        struct {
            uint64_t offset, length;
        } range{0, 0};
        struct {
            uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
        } stat{};
        constexpr long kCachestat = 451;
        if (syscall(kCachestat, fd, &range, &stat, 0) == 0) {
            m_supported = true;
            const double page = double(sysconf(_SC_PAGESIZE)) / 1048576.0;
            m_maxDirty = std::max(m_maxDirty.load(), double(stat.dirty) * page);
            m_maxWriteback = std::max(m_maxWriteback.load(), double(stat.writeback) * page);
            ++m_samples;
            m_busy += stat.dirty + stat.writeback > 0;
        }
        ::close(fd);
    }

    std::atomic<bool> m_stop{false}, m_supported{false};
    std::atomic<double> m_maxDirty{0}, m_maxWriteback{0};
    std::atomic<int> m_samples{0}, m_busy{0};
    std::thread m_thread;
};

// A figure a step reports, one line each: "name value".
void report(const char* name, double value)
{
    std::printf("%s %.6f\n", name, value);
    std::fflush(stdout);
}

// ---- the steps (each in its own process) --------------------------------------------------------

struct Step {
    QString folder;
    int threads = 2;
    std::vector<float> audio = velka::bench::speechLike(kAudioSeconds);

    std::shared_ptr<ParakeetRecognizer> load(bool cached, const char* figure) const
    {
        ParakeetRecognizer::LoadOptions options;
        options.threads = kLoadThreads;
        if (!cached)
            options.cachedWeightsBytes = std::numeric_limits<qint64>::max();
        QElapsedTimer timer;
        timer.start();
        auto r = ParakeetRecognizer::load(folder, options);
        report(figure, seconds(timer));
        r->setThreads(threads);
        return r;
    }
    double dictate(ParakeetRecognizer& r) const
    {
        QElapsedTimer timer;
        timer.start();
        r.transcribeSamples(audio);
        return seconds(timer);
    }
    void warmRuns(ParakeetRecognizer& r) const
    {
        for (int i = 0; i < kWarmRuns; ++i)
            report("warm_s", dictate(r));
    }
};

int runStep(const QString& name, const Step& step)
{
    if (name == "pack") {
        const auto r = step.load(false, "load_s");
        // The control for the dictations during the write: the same weights in memory, no write.
        for (int i = 0; i < kControlRuns; ++i)
            report("nowrite_s", step.dictate(*r));
        return 0;
    }
    if (name == "load") {
        step.load(false, "load_s");
        return 0;
    }
    if (name == "first-load") {
        // The write is left to stop at the process's end.
        step.load(true, "load_s");
        return 0;
    }
    if (name == "first" || name == "restart") {
        QElapsedTimer sinceLoad;
        const auto r = step.load(true, "load_s");
        sinceLoad.start();
        const auto writer = r->cacheWriter();
        if (!writer) {
            report("no_write", 1);
            return 1;
        }
        FilePagesSampler pages(velka::inference::PackedWeightFile::cacheFolder());
        // Dictations while the file is being written, with the system's dirty and write-back
        // memory at their start.
        while (!writer->finished()) {
            const uint64_t before = writer->bytesWritten();
            const double t = step.dictate(*r);
            if (writer->finished())
                break; // it may have moved the model onto the file meanwhile
            report("during_s", t);
            report("during_written_MB", double(writer->bytesWritten() - before) / 1048576.0);
            if (name == "restart")
                break;
            // The user speaks the next one: the write goes on meanwhile (it holds off while a
            // transcription runs).
            std::this_thread::sleep_for(std::chrono::milliseconds(kGapMs));
        }
        const auto outcome = writer->wait();
        report("write_s", seconds(sinceLoad));
        pages.stop();
        if (pages.supported()) {
            report("file_dirty_max_MB", pages.maxDirtyMb());
            report("file_writeback_max_MB", pages.maxWritebackMb());
            report("file_busy_share", pages.busyShare());
        }
        report("committed", outcome.committed);
        report("resumed_from_MB", double(outcome.resumedFrom) / 1048576.0);
        report("written_MB", double(outcome.bytesWritten) / 1048576.0);
        report("in_file", r->weightsInCacheFile());
        report("anon_after_MB", velka::bench::processStatusMb("RssAnon:"));
        if (name == "first")
            step.warmRuns(*r);
        return 0;
    }
    if (name == "quit") {
        const auto r = step.load(true, "load_s");
        const auto writer = r->cacheWriter();
        if (!writer)
            return 1;
        const uint64_t half = uint64_t(1200) << 20;
        while (writer->bytesWritten() < half)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        report("quit_at_MB", double(writer->bytesWritten()) / 1048576.0);
        report("quit_clock", monotonicSeconds());
        return 0; // the process ends as the application's does: the write stops and records itself
    }
    if (name == "cached" || name == "at-once") {
        const auto r = step.load(true, "load_s");
        report("in_file", r->weightsInCacheFile());
        if (name == "cached") {
            QElapsedTimer timer;
            timer.start();
            report("warmed", r->warmUp());
            report("warm_up_s", seconds(timer));
            report("first_s", step.dictate(*r));
        } else {
            std::thread warming([r] { r->warmUp(); });
            report("first_s", step.dictate(*r));
            warming.join();
        }
        step.warmRuns(*r);
        return 0;
    }
    return 2;
}

// ---- the driver ---------------------------------------------------------------------------------

using Figures = std::multimap<std::string, double>;

Figures runChild(const QString& step, const QString& folder, const QString& cacheHome, int threads,
                 double* endedAt = nullptr)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CACHE_HOME", cacheHome);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--step", step, "--folder", folder, "--threads", QString::number(threads)});
    child.waitForFinished(-1);
    if (endedAt)
        *endedAt = monotonicSeconds();
    Figures figures;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 2)
            figures.emplace(parts[0].toStdString(), parts[1].toDouble());
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        std::fprintf(stderr, "step %s failed (exit %d)\n", qPrintable(step), child.exitCode());
    return figures;
}

std::vector<double> all(const Figures& f, const std::string& key)
{
    std::vector<double> v;
    for (auto [it, end] = f.equal_range(key); it != end; ++it)
        v.push_back(it->second);
    return v;
}

double one(const Figures& f, const std::string& key)
{
    const auto v = all(f, key);
    return v.empty() ? std::numeric_limits<double>::quiet_NaN() : v.front();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double maximum(const std::vector<double>& v)
{
    return v.empty() ? std::numeric_limits<double>::quiet_NaN() : *std::max_element(v.begin(), v.end());
}

QStringList cacheFiles(const QString& cacheHome)
{
    return QDir(cacheHome + "/Velka/PackedWeights").entryList(QDir::Files);
}

void emptyFolder(const QString& path)
{
    QDir(path).removeRecursively();
    QDir().mkpath(path);
}

bool dropPageCache()
{
    ::sync();
    QFile drop("/proc/sys/vm/drop_caches");
    return drop.open(QIODevice::WriteOnly) && drop.write("1\n") == 2;
}

int drive(int rounds, int threads, bool cold)
{
    std::unique_ptr<QTemporaryDir> temporary;
    const QString folder = velka::bench::randomParakeetModelFolder(temporary);
    QTemporaryDir cacheHome(QDir::tempPath() + "/velka-parakeet-cache-bench-XXXXXX");
    std::printf("model %s, cache folder %s, %d s dictations at %d threads, loads at %d threads\n",
                qPrintable(folder), qPrintable(cacheHome.path()), kAudioSeconds, threads, kLoadThreads);

    // The load that packs into memory and the first load, alone, taking turns (A B B A A B ...),
    // so that each follows the other as often as itself: in a virtual machine, fresh memory costs
    // more or less to touch depending on what ran before.
    std::vector<double> bareA, bareB, pairRatio;
    for (int i = 0; i < 2 * rounds + 2; ++i) {
        double a = 0, b = 0;
        for (int j = 0; j < 2; ++j) {
            const bool packFirst = (i % 2 == 0) == (j == 0);
            emptyFolder(cacheHome.path());
            const double t = one(runChild(packFirst ? "load" : "first-load", folder, cacheHome.path(), threads), "load_s");
            (packFirst ? a : b) = t;
        }
        bareA.push_back(a);
        bareB.push_back(b);
        pairRatio.push_back(b / a);
    }

    std::vector<double> pack, first, restart, restartRatio, firstRatio, quitWait, quitAt, resumedFrom, written,
        cachedLoad, warmUp, cachedFirst, cachedWarm, cachedRatio, atOnceFirst, atOnceRatio, writeSeconds, during,
        duringRatio, duringWarm, noWrite, duringControlRatio, writtenDuring, anonAfter, fileDirty, fileWriteback, fileBusy;
    int committedAfterRestart = 0, tempKept = 0, finalAfterQuit = 0, inFile = 0;
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round + 1);
        // The two loads take turns going first: in a virtual machine, fresh memory can cost more
        // or less to touch depending on what ran before.
        Figures p;
        if (round % 2 == 0)
            p = runChild("pack", folder, cacheHome.path(), threads);
        emptyFolder(cacheHome.path());
        const Figures f = runChild("first", folder, cacheHome.path(), threads);
        if (round % 2 == 1)
            p = runChild("pack", folder, cacheHome.path(), threads);
        pack.push_back(one(p, "load_s"));
        first.push_back(one(f, "load_s"));
        const double control = median(all(p, "nowrite_s"));
        noWrite.push_back(control);
        firstRatio.push_back(first.back() / pack.back());
        writeSeconds.push_back(one(f, "write_s"));
        const double warm = median(all(f, "warm_s"));
        duringWarm.push_back(warm);
        for (double t : all(f, "during_s")) {
            during.push_back(t);
            duringRatio.push_back(t / warm);
            duringControlRatio.push_back(t / control);
        }
        for (double w : all(f, "during_written_MB"))
            writtenDuring.push_back(w);
        inFile += one(f, "in_file") > 0;
        fileDirty.push_back(one(f, "file_dirty_max_MB"));
        fileWriteback.push_back(one(f, "file_writeback_max_MB"));
        fileBusy.push_back(one(f, "file_busy_share"));
        anonAfter.push_back(one(f, "anon_after_MB"));

        emptyFolder(cacheHome.path());
        double endedAt = 0;
        const Figures q = runChild("quit", folder, cacheHome.path(), threads, &endedAt);
        quitWait.push_back(endedAt - one(q, "quit_clock"));
        quitAt.push_back(one(q, "quit_at_MB"));
        const QStringList left = cacheFiles(cacheHome.path());
        tempKept += left.filter(".packed.").size() == 1;
        finalAfterQuit += !left.filter(QRegularExpression("\\.packed$")).isEmpty();

        const Figures r = runChild("restart", folder, cacheHome.path(), threads);
        restart.push_back(one(r, "load_s"));
        restartRatio.push_back(restart.back() / pack.back());
        resumedFrom.push_back(one(r, "resumed_from_MB"));
        written.push_back(one(r, "written_MB"));
        committedAfterRestart += one(r, "committed") > 0;

        const Figures c = runChild("cached", folder, cacheHome.path(), threads);
        cachedLoad.push_back(one(c, "load_s"));
        warmUp.push_back(one(c, "warm_up_s"));
        cachedFirst.push_back(one(c, "first_s"));
        cachedWarm.push_back(median(all(c, "warm_s")));
        cachedRatio.push_back(cachedFirst.back() / cachedWarm.back());

        const Figures a = runChild("at-once", folder, cacheHome.path(), threads);
        atOnceFirst.push_back(one(a, "first_s"));
        atOnceRatio.push_back(atOnceFirst.back() / median(all(a, "warm_s")));
    }

    auto list = [](const std::vector<double>& v, double scale = 1) {
        std::string s;
        for (double x : v)
            s += (s.empty() ? "" : " ") + QString::number(x * scale, 'f', 2).toStdString();
        return s;
    };
    std::printf("\n== loads taking turns: packing into memory %s s (median %.2f); first load, empty cache folder "
                "%s s (median %.2f); ratio of the medians %.2f, of each pair %s\n",
                list(bareA).c_str(), median(bareA), list(bareB).c_str(), median(bareB), median(bareB) / median(bareA),
                list(pairRatio).c_str());
    std::printf("== in the rounds: packing into memory %s s; first load %s s; ratio %s (median %.2f)\n",
                list(pack).c_str(), list(first).c_str(), list(firstRatio).c_str(), median(firstRatio));
    std::printf("   cache written and the model moved onto it %s s after the load (in all rounds: %s)\n",
                list(writeSeconds).c_str(), inFile == rounds ? "yes" : "NO");
    std::printf("   %zu dictations of %d s during the write: %s s; warm (after): %s s\n", during.size(), kAudioSeconds,
                list(during).c_str(), list(duringWarm).c_str());
    std::printf("   ratio to warm: median %.2f, max %.2f (MB written during each: %s)\n",
                median(duringRatio), maximum(duringRatio), list(writtenDuring).c_str());
    std::printf("   control, the same weights in memory with no write (median of %d per round): %s s; "
                "ratio of the dictations during the write to it: median %.2f, max %.2f\n",
                kControlRuns, list(noWrite).c_str(), median(duringControlRatio), maximum(duringControlRatio));
    std::printf("   the cache file's own pages during the write: at most %s MB dirty and %s MB under write-back; "
                "some dirty or under write-back in %s of the samples\n",
                list(fileDirty).c_str(), list(fileWriteback).c_str(), list(fileBusy, 100).c_str());
    std::printf("   anonymous memory once on the file: %s MB\n", list(anonAfter).c_str());
    std::printf("== quit with the cache half written (at %s MB): the process ended %s ms after quitting; "
                "unfinished file kept in %d of %d rounds, a cache file in place in %d\n",
                list(quitAt).c_str(), list(quitWait, 1000).c_str(), tempKept, rounds, finalAfterQuit);
    std::printf("== restart: load %s s, ratio to packing into memory %s (median %.2f); its background write "
                "resumed at %s MB and wrote %s MB; cache complete in %d of %d rounds\n",
                list(restart).c_str(), list(restartRatio).c_str(), median(restartRatio), list(resumedFrom).c_str(),
                list(written).c_str(), committedAfterRestart, rounds);
    std::printf("== cached load: map %s s, warm-up %s s; first dictation %s s, warm %s s; ratio %s (median %.2f)\n",
                list(cachedLoad).c_str(), list(warmUp).c_str(), list(cachedFirst).c_str(), list(cachedWarm).c_str(),
                list(cachedRatio).c_str(), median(cachedRatio));
    std::printf("== cached load, first dictation at once beside the warm-up: %s s; ratio to warm %s (median %.2f)\n",
                list(atOnceFirst).c_str(), list(atOnceRatio).c_str(), median(atOnceRatio));

    if (cold) {
        std::vector<double> coldLoad, coldFirst, coldRatio;
        for (int round = 0; round < rounds; ++round) {
            if (!dropPageCache()) {
                std::printf("== cold: the page cache cannot be dropped here\n");
                break;
            }
            const Figures c = runChild("cached", folder, cacheHome.path(), threads);
            coldLoad.push_back(one(c, "load_s") + one(c, "warm_up_s"));
            coldFirst.push_back(one(c, "first_s"));
            coldRatio.push_back(coldFirst.back() / median(all(c, "warm_s")));
        }
        if (!coldLoad.empty())
            std::printf("== cold cached load: map and warm-up %s s; first dictation %s s, ratio to warm %s\n",
                        list(coldLoad).c_str(), list(coldFirst).c_str(), list(coldRatio).c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto value = [&](const char* name, const QString& fallback) {
        const qsizetype at = args.indexOf(name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };
    const int threads = value("--threads", "2").toInt();
    if (args.contains("--step")) {
        Step step;
        step.folder = value("--folder", {});
        step.threads = threads;
        return runStep(value("--step", {}), step);
    }
    return drive(value("--rounds", "3").toInt(), threads, args.contains("--cold"));
}
