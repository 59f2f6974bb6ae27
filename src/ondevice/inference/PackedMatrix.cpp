// GCC 12's AVX-512 intrinsics start some results from a deliberately undefined register, which
// its uninitialised-value warnings report at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "ondevice/inference/PackedMatrix.h"

#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/Workers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include <immintrin.h>
#include <sys/mman.h>

namespace velka::inference {

namespace {

#define VELKA_AVX2 __attribute__((target("avx2,fma,f16c")))
#define VELKA_AVX512 __attribute__((target("avx512f,avx2,fma,f16c")))

// Loops over a kernel's accumulators, unrolled whole: only then does GCC keep an accumulator
// array in registers instead of storing it to the stack at every column.
#if defined(__clang__)
#define VELKA_UNROLL _Pragma("unroll")
#else
#define VELKA_UNROLL _Pragma("GCC unroll 32")
#endif

constexpr int kPanel = PackedView::kPanelRows;

size_t elementSize(TensorDType type)
{
    return type == TensorDType::F32 ? 4 : 2;
}

// ---- packing ----------------------------------------------------------------------------------

// Panels [panelBegin, panelEnd) of a matrix of Element values whose element (r, c) is at
// data[r·rowStride + c·colStride].
template <class Element>
void packPanelsOf(const Element* src, int rows, int cols, size_t rowStride, size_t colStride, Element* out,
                  int panelBegin, int panelEnd)
{
    const size_t panelElements = size_t(cols) * kPanel;
    for (int p = panelBegin; p < panelEnd; ++p) {
        Element* panel = out + size_t(p) * panelElements;
        const int r0 = p * kPanel;
        const int count = std::min(kPanel, rows - r0);
        if (count < kPanel)
            std::fill(panel, panel + panelElements, Element(0));
        if (colStride == 1) {
            // Rows of the source are contiguous: a block of columns at a time, so the writes of
            // the panel's 16 rows stay within a few pages.
            constexpr int kBlock = 256;
            for (int c0 = 0; c0 < cols; c0 += kBlock) {
                const int c1 = std::min(cols, c0 + kBlock);
                for (int l = 0; l < count; ++l) {
                    const Element* row = src + size_t(r0 + l) * rowStride;
                    for (int c = c0; c < c1; ++c)
                        panel[size_t(c) * kPanel + size_t(l)] = row[c];
                }
            }
        } else if (rowStride == 1) {
            // Columns of the source are contiguous: each column of the panel is one copy.
            for (int c = 0; c < cols; ++c)
                std::copy_n(src + size_t(c) * colStride + size_t(r0), count, panel + size_t(c) * kPanel);
        } else {
            for (int c = 0; c < cols; ++c) {
                for (int l = 0; l < count; ++l)
                    panel[size_t(c) * kPanel + size_t(l)] = src[size_t(r0 + l) * rowStride + size_t(c) * colStride];
            }
        }
    }
}

void packPanels(TensorDType type, const void* data, int rows, int cols, size_t rowStride, size_t colStride, void* out,
                int panelBegin, int panelEnd)
{
    if (type == TensorDType::F32)
        packPanelsOf(static_cast<const uint32_t*>(data), rows, cols, rowStride, colStride, static_cast<uint32_t*>(out),
                     panelBegin, panelEnd);
    else
        packPanelsOf(static_cast<const uint16_t*>(data), rows, cols, rowStride, colStride, static_cast<uint16_t*>(out),
                     panelBegin, panelEnd);
}

// ---- product kernels ----------------------------------------------------------------------------
//
// A kernel multiplies a tile of MR input rows (read in place, each value broadcast) with one or
// two panels over a block of columns, keeping the MR x 16·NP outputs in registers. Each output
// starts from the bias (or zero) on the first block and from its stored value on later ones, and
// adds x·w with one fused multiply-add per column: the same chain whatever the tile, the block or
// the vector width.

struct TileJob {
    const float* x;       // input row 0 at the block's first column: x[r · ldx + c]
    size_t ldx;
    const std::byte* w;   // the first panel at the block's first column
    size_t panelBytes;    // from one panel to the next
    int columns;          // in the block
    float* y;             // output row 0, the first panel's first output
    size_t ldy;
    const float* bias;    // the first panel's first bias value, or null
    bool first;           // the first block: start from the bias
    int valid[2];         // outputs of each panel inside the product (16 but in the last)
};
using TileKernel = void (*)(const TileJob&);

template <TensorDType T>
VELKA_AVX512 inline __m512 panelRow512(const std::byte* w, int c)
{
    if constexpr (T == TensorDType::F32) {
        return _mm512_loadu_ps(reinterpret_cast<const float*>(w) + size_t(c) * kPanel);
    } else {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w) + c);
        if constexpr (T == TensorDType::F16)
            return _mm512_cvtph_ps(h);
        else
            return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(h), 16));
    }
}

