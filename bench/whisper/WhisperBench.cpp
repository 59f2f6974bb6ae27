// Whisper inference timings with random weights of the real tiny, base and small sizes, in fp32
// and fp16 (timing does not depend on the weight values). Figures are printed, never asserted.
//
//   build-*/bench/whisper/velka_whisper_bench                 # everything
//   build-*/bench/whisper/velka_whisper_bench --benchmark_filter='BM_DecoderStep/1/'
//   build-*/bench/whisper/velka_whisper_bench --benchmark_filter='BM_Memory/1/'   # alone: peak RSS
//   build-*/bench/whisper/velka_whisper_bench --benchmark_filter='BM_ReadBandwidth|BM_DecoderStep'
//   VELKA_BENCH_KERNELS=avx2 build-*/bench/whisper/velka_whisper_bench   # as without AVX-512
//
// Arguments: size index (0 tiny, 1 base, 2 base-f16, 3 small, 4 small-f16, 5 tiny-f16), threads,
// and for transcriptions the clip's seconds.
// Encoder: the log-mel features and the encoder of one 30 s window (Whisper always encodes a full
// window, so 5 s and 30 s clips cost the same here), with the rate it reached (GFLOPps, counting
// the encoder's products, the window's cross-attention keys and values and the mel's DFT) and
// that rate over the machine's sgemm rate for as many threads (SgemmRate: OpenBLAS on a product
// of the encoder's shape; of_sgemm against it, of_packed against our own product kernel on the
// same shape). Decoder: a 4-token prefix and then single-token steps; read_MB is what a step must
// read from memory and read_GBps the rate it reached, to hold against ReadBandwidth, the rate
// the machine's memory gives that many threads. Transcribe: log-mel +
// encoder + decoder with a typical token count for the clip (20 tokens for 5 s, 100 per 30 s);
// the 90 s clip is cut into windows as a transcription cuts it ("windows" = encoder passes).
// Memory: the model's own parts (weights as stored, key/value caches, one window's activations
// beyond them; encoder_in_kv is the part of the encoder's buffers that lives in the caches'
// memory), the process's resident memory before the model was loaded (libraries, the benchmark),
// what is left of the peak beyond all those (other: worker stacks, BLAS buffers, the benchmark's
// audio and log-mel), and the peak itself, after a 30 s transcription; run it alone in its process
// (models stay loaded along a run); rss_after_run_MB and rss_after_release_MB are the resident
// memory after the run and after the working memory is released, as an idle engine does. fp16
// files store their weights like the large-v3 family.

#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/Workers.h"
#include "ondevice/whisper/LogMel.h"
#include "ondevice/whisper/WhisperDecoding.h"
#include "ondevice/whisper/WhisperModel.h"
#include "support/InferenceBench.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <immintrin.h>

#include <algorithm>
#include <chrono>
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

// The first three keep their indices of earlier versions of this benchmark, for comparisons.
const Size kSizes[] = {{"tiny", 384, 4, 6, false},      {"base", 512, 6, 8, false},      {"base-f16", 512, 6, 8, true},
                       {"small", 768, 12, 12, false},   {"small-f16", 768, 12, 12, true}, {"tiny-f16", 384, 4, 6, true}};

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
    std::vector<std::pair<std::string, std::vector<int64_t>>> tensors;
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

    std::string header = "{";
    int64_t offset = 0;
    for (const auto& [name, shape] : tensors) {
        int64_t count = 1;
        std::string dims;
        for (int64_t x : shape) {
            count *= x;
            dims += (dims.empty() ? "" : ",") + std::to_string(x);
        }
        const int64_t bytes = count * (half ? 2 : 4);
        header += "\"" + name + "\":{\"dtype\":\"" + (half ? "F16" : "F32") + "\",\"shape\":[" + dims
            + "],\"data_offsets\":[" + std::to_string(offset) + "," + std::to_string(offset + bytes) + "]},";
        offset += bytes;
    }
    header.back() = '}';
    while (header.size() % 8)
        header += ' ';
    std::ofstream out((folder + "/model.safetensors").toStdString(), std::ios::binary);
    const uint64_t length = header.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out.write(header.data(), std::streamsize(header.size()));
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
    // Written in pieces, so the writer's buffers stay small next to the model.
    constexpr int64_t kPiece = 1 << 20;
    std::vector<float> buffer;
    std::vector<uint16_t> halves;
    for (const auto& [name, shape] : tensors) {
        int64_t count = 1;
        for (int64_t x : shape)
            count *= x;
        const bool gamma = name.find("norm.weight") != std::string::npos;
        for (int64_t done = 0; done < count; done += kPiece) {
            buffer.resize(size_t(std::min(kPiece, count - done)));
            for (auto& v : buffer)
                v = gamma ? 1.0f : uniform(rng);
            if (half) {
                halves.resize(buffer.size());
                for (size_t i = 0; i < buffer.size(); ++i)
                    halves[i] = toHalf(buffer[i]);
                out.write(reinterpret_cast<const char*>(halves.data()), std::streamsize(halves.size() * 2));
            } else {
                out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size() * 4));
            }
        }
    }
}

