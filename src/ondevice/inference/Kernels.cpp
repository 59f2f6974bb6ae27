#include "ondevice/inference/Kernels.h"

#include "ondevice/inference/Workers.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <cpuid.h>
#include <immintrin.h>

namespace velka::inference {

namespace {

std::atomic<int> g_threads{1};
std::atomic<bool> g_wideKernels{true};

inline float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise.
            exponent = 127 - 15 + 1;
            while ((mantissa & 0x400) == 0) {
                mantissa <<= 1;
                --exponent;
            }
            mantissa &= 0x3FF;
            bits = sign | (exponent << 23) | (mantissa << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void halfToFloatScalar(const uint16_t* in, size_t n, float* out)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = halfToFloat(in[i]);
}

__attribute__((target("f16c,avx"))) void halfToFloatF16c(const uint16_t* in, size_t n, float* out)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm256_storeu_ps(out + i, _mm256_cvtph_ps(h));
    }
    halfToFloatScalar(in + i, n - i, out + i);
}

CpuFeatures detectCpuFeatures()
{
    CpuFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return features;
    constexpr unsigned kFma = 1u << 12, kOsXsave = 1u << 27, kAvx = 1u << 28, kF16c = 1u << 29;
    if (!(ecx & kOsXsave) || !(ecx & kAvx))
        return features;
    // The CPU having AVX is not enough: the OS must save the YMM registers on a context switch
    // (XCR0 bits 1 and 2), or the first wide instruction faults.
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 0x6u) != 0x6u)
        return features;
    features.avx = true;
    features.f16c = (ecx & kF16c) != 0;
    features.fma = (ecx & kFma) != 0;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        features.avx2 = (ebx & (1u << 5)) != 0;
    }
    return features;
}

bool hasF16c()
{
    static const bool has = cpuFeatures().f16c && cpuFeatures().avx;
    return has && g_wideKernels.load(std::memory_order_relaxed);
}

void convertRange(TensorDType type, const void* data, size_t first, size_t count, float* out)
{
    // An empty tensor may have no data pointer at all (and an empty vector none to write to):
    // memcpy must never see a null pointer, even for zero bytes.
    if (count == 0)
        return;
    switch (type) {
    case TensorDType::F32:
        std::memcpy(out, static_cast<const float*>(data) + first, count * sizeof(float));
        return;
    case TensorDType::F16: {
        const uint16_t* in = static_cast<const uint16_t*>(data) + first;
        if (hasF16c())
            halfToFloatF16c(in, count, out);
        else
            halfToFloatScalar(in, count, out);
        return;
    }
    case TensorDType::BF16: {
        const uint16_t* in = static_cast<const uint16_t*>(data) + first;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t bits = uint32_t(in[i]) << 16;
            std::memcpy(out + i, &bits, 4);
        }
        return;
    }
    case TensorDType::Other:
        break;
    }
    std::fill(out, out + count, 0.0f);
}

// exp for the vectorisable hot loops: x = i·ln2 + f with |f| <= ln2/2, a degree-6 Taylor
// polynomial for e^f (relative error about 2e-7), then the power of two added to the exponent.
inline float fastExp(float x)
{
    x = std::min(88.0f, std::max(-87.0f, x));
    const float fi = std::floor(x * 1.44269504088896341f + 0.5f);
    const float f = x - fi * 0.693145751953125f - fi * 1.428606765330187e-06f;
    const int i = int(fi);
    float p = 1.0f + f * (1.0f + f * (0.5f + f * (1.0f / 6.0f + f * (1.0f / 24.0f
              + f * (1.0f / 120.0f + f * (1.0f / 720.0f))))));
    int32_t bits;
    std::memcpy(&bits, &p, 4);
    bits += i << 23;
    std::memcpy(&p, &bits, 4);
    return p;
}

// erf by Abramowitz & Stegun 7.1.26 (absolute error below 1.5e-7).
inline float fastErf(float x)
{
    const float ax = std::fabs(x);
    const float t = 1.0f / (1.0f + 0.3275911f * ax);
    const float poly = t * (0.254829592f + t * (-0.284496736f + t * (1.421413741f + t * (-1.453152027f + t * 1.061405429f))));
    const float y = 1.0f - poly * fastExp(-ax * ax);
    return std::copysign(y, x);
}

