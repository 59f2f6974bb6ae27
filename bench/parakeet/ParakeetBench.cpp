// Parakeet inference timings with random weights of the real v3 size (24 layers, d 1024, FFN
// 4096, vocabulary 8192; timing does not depend on the weight values). Figures are printed, never
// asserted. The first run writes a 2.5 GB model into a temporary folder (or into
// VELKA_PARAKEET_BENCH_DIR, where later runs reuse it).
//
//   build-*/bench/parakeet/velka_parakeet_bench
//   build-*/bench/parakeet/velka_parakeet_bench --benchmark_filter=EndToEnd
//   VELKA_BENCH_KERNELS=avx2 build-*/bench/parakeet/velka_parakeet_bench   # as without AVX-512
//
// Arguments: seconds of audio, threads. FrontEnd, Encoder (subsampling and layers) and Decode
// (joint and prediction network over an encoded clip, emitting a token on every other frame as in
// speech) are timed apart; EndToEnd runs the recognizer on the samples (its random joint picks
// blank throughout, so add Decode's token work for speech).
// One model is loaded (its weights laid out for the products, in a mapped file of the user's
// cache folder, written by the first load and mapped by later ones) and serves every benchmark.
// Load prints the anonymous and the file-backed resident memory after the load ("anon_MB",
// "file_MB"). "anon_peak_MB" is the most anonymous memory seen during the runs (the working
// buffers); "rss_peak_MB" the process's peak resident memory. EndToEnd also
// prints the working memory the recognizer keeps between transcriptions ("working_MB", the
// encoder's buffers and the inference threads' scratch) and the anonymous memory after a run and
// after the idle release ("anon_after_run_MB", "anon_after_release_MB").

#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/SafeTensors.h"
#include "ondevice/inference/Workers.h"
#include "ondevice/parakeet/ParakeetConfig.h"
#include "ondevice/parakeet/ParakeetFrontEnd.h"
#include "ondevice/parakeet/ParakeetModel.h"
#include "ondevice/parakeet/ParakeetRecognizer.h"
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

constexpr int kVocabulary = 8192;

QByteArray configJson()
{
    std::string vocabulary;
    for (int i = 0; i < kVocabulary; ++i)
        vocabulary += (i ? ",\"" : "\"") + std::string("\xE2\x96\x81w") + std::to_string(i) + "\"";
    const std::string json = R"({"preprocessor":{"sample_rate":16000,"normalize":"per_feature","window_size":0.025,
        "window_stride":0.01,"window":"hann","features":128,"n_fft":512,"log":true,"frame_splicing":1},
      "encoder":{"feat_in":128,"n_layers":24,"d_model":1024,"use_bias":false,"subsampling":"dw_striding",
        "subsampling_factor":8,"subsampling_conv_channels":256,"ff_expansion_factor":4,
        "self_attention_model":"rel_pos","n_heads":8,"xscaling":false,"conv_kernel_size":9,
        "conv_norm_type":"batch_norm"},
      "decoder":{"vocab_size":8192,"prednet":{"pred_hidden":640,"pred_rnn_layers":2}},
      "joint":{"num_classes":8192,"num_extra_outputs":5,"jointnet":{"joint_hidden":640,"activation":"relu"},
        "vocabulary":[)" + vocabulary + R"(]},
      "decoding":{"durations":[0,1,2,3,4]}})";
    return QByteArray::fromStdString(json);
}

// Writes config.json and model.safetensors with random fp32 weights of the v3 shapes.
void writeRandomModel(const QString& folder)
{
    const QByteArray config = configJson();
    QFile c(folder + "/config.json");
    c.open(QIODevice::WriteOnly);
    c.write(config);
    c.close();
    const auto shapes = ParakeetModel::tensorShapes(ParakeetConfig::fromJson(config));
    std::ofstream out((folder + "/model.safetensors").toStdString(), std::ios::binary);
    velka::bench::writeSafetensorsHeader(out, shapes, "F32", 4);
    uint32_t state = 12345;
    std::vector<float> buffer;
    for (const auto& [name, shape] : shapes) {
        const int64_t count = velka::bench::valueCount(shape);
        const int64_t fanIn = shape.size() > 1 ? count / shape[0] : 1;
        const float scale = 1.7f / std::sqrt(float(fanIn));
        buffer.resize(size_t(count));
        const bool ones = name.find("norm") != std::string::npos && name.find("weight") != std::string::npos;
        const bool variance = name.find("running_var") != std::string::npos;
        for (auto& v : buffer) {
            state = state * 1664525u + 1013904223u;
            const float u = float(state >> 8) / float(1 << 24) * 2.0f - 1.0f;
            v = ones || variance ? 1.0f : u * scale;
        }
        // Random token logits make random weights emit ten tokens on every frame; with the token
        // and blank rows zero the joint always picks blank (the durations still vary by frame), and
        // BM_Decode scripts the emissions of speech on top of the real joint's cost.
        if (name == "joint.joint_net.2.weight")
            std::fill(buffer.begin(), buffer.begin() + (kVocabulary + 1) * 640, 0.0f);
        if (name == "joint.joint_net.2.bias") {
            std::fill(buffer.begin(), buffer.begin() + kVocabulary, 0.0f);
            buffer[kVocabulary] = 1.0f;
        }
        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size() * 4));
    }
}

struct Loaded {
    std::unique_ptr<QTemporaryDir> temporary;
    QString folder;
    std::shared_ptr<ParakeetRecognizer> recognizer;
    const ParakeetModel* model = nullptr;
    double loadSeconds = 0;
};

Loaded& loaded()
{
    static Loaded l;
    if (l.folder.isEmpty()) {
        // VELKA_PARAKEET_BENCH_DIR keeps the random model between runs.
        l.folder = qEnvironmentVariable("VELKA_PARAKEET_BENCH_DIR");
        if (l.folder.isEmpty()) {
            l.temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/velka-parakeet-bench-XXXXXX");
            l.folder = l.temporary->path();
        }
        QDir().mkpath(l.folder);
        if (!isParakeetModelFolderComplete(l.folder)) {
            std::fprintf(stderr, "writing a random v3-size model to %s ...\n", qPrintable(l.folder));
            writeRandomModel(l.folder);
        }
        QElapsedTimer timer;
        timer.start();
        l.recognizer = ParakeetRecognizer::load(l.folder, 8);
        l.loadSeconds = double(timer.nsecsElapsed()) / 1e9;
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
        m_row[size_t(token ? (frame * 7919) % kVocabulary : kVocabulary)] = 1.0f;
        m_row[size_t(kVocabulary + 1 + 1)] = 1.0f; // duration 1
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
BENCHMARK(BM_Encoder)->Args({5, 2})->Args({11, 2})->Args({60, 2})->Args({5, 8})->Args({11, 8})->Args({60, 8})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decode)->Args({5, 2})->Args({11, 2})->Args({60, 2})->Args({11, 8})->Args({60, 8})
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EndToEnd)->Args({11, 2})->Args({11, 8})->Args({60, 8})->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    return velka::bench::runBenchmarks(argc, argv);
}