constexpr int kRowsAvx512 = 12;

template <TensorDType T, int MR, int NP>
VELKA_AVX512 void tileAvx512(const TileJob& j)
{
    __m512 acc[MR][NP];
    __mmask16 mask[NP];
    VELKA_UNROLL
    for (int p = 0; p < NP; ++p)
        mask[p] = __mmask16((1u << j.valid[p]) - 1u);
    VELKA_UNROLL
    for (int r = 0; r < MR; ++r) {
        VELKA_UNROLL
        for (int p = 0; p < NP; ++p) {
            if (!j.first)
                acc[r][p] = _mm512_maskz_loadu_ps(mask[p], j.y + size_t(r) * j.ldy + size_t(p) * kPanel);
            else if (j.bias)
                acc[r][p] = _mm512_maskz_loadu_ps(mask[p], j.bias + size_t(p) * kPanel);
            else
                acc[r][p] = _mm512_setzero_ps();
        }
    }
    const float* x = j.x;
    const size_t ldx = j.ldx;
    const std::byte* weights = j.w;
    const size_t panelBytes = j.panelBytes;
    const int columns = j.columns;
    for (int c = 0; c < columns; ++c) {
        __m512 w[NP];
        VELKA_UNROLL
        for (int p = 0; p < NP; ++p)
            w[p] = panelRow512<T>(weights + size_t(p) * panelBytes, c);
        VELKA_UNROLL
        for (int r = 0; r < MR; ++r) {
            const __m512 a = _mm512_set1_ps(x[size_t(r) * ldx + size_t(c)]);
            VELKA_UNROLL
            for (int p = 0; p < NP; ++p)
                acc[r][p] = _mm512_fmadd_ps(a, w[p], acc[r][p]);
        }
    }
    VELKA_UNROLL
    for (int r = 0; r < MR; ++r) {
        VELKA_UNROLL
        for (int p = 0; p < NP; ++p)
            _mm512_mask_storeu_ps(j.y + size_t(r) * j.ldy + size_t(p) * kPanel, mask[p], acc[r][p]);
    }
}

template <TensorDType T>
VELKA_AVX2 inline __m256 panelHalf256(const std::byte* w, int c, int half)
{
    if constexpr (T == TensorDType::F32) {
        return _mm256_loadu_ps(reinterpret_cast<const float*>(w) + size_t(c) * kPanel + size_t(half) * 8);
    } else {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w) + 2 * size_t(c) + size_t(half));
        if constexpr (T == TensorDType::F16)
            return _mm256_cvtph_ps(h);
        else
            return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(h), 16));
    }
}

// The lanes [0, n) of an eight-lane mask (all of them for n >= 8).
VELKA_AVX2 inline __m256i lanes8(int n)
{
    alignas(32) static const int32_t bits[16] = {-1, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0};
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bits + 8 - std::clamp(n, 0, 8)));
}

constexpr int kRowsAvx2 = 6;

VELKA_AVX2 inline __m256 loadLanes(const float* from, bool whole, __m256i mask)
{
    return whole ? _mm256_loadu_ps(from) : _mm256_maskload_ps(from, mask);
}

