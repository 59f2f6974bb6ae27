// Run by hand: build/bench/library/velka_recording_start_bench
//
// Recording start on an empty library (/0) and a large one (/1, see Library.h); the difference
// is what the library's size costs.
// BM_RecordingFileCreation: naming and creating a new recording's file alone, one a second, as
// dictations a few seconds apart. The first file is left out: it reads what the library names
// (counter first_ms), which the application does on a worker at start.
// BM_RecordingStart: from the hotkey's start request to the first test-tone frame written to the
// new recording's file (the batch recorder on the 440 Hz test tone). The program's first start
// is left out too (counter first_start_ms).

#include "audio/AudioRecorder.h"
#include "audio/RecordingFileNames.h"
#include "core/AppPaths.h"
#include "dictation/RecordingRecorderAdapters.h"
#include "library/Library.h"
#include "support/recording/RecordingTestRig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

using namespace velka;
using namespace velka::bench;

namespace {

// The batch dictation path of the application over the test tone, recording into the library.
struct Dictation {
    Dictation()
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("VELKA_AUDIO_INPUT_MODE"), QStringLiteral("test"));
        AudioPipelineEnvironment pipeline;
        const QString folder = AppPaths::recordingsDirectory();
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

    // From the start request to the first frame written, in ms; negative when none came.
    double start()
    {
        QElapsedTimer timer;
        timer.start();
        coordinator->startRecording();
        const bool written = spinUntil([&] { return recorder->pipeline().diagnosticsSnapshot().framesWritten > 0; });
        return written ? static_cast<double>(timer.nsecsElapsed()) / 1e6 : -1;
    }

    void cancel()
    {
        coordinator->cancelCurrentDictation();
        spinUntil([&] { return coordinator->recordingState() == RecordingState::idle; });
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

void BM_RecordingFileCreation(benchmark::State& state)
{
    useLibrary(static_cast<LibrarySize>(state.range(0)));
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

void BM_RecordingStart(benchmark::State& state)
{
    useLibrary(static_cast<LibrarySize>(state.range(0)));
    Dictation dictation;
    const double first = dictation.start();
    dictation.cancel();
    for (auto _ : state) {
        const double ms = dictation.start();
        if (ms < 0) {
            state.SkipWithError("no frame was written");
            return;
        }
        state.SetIterationTime(ms / 1e3);
        dictation.cancel();
    }
    state.counters["first_start_ms"] = first;
}
BENCHMARK(BM_RecordingStart)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
