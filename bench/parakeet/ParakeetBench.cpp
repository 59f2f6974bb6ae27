// Parakeet inference timings with random weights of the real v3 size (24 layers, d 1024, FFN
// 4096, vocabulary 8192; timing does not depend on the weight values). Figures are printed, never
// asserted. The first run writes a 2.5 GB model into a temporary folder (or into
// VELKA_PARAKEET_BENCH_DIR, where later runs reuse it).
//
//   build-*/bench/parakeet/velka_parakeet_bench
//   build-*/bench/parakeet/velka_parakeet_bench --benchmark_filter=EndToEnd
//   VELKA_BENCH_KERNELS=avx2 build-*/bench/parakeet/velka_parakeet_bench   # as without AVX-512
//
// Arguments: seconds of audio, threads. FrontEnd, Subsampling, Encoder (subsampling and layers)
// and Decode (joint and prediction network over an encoded clip, emitting a token on every other
// frame as in speech) are timed apart; EndToEnd runs the recognizer on the samples (its random
// joint picks blank throughout, so add Decode's token work for speech).
// One model is loaded (its weights laid out for the products, in a mapped file of the user's
// cache folder: the first load packs them into memory and writes that file in the background,
// later loads map it) and serves every benchmark; the runs start once the file is written and the
// model moved onto it ("cache_write_s" after the load). The first use of the cache (load, write,
// quit, restart) is timed by velka_parakeet_cache_bench.
// Load prints the anonymous and the file-backed resident memory after the load ("anon_MB",
// "file_MB"). "anon_peak_MB" is the most anonymous memory seen during the runs (the working
// buffers); "rss_peak_MB" the process's peak resident memory. EndToEnd also
// prints the working memory the recognizer keeps between transcriptions ("working_MB", the
// encoder's buffers and the inference threads' scratch) and the anonymous memory after a run and
// after the idle release ("anon_after_run_MB", "anon_after_release_MB").

#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/PackedWeightFile.h"
#include "ondevice/inference/SafeTensors.h"
#include "ondevice/inference/Workers.h"
#include "ondevice/parakeet/ParakeetConfig.h"
#include "ondevice/parakeet/ParakeetFrontEnd.h"
#include "ondevice/parakeet/ParakeetModel.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"
#include "parakeet/RandomParakeetModel.h"
#include "support/InferenceBench.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

using namespace velka::parakeet;