template <TensorDType T, int MR>
VELKA_AVX2 void tileAvx2(const TileJob& j)
{
    __m256 acc[MR][2];
    // Masked loads and stores are slow on some processors (AMD's above all): only a panel's last,
    // partial one uses them.
    const bool whole = j.valid[0] == kPanel;
    const __m256i mask[2] = {lanes8(j.valid[0]), lanes8(j.valid[0] - 8)};
    VELKA_UNROLL
    for (int r = 0; r < MR; ++r) {
        VELKA_UNROLL
        for (int h = 0; h < 2; ++h) {
            if (!j.first)
                acc[r][h] = loadLanes(j.y + size_t(r) * j.ldy + size_t(h) * 8, whole, mask[h]);
            else if (j.bias)
                acc[r][h] = loadLanes(j.bias + size_t(h) * 8, whole, mask[h]);
            else
                acc[r][h] = _mm256_setzero_ps();
        }
    }
    const float* x = j.x;
    const size_t ldx = j.ldx;
    const std::byte* w = j.w;
    const int columns = j.columns;
    for (int c = 0; c < columns; ++c) {
        const __m256 w0 = panelHalf256<T>(w, c, 0);
        const __m256 w1 = panelHalf256<T>(w, c, 1);
        VELKA_UNROLL
        for (int r = 0; r < MR; ++r) {
            const __m256 a = _mm256_broadcast_ss(x + size_t(r) * ldx + size_t(c));
            acc[r][0] = _mm256_fmadd_ps(a, w0, acc[r][0]);
            acc[r][1] = _mm256_fmadd_ps(a, w1, acc[r][1]);
        }
    }
    VELKA_UNROLL
    for (int r = 0; r < MR; ++r) {
        VELKA_UNROLL
        for (int h = 0; h < 2; ++h) {
            float* to = j.y + size_t(r) * j.ldy + size_t(h) * 8;
            if (whole)
                _mm256_storeu_ps(to, acc[r][h]);
            else
                _mm256_maskstore_ps(to, mask[h], acc[r][h]);
        }
    }
}

constexpr int kRowsPortable = 2;

// Four half-precision values widened with SSE2 alone, exactly (normals, subnormals, infinities and
// NaNs): the exponent and mantissa bits moved into place and scaled by 2^112, which is exact.
inline __m128 halvesToFloats(__m128i h)
{
    const __m128i magnitude = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), 13);
    __m128 f = _mm_mul_ps(_mm_castsi128_ps(magnitude), _mm_castsi128_ps(_mm_set1_epi32(int((254 - 15) << 23))));
    const __m128 infOrNan = _mm_cmpge_ps(f, _mm_castsi128_ps(_mm_set1_epi32(int((127 + 16) << 23))));
    f = _mm_or_ps(f, _mm_and_ps(infOrNan, _mm_castsi128_ps(_mm_set1_epi32(0x7F800000))));
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
    return _mm_or_ps(f, _mm_castsi128_ps(sign));
}

// A panel's 16 values of column c as four float vectors.
template <TensorDType T>
inline void panelColumn(const std::byte* w, int c, __m128* out)
{
    if constexpr (T == TensorDType::F32) {
        const float* p = reinterpret_cast<const float*>(w) + size_t(c) * kPanel;
        for (int q = 0; q < 4; ++q)
            out[q] = _mm_loadu_ps(p + 4 * q);
    } else {
        const auto* p = reinterpret_cast<const __m128i*>(w) + 2 * size_t(c);
        const __m128i zero = _mm_setzero_si128();
        for (int q = 0; q < 2; ++q) {
            const __m128i h = _mm_loadu_si128(p + q);
            if constexpr (T == TensorDType::F16) {
                out[2 * q] = halvesToFloats(_mm_unpacklo_epi16(h, zero));
                out[2 * q + 1] = halvesToFloats(_mm_unpackhi_epi16(h, zero));
            } else {
                out[2 * q] = _mm_castsi128_ps(_mm_unpacklo_epi16(zero, h));
                out[2 * q + 1] = _mm_castsi128_ps(_mm_unpackhi_epi16(zero, h));
            }
        }
    }
}

