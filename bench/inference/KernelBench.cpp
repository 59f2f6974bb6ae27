// Single-thread rate of each product kernel beside OpenBLAS sgemm on the same shape, measured in
// turns in one process (best of several rounds each), so a busy machine moves both figures alike
// and the ratio "of_blas" stays meaningful. Figures are printed, never asserted.
//
//   OPENBLAS_CORETYPE=SkylakeX build/bench/inference/velka_kernels_bench --benchmark_filter='path:0'
//   OPENBLAS_CORETYPE=Haswell build/bench/inference/velka_kernels_bench --benchmark_filter='path:1'
//
// Arguments: kernel path (0 AVX-512, 1 AVX2), weight type (0 fp32, 1 fp16, 2 bf16; OpenBLAS always
// multiplies fp32) and input rows m. The AVX2 runs force our AVX2 kernels on a machine that has
// AVX-512 too, and OPENBLAS_CORETYPE=Haswell gives OpenBLAS its AVX2 kernels as well, as on a
// machine without AVX-512; OPENBLAS_CORETYPE=SkylakeX gives it AVX-512 (an OpenBLAS build that
// does not know the processor falls back to its AVX2 kernels; the label names those in use).
// A product of m rows runs the kernel for tiles of m rows alone (m up to the path's full tile, 12
// or 6); m = 1500 is an encoder product, full tiles throughout. Weights are [2048 x 512], Whisper
// base's fc1. For a few rows sgemm lays out the whole weight matrix again on every call, which the
// packed products never do, so only m = 1500 compares the inner loops alone.

#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/PackedMatrix.h"
#include "ondevice/inference/Workers.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace velka::inference;

namespace {

constexpr int kOutputs = 2048;
constexpr int kColumns = 512;

const char* const kPathNames[] = {"avx512", "avx2"};
const char* const kTypeNames[] = {"f32", "f16", "bf16"};
const TensorDType kTypes[] = {TensorDType::F32, TensorDType::F16, TensorDType::BF16};

// The weights rounded to the stored type (fp32 for OpenBLAS), the same values for every type.
struct Weights {
    std::vector<float> values;
    std::vector<uint16_t> stored;
    PackedMatrix packed;
};

uint16_t roundTo16(TensorDType type, float v)
{
    if (type == TensorDType::BF16) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return uint16_t((bits + 0x7FFF + ((bits >> 16) & 1)) >> 16);
    }
    uint16_t h;
    floatToHalf(&v, 1, &h);
    return h;
}

const Weights& weights(TensorDType type)
{
    static Weights all[3];
    Weights& w = all[int(type == TensorDType::F32 ? 0 : type == TensorDType::F16 ? 1 : 2)];
    if (w.values.empty()) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> uniform(-0.05f, 0.05f);
        w.values.resize(size_t(kOutputs) * kColumns);
        for (auto& v : w.values)
            v = uniform(rng);
        if (type == TensorDType::F32) {
            w.packed = PackedMatrix::fromRows(w.values, kOutputs, kColumns);
        } else {
            w.stored.resize(w.values.size());
            for (size_t i = 0; i < w.values.size(); ++i)
                w.stored[i] = roundTo16(type, w.values[i]);
            convertToFloat(type, w.stored.data(), 0, w.stored.size(), w.values.data());
            w.packed = PackedMatrix::fromRows(type, w.stored.data(), kOutputs, kColumns);
        }
    }
    return w;
}

// Seconds a call of `run` takes, over `calls` calls in a row.
template <class Run>
double secondsPerCall(const Run& run, int calls)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

void BM_Kernel(benchmark::State& state)
{
    const int path = int(state.range(0));
    const TensorDType type = kTypes[state.range(1)];
    const int m = int(state.range(2));
    setKernelPaths({true, path == 0});
    const ScopedInferenceThreads one(1);
    openblas_set_num_threads(1);
    const Weights& w = weights(type);
    std::vector<float> x(size_t(m) * kColumns), y(size_t(m) * kOutputs), bias(size_t(kOutputs), 0.0f);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (auto& v : x)
        v = uniform(rng);
    auto ours = [&] { multiplyRows(w.packed, 0, kOutputs, nullptr, x.data(), kColumns, m, y.data(), kOutputs); };
    auto blas = [&] {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, kOutputs, kColumns, 1.0f, x.data(), kColumns,
                    w.values.data(), kColumns, 0.0f, y.data(), kOutputs);
    };
    const double flops = 2.0 * m * kOutputs * kColumns;
    // About 20 ms a round.
    const int calls = std::max(1, int(20e-3 / (flops / 30e9)));
    ours();
    blas();
    double bestOurs = 1e9, bestBlas = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 15; ++round) {
            bestOurs = std::min(bestOurs, secondsPerCall(ours, calls));
            bestBlas = std::min(bestBlas, secondsPerCall(blas, calls));
        }
    }
    state.counters["GFLOPps"] = flops / bestOurs / 1e9;
    state.counters["blas_GFLOPps"] = flops / bestBlas / 1e9;
    state.counters["of_blas"] = bestBlas / bestOurs;
    state.SetLabel(std::string(kPathNames[path]) + " " + kTypeNames[state.range(1)] + " m=" + std::to_string(m)
                   + " (" + kernelPathName(kernelPaths()) + ", OpenBLAS " + openblas_get_corename() + ")");
    setKernelPaths({});
}

void kernelArgs(benchmark::internal::Benchmark* b)
{
    const auto& cpu = cpuFeatures();
    for (int path : {0, 1}) {
        if ((path == 0 && !cpu.avx512f) || !cpu.avx2)
            continue;
        for (int type = 0; type < 3; ++type) {
            for (int m = 1; m <= (path == 0 ? 12 : 6); ++m)
                b->Args({path, type, m});
            b->Args({path, type, 1500});
        }
    }
}

} // namespace

BENCHMARK(BM_Kernel)->ArgNames({"path", "type", "m"})->Apply(kernelArgs)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
