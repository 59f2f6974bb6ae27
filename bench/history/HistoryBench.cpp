// Run by hand: build/bench/history/velka_history_bench
//
// BM_LoadHistory/10000: reloading a History of 10,000 recordings (half WAV, half M4A), each with
// its transcript record: wall time until the list is published, and the longest stall of the
// main thread's event loop meanwhile (counter max_stall_ms; one frame is 16 ms; max_stall_cpu_ms
// is the main thread's own time within its longest stall). The WAV files
// are measured from their headers (counter with_duration); the M4A files are not real audio, so
// the installed duration provider fails fast on each of them.
// BM_LoadInbox/2000: reading 2,000 Inbox items (on the main thread, as the Inbox screen does).
// BM_StartupRecoveryClean: the start-up recovery over those folders when there is nothing to do.

#include "audio/MediaDurationProvider.h"
#include "core/AppPaths.h"
#include "core/TranscriptStore.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "dictation/StartupRecovery.h"
#include "support/ManualClock.h"
#include "support/history/FakeHistoryHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>

using namespace velka;

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// One second of 16 kHz mono 16-bit silence. The header is assembled field by field: in one string
// literal, "\x00data" would read as the single character 0xDA followed by "ta".
void writeSilentWav(const QString& path)
{
    static const QByteArray bytes = [] {
        auto u32 = [](QByteArray& out, quint32 v) {
            for (int i = 0; i < 4; ++i) {
                out.append(static_cast<char>((v >> (8 * i)) & 0xff));
            }
        };
        auto u16 = [](QByteArray& out, quint16 v) {
            out.append(static_cast<char>(v & 0xff));
            out.append(static_cast<char>(v >> 8));
        };
        const quint32 dataBytes = 32000;
        QByteArray b("RIFF");
        u32(b, 36 + dataBytes);
        b.append("WAVEfmt ");
        u32(b, 16);
        u16(b, 1);         // PCM
        u16(b, 1);         // mono
        u32(b, 16000);     // frames per second
        u32(b, 16000 * 2); // bytes per second
        u16(b, 2);         // bytes per frame
        u16(b, 16);        // bits per sample
        b.append("data");
        u32(b, dataBytes);
        b.append(QByteArray(dataBytes, '\0'));
        return b;
    }();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

void populate(int recordings, int inboxItems)
{
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    qputenv("VELKA_APP_SUPPORT_DIR", folder().path().toUtf8());
    const QDir dir(AppPaths::recordingsDirectory());
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < recordings; ++i) {
        const QString stem = start.addSecs(i * 60).toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) + QStringLiteral("Z");
        const QString path = dir.filePath(stem + (i % 2 ? QStringLiteral(".m4a") : QStringLiteral(".wav")));
        if (i % 2) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(QByteArray(2048, 'a'));
            }
        } else {
            writeSilentWav(path);
        }
        TranscriptRecord record;
        record.recordingID = stem;
        record.createdAt = start.addSecs(i * 60);
        record.updatedAt = record.createdAt;
        record.engine = QStringLiteral("OpenAI GPT-4o");
        record.text = QStringLiteral("A dictation of a few words, long enough to look like one.");
        TranscriptStore::save(record, QUrl::fromLocalFile(path));
    }
    for (int i = 0; i < inboxItems; ++i) {
        InboxItem item;
        item.id = QStringLiteral("ITEM-%1").arg(i, 5, 10, QLatin1Char('0'));
        item.createdAt = start.addSecs(i);
        item.recordingID = QStringLiteral("r%1").arg(i);
        item.recordingIDs = {item.recordingID};
        item.transcriptText = QStringLiteral("Call the plumber about the kitchen sink.");
        item.transcriptStatus = InboxItem::TranscriptStatus::completed;
        LiveDictationFileStore::shared().writeInboxItem(item);
    }
}

void BM_LoadHistory(benchmark::State& state)
{
    populate(static_cast<int>(state.range(0)), 2000);
    test::ManualClock clock;
    test::FakeHistoryHost host;
    HistoryServices history(host, LiveDictationFileStore::shared(), clock,
                            HistoryServices::Dependencies::live(LiveDictationFileStore::shared(), clock));
    qint64 worstStall = 0;
    double worstStallCpu = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        sinceTick.start();
        double tickCpu = threadCpuMs();
        qint64 stall = 0;
        double stallCpu = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            stall = std::max(stall, sinceTick.restart());
            const double now = threadCpuMs();
            stallCpu = std::max(stallCpu, now - tickCpu);
            tickCpu = now;
        });
        ticker.start();
        history.reloadRecordings();
        while (history.isLoadRunning()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            stall = std::max(stall, sinceTick.elapsed());
            stallCpu = std::max(stallCpu, threadCpuMs() - tickCpu);
        }
        ticker.stop();
        worstStall = std::max(worstStall, stall);
        worstStallCpu = std::max(worstStallCpu, stallCpu);
        benchmark::DoNotOptimize(host.recordingsValue.size());
    }
    state.counters["entries"] = static_cast<double>(host.recordingsValue.size());
    // Entries whose length is known: every WAV file (read from its header).
    state.counters["with_duration"] = static_cast<double>(std::count_if(
        host.recordingsValue.cbegin(), host.recordingsValue.cend(), [](const Recording& r) { return r.duration.has_value(); }));
    state.counters["max_stall_ms"] = static_cast<double>(worstStall);
    // The main thread's own time within its longest stall: what the load costs the event loop
    // when the machine is busy with other work (the wall figure then includes waiting for a core).
    state.counters["max_stall_cpu_ms"] = worstStallCpu;
}
BENCHMARK(BM_LoadHistory)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_LoadInbox(benchmark::State& state)
{
    populate(10000, static_cast<int>(state.range(0)));
    test::FakeHistoryHost host;
    InboxService inbox(host, LiveDictationFileStore::shared(), InboxService::Dependencies::live(Clock::system()));
    for (auto _ : state) {
        inbox.loadInboxItems();
        benchmark::DoNotOptimize(host.inboxItemsValue.size());
    }
    state.counters["items"] = static_cast<double>(host.inboxItemsValue.size());
}
BENCHMARK(BM_LoadInbox)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupRecoveryClean(benchmark::State& state)
{
    populate(10000, 2000);
    for (auto _ : state) {
        const StartupRecoveryReport report = StartupRecovery::run(LiveDictationFileStore::shared());
        benchmark::DoNotOptimize(report.problems.size());
    }
}
BENCHMARK(BM_StartupRecoveryClean)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    installMediaDurationProvider();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