// Starts the peak resident memory figure afresh (Linux: "5" to clear_refs resets VmHWM).
void resetPeakRss()
{
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double residentMb(const char* field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// The process's resident memory just before the last model was loaded (libraries, the
// benchmark itself): part of every peak figure, though not the model's.
double& processBeforeLoadMb()
{
    static double mb = 0;
    return mb;
}

WhisperModel& model(const Size& s)
{
    static std::map<std::string, std::pair<std::unique_ptr<QTemporaryDir>, std::unique_ptr<WhisperModel>>> models;
    auto& entry = models[s.name];
    if (!entry.second) {
        entry.first = std::make_unique<QTemporaryDir>();
        const auto config = configFor(s);
        writeRandomModel(entry.first->path(), config, s.half);
        resetPeakRss();
        processBeforeLoadMb() = residentMb("VmRSS:");
        entry.second = WhisperModel::load(TensorStore::openFolder(entry.first->path()), config);
    }
    return *entry.second;
}

std::vector<float> speechLike(int seconds)
{
    std::vector<float> s(size_t(seconds) * 16000);
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 0.2f * std::sin(float(i) * 0.05f) * std::sin(float(i) * 0.0007f) + noise(rng);
    return s;
}

double peakRssMb()
{
    return residentMb("VmHWM:");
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
    const auto audio = speechLike(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(frontEnd.compute(audio.data(), audio.size()));
    state.SetLabel(std::to_string(state.range(0)) + " s");
}

// What a decoding step does with a row of logits besides the network: the log-softmax normaliser
// (for the log-probability thresholds) and the greedy pick, over the whole vocabulary.
void BM_LogitsNormaliserAndPick(benchmark::State& state)
{
    std::vector<float> logits(51865);
    std::mt19937 rng(5);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    for (auto& v : logits)
        v = normal(rng);
    for (auto _ : state) {
        benchmark::DoNotOptimize(velka::inference::logSumExp(logits.data(), logits.size()));
        benchmark::DoNotOptimize(velka::inference::argMax(logits.data(), logits.size()));
    }
}

// Multiply-adds of one window: the mel's DFT and filters, the encoder and the decoder's
// cross-attention keys and values (made with the window).
double windowFlops(const WhisperModelConfig& c)
{
    const double d = c.dModel, p = c.maxSourcePositions, frames = LogMelFrontEnd::kFrames;
    const double bins = LogMelFrontEnd::kFftBins;
    const double mel = frames * (2.0 * bins * LogMelFrontEnd::kFftSize + c.numMelBins * bins);
    const double stem = frames * d * 3 * c.numMelBins + p * d * 3 * d;
    const double layer = 4 * p * d * d + 2 * p * p * d + 2 * p * d * c.encoderFfn;
    const double cross = 2 * p * d * d * c.decoderLayers;
    return 2 * (mel + stem + layer * c.encoderLayers + cross);
}

// The machine's sgemm rate with `threads` threads, in GFLOP/s, on a product of the encoder's
// fc1 shape for base (1500 x 2048 x 512): OpenBLAS with its own threads, and our packed product.
struct SgemmRates {
    double blas = 0, packed = 0;
};

SgemmRates sgemmRates(int threads)
{
    static std::map<int, SgemmRates> rates;
    auto& r = rates[threads];
    if (r.blas > 0)
        return r;
    const int m = 1500, n = 2048, k = 512;
    std::vector<float> a(size_t(m) * k), b(size_t(n) * k), c(size_t(m) * n);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (auto& v : a)
        v = uniform(rng);
    for (auto& v : b)
        v = uniform(rng);
    const auto packed = velka::inference::PackedMatrix::fromRows(b, n, k);
    auto rate = [&](const auto& run) {
        run(); // warm
        double best = 0;
        for (int rep = 0; rep < 5; ++rep) {
            const auto start = std::chrono::steady_clock::now();
            run();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best = std::max(best, 2.0 * m * n * k / seconds / 1e9);
        }
        return best;
    };
    openblas_set_num_threads(threads);
    r.blas = rate([&] {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, n, k, 1.0f, a.data(), k, b.data(), k, 0.0f, c.data(),
                    n);
    });
    openblas_set_num_threads(1);
    const velka::inference::ScopedInferenceThreads scope(threads);
    r.packed = rate([&] { velka::inference::multiply(packed, nullptr, a.data(), size_t(k), m, c.data(), size_t(n)); });
    return r;
}

void BM_SgemmRate(benchmark::State& state)
{
    const int threads = int(state.range(0));
    SgemmRates r;
    for (auto _ : state)
        r = sgemmRates(threads);
    state.counters["blas_GFLOPps"] = r.blas;
    state.counters["packed_GFLOPps"] = r.packed;
    state.SetLabel("1500x2048x512, threads=" + std::to_string(threads));
}

void BM_Encoder(benchmark::State& state)
{
    auto& m = model(sizeArg(state));
    setup(state);
    LogMelFrontEnd frontEnd(80);
    const auto audio = speechLike(5);
    const SgemmRates machine = sgemmRates(int(state.range(1)));
    m.encode(frontEnd.compute(audio.data(), audio.size())); // the working buffers exist from here
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        m.encode(frontEnd.compute(audio.data(), audio.size()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = windowFlops(configFor(sizeArg(state))) * double(state.iterations()) / seconds / 1e9;
    state.counters["GFLOPps"] = rate;
    state.counters["of_sgemm"] = rate / machine.blas;
    state.counters["of_packed"] = rate / machine.packed;
    state.counters["peak_rss_MB"] = peakRssMb();
}

// What one decoder step must read from memory: every decoder weight but the embedding table (one
// row of it), the output projection over the whole vocabulary, and the window's cross-attention
// keys (fp32) and values (fp16). The self-attention cache is left out (under 2 MB here).
double decoderBytesPerToken(const Size& s)
{
    const WhisperModelConfig c = configFor(s);
    const double d = c.dModel, element = s.half ? 2 : 4;
    const double layerWeights = 6 * d * d + 2 * d * c.decoderFfn; // self q/k/v/out, cross q/out, MLP
    const double cross = double(c.maxSourcePositions) * d * (4 + 2);
    return c.decoderLayers * (layerWeights * element + cross) + double(c.vocabSize) * d * element;
}

void BM_DecoderStep(benchmark::State& state)
{
    auto& m = model(sizeArg(state));
    setup(state);
    LogMelFrontEnd frontEnd(80);
    const auto audio = speechLike(5);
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
    state.counters["peak_rss_MB"] = peakRssMb();
    const double bytes = decoderBytesPerToken(sizeArg(state));
    state.counters["read_MB"] = bytes / 1e6;
    state.counters["read_GBps"] = benchmark::Counter(bytes / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}

// Sums one 64 KiB part with eight-lane loads, so the loop reads as fast as a product kernel does.
__attribute__((target("avx2"))) uint64_t sumPart(const uint64_t* w)
{
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    for (size_t i = 0; i < 8192; i += 16) {
        a = _mm256_add_epi64(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i)));
        b = _mm256_add_epi64(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 4)));
        c = _mm256_add_epi64(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 8)));
        d = _mm256_add_epi64(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i + 12)));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d)));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}

