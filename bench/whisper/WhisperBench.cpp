// Whisper inference timings with random weights of the real tiny and base sizes (timing does not
// depend on the weight values). Figures are printed, never asserted.
//
//   build-*/bench/whisper/velka_whisper_bench                 # everything, short
//   build-*/bench/whisper/velka_whisper_bench --benchmark_filter=base
//
// Encoder: one 30 s window (Whisper always encodes a full window, so 5 s and 30 s clips cost the
// same here). Decoder: a 4-token prefix and then single-token steps. Transcribe: log-mel +
// encoder + decoder with a typical token count for the clip (20 tokens for 5 s, 100 for 30 s).
// "peak_rss_MB" is the process's peak resident memory so far (models are loaded in the order
// tiny, base, base-f16 and stay loaded, so it grows along the run). base-f16 stores its weights
// as F16 like the large-v3 family.

#include "ondevice/inference/Kernels.h"
#include "ondevice/whisper/LogMel.h"
#include "ondevice/whisper/WhisperModel.h"
#include "support/InferenceBench.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

using namespace velka::whisper;

namespace {

struct Size {
    const char* name;
    int d, layers, heads;
    bool half; // store the weights as F16, as the large-v3 family's files do
};

const Size kSizes[] = {{"tiny", 384, 4, 6, false}, {"base", 512, 6, 8, false}, {"base-f16", 512, 6, 8, true}};

uint16_t toHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    if (exponent <= 0)
        return uint16_t(sign);
    if (exponent >= 31)
        return uint16_t(sign | 0x7C00);
    return uint16_t(sign | uint32_t(exponent) << 10 | ((bits >> 13) & 0x3FF));
}

WhisperModelConfig configFor(const Size& s)
{
    WhisperModelConfig c;
    c.dModel = s.d;
    c.encoderLayers = s.layers;
    c.decoderLayers = s.layers;
    c.encoderHeads = s.heads;
    c.decoderHeads = s.heads;
    c.encoderFfn = 4 * s.d;
    c.decoderFfn = 4 * s.d;
    c.numMelBins = 80;
    c.vocabSize = 51865;
    return c;
}

// Writes model.safetensors with random fp32 weights of the model's real shapes.
void writeRandomModel(const QString& folder, const WhisperModelConfig& c, bool half)
{
    velka::bench::TensorShapes tensors;
    const int64_t d = c.dModel;
    auto add = [&](const std::string& name, std::vector<int64_t> shape) { tensors.emplace_back(name, std::move(shape)); };
    auto linear = [&](const std::string& n, int64_t out, int64_t in, bool bias = true) {
        add(n + ".weight", {out, in});
        if (bias)
            add(n + ".bias", {out});
    };
    auto norm = [&](const std::string& n) {
        add(n + ".weight", {d});
        add(n + ".bias", {d});
    };
    auto attn = [&](const std::string& n) {
        linear(n + ".q_proj", d, d);
        linear(n + ".k_proj", d, d, false);
        linear(n + ".v_proj", d, d);
        linear(n + ".out_proj", d, d);
    };
    add("model.encoder.conv1.weight", {d, c.numMelBins, 3});
    add("model.encoder.conv1.bias", {d});
    add("model.encoder.conv2.weight", {d, d, 3});
    add("model.encoder.conv2.bias", {d});
    add("model.encoder.embed_positions.weight", {c.maxSourcePositions, d});
    for (int i = 0; i < c.encoderLayers; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i) + ".";
        norm(p + "self_attn_layer_norm");
        attn(p + "self_attn");
        norm(p + "final_layer_norm");
        linear(p + "fc1", c.encoderFfn, d);
        linear(p + "fc2", d, c.encoderFfn);
    }
    norm("model.encoder.layer_norm");
    add("model.decoder.embed_tokens.weight", {c.vocabSize, d});
    add("model.decoder.embed_positions.weight", {c.maxTargetPositions, d});
    for (int i = 0; i < c.decoderLayers; ++i) {
        const std::string p = "model.decoder.layers." + std::to_string(i) + ".";
        norm(p + "self_attn_layer_norm");
        attn(p + "self_attn");
        norm(p + "encoder_attn_layer_norm");
        attn(p + "encoder_attn");
        norm(p + "final_layer_norm");
        linear(p + "fc1", c.decoderFfn, d);
        linear(p + "fc2", d, c.decoderFfn);
    }
    norm("model.decoder.layer_norm");

    std::ofstream out((folder + "/model.safetensors").toStdString(), std::ios::binary);
    velka::bench::writeSafetensorsHeader(out, tensors, half ? "F16" : "F32", half ? 2 : 4);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    std::vector<float> buffer;
    for (const auto& [name, shape] : tensors) {
        buffer.resize(size_t(velka::bench::valueCount(shape)));
        const bool gamma = name.find("norm.weight") != std::string::npos;
        for (auto& v : buffer)
            v = gamma ? 1.0f : uniform(rng);
        if (half) {
            std::vector<uint16_t> halves(buffer.size());
            for (size_t i = 0; i < buffer.size(); ++i)
                halves[i] = toHalf(buffer[i]);
            out.write(reinterpret_cast<const char*>(halves.data()), std::streamsize(halves.size() * 2));
        } else {
            out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size() * 4));
        }
    }
}

