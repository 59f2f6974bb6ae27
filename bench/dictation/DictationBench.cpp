// Run by hand: build/bench/dictation/velka_dictation_bench
//
// With the batch recorder on the 440 Hz test tone, an engine that answers at once and a fake
// focused control:
// BM_HotkeyDownToRecording: from the start request to the recording state (microphone start
// and the input check until the first buffer).
// BM_HotkeyUpToText: from the stop request to the text in the control. "total" includes the
// 3 s commit grace; "beyond_grace" is the time the dictation path itself adds.
//
// On an empty library (/0) and a large one (/1, see support/LibraryFolders.h), whose difference
// is what the library's size costs:
// BM_RecordingFileCreation: naming and creating a new recording's file alone, one a second, as
// dictations a few seconds apart. The first file is left out: it reads what the library names
// (counter first_ms), which the application does on a worker at start.
// BM_HotkeyDownToFirstFrame: from the start request to the first test-tone frame written to the
// new recording's file. The first start is left out too (counter first_start_ms).

#include "audio/AudioRecorder.h"
#include "audio/RecordingFileNames.h"
#include "core/AppPaths.h"
#include "dictation/RecordingRecorderAdapters.h"
#include "support/LibraryFolders.h"
#include "support/RunTask.h"
#include "support/recording/RecordingTestRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

#include <benchmark/benchmark.h>

#include <functional>

using namespace velka;
using namespace std::chrono_literals;

namespace {

// The batch dictation path over the test tone, recording into `recordings` (empty: a folder of
// its own).
struct Bench {
    explicit Bench(const QString& recordings = {})
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VELKA_AUDIO_INPUT_MODE"), QStringLiteral("test"));
        AudioPipelineEnvironment pipeline;
        const QString folder = recordings.isEmpty() ? rig.dir.path() : recordings;
        pipeline.recordingsDirectory = [folder] { return folder; };
        recorder = std::make_unique<AudioRecorder>(16000, pipeline, environment);
        adapter = std::make_unique<AudioRecorderAdapter>(*recorder);
        recorders = rig.recorders.recorders;
        recorders.file = adapter.get();
        services = rig.services;
        services.clock = &Clock::system();
        services.recorders = &recorders;
        rig.host.keepRecordingsSetting = false;
        output = std::make_unique<DictationOutput>(rig.host, services);
        stacks = std::make_unique<RecordingStackCoordinator>(rig.host, services, *output);
        coordinator = std::make_unique<RecordingCoordinator>(rig.host, services, *output, *stacks);
    }

    velka::test::RecordingTestRig rig;
    std::unique_ptr<AudioRecorder> recorder;
    std::unique_ptr<AudioRecorderAdapter> adapter;
    RecordingRecorders recorders;
    RecordingServices services;
    std::unique_ptr<DictationOutput> output;
    std::unique_ptr<RecordingStackCoordinator> stacks;
    std::unique_ptr<RecordingCoordinator> coordinator;
};

void BM_HotkeyDownToRecording(benchmark::State& state)
{
    Bench bench;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        bench.coordinator->startRecording();
        velka::test::waitUntil([&] { return bench.coordinator->recordingState() == RecordingState::recording; }, 5s);
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        bench.coordinator->cancelCurrentDictation();
        velka::test::waitUntil([&] { return bench.coordinator->recordingState() == RecordingState::idle; }, 5s);
    }
}
BENCHMARK(BM_HotkeyDownToRecording)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HotkeyUpToText(benchmark::State& state)
{
    Bench bench;
    double total = 0;
    for (auto _ : state) {
        bench.rig.accessibility.focused = std::make_shared<velka::test::FakeTextControl>();
        bench.coordinator->startRecording();
        velka::test::waitUntil([&] { return bench.coordinator->recordingState() == RecordingState::recording; }, 5s);
        QTest::qWait(500);
        QElapsedTimer timer;
        timer.start();
        bench.coordinator->stopRecording();
        velka::test::waitUntil([&] { return !bench.rig.accessibility.focused->value.isEmpty(); }, 10s);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        total += seconds;
        state.SetIterationTime(seconds);
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["total_ms"] = mean * 1000.0;
    state.counters["beyond_grace_ms"] = (mean - RecordingStackCoordinator::kCommitGracePeriod) * 1000.0;
}
BENCHMARK(BM_HotkeyUpToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecordingFileCreation(benchmark::State& state)
{
    velka::bench::useLibrary(static_cast<velka::bench::LibrarySize>(state.range(0)));
    const QString folder = AppPaths::recordingsDirectory();
    // Seconds no recording of the library has.
    QDateTime at(QDate(2030, 6, 1), QTime(12, 0), Qt::UTC);
    QElapsedTimer first;
    first.start();
    QFile::remove(createRecordingFile(folder, at.addSecs(-1), {})->path());
    state.counters["first_ms"] = static_cast<double>(first.nsecsElapsed()) / 1e6;
    for (auto _ : state) {
        const QString path = createRecordingFile(folder, at, {})->path();
        state.PauseTiming();
        QFile::remove(path);
        at = at.addSecs(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordingFileCreation)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(50);

// Polls without waiting for events: the first frame is written on the recorder's writer thread,
// which posts nothing to this one.
bool spinUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 5000) {
            return false;
        }
        QCoreApplication::processEvents();
        QThread::usleep(50);
    }
    return true;
}

// From the start request to the first frame written, in ms; negative when none came. The
// recording is cancelled again.
double startToFirstFrame(Bench& bench)
{
    QElapsedTimer timer;
    timer.start();
    bench.coordinator->startRecording();
    const bool written = spinUntil([&] { return bench.recorder->pipeline().diagnosticsSnapshot().framesWritten > 0; });
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    bench.coordinator->cancelCurrentDictation();
    spinUntil([&] { return bench.coordinator->recordingState() == RecordingState::idle; });
    return written ? ms : -1;
}

void BM_HotkeyDownToFirstFrame(benchmark::State& state)
{
    velka::bench::useLibrary(static_cast<velka::bench::LibrarySize>(state.range(0)));
    Bench bench(AppPaths::recordingsDirectory());
    state.counters["first_start_ms"] = startToFirstFrame(bench);
    for (auto _ : state) {
        const double ms = startToFirstFrame(bench);
        if (ms < 0) {
            state.SkipWithError("no frame was written");
            return;
        }
        state.SetIterationTime(ms / 1e3);
    }
}
BENCHMARK(BM_HotkeyDownToFirstFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