// The machine's own limit for a decoder step: how fast `threads` threads of the worker pool read
// a buffer far larger than any cache (1 GiB, in 64 KiB parts taken by whichever thread is free),
// summing it so the reads cannot be skipped. A step that reads read_MB at this rate is as fast as
// it can be.
void BM_ReadBandwidth(benchmark::State& state)
{
    const int threads = int(state.range(0));
    setInferenceThreads(threads);
    static std::vector<uint64_t> buffer(size_t(1) << 27, 1); // 1 GiB, touched once
    const size_t parts = buffer.size() / 8192;
    std::vector<uint64_t> sums(parts);
    for (auto _ : state) {
        velka::inference::parallelUnits(parts, threads,
                                        [&](size_t p) { sums[p] = sumPart(buffer.data() + p * 8192); });
        benchmark::DoNotOptimize(sums.data());
    }
    state.counters["GBps"] = benchmark::Counter(double(buffer.size() * sizeof(uint64_t)) / 1e9,
                                                benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("threads=" + std::to_string(threads));
}

void BM_Transcribe(benchmark::State& state)
{
    auto& m = model(sizeArg(state));
    setup(state);
    const int seconds = int(state.range(2));
    LogMelFrontEnd frontEnd(80);
    const auto audio = speechLike(seconds);
    int windows = 0, tokens = 0;
    for (auto _ : state) {
        windows = tokens = 0;
        for (const auto& [begin, end] : splitIntoWindows(audio.data(), audio.size())) {
            // A typical token count for the window's length: 20 for 5 s, 100 for 30 s.
            const int windowTokens = std::max(20, int(100.0 * double(end - begin) / (30.0 * 16000.0) + 0.5));
            m.encode(frontEnd.compute(audio.data() + begin, end - begin));
            m.decode({50258, 50259, 50359, 50363});
            for (int i = 0; i < windowTokens; ++i)
                benchmark::DoNotOptimize(m.decode({1000 + i}));
            ++windows;
            tokens += windowTokens;
        }
    }
    state.SetLabel(std::string(sizeArg(state).name) + " threads=" + std::to_string(state.range(1)) + " "
                   + std::to_string(seconds) + " s audio, " + std::to_string(tokens) + " tokens");
    state.counters["windows"] = windows;
    state.counters["peak_rss_MB"] = peakRssMb();
}

void BM_Memory(benchmark::State& state)
{
    auto& m = model(sizeArg(state));
    setInferenceThreads(2);
    LogMelFrontEnd frontEnd(80);
    const auto audio = speechLike(30);
    for (auto _ : state) {
        m.encode(frontEnd.compute(audio.data(), audio.size()));
        m.decode({50258, 50259, 50359, 50363});
        for (int i = 0; i < 100; ++i)
            benchmark::DoNotOptimize(m.decode({1000 + i}));
    }
    const auto use = m.memoryUse();
    const double mb = 1024.0 * 1024.0;
    state.counters["weights_MB"] = double(use.weights) / mb;
    state.counters["kv_MB"] = double(use.kvCaches) / mb;
    state.counters["activations_MB"] = double(use.activations) / mb;
    state.counters["encoder_in_kv_MB"] = double(use.encoderShared) / mb;
    state.counters["process_before_load_MB"] = processBeforeLoadMb();
    state.counters["other_MB"] = peakRssMb() - processBeforeLoadMb() - double(use.weights + use.kvCaches + use.activations) / mb;
    state.counters["peak_rss_MB"] = peakRssMb();
    state.counters["peak_over_weights"] = peakRssMb() / (double(use.weights) / mb);
    // What an idle engine gives back: the working buffers and the threads' scratch go, the
    // weights stay.
    state.counters["rss_after_run_MB"] = residentMb("VmRSS:");
    m.releaseWorkingMemory();
    velka::inference::releaseScratch();
    state.counters["rss_after_release_MB"] = residentMb("VmRSS:");
    state.SetLabel(sizeArg(state).name);
}

void threadArgs(benchmark::internal::Benchmark* b, bool withSeconds)
{
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<int> threads = {1, 2};
    if (all > 4)
        threads.push_back(4);
    if (all > 2)
        threads.push_back(all);
    for (int size = 0; size < int(std::size(kSizes)); ++size) {
        for (int t : threads) {
            if (withSeconds) {
                b->Args({size, t, 5});
                b->Args({size, t, 30});
                b->Args({size, t, 90});
            } else {
                b->Args({size, t});
            }
        }
    }
}

} // namespace

BENCHMARK(BM_LogMel)->Arg(5)->Arg(30)->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(BM_LogitsNormaliserAndPick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SgemmRate)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(int(std::max(1u, std::thread::hardware_concurrency())))
    ->Iterations(1);
BENCHMARK(BM_Encoder)
    ->Apply([](auto* b) { threadArgs(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(BM_DecoderStep)
    ->Apply([](auto* b) { threadArgs(b, false); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->UseRealTime();
BENCHMARK(BM_Transcribe)->Apply([](auto* b) { threadArgs(b, true); })->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadBandwidth)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(int(std::max(1u, std::thread::hardware_concurrency())))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK(BM_Memory)->DenseRange(0, int(std::size(kSizes)) - 1)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    return velka::bench::runBenchmarks(argc, argv);
}
