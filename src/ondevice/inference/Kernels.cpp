#include "ondevice/inference/Kernels.h"

#include "ondevice/inference/Workers.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <cpuid.h>
#include <immintrin.h>

namespace velka::inference {

namespace {

std::atomic<bool> g_allowAvx2{true};
std::atomic<bool> g_allowF16c{true};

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
    return has && g_allowF16c.load(std::memory_order_relaxed);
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

bool hasAvx2Fma()
{
    static const bool has = cpuFeatures().avx2 && cpuFeatures().fma && cpuFeatures().avx;
    return has && g_allowAvx2.load(std::memory_order_relaxed);
}

// ---- weight times vectors -------------------------------------------------------------------
//
// Each (weight row, input row) pair keeps two 8-lane accumulators over 16 columns at a time, so
// several independent FMA chains are in flight and the loop runs at memory speed instead of FMA
// latency. A block of R weight rows shares every input load; how rows are grouped never changes
// a pair's arithmetic, so any row split gives the same bits.

template <TensorDType T>
__attribute__((target("avx2,fma,f16c"))) inline __m256 load8(const void* w, size_t index)
{
    if constexpr (T == TensorDType::F32) {
        return _mm256_loadu_ps(static_cast<const float*>(w) + index);
    } else {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint16_t*>(w) + index));
        if constexpr (T == TensorDType::F16)
            return _mm256_cvtph_ps(h);
        else
            return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16));
    }
}

template <TensorDType T>
inline float load1(const void* w, size_t index)
{
    if constexpr (T == TensorDType::F32) {
        return static_cast<const float*>(w)[index];
    } else if constexpr (T == TensorDType::F16) {
        return halfToFloat(static_cast<const uint16_t*>(w)[index]);
    } else {
        const uint32_t bits = uint32_t(static_cast<const uint16_t*>(w)[index]) << 16;
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
}

__attribute__((target("avx2,fma"))) inline float horizontalSum(__m256 v)
{
    __m128 lo = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    lo = _mm_add_ps(lo, _mm_movehl_ps(lo, lo));
    lo = _mm_add_ss(lo, _mm_movehdup_ps(lo));
    return _mm_cvtss_f32(lo);
}

// R weight rows (starting at element `w0`, row stride ldw) times M input rows.
template <TensorDType T, int R, int M>
__attribute__((target("avx2,fma,f16c"))) inline void dotBlockAvx2(const void* w, size_t w0, size_t ldw, int cols,
                                                                 const float* x, size_t ldx, float* y, size_t ldy)
{
    __m256 acc0[R][M], acc1[R][M];
    for (int r = 0; r < R; ++r) {
        for (int i = 0; i < M; ++i) {
            acc0[r][i] = _mm256_setzero_ps();
            acc1[r][i] = _mm256_setzero_ps();
        }
    }
    int c = 0;
    for (; c + 16 <= cols; c += 16) {
        __m256 x0[M], x1[M];
        for (int i = 0; i < M; ++i) {
            x0[i] = _mm256_loadu_ps(x + size_t(i) * ldx + size_t(c));
            x1[i] = _mm256_loadu_ps(x + size_t(i) * ldx + size_t(c) + 8);
        }
        for (int r = 0; r < R; ++r) {
            const __m256 w0v = load8<T>(w, w0 + size_t(r) * ldw + size_t(c));
            const __m256 w1v = load8<T>(w, w0 + size_t(r) * ldw + size_t(c) + 8);
            for (int i = 0; i < M; ++i) {
                acc0[r][i] = _mm256_fmadd_ps(w0v, x0[i], acc0[r][i]);
                acc1[r][i] = _mm256_fmadd_ps(w1v, x1[i], acc1[r][i]);
            }
        }
    }
    if (c + 8 <= cols) {
        for (int r = 0; r < R; ++r) {
            const __m256 wv = load8<T>(w, w0 + size_t(r) * ldw + size_t(c));
            for (int i = 0; i < M; ++i)
                acc0[r][i] = _mm256_fmadd_ps(wv, _mm256_loadu_ps(x + size_t(i) * ldx + size_t(c)), acc0[r][i]);
        }
        c += 8;
    }
    for (int r = 0; r < R; ++r) {
        for (int i = 0; i < M; ++i) {
            float sum = horizontalSum(_mm256_add_ps(acc0[r][i], acc1[r][i]));
            for (int t = c; t < cols; ++t)
                sum = std::fma(load1<T>(w, w0 + size_t(r) * ldw + size_t(t)), x[size_t(i) * ldx + size_t(t)], sum);
            y[size_t(i) * ldy + size_t(r)] = sum;
        }
    }
}

// The portable version: the same pairing, eight partial sums per pair.
template <TensorDType T>
void dotPairScalar(const void* w, size_t w0, int cols, const float* x, float* y)
{
    float lanes[8] = {};
    int c = 0;
    for (; c + 8 <= cols; c += 8) {
        for (int l = 0; l < 8; ++l)
            lanes[l] += load1<T>(w, w0 + size_t(c + l)) * x[c + l];
    }
    float sum = ((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) + ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]));
    for (; c < cols; ++c)
        sum += load1<T>(w, w0 + size_t(c)) * x[c];
    *y = sum;
}