// Two rows by one panel with the SSE2 of every x86-64 processor (multiply, then add: two
// roundings, unlike the fused paths): eight accumulators and four weight vectors fit its 16
// registers.
template <TensorDType T, int MR>
void tilePortable(const TileJob& j)
{
    __m128 acc[MR][4];
    alignas(16) float start[kPanel];
    const int valid = j.valid[0];
    for (int r = 0; r < MR; ++r) {
        for (int l = 0; l < kPanel; ++l) {
            if (l >= valid)
                start[l] = 0.0f;
            else if (!j.first)
                start[l] = j.y[size_t(r) * j.ldy + size_t(l)];
            else
                start[l] = j.bias ? j.bias[l] : 0.0f;
        }
        for (int q = 0; q < 4; ++q)
            acc[r][q] = _mm_load_ps(start + 4 * q);
    }
    for (int c = 0; c < j.columns; ++c) {
        __m128 wv[4];
        panelColumn<T>(j.w, c, wv);
        for (int r = 0; r < MR; ++r) {
            const __m128 a = _mm_set1_ps(j.x[size_t(r) * j.ldx + size_t(c)]);
            for (int q = 0; q < 4; ++q)
                acc[r][q] = _mm_add_ps(acc[r][q], _mm_mul_ps(a, wv[q]));
        }
    }
    alignas(16) float out[kPanel];
    for (int r = 0; r < MR; ++r) {
        for (int q = 0; q < 4; ++q)
            _mm_store_ps(out + 4 * q, acc[r][q]);
        for (int l = 0; l < valid; ++l)
            j.y[size_t(r) * j.ldy + size_t(l)] = out[l];
    }
}

// One way of running the products: the kernels of one instruction set and their tile shape.
struct Family {
    int rows;      // input rows of a full tile
    int panels;    // panels a kernel takes at once
    int columns;   // columns per block (a block's panels stay in cache while the tiles pass)
    bool widensFirst; // half-precision panels are widened a block at a time, not in registers
    TileKernel (*kernel)(TensorDType type, int rows, int panels);
};

template <TensorDType T, size_t... I>
constexpr std::array<TileKernel, sizeof...(I)> avx512Kernels(std::index_sequence<I...>, std::integral_constant<int, 1>)
{
    return {&tileAvx512<T, int(I) + 1, 1>...};
}

template <TensorDType T, size_t... I>
constexpr std::array<TileKernel, sizeof...(I)> avx512Kernels(std::index_sequence<I...>, std::integral_constant<int, 2>)
{
    return {&tileAvx512<T, int(I) + 1, 2>...};
}

template <TensorDType T, size_t... I>
constexpr std::array<TileKernel, sizeof...(I)> avx2Kernels(std::index_sequence<I...>)
{
    return {&tileAvx2<T, int(I) + 1>...};
}

template <TensorDType T, size_t... I>
constexpr std::array<TileKernel, sizeof...(I)> portableKernels(std::index_sequence<I...>)
{
    return {&tilePortable<T, int(I) + 1>...};
}

template <TensorDType T>
TileKernel avx512Kernel(int rows, int panels)
{
    using Rows = std::make_index_sequence<kRowsAvx512>;
    static constexpr auto one = avx512Kernels<T>(Rows(), std::integral_constant<int, 1>());
    static constexpr auto two = avx512Kernels<T>(Rows(), std::integral_constant<int, 2>());
    return (panels == 2 ? two : one)[size_t(rows - 1)];
}

template <TensorDType T>
TileKernel avx2Kernel(int rows, int)
{
    static constexpr auto kernels = avx2Kernels<T>(std::make_index_sequence<kRowsAvx2>());
    return kernels[size_t(rows - 1)];
}

template <TensorDType T>
TileKernel portableKernel(int rows, int)
{
    static constexpr auto kernels = portableKernels<T>(std::make_index_sequence<kRowsPortable>());
    return kernels[size_t(rows - 1)];
}

// pick(std::integral_constant<TensorDType, T>) for the weight type at hand.
template <class Pick>
TileKernel forType(TensorDType type, const Pick& pick)
{
    switch (type) {
    case TensorDType::F16:
        return pick(std::integral_constant<TensorDType, TensorDType::F16>());
    case TensorDType::BF16:
        return pick(std::integral_constant<TensorDType, TensorDType::BF16>());
    default:
        return pick(std::integral_constant<TensorDType, TensorDType::F32>());
    }
}