// y[i][r] += x[i] · W[r] for a few input rows (the decoder's per-token products), reading each
// weight row once and widening half-precision values in registers. These products are bound by
// weight reads; a general matrix product would first copy (pack) the whole weight matrix.
__attribute__((target("avx2,fma,f16c"))) void smallGemvAvx2(TensorDType type, const void* w, int k, const float* x,
                                                           int m, float* y, int n, size_t rowBegin, size_t rowEnd)
{
    for (int r = int(rowBegin); r < int(rowEnd); ++r) {
        const size_t base = size_t(r) * size_t(k);
        __m256 acc[8];
        for (int i = 0; i < m; ++i)
            acc[i] = _mm256_setzero_ps();
        int j = 0;
        for (; j + 8 <= k; j += 8) {
            __m256 wv;
            if (type == TensorDType::F32) {
                wv = _mm256_loadu_ps(static_cast<const float*>(w) + base + size_t(j));
            } else {
                const __m128i h = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(static_cast<const uint16_t*>(w) + base + size_t(j)));
                wv = type == TensorDType::F16 ? _mm256_cvtph_ps(h)
                                              : _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16));
            }
            for (int i = 0; i < m; ++i)
                acc[i] = _mm256_fmadd_ps(wv, _mm256_loadu_ps(x + size_t(i) * size_t(k) + size_t(j)), acc[i]);
        }
        for (int i = 0; i < m; ++i) {
            __m128 lo = _mm256_castps256_ps128(acc[i]);
            __m128 hi = _mm256_extractf128_ps(acc[i], 1);
            lo = _mm_add_ps(lo, hi);
            lo = _mm_hadd_ps(lo, lo);
            lo = _mm_hadd_ps(lo, lo);
            float sum = _mm_cvtss_f32(lo);
            for (int t = j; t < k; ++t) {
                float wt;
                convertRange(type, w, base + size_t(t), 1, &wt);
                sum += wt * x[size_t(i) * size_t(k) + size_t(t)];
            }
            y[size_t(i) * size_t(n) + size_t(r)] += sum;
        }
    }
}

bool hasAvx2Fma()
{
    static const bool has = cpuFeatures().avx2 && cpuFeatures().fma && cpuFeatures().f16c && cpuFeatures().avx;
    return has && g_wideKernels.load(std::memory_order_relaxed);
}

} // namespace

namespace {

// A matrix product split by rows of A over the worker pool, each part a single-threaded BLAS
// call: one set of threads (ours, which sleep when idle) serves every parallel step.
void sgemmRows(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
               float beta, float* c, int ldc)
{
    const size_t work = size_t(n) * size_t(k);
    const size_t grain = std::max<size_t>(8, size_t(1 << 22) / std::max<size_t>(1, work));
    parallelFor(size_t(m), grain, g_threads, [&](size_t begin, size_t end) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, transposeB ? CblasTrans : CblasNoTrans, int(end - begin), n, k, alpha,
                    a + begin * size_t(lda), lda, b, ldb, beta, c + begin * size_t(ldc), ldc);
    });
}

} // namespace

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures features = detectCpuFeatures();
    return features;
}

void setWideKernelsEnabled(bool enabled)
{
    g_wideKernels = enabled;
}

void setInferenceThreads(int threads)
{
    threads = std::max(1, threads);
    g_threads = threads;
    // BLAS runs single-threaded inside our own parallel loops.
    openblas_set_num_threads(1);
}

int inferenceThreads()
{
    return g_threads;
}

void convertToFloat(TensorDType type, const void* data, size_t first, size_t count, float* out)
{
    convertRange(type, data, first, count, out);
}

std::vector<float> toFloatVector(const TensorView& view)
{
    std::vector<float> out(size_t(view.elementCount()));
    convertRange(view.dtype, view.data, 0, out.size(), out.data());
    return out;
}