WhisperModel& model(const Size& s)
{
    static std::map<std::string, std::pair<std::unique_ptr<QTemporaryDir>, std::unique_ptr<WhisperModel>>> models;
    auto& entry = models[s.name];
    if (!entry.second) {
        entry.first = std::make_unique<QTemporaryDir>();
        const auto config = configFor(s);
        writeRandomModel(entry.first->path(), config, s.half);
        entry.second = WhisperModel::load(TensorStore::openFolder(entry.first->path()), config);
    }
    return *entry.second;
}

const Size& sizeArg(const benchmark::State& state)
{
    return kSizes[state.range(0)];
}

void setup(benchmark::State& state)
{
    setInferenceThreads(int(state.range(1)));
    state.SetLabel(std::string(sizeArg(state).name) + " threads=" + std::to_string(state.range(1)));
}

void BM_LogMel(benchmark::State& state)
{
    setInferenceThreads(1);
    LogMelFrontEnd frontEnd(80);
    const auto audio = velka::bench::speechLike(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(frontEnd.compute(audio.data(), audio.size()));
    state.SetLabel(std::to_string(state.range(0)) + " s");
}

void BM_Encoder(benchmark::State& state)
{
    auto& m = model(sizeArg(state));
    setup(state);
    LogMelFrontEnd frontEnd(80);
    const auto audio = velka::bench::speechLike(5);
    const auto mel = frontEnd.compute(audio.data(), audio.size());
    for (auto _ : state)
        m.encode(mel);
    state.counters["peak_rss_MB"] = velka::bench::processStatusMb("VmHWM:");
}

void BM_DecoderStep(benchmark::State& state)
{
    auto& m = model(sizeArg(state));
    setup(state);
    LogMelFrontEnd frontEnd(80);
    const auto audio = velka::bench::speechLike(5);
    m.encode(frontEnd.compute(audio.data(), audio.size()));
    m.resetDecoder();
    m.decode({50258, 50259, 50359, 50363});
    int token = 440;
    for (auto _ : state) {
        if (m.decodedLength() >= 200) {
            state.PauseTiming();
            m.resetDecoder();
            m.decode({50258, 50259, 50359, 50363});
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(m.decode({token}));
        token = (token * 31 + 7) % 50000;
    }
    state.counters["peak_rss_MB"] = velka::bench::processStatusMb("VmHWM:");
}

void BM_Transcribe(benchmark::State& state)
{
    auto& m = model(sizeArg(state));
    setup(state);
    const int seconds = int(state.range(2));
    const int tokens = seconds <= 5 ? 20 : 100;
    LogMelFrontEnd frontEnd(80);
    const auto audio = velka::bench::speechLike(seconds);
    for (auto _ : state) {
        m.encode(frontEnd.compute(audio.data(), audio.size()));
        m.decode({50258, 50259, 50359, 50363});
        for (int i = 0; i < tokens; ++i)
            benchmark::DoNotOptimize(m.decode({1000 + i}));
    }
    state.SetLabel(std::string(sizeArg(state).name) + " threads=" + std::to_string(state.range(1)) + " "
                   + std::to_string(seconds) + " s audio, " + std::to_string(tokens) + " tokens");
    state.counters["peak_rss_MB"] = velka::bench::processStatusMb("VmHWM:");
}

void threadArgs(benchmark::internal::Benchmark* b, bool withSeconds)
{
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> threads = {1, 2};
    if (all > 2)
        threads.push_back(all);
    for (int size = 0; size < int(std::size(kSizes)); ++size) {
        for (int t : threads) {
            if (withSeconds) {
                b->Args({size, t, 5});
                b->Args({size, t, 30});
            } else {
                b->Args({size, t});
            }
        }
    }
}

} // namespace

BENCHMARK(BM_LogMel)->Arg(5)->Arg(30)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_Encoder)->Apply([](auto* b) { threadArgs(b, false); })->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DecoderStep)->Apply([](auto* b) { threadArgs(b, false); })->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_Transcribe)->Apply([](auto* b) { threadArgs(b, true); })->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