// Input rows are taken eight at a time (their slice stays in L1 while the weight rows stream
// past). A single input row (a decoding step) reads one weight row after the other: one forward
// stream, which the hardware prefetcher follows at close to memory speed, where several rows read
// side by side (or prefetched by hand) ran at half of it. Several input rows are taken against
// pairs of weight rows, each weight value then serving two of them.
template <TensorDType T>
__attribute__((target("avx2,fma,f16c"))) void matVecAvx2(const void* w, size_t ldw, int rowBegin, int rowEnd,
                                                        int colBegin, int cols, const float* x, size_t ldx, int m,
                                                        float* y, size_t ldy)
{
    for (int i0 = 0; i0 < m; i0 += 8) {
        const int iEnd = std::min(m, i0 + 8);
        int r = rowBegin;
        for (; r + 2 <= rowEnd && iEnd - i0 > 1; r += 2) {
            int i = i0;
            for (; i + 2 <= iEnd; i += 2)
                dotBlockAvx2<T, 2, 2>(w, size_t(r) * ldw + size_t(colBegin), ldw, cols, x + size_t(i) * ldx, ldx,
                                      y + size_t(i) * ldy + size_t(r - rowBegin), ldy);
            if (i < iEnd)
                dotBlockAvx2<T, 2, 1>(w, size_t(r) * ldw + size_t(colBegin), ldw, cols, x + size_t(i) * ldx, ldx,
                                      y + size_t(i) * ldy + size_t(r - rowBegin), ldy);
        }
        for (; r < rowEnd; ++r) {
            for (int i = i0; i < iEnd; ++i)
                dotBlockAvx2<T, 1, 1>(w, size_t(r) * ldw + size_t(colBegin), ldw, cols, x + size_t(i) * ldx, ldx,
                                      y + size_t(i) * ldy + size_t(r - rowBegin), ldy);
        }
    }
}

template <TensorDType T>
void matVecScalar(const void* w, size_t ldw, int rowBegin, int rowEnd, int colBegin, int cols, const float* x,
                  size_t ldx, int m, float* y, size_t ldy)
{
    for (int r = rowBegin; r < rowEnd; ++r) {
        for (int i = 0; i < m; ++i)
            dotPairScalar<T>(w, size_t(r) * ldw + size_t(colBegin), cols, x + size_t(i) * ldx,
                             y + size_t(i) * ldy + size_t(r - rowBegin));
    }
}

} // namespace