void linear(const WeightMatrix& w, const std::vector<float>& bias, const float* x, int m, float* y)
{
    const int n = w.rows;
    const int k = w.cols;
    if (!bias.empty()) {
        for (int i = 0; i < m; ++i)
            std::memcpy(y + size_t(i) * n, bias.data(), size_t(n) * sizeof(float));
    }
    const float beta = bias.empty() ? 0.0f : 1.0f;
    if (m <= 8 && hasAvx2Fma()) {
        if (bias.empty())
            std::fill(y, y + size_t(m) * size_t(n), 0.0f);
        const size_t grain = std::max<size_t>(1, 32768 / size_t(k));
        parallelFor(size_t(n), grain, g_threads, [&](size_t begin, size_t end) {
            smallGemvAvx2(w.dtype, w.data, k, x, m, y, n, begin, end);
        });
        return;
    }
    if (w.dtype == TensorDType::F32) {
        sgemmRows(true, m, n, k, 1.0f, x, k, static_cast<const float*>(w.data), k, beta, y, n);
        return;
    }
    // Half-precision weights: widen a block of rows at a time into a scratch buffer, so the
    // model stays in its compact form and only one block is ever held as float.
    constexpr size_t kBlockElements = size_t(1) << 21;
    const int blockRows = std::max(1, int(std::min<size_t>(size_t(n), kBlockElements / size_t(k))));
    thread_local std::vector<float> scratch;
    scratch.resize(size_t(blockRows) * k);
    float* const buffer = scratch.data(); // shared with the worker threads (thread_local is per thread)
    for (int r0 = 0; r0 < n; r0 += blockRows) {
        const int rows = std::min(blockRows, n - r0);
        parallelFor(size_t(rows), 16, g_threads, [&](size_t begin, size_t end) {
            convertRange(w.dtype, w.data, size_t(r0 + int(begin)) * k, (end - begin) * size_t(k), buffer + begin * k);
        });
        sgemmRows(true, m, rows, k, 1.0f, x, k, buffer, k, beta, y + r0, n);
    }
}

void layerNorm(const float* x, int m, int d, const float* gamma, const float* beta, float* y)
{
    parallelFor(size_t(m), 16, g_threads, [&](size_t begin, size_t end) {
        for (int i = int(begin); i < int(end); ++i) {
            const float* row = x + size_t(i) * d;
            float* out = y + size_t(i) * d;
            double mean = 0;
            for (int j = 0; j < d; ++j)
                mean += row[j];
            mean /= d;
            double var = 0;
            for (int j = 0; j < d; ++j) {
                const double c = row[j] - mean;
                var += c * c;
            }
            var /= d;
            const float inv = float(1.0 / std::sqrt(var + 1e-5));
            const float fm = float(mean);
            for (int j = 0; j < d; ++j)
                out[j] = (row[j] - fm) * inv * gamma[j] + beta[j];
        }
    });
}

namespace {

// Element-wise kernels: a portable scalar version and an AVX2/FMA version chosen at run time,
// so the build stays portable while current CPUs get eight lanes per instruction.
void geluSpanScalar(float* x, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + fastErf(x[i] * 0.70710678118654752f));
}

void softmaxRowScalar(float* row, int n, int valid)
{
    float mx = -INFINITY;
    for (int j = 0; j < valid; ++j)
        mx = std::max(mx, row[j]);
    float sum = 0;
    for (int j = 0; j < valid; ++j) {
        row[j] = fastExp(row[j] - mx);
        sum += row[j];
    }
    const float inv = 1.0f / sum;
    for (int j = 0; j < valid; ++j)
        row[j] *= inv;
    for (int j = valid; j < n; ++j)
        row[j] = 0.0f;
}

// The same steps as fastExp, eight lanes at a time.
__attribute__((target("avx2,fma"))) inline __m256 exp256(__m256 x)
{
    x = _mm256_min_ps(_mm256_set1_ps(88.0f), _mm256_max_ps(_mm256_set1_ps(-87.0f), x));
    const __m256 fi = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504088896341f)),
                                      _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 f = _mm256_fnmadd_ps(fi, _mm256_set1_ps(0.693145751953125f), x);
    f = _mm256_fnmadd_ps(fi, _mm256_set1_ps(1.428606765330187e-06f), f);
    __m256 p = _mm256_set1_ps(1.0f / 720.0f);
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f / 120.0f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f / 24.0f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f / 6.0f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f));
    p = _mm256_fmadd_ps(p, f, _mm256_set1_ps(1.0f));
    const __m256i shift = _mm256_slli_epi32(_mm256_cvtps_epi32(fi), 23);
    return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(p), shift));
}

__attribute__((target("avx2,fma"))) void geluSpanAvx2(float* x, size_t n)
{
    const __m256 signMask = _mm256_set1_ps(-0.0f);
    const __m256 one = _mm256_set1_ps(1.0f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        const __m256 az = _mm256_andnot_ps(signMask, z);
        const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), az, one));
        __m256 poly = _mm256_set1_ps(1.061405429f);
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-1.453152027f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(1.421413741f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(-0.284496736f));
        poly = _mm256_fmadd_ps(poly, t, _mm256_set1_ps(0.254829592f));
        poly = _mm256_mul_ps(poly, t);
        const __m256 e = exp256(_mm256_mul_ps(_mm256_sub_ps(_mm256_setzero_ps(), az), az));
        const __m256 erfAbs = _mm256_fnmadd_ps(poly, e, one);
        const __m256 erf = _mm256_or_ps(erfAbs, _mm256_and_ps(signMask, z));
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v), _mm256_add_ps(one, erf)));
    }
    geluSpanScalar(x + i, n - i);
}