TileKernel pickAvx512(TensorDType type, int rows, int panels)
{
    return forType(type, [&](auto t) { return avx512Kernel<decltype(t)::value>(rows, panels); });
}

TileKernel pickAvx2(TensorDType type, int rows, int panels)
{
    return forType(type, [&](auto t) { return avx2Kernel<decltype(t)::value>(rows, panels); });
}

TileKernel pickPortable(TensorDType type, int rows, int panels)
{
    return forType(type, [&](auto t) { return portableKernel<decltype(t)::value>(rows, panels); });
}

constexpr Family kAvx512{kRowsAvx512, 2, 256, false, &pickAvx512};
constexpr Family kAvx2{kRowsAvx2, 1, 256, false, &pickAvx2};
constexpr Family kPortable{kRowsPortable, 1, 256, true, &pickPortable};

// The family of the kernel path in use, chosen once per call.
const Family& currentFamily()
{
    const KernelPaths paths = kernelPaths();
    if (paths.avx512)
        return kAvx512;
    if (paths.avx2)
        return kAvx2;
    return kPortable;
}

// Outputs of panels [panelBegin, panelEnd) (ending at output rowEnd) for the tiles
// [tileBegin, tileEnd) of input rows x (row stride ldx); y is the output of row 0 and output
// rowBegin.
void runTiles(const Family& f, const PackedView& w, int panelBegin, int panelEnd, int rowBegin, int rowEnd,
              const float* bias, const float* x, size_t ldx, int tileBegin, int tileEnd, int m, float* y, size_t ldy)
{
    const int k = w.cols;
    const size_t size = elementSize(w.dtype);
    const size_t panelBytes = w.panelElements() * size;
    const auto* weights = static_cast<const std::byte*>(w.data);
    if (k == 0) {
        for (int i = tileBegin * f.rows; i < std::min(m, tileEnd * f.rows); ++i) {
            for (int r = panelBegin * kPanel; r < rowEnd; ++r)
                y[size_t(i) * ldy + size_t(r - rowBegin)] = bias ? bias[r] : 0.0f;
        }
        return;
    }
    auto job = [&](int t, int p, int panels, int k0, int columns) {
        TileJob j;
        j.x = x + size_t(t) * size_t(f.rows) * ldx + size_t(k0);
        j.ldx = ldx;
        j.w = weights + size_t(p) * panelBytes + size_t(k0) * kPanel * size;
        j.panelBytes = panelBytes;
        j.columns = columns;
        j.y = y + size_t(t) * size_t(f.rows) * ldy + size_t(p * kPanel - rowBegin);
        j.ldy = ldy;
        j.bias = bias ? bias + size_t(p) * kPanel : nullptr;
        j.first = k0 == 0;
        for (int q = 0; q < 2; ++q)
            j.valid[q] = std::clamp(rowEnd - (p + q) * kPanel, 0, kPanel);
        return j;
    };
    if (f.widensFirst && w.dtype != TensorDType::F32 && tileEnd - tileBegin > 1) {
        // Kernels without wide conversions widen a block of each panel once, for all the tiles.
        alignas(64) float widened[size_t(256) * kPanel];
        for (int k0 = 0; k0 < k; k0 += 256) {
            const int columns = std::min(256, k - k0);
            for (int p = panelBegin; p < panelEnd; ++p) {
                convertToFloat(w.dtype, weights + size_t(p) * panelBytes, size_t(k0) * kPanel, size_t(columns) * kPanel,
                               widened);
                for (int t = tileBegin; t < tileEnd; ++t) {
                    TileJob j = job(t, p, 1, k0, columns);
                    j.w = reinterpret_cast<const std::byte*>(widened);
                    f.kernel(TensorDType::F32, std::min(f.rows, m - t * f.rows), 1)(j);
                }
            }
        }
        return;
    }
    // Blocks of columns whose panels stay in the core's own cache while every tile passes over
    // them, in groups of about 256 KB. A single tile passes once: it reads each panel whole, one
    // forward stream.
    const int blockColumns = tileEnd - tileBegin == 1 ? k : f.columns;
    const size_t blockPanelBytes = size_t(blockColumns) * kPanel * size;
    const int groupPanels = std::max(1, int((size_t(256) << 10) / blockPanelBytes) / f.panels) * f.panels;
    for (int k0 = 0; k0 < k; k0 += blockColumns) {
        const int columns = std::min(blockColumns, k - k0);
        for (int g = panelBegin; g < panelEnd; g += groupPanels) {
            const int groupEnd = std::min(panelEnd, g + groupPanels);
            for (int t = tileBegin; t < tileEnd; ++t) {
                const int rows = std::min(f.rows, m - t * f.rows);
                for (int p = g; p < groupEnd;) {
                    const int panels = std::min(f.panels, groupEnd - p);
                    f.kernel(w.dtype, rows, panels)(job(t, p, panels, k0, columns));
                    p += panels;
                }
            }
        }
    }
}

} // namespace

