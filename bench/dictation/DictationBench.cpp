// Run by hand: build/bench/dictation/velka_dictation_bench
//
// With the batch recorder on the 440 Hz test tone, an engine that answers at once and a fake
// focused control:
// BM_HotkeyDownToRecording: from the start request to the recording state (microphone start
// and the input check until the first buffer).
// BM_HotkeyUpToText: from the stop request to the text in the control. "total" includes the
// 3 s commit grace; "beyond_grace" is the time the dictation path itself adds.

#include "audio/AudioRecorder.h"
#include "dictation/RecordingRecorderAdapters.h"
#include "support/RunTask.h"
#include "support/recording/RecordingTestRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

using namespace velka;
using namespace std::chrono_literals;

namespace {

struct Bench {
    Bench()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VELKA_AUDIO_INPUT_MODE"), QStringLiteral("test"));
        AudioPipelineEnvironment pipeline;
        const QString folder = rig.dir.path();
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