__attribute__((target("avx2,fma"))) void softmaxRowAvx2(float* row, int n, int valid)
{
    __m256 mx8 = _mm256_set1_ps(-INFINITY);
    int j = 0;
    for (; j + 8 <= valid; j += 8)
        mx8 = _mm256_max_ps(mx8, _mm256_loadu_ps(row + j));
    float lanes[8];
    _mm256_storeu_ps(lanes, mx8);
    float mx = -INFINITY;
    for (float l : lanes)
        mx = std::max(mx, l);
    for (; j < valid; ++j)
        mx = std::max(mx, row[j]);
    const __m256 m = _mm256_set1_ps(mx);
    __m256 sum8 = _mm256_setzero_ps();
    j = 0;
    for (; j + 8 <= valid; j += 8) {
        const __m256 e = exp256(_mm256_sub_ps(_mm256_loadu_ps(row + j), m));
        _mm256_storeu_ps(row + j, e);
        sum8 = _mm256_add_ps(sum8, e);
    }
    _mm256_storeu_ps(lanes, sum8);
    float sum = 0;
    for (float l : lanes)
        sum += l;
    for (; j < valid; ++j) {
        row[j] = fastExp(row[j] - mx);
        sum += row[j];
    }
    const __m256 inv = _mm256_set1_ps(1.0f / sum);
    j = 0;
    for (; j + 8 <= valid; j += 8)
        _mm256_storeu_ps(row + j, _mm256_mul_ps(_mm256_loadu_ps(row + j), inv));
    for (; j < valid; ++j)
        row[j] *= 1.0f / sum;
    for (int t = valid; t < n; ++t)
        row[t] = 0.0f;
}

// One head of attention for a few query rows: scores by dot products, softmax, weighted sum.
void attendHeadScalar(const float* q, int rows, int ldq, const float* k, const float* v, int keys, int ldkv,
                      int headDim, const int* valid, float* scores, float* out, int ldo)
{
    for (int i = 0; i < rows; ++i) {
        const int limit = valid ? valid[i] : keys;
        const float* qi = q + size_t(i) * ldq;
        float* s = scores + size_t(i) * keys;
        for (int j = 0; j < limit; ++j) {
            const float* kj = k + size_t(j) * ldkv;
            float dot = 0;
            for (int c = 0; c < headDim; ++c)
                dot += qi[c] * kj[c];
            s[j] = dot;
        }
        softmaxRowScalar(s, keys, limit);
        float* o = out + size_t(i) * ldo;
        std::fill(o, o + headDim, 0.0f);
        for (int j = 0; j < limit; ++j) {
            const float* vj = v + size_t(j) * ldkv;
            for (int c = 0; c < headDim; ++c)
                o[c] += s[j] * vj[c];
        }
    }
}

__attribute__((target("avx2,fma"))) void attendHeadAvx2(const float* q, int rows, int ldq, const float* k,
                                                       const float* v, int keys, int ldkv, int headDim,
                                                       const int* valid, float* scores, float* out, int ldo)
{
    if (headDim % 8 != 0) {
        attendHeadScalar(q, rows, ldq, k, v, keys, ldkv, headDim, valid, scores, out, ldo);
        return;
    }
    for (int i = 0; i < rows; ++i) {
        const int limit = valid ? valid[i] : keys;
        const float* qi = q + size_t(i) * ldq;
        float* s = scores + size_t(i) * keys;
        for (int j = 0; j < limit; ++j) {
            const float* kj = k + size_t(j) * ldkv;
            __m256 acc = _mm256_setzero_ps();
            for (int c = 0; c < headDim; c += 8)
                acc = _mm256_fmadd_ps(_mm256_loadu_ps(qi + c), _mm256_loadu_ps(kj + c), acc);
            __m128 lo = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
            lo = _mm_hadd_ps(lo, lo);
            lo = _mm_hadd_ps(lo, lo);
            s[j] = _mm_cvtss_f32(lo);
        }
        softmaxRowAvx2(s, keys, limit);
        float* o = out + size_t(i) * ldo;
        for (int c0 = 0; c0 < headDim; c0 += 32) {
            // Up to four output vectors stay in registers across all keys.
            const int width = std::min(32, headDim - c0);
            __m256 acc[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
            for (int j = 0; j < limit; ++j) {
                const __m256 w = _mm256_set1_ps(s[j]);
                const float* vj = v + size_t(j) * ldkv + c0;
                for (int u = 0; u < width / 8; ++u)
                    acc[u] = _mm256_fmadd_ps(w, _mm256_loadu_ps(vj + 8 * u), acc[u]);
            }
            for (int u = 0; u < width / 8; ++u)
                _mm256_storeu_ps(o + c0 + 8 * u, acc[u]);
        }
    }
}

void geluSpan(float* x, size_t n)
{
    if (hasAvx2Fma())
        geluSpanAvx2(x, n);
    else
        geluSpanScalar(x, n);
}

void softmaxRow(float* row, int n, int valid)
{
    if (hasAvx2Fma())
        softmaxRowAvx2(row, n, valid);
    else
        softmaxRowScalar(row, n, valid);
}

} // namespace

