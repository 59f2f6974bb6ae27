// Run by hand: build/bench/history/velka_history_bench
//
// Over the large library of support/LibraryFolders.h:
// BM_LoadHistory: reloading a History of 10,000 recordings (half WAV, half M4A), each with its
// transcript record: wall time until the list is published, and the longest stall of the
// main thread's event loop meanwhile (counter max_stall_ms; one frame is 16 ms; max_stall_cpu_ms
// is the main thread's own time within its longest stall). The WAV files
// are measured from their headers (counter with_duration); the M4A files are not real audio, so
// the installed duration provider fails fast on each of them.
// BM_LoadInbox: reading 2,000 Inbox items (on the main thread, as the Inbox screen does).
// BM_StartupRecoveryClean: the start-up recovery over those folders when there is nothing to do.

#include "audio/MediaDurationProvider.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "dictation/StartupRecovery.h"
#include "support/LibraryFolders.h"
#include "support/ManualClock.h"
#include "support/history/FakeHistoryHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

void BM_LoadHistory(benchmark::State& state)
{
    bench::useLibrary(bench::LibrarySize::large);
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
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_LoadInbox(benchmark::State& state)
{
    bench::useLibrary(bench::LibrarySize::large);
    test::FakeHistoryHost host;
    InboxService inbox(host, LiveDictationFileStore::shared(), InboxService::Dependencies::live(Clock::system()));
    for (auto _ : state) {
        inbox.loadInboxItems();
        benchmark::DoNotOptimize(host.inboxItemsValue.size());
    }
    state.counters["items"] = static_cast<double>(host.inboxItemsValue.size());
}
BENCHMARK(BM_LoadInbox)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StartupRecoveryClean(benchmark::State& state)
{
    bench::useLibrary(bench::LibrarySize::large);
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