size_t packedBytes(TensorDType type, int rows, int cols)
{
    const size_t panels = size_t((std::max(rows, 0) + kPanel - 1) / kPanel);
    return panels * size_t(std::max(cols, 0)) * kPanel * elementSize(type);
}

PackedView packInto(TensorDType type, const void* data, int rows, int cols, size_t rowStride, size_t colStride,
                    void* out)
{
    PackedView view{type, out, rows, cols};
    packPanels(type, data, rows, cols, rowStride, colStride, out, 0, view.panels());
    return view;
}

PackedMatrix PackedMatrix::fromRows(TensorDType type, const void* data, int rows, int cols)
{
    PackedMatrix m = allocate(type, rows, cols);
    m.packChunks(data, {});
    return m;
}

PackedMatrix PackedMatrix::allocate(TensorDType type, int rows, int cols)
{
    PackedMatrix m;
    m.m_bytes = packedBytes(type, rows, cols);
    // Large matrices on huge pages where the system offers them: fewer page faults while packing
    // and fewer TLB misses while streaming.
    constexpr size_t kHuge = size_t(2) << 20;
    const size_t alignment = m.m_bytes >= 2 * kHuge ? kHuge : 64;
    const size_t rounded = std::max<size_t>(alignment, (m.m_bytes + alignment - 1) / alignment * alignment);
    void* storage = std::aligned_alloc(alignment, rounded);
    if (!storage)
        throw std::bad_alloc();
    m.m_storage.reset(storage, [](void* p) { std::free(p); });
    if (alignment == kHuge)
        madvise(storage, rounded, MADV_HUGEPAGE);
    m.m_view = PackedView{type, storage, rows, cols};
    return m;
}

void PackedMatrix::packChunks(const void* data, const std::function<void(size_t, size_t)>& packed)
{
    // Chunks of whole panels, about 8 MB of source each, packed by all threads; after each one
    // the caller hears which bytes of the source are done with.
    const PackedView& v = m_view;
    const size_t size = elementSize(v.dtype);
    const size_t panelBytes = std::max<size_t>(1, v.panelElements() * size);
    const int chunk = int(std::max<size_t>(1, (size_t(8) << 20) / panelBytes));
    void* out = const_cast<void*>(v.data);
    for (int p0 = 0; p0 < v.panels(); p0 += chunk) {
        const int p1 = std::min(v.panels(), p0 + chunk);
        parallelFor(size_t(p1 - p0), std::max<size_t>(1, (size_t(1) << 18) / std::max<size_t>(1, v.panelElements())),
                    inferenceThreads(), [&](size_t begin, size_t end) {
                        packPanels(v.dtype, data, v.rows, v.cols, size_t(v.cols), 1, out, p0 + int(begin),
                                   p0 + int(end));
                    });
        if (packed)
            packed(size_t(p0) * panelBytes, std::min<size_t>(size_t(p1) * panelBytes, size_t(v.rows) * v.cols * size));
    }
}

PackedMatrix PackedMatrix::fromTensor(const TensorView& view, int rows, int cols)
{
    PackedMatrix m = allocate(view.dtype, rows, cols);
    m.packChunks(view.data, [&](size_t begin, size_t end) { releaseMappedPages(view, begin, end); });
    return m;
}