void geluInPlace(float* x, size_t n)
{
    parallelFor(n, 32768, g_threads, [&](size_t begin, size_t end) { geluSpan(x + begin, end - begin); });
}

namespace {

inline float sigmoidScalar(float x)
{
    return 1.0f / (1.0f + fastExp(-x));
}

// out[c] = a[c] · σ(g[c]); SiLU is the case a == g.
void gateSpanScalar(const float* a, const float* g, float* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        out[i] = a[i] * sigmoidScalar(g[i]);
}

__attribute__((target("avx2,fma"))) void gateSpanAvx2(const float* a, const float* g, float* out, size_t n)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp256(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_loadu_ps(g + i)));
        _mm256_storeu_ps(out + i, _mm256_div_ps(_mm256_loadu_ps(a + i), _mm256_add_ps(one, e)));
    }
    gateSpanScalar(a + i, g + i, out + i, n - i);
}

void gateSpan(const float* a, const float* g, float* out, size_t n)
{
    if (hasAvx2Fma())
        gateSpanAvx2(a, g, out, n);
    else
        gateSpanScalar(a, g, out, n);
}

} // namespace

void siluInPlace(float* x, size_t n)
{
    parallelFor(n, 32768, g_threads, [&](size_t begin, size_t end) {
        gateSpan(x + begin, x + begin, x + begin, end - begin);
    });
}

void gluRows(const float* x, int m, int d, float* y)
{
    parallelFor(size_t(m), std::max<size_t>(1, 32768 / size_t(std::max(1, d))), g_threads,
                [&](size_t begin, size_t end) {
                    for (size_t i = begin; i < end; ++i) {
                        const float* row = x + i * size_t(2 * d);
                        gateSpan(row, row + d, y + i * size_t(d), size_t(d));
                    }
                });
}

void softmaxRows(float* x, int m, int n, const int* validCounts)
{
    parallelFor(size_t(m), std::max<size_t>(1, 32768 / size_t(std::max(1, n))), g_threads, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            softmaxRow(x + i * size_t(n), n, validCounts ? validCounts[i] : n);
    });
}

void attendFewRows(const float* q, int rows, int ldq, const float* k, const float* v, int keys, int ldkv, int heads,
                   int headDim, const int* valid, float* out, int ldo)
{
    thread_local std::vector<float> scores;
    scores.resize(size_t(heads) * size_t(rows) * size_t(keys));
    float* const buffer = scores.data(); // shared with the worker threads
    const bool wide = hasAvx2Fma();
    const size_t perHead = size_t(rows) * size_t(keys) * size_t(headDim);
    parallelFor(size_t(heads), std::max<size_t>(1, 32768 / std::max<size_t>(1, perHead)), g_threads,
                [&](size_t begin, size_t end) {
                    for (size_t h = begin; h < end; ++h) {
                        const size_t offset = h * size_t(headDim);
                        float* s = buffer + h * size_t(rows) * size_t(keys);
                        if (wide)
                            attendHeadAvx2(q + offset, rows, ldq, k + offset, v + offset, keys, ldkv, headDim, valid, s,
                                           out + offset, ldo);
                        else
                            attendHeadScalar(q + offset, rows, ldq, k + offset, v + offset, keys, ldkv, headDim, valid,
                                             s, out + offset, ldo);
                    }
                });
}

void gemmNT(int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float* c, int ldc)
{
    sgemmRows(true, m, n, k, alpha, a, lda, b, ldb, 0.0f, c, ldc);
}

void gemmNN(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc)
{
    sgemmRows(false, m, n, k, 1.0f, a, lda, b, ldb, 0.0f, c, ldc);
}

} // namespace velka::inference