namespace {

using velka::bench::kParakeetVocabulary;

struct Loaded {
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder;
    std::shared_ptr<ParakeetRecognizer> recognizer;
    const ParakeetModel* model = nullptr;
    double loadSeconds = 0, cacheWriteSeconds = 0;
};

Loaded& loaded()
{
    static Loaded l;
    if (l.folder.isEmpty()) {
        l.folder = velka::bench::randomParakeetModelFolder(l.temporary);
        QElapsedTimer timer;
        timer.start();
        l.recognizer = ParakeetRecognizer::load(l.folder, 8);
        l.loadSeconds = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        if (const auto writer = l.recognizer->cacheWriter())
            writer->wait();
        l.cacheWriteSeconds = double(timer.nsecsElapsed()) / 1e9;
        l.model = &l.recognizer->model();
    }
    return l;
}

// Samples the anonymous resident memory while a benchmark runs.
class AnonPeak {
public:
    AnonPeak()
        : m_thread([this] {
            while (!m_stop) {
                m_peak = std::max(m_peak.load(), velka::bench::processStatusMb("RssAnon:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        })
    {
    }
    ~AnonPeak()
    {
        m_stop = true;
        m_thread.join();
    }
    double peak() const { return m_peak; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_peak{0};
    std::thread m_thread;
};

void label(benchmark::State& state)
{
    velka::inference::setInferenceThreads(int(state.range(1)));
    state.SetLabel(std::to_string(state.range(0)) + " s, threads=" + std::to_string(state.range(1)));
}

void BM_Load(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded().recognizer.get());
    state.counters["load_s"] = loaded().loadSeconds;
    state.counters["cache_write_s"] = loaded().cacheWriteSeconds;
    state.counters["anon_MB"] = velka::bench::processStatusMb("RssAnon:");
    state.counters["file_MB"] = velka::bench::processStatusMb("RssFile:");
    state.counters["rss_peak_MB"] = velka::bench::processStatusMb("VmHWM:");
}

void BM_FrontEnd(benchmark::State& state)
{
    label(state);
    const ParakeetFrontEnd frontEnd(128);
    const auto audio = velka::bench::speechLike(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(frontEnd.compute(audio.data(), audio.size()));
}

// The subsampling convolutions alone (the encoder's first stage).
void BM_Subsampling(benchmark::State& state)
{
    auto& l = loaded();
    label(state);
    const auto audio = velka::bench::speechLike(int(state.range(0)));
    const auto features = ParakeetFrontEnd(128).compute(audio.data(), audio.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(l.model->subsample(features.values.data(), features.frames, features.validFrames));
}

void BM_Encoder(benchmark::State& state)
{
    auto& l = loaded();
    label(state);
    const auto audio = velka::bench::speechLike(int(state.range(0)));
    const auto features = ParakeetFrontEnd(128).compute(audio.data(), audio.size());
    const int frames = ParakeetModel::encodedLength(features.validFrames);
    AnonPeak peak;
    for (auto _ : state) {
        auto x = l.model->subsample(features.values.data(), features.frames, features.validFrames);
        l.model->encodeLayers(x, frames, velka::CancelToken::none());
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["anon_peak_MB"] = peak.peak();
    state.counters["rss_peak_MB"] = velka::bench::processStatusMb("VmHWM:");
}

// The real joint and prediction network at work, with decisions scripted like speech: frames
// alternate between a token (then one frame on) and a blank (one frame on), about six tokens a
// second of audio.
class SpeechLikeJoint : public TdtJointScores {
public:
    SpeechLikeJoint(std::unique_ptr<TdtJointScores> real, int outputs)
        : m_real(std::move(real))
        , m_row(size_t(outputs))
    {
    }
    const float* scores(int frame) override
    {
        const float* row = m_real->scores(frame);
        benchmark::DoNotOptimize(row);
        std::fill(m_row.begin(), m_row.end(), 0.0f);
        const bool token = m_visits++ % 2 == 0;
        m_row[size_t(token ? (frame * 7919) % kParakeetVocabulary : kParakeetVocabulary)] = 1.0f;
        m_row[size_t(kParakeetVocabulary + 1 + 1)] = 1.0f; // duration 1
        return m_row.data();
    }
    void advance(int token) override { m_real->advance(token); }

private:
    std::unique_ptr<TdtJointScores> m_real;
    std::vector<float> m_row;
    int m_visits = 0;
};

void BM_Decode(benchmark::State& state)
{
    auto& l = loaded();
    label(state);
    const auto audio = velka::bench::speechLike(int(state.range(0)));
    const auto features = ParakeetFrontEnd(128).compute(audio.data(), audio.size());
    const int frames = ParakeetModel::encodedLength(features.validFrames);
    auto encoded = l.model->subsample(features.values.data(), features.frames, features.validFrames);
    l.model->encodeLayers(encoded, frames, velka::CancelToken::none());
    const auto& config = l.model->config();
    size_t tokens = 0;
    for (auto _ : state) {
        SpeechLikeJoint joint(l.model->startDecoding(encoded.data(), frames), config.jointOutputs());
        tokens = greedyTdtDecode(joint, frames, TdtSettings{config.blank(), config.durations, 10}).size();
    }
    state.counters["tokens"] = double(tokens);
    state.counters["frames"] = frames;
}

void BM_EndToEnd(benchmark::State& state)
{
    auto& l = loaded();
    label(state);
    const auto audio = velka::bench::speechLike(int(state.range(0)));
    // The recognizer sets its own thread count for its calls.
    l.recognizer->setThreads(int(state.range(1)));
    AnonPeak peak;
    QString text;
    for (auto _ : state)
        text = l.recognizer->transcribeSamples(audio);
    state.counters["anon_peak_MB"] = peak.peak();
    state.counters["text_chars"] = double(text.size()); // 0: the random joint picks blank throughout
    const double mb = 1024.0 * 1024.0;
    state.counters["working_MB"] = double(l.model->workingBytes() + velka::inference::scratchBytes()) / mb;
    state.counters["anon_after_run_MB"] = velka::bench::processStatusMb("RssAnon:");
    l.recognizer->releaseWorkingMemory();
    state.counters["anon_after_release_MB"] = velka::bench::processStatusMb("RssAnon:");
}

} // namespace

BENCHMARK(BM_Load)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrontEnd)->Args({5, 2})->Args({11, 2})->Args({60, 2})->Args({11, 8})->Args({60, 8})
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Subsampling)->Args({11, 2})->Args({11, 4})->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Encoder)->Args({5, 2})->Args({11, 2})->Args({60, 2})->Args({5, 8})->Args({11, 8})->Args({60, 8})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decode)->Args({5, 2})->Args({11, 2})->Args({60, 2})->Args({11, 8})->Args({60, 8})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EndToEnd)->Args({11, 2})->Args({11, 8})->Args({60, 8})->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return velka::bench::runBenchmarks(argc, argv);
}