namespace {

// A matrix product split by rows of A over the worker pool, each part a single-threaded BLAS
// call: one set of threads (ours, which sleep when idle) serves every parallel step. The parts
// are fixed blocks of rows whatever the thread count, so every count gives the same bits.
void sgemmRows(bool transposeB, int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
               float beta, float* c, int ldc)
{
    static const bool singleThreadedBlas = [] {
        openblas_set_num_threads(1);
        return true;
    }();
    (void)singleThreadedBlas;
    // Blocks of at most 64 rows (each call packs the whole of B, so small blocks repeat that
    // work), smaller for short products so that they still split into about eight parts; a
    // product too small to be worth splitting is one block. The cut depends on the shape only.
    const size_t rows = size_t(std::max(m, 0));
    size_t block = std::clamp<size_t>((rows + 7) / 8, 16, 64);
    if (rows * size_t(n) * size_t(k) < (size_t(1) << 20))
        block = std::max<size_t>(rows, 1);
    parallelBlocks(size_t(m), block, inferenceThreads(), [&](size_t begin, size_t end) {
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
    setKernelPaths({enabled, enabled});
}

void setKernelPaths(const KernelPaths& allowed)
{
    g_allowAvx2 = allowed.avx2;
    g_allowF16c = allowed.f16c;
}

KernelPaths kernelPaths()
{
    return {hasAvx2Fma(), hasF16c()};
}

void matVecRows(const WeightMatrix& w, int rowBegin, int rowEnd, int colBegin, int cols, const float* x, size_t ldx,
                int m, float* y, size_t ldy)
{
    if (rowBegin >= rowEnd || m <= 0)
        return;
    const size_t ldw = size_t(w.cols);
    // The kernel is chosen here, once per product: the loops inside know the weight type.
    const bool wide = hasAvx2Fma() && (w.dtype != TensorDType::F16 || hasF16c());
    switch (w.dtype) {
    case TensorDType::F32:
        (wide ? matVecAvx2<TensorDType::F32> : matVecScalar<TensorDType::F32>)(w.data, ldw, rowBegin, rowEnd, colBegin,
                                                                               cols, x, ldx, m, y, ldy);
        return;
    case TensorDType::F16:
        (wide ? matVecAvx2<TensorDType::F16> : matVecScalar<TensorDType::F16>)(w.data, ldw, rowBegin, rowEnd, colBegin,
                                                                               cols, x, ldx, m, y, ldy);
        return;
    case TensorDType::BF16:
        (wide ? matVecAvx2<TensorDType::BF16> : matVecScalar<TensorDType::BF16>)(w.data, ldw, rowBegin, rowEnd,
                                                                                 colBegin, cols, x, ldx, m, y, ldy);
        return;
    case TensorDType::Other:
        break;
    }
    for (int i = 0; i < m; ++i)
        std::fill(y + size_t(i) * ldy, y + size_t(i) * ldy + size_t(rowEnd - rowBegin), 0.0f);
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
    if (!bias.empty() && m > 8) {
        for (int i = 0; i < m; ++i)
            std::memcpy(y + size_t(i) * n, bias.data(), size_t(n) * sizeof(float));
    }
    const float beta = bias.empty() ? 0.0f : 1.0f;
    if (m <= 8) {
        // Few rows (decoding): bound by reading the weights, which a general product would first
        // copy (pack) as a whole.
        const size_t grain = std::max<size_t>(16, 32768 / size_t(std::max(1, k)));
        parallelFor(size_t(n), grain, inferenceThreads(), [&](size_t begin, size_t end) {
            matVecRows(w, int(begin), int(end), 0, k, x, size_t(k), m, y + begin, size_t(n));
            if (!bias.empty()) {
                for (int i = 0; i < m; ++i) {
                    float* row = y + size_t(i) * size_t(n);
                    for (size_t r = begin; r < end; ++r)
                        row[r] += bias[r];
                }
            }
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
        parallelFor(size_t(rows), 16, inferenceThreads(), [&](size_t begin, size_t end) {
            convertRange(w.dtype, w.data, size_t(r0 + int(begin)) * k, (end - begin) * size_t(k), buffer + begin * k);
        });
        sgemmRows(true, m, rows, k, 1.0f, x, k, buffer, k, beta, y + r0, n);
    }
}

void layerNorm(const float* x, int m, int d, const float* gamma, const float* beta, float* y)
{
    parallelFor(size_t(m), 16, inferenceThreads(), [&](size_t begin, size_t end) {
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

// Unnormalised exponentials of a row of scores: row[j] = exp(row[j] − max); returns the max and
// sets `sum`.
float expRowScalar(float* row, int n, float& sum)
{
    float mx = -INFINITY;
    for (int j = 0; j < n; ++j)
        mx = std::max(mx, row[j]);
    sum = 0;
    for (int j = 0; j < n; ++j) {
        row[j] = fastExp(row[j] - mx);
        sum += row[j];
    }
    return mx;
}

void softmaxRowScalar(float* row, int n, int valid)
{
    float sum = 0;
    expRowScalar(row, valid, sum);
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

__attribute__((target("avx2,fma"))) float expRowAvx2(float* row, int n, float& sum)
{
    __m256 mx8 = _mm256_set1_ps(-INFINITY);
    int j = 0;
    for (; j + 8 <= n; j += 8)
        mx8 = _mm256_max_ps(mx8, _mm256_loadu_ps(row + j));
    float lanes[8];
    _mm256_storeu_ps(lanes, mx8);
    float mx = -INFINITY;
    for (float l : lanes)
        mx = std::max(mx, l);
    for (; j < n; ++j)
        mx = std::max(mx, row[j]);
    const __m256 m = _mm256_set1_ps(mx);
    __m256 sum8 = _mm256_setzero_ps();
    j = 0;
    for (; j + 8 <= n; j += 8) {
        const __m256 e = exp256(_mm256_sub_ps(_mm256_loadu_ps(row + j), m));
        _mm256_storeu_ps(row + j, e);
        sum8 = _mm256_add_ps(sum8, e);
    }
    _mm256_storeu_ps(lanes, sum8);
    sum = 0;
    for (float l : lanes)
        sum += l;
    for (; j < n; ++j) {
        row[j] = fastExp(row[j] - mx);
        sum += row[j];
    }
    return mx;
}

__attribute__((target("avx2,fma"))) void softmaxRowAvx2(float* row, int n, int valid)
{
    float sum = 0;
    expRowAvx2(row, valid, sum);
    const __m256 inv = _mm256_set1_ps(1.0f / sum);
    int j = 0;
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

__attribute__((target("avx2"))) float maxOfAvx2(const float* x, size_t n)
{
    __m256 m0 = _mm256_set1_ps(-INFINITY), m1 = m0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        m0 = _mm256_max_ps(m0, _mm256_loadu_ps(x + i));
        m1 = _mm256_max_ps(m1, _mm256_loadu_ps(x + i + 8));
    }
    float lanes[8];
    _mm256_storeu_ps(lanes, _mm256_max_ps(m0, m1));
    float mx = -INFINITY;
    for (float l : lanes)
        mx = std::max(mx, l);
    for (; i < n; ++i)
        mx = std::max(mx, x[i]);
    return mx;
}

float maxOf(const float* x, size_t n)
{
    if (hasAvx2Fma())
        return maxOfAvx2(x, n);
    float mx = -INFINITY;
    for (size_t i = 0; i < n; ++i)
        mx = std::max(mx, x[i]);
    return mx;
}

double logSumExpScalar(const float* x, size_t n, float mx)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != -INFINITY)
            sum += std::exp(double(x[i]) - double(mx));
    }
    return sum;
}

// Eight lanes of float exponentials, added into a double every block so that a whole vocabulary's
// worth of terms keeps its precision.
__attribute__((target("avx2,fma"))) double logSumExpAvx2(const float* x, size_t n, float mx)
{
    const __m256 m = _mm256_set1_ps(mx);
    const __m256 negInf = _mm256_set1_ps(-INFINITY);
    double sum = 0;
    float lanes[8];
    size_t i = 0;
    while (i + 8 <= n) {
        __m256 block = _mm256_setzero_ps();
        for (const size_t end = std::min(n, i + 1024); i + 8 <= end; i += 8) {
            const __m256 v = _mm256_loadu_ps(x + i);
            const __m256 e = exp256(_mm256_sub_ps(v, m));
            block = _mm256_add_ps(block, _mm256_and_ps(e, _mm256_cmp_ps(v, negInf, _CMP_NEQ_OQ)));
        }
        _mm256_storeu_ps(lanes, block);
        for (float l : lanes)
            sum += double(l);
    }
    return sum + logSumExpScalar(x + i, n - i, mx);
}

void softmaxRow(float* row, int n, int valid)
{
    if (hasAvx2Fma())
        softmaxRowAvx2(row, n, valid);
    else
        softmaxRowScalar(row, n, valid);
}

} // namespace

void geluSpan(float* x, size_t n)
{
    if (hasAvx2Fma())
        geluSpanAvx2(x, n);
    else
        geluSpanScalar(x, n);
}

double logSumExp(const float* x, size_t n)
{
    const float mx = maxOf(x, n);
    if (mx == -INFINITY)
        return -std::numeric_limits<double>::infinity();
    return std::log(hasAvx2Fma() ? logSumExpAvx2(x, n, mx) : logSumExpScalar(x, n, mx)) + double(mx);
}

size_t argMax(const float* x, size_t n)
{
    const float mx = maxOf(x, n);
    return size_t(std::find(x, x + n, mx) - x);
}

void geluInPlace(float* x, size_t n)
{
    parallelFor(n, 32768, inferenceThreads(), [&](size_t begin, size_t end) { geluSpan(x + begin, end - begin); });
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
    parallelFor(n, 32768, inferenceThreads(), [&](size_t begin, size_t end) {
        gateSpan(x + begin, x + begin, x + begin, end - begin);
    });
}

void gluRows(const float* x, int m, int d, float* y)
{
    parallelFor(size_t(m), std::max<size_t>(1, 32768 / size_t(std::max(1, d))), inferenceThreads(),
                [&](size_t begin, size_t end) {
                    for (size_t i = begin; i < end; ++i) {
                        const float* row = x + i * size_t(2 * d);
                        gateSpan(row, row + d, y + i * size_t(d), size_t(d));
                    }
                });
}

void softmaxRows(float* x, int m, int n, const int* validCounts)
{
    parallelFor(size_t(m), std::max<size_t>(1, 32768 / size_t(std::max(1, n))), inferenceThreads(), [&](size_t begin, size_t end) {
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
    parallelFor(size_t(heads), std::max<size_t>(1, 32768 / std::max<size_t>(1, perHead)), inferenceThreads(),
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

namespace {

// Keys transposed: the scores of eight keys build up lane-wise over the head's dimensions, with
// no horizontal sums; values row-wise: the output stays in registers across all keys. Keys (TK)
// and values (TV) are fp32 or fp16; the arithmetic is the same for both. Scores of row i are at
// scores + i * lds. Without `rowMax` the scores become a softmax; with it they stay unnormalised
// (exp(score − max), the max and the sum written per row), for blocks merged afterwards.
template <TensorDType TK, TensorDType TV>
void attendHeadTransposedScalar(const float* q, int rows, int ldq, const void* kT, int ldk, const void* v, int keys,
                                int headDim, const int* valid, float* scores, size_t lds, float* rowMax, float* rowSum,
                                float* out, int ldo)
{
    for (int i = 0; i < rows; ++i) {
        const int limit = valid ? valid[i] : keys;
        const float* qi = q + size_t(i) * size_t(ldq);
        float* s = scores + size_t(i) * lds;
        std::fill(s, s + limit, 0.0f);
        for (int c = 0; c < headDim; ++c) {
            const size_t kc = size_t(c) * size_t(ldk);
            for (int j = 0; j < limit; ++j)
                s[j] += qi[c] * load1<TK>(kT, kc + size_t(j));
        }
        if (rowMax)
            rowMax[i] = expRowScalar(s, limit, rowSum[i]);
        else
            softmaxRowScalar(s, limit, limit);
        float* o = out + size_t(i) * size_t(ldo);
        std::fill(o, o + headDim, 0.0f);
        for (int j = 0; j < limit; ++j) {
            const size_t vj = size_t(j) * size_t(headDim);
            for (int c = 0; c < headDim; ++c)
                o[c] += s[j] * load1<TV>(v, vj + size_t(c));
        }
    }
}

// out[c0 .. c0 + 8G) = Σ_j p[j] · v[j][c0 ..], keys in order.
template <TensorDType TV, int G>
__attribute__((target("avx2,fma,f16c"))) inline void weightedValuesAvx2(const float* p, int keys, const void* v,
                                                                       int headDim, int c0, float* out)
{
    __m256 acc[G];
    for (int u = 0; u < G; ++u)
        acc[u] = _mm256_setzero_ps();
    for (int j = 0; j < keys; ++j) {
        const __m256 pj = _mm256_set1_ps(p[j]);
        const size_t vj = size_t(j) * size_t(headDim) + size_t(c0);
        for (int u = 0; u < G; ++u)
            acc[u] = _mm256_fmadd_ps(pj, load8<TV>(v, vj + size_t(8 * u)), acc[u]);
    }
    for (int u = 0; u < G; ++u)
        _mm256_storeu_ps(out + c0 + 8 * u, acc[u]);
}

template <TensorDType TK, TensorDType TV>
__attribute__((target("avx2,fma,f16c"))) void attendHeadTransposedAvx2(const float* q, int rows, int ldq,
                                                                      const void* kT, int ldk, const void* v, int keys,
                                                                      int headDim, const int* valid, float* scores,
                                                                      size_t lds, float* rowMax, float* rowSum,
                                                                      float* out, int ldo)
{
    if (headDim % 8 != 0) {
        attendHeadTransposedScalar<TK, TV>(q, rows, ldq, kT, ldk, v, keys, headDim, valid, scores, lds, rowMax, rowSum,
                                           out, ldo);
        return;
    }
    for (int i = 0; i < rows; ++i) {
        const int limit = valid ? valid[i] : keys;
        const int padded = (limit + 7) / 8 * 8; // padding columns are finite and ignored
        const float* qi = q + size_t(i) * size_t(ldq);
        float* s = scores + size_t(i) * lds;
        // Scores: one pass per key dimension over a whole row of the transposed keys (a single
        // stream for the prefetcher), the row of scores staying in L1. Each score still adds its
        // products in dimension order from zero, as one register accumulator would.
        std::fill(s, s + padded, 0.0f);
        for (int c = 0; c < headDim; ++c) {
            const __m256 qc = _mm256_set1_ps(qi[c]);
            const size_t kc = size_t(c) * size_t(ldk);
            for (int j = 0; j < padded; j += 8)
                _mm256_storeu_ps(s + j, _mm256_fmadd_ps(qc, load8<TK>(kT, kc + size_t(j)), _mm256_loadu_ps(s + j)));
        }
        if (rowMax)
            rowMax[i] = expRowAvx2(s, limit, rowSum[i]);
        else
            softmaxRowAvx2(s, limit, limit);
        // Weighted values: 64 columns per pass, so a head of 64 reads each value row once.
        float* o = out + size_t(i) * size_t(ldo);
        int c0 = 0;
        for (; c0 + 64 <= headDim; c0 += 64)
            weightedValuesAvx2<TV, 8>(s, limit, v, headDim, c0, o);
        for (; c0 < headDim; c0 += 8)
            weightedValuesAvx2<TV, 1>(s, limit, v, headDim, c0, o);
    }
}

// float to half precision, rounded to nearest (ties to even) as the F16C instruction rounds, so
// both paths store the same bits. Overflow becomes infinity, NaN stays NaN.
inline uint16_t floatToHalfBits(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000u;
    x &= 0x7FFFFFFFu;
    if (x > 0x7F800000u)
        return uint16_t(sign | 0x7E00u | ((x >> 13) & 0x3FFu));
    if (x >= 0x477FF000u) // 65520 and above round to infinity
        return uint16_t(sign | 0x7C00u);
    if (x < 0x38800000u) { // below the smallest normal half: a subnormal or zero
        if (x < 0x33000000u)
            return uint16_t(sign);
        const uint32_t exponent = x >> 23;
        const uint32_t mantissa = (x & 0x7FFFFFu) | 0x800000u;
        const uint32_t shift = 126u - exponent;
        uint32_t h = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1u);
        if (rest > halfway || (rest == halfway && (h & 1u)))
            ++h;
        return uint16_t(sign | h);
    }
    uint32_t h = (x - 0x38000000u) >> 13;
    const uint32_t rest = x & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u)))
        ++h;
    return uint16_t(sign | h);
}

__attribute__((target("f16c,avx"))) void floatToHalfF16c(const float* in, size_t n, uint16_t* out)
{
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(in + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        out[i] = floatToHalfBits(in[i]);
}

} // namespace

void attendHead(const float* q, int rows, int ldq, const float* kT, int ldk, const float* v, int keys, int headDim,
                const int* valid, float* scores, float* out, int ldo)
{
    constexpr TensorDType F32 = TensorDType::F32;
    if (hasAvx2Fma())
        attendHeadTransposedAvx2<F32, F32>(q, rows, ldq, kT, ldk, v, keys, headDim, valid, scores, size_t(ldk), nullptr,
                                           nullptr, out, ldo);
    else
        attendHeadTransposedScalar<F32, F32>(q, rows, ldq, kT, ldk, v, keys, headDim, valid, scores, size_t(ldk),
                                             nullptr, nullptr, out, ldo);
}

void attendHeadHalfValues(const float* q, int rows, int ldq, const float* kT, int ldk, const uint16_t* v, int keys,
                          int headDim, const int* valid, float* scores, float* out, int ldo)
{
    constexpr TensorDType F32 = TensorDType::F32, F16 = TensorDType::F16;
    if (hasAvx2Fma() && hasF16c())
        attendHeadTransposedAvx2<F32, F16>(q, rows, ldq, kT, ldk, v, keys, headDim, valid, scores, size_t(ldk), nullptr,
                                           nullptr, out, ldo);
    else
        attendHeadTransposedScalar<F32, F16>(q, rows, ldq, kT, ldk, v, keys, headDim, valid, scores, size_t(ldk),
                                             nullptr, nullptr, out, ldo);
}

void attendBlockHalfValues(const float* q, int rows, int ldq, const float* kT, int ldk, const uint16_t* v, int keys,
                           int headDim, float* scores, float* rowMax, float* rowSum, float* out, int ldo)
{
    constexpr TensorDType F32 = TensorDType::F32, F16 = TensorDType::F16;
    const size_t lds = size_t(keys + 7) / 8 * 8;
    if (hasAvx2Fma() && hasF16c())
        attendHeadTransposedAvx2<F32, F16>(q, rows, ldq, kT, ldk, v, keys, headDim, nullptr, scores, lds, rowMax, rowSum,
                                           out, ldo);
    else
        attendHeadTransposedScalar<F32, F16>(q, rows, ldq, kT, ldk, v, keys, headDim, nullptr, scores, lds, rowMax,
                                             rowSum, out, ldo);
}

void mergeAttentionBlocks(int blocks, const float* max, const float* sum, const float* blockOut, size_t ldb,
                          int headDim, float* out)
{
    float mx = -INFINITY;
    for (int b = 0; b < blocks; ++b)
        mx = std::max(mx, max[b]);
    float total = 0;
    std::fill(out, out + headDim, 0.0f);
    for (int b = 0; b < blocks; ++b) {
        const float w = std::exp(max[b] - mx);
        total += w * sum[b];
        const float* o = blockOut + size_t(b) * ldb;
        for (int c = 0; c < headDim; ++c)
            out[c] += w * o[c];
    }
    const float inv = 1.0f / total;
    for (int c = 0; c < headDim; ++c)
        out[c] *= inv;
}

void floatToHalf(const float* in, size_t n, uint16_t* out)
{
    if (hasF16c()) {
        floatToHalfF16c(in, n, out);
        return;
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = floatToHalfBits(in[i]);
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