PackedMatrix PackedMatrix::packedAt(TensorDType type, const void* data, int rows, int cols, std::shared_ptr<void> owner)
{
    PackedMatrix m;
    m.m_bytes = packedBytes(type, rows, cols);
    m.m_storage = std::move(owner);
    m.m_view = PackedView{type, data, rows, cols};
    return m;
}

void PackedMatrix::row(int r, float* out) const
{
    const int k = m_view.cols;
    const size_t size = elementSize(m_view.dtype);
    const auto* panel = static_cast<const std::byte*>(m_view.data) + size_t(r / kPanel) * m_view.panelElements() * size;
    const int lane = r % kPanel;
    if (m_view.dtype == TensorDType::F32) {
        for (int c = 0; c < k; ++c)
            std::memcpy(out + c, panel + (size_t(c) * kPanel + size_t(lane)) * size, size);
        return;
    }
    // Gather the row's elements in their stored type, a block at a time, then widen the block.
    uint16_t raw[256];
    for (int c0 = 0; c0 < k; c0 += 256) {
        const int count = std::min(256, k - c0);
        for (int c = 0; c < count; ++c)
            std::memcpy(raw + c, panel + (size_t(c0 + c) * kPanel + size_t(lane)) * size, size);
        convertToFloat(m_view.dtype, raw, 0, size_t(count), out + c0);
    }
}

void multiplyRows(const PackedView& w, int rowBegin, int rowEnd, const float* bias, const float* x, size_t ldx, int m,
                  float* y, size_t ldy)
{
    rowEnd = std::min(rowEnd, w.rows);
    if (m <= 0 || rowBegin >= rowEnd)
        return;
    const Family& f = currentFamily();
    const int tiles = (m + f.rows - 1) / f.rows;
    runTiles(f, w, rowBegin / kPanel, (rowEnd + kPanel - 1) / kPanel, rowBegin, rowEnd, bias, x, ldx, 0, tiles, m, y,
             ldy);
}

void multiply(const PackedView& w, const float* bias, const float* x, size_t ldx, int m, float* y, size_t ldy)
{
    if (m <= 0 || w.rows <= 0)
        return;
    const int threads = inferenceThreads();
    const Family& f = currentFamily();
    const int tiles = (m + f.rows - 1) / f.rows;
    const int panels = w.panels();
    // Units of at most 16 tiles by a share of the panels: about four units per thread (taken by
    // whichever thread is free), none much under a million multiply-adds or, for a product of a
    // few rows (a decoding step), which reading the weights bounds, 64K weights. The split never
    // changes a value, only who computes it.
    const size_t weightCount = size_t(w.rows) * size_t(std::max(1, w.cols));
    const size_t work = size_t(m) * weightCount;
    const size_t wanted = std::clamp<size_t>(std::max(work >> 20, weightCount >> 16), 1, size_t(4 * threads));
    const int tileGroups = (tiles + 15) / 16;
    const int panelGroups = int(std::clamp<size_t>((wanted + size_t(tileGroups) - 1) / size_t(tileGroups), 1,
                                                   size_t((panels + f.panels - 1) / f.panels)));
    if (threads <= 1 || (tileGroups == 1 && panelGroups == 1)) {
        multiplyRows(w, 0, w.rows, bias, x, ldx, m, y, ldy);
        return;
    }
    const int tilesPerGroup = (tiles + tileGroups - 1) / tileGroups;
    // Panel groups in whole steps of the kernel's panels.
    const int steps = (panels + f.panels - 1) / f.panels;
    parallelUnits(size_t(tileGroups) * size_t(panelGroups), threads, [&](size_t u) {
        const int tg = int(u) / panelGroups, pg = int(u) % panelGroups;
        const int t0 = tg * tilesPerGroup, t1 = std::min(tiles, t0 + tilesPerGroup);
        const int p0 = std::min(panels, steps * pg / panelGroups * f.panels);
        const int p1 = std::min(panels, steps * (pg + 1) / panelGroups * f.panels);
        if (t0 < t1 && p0 < p1)
            runTiles(f, w, p0, p1, 0, std::min(w.rows, p1 * kPanel), bias, x, ldx, t0, t1, m, y, ldy);
    });
}

} // namespace velka::inference
