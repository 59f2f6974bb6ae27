#pragma once

#include "ondevice/inference/SafeTensors.h"
#include "ondevice/inference/Workers.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velka::inference {

// Matrix products are split over inferenceThreads() (Workers.h), each part a single-threaded
// BLAS call, so BLAS never starts threads of its own.

// The AVX2/FMA/F16C kernels are used when the CPU has them; disabling them (process-wide) runs
// the portable versions, which tests use to check both.
void setWideKernelsEnabled(bool enabled);

// Which wide paths may be used (process-wide; tests force each on and off). `avx2` is the
// AVX2/FMA path of every kernel; `f16c` widens half-precision weights in registers (without it
// fp16 products take the portable path). A path the CPU lacks stays off whatever is allowed.
struct KernelPaths {
    bool avx2 = true;
    bool f16c = true;
};
void setKernelPaths(const KernelPaths& allowed);
KernelPaths kernelPaths(); // the paths in use

// What this CPU and the operating system support, read once with cpuid (so GCC and clang
// builds agree); a wide feature counts only when the OS saves the AVX register state.
struct CpuFeatures {
    bool avx = false;
    bool f16c = false;
    bool fma = false;
    bool avx2 = false;
};
const CpuFeatures& cpuFeatures();

// Converts `count` elements of a F32/F16/BF16 buffer, starting at element `first`, to float.
void convertToFloat(TensorDType type, const void* data, size_t first, size_t count, float* out);
std::vector<float> toFloatVector(const TensorView& view);

// A weight matrix [rows x cols] kept in the file's own type (mapped, never widened as a whole).
struct WeightMatrix {
    TensorDType dtype = TensorDType::F32;
    const void* data = nullptr;
    int rows = 0;
    int cols = 0;
};

// A part of a weight-times-vectors product, single-threaded:
//   y[i * ldy + (r - rowBegin)] = Σ_{c < cols} W[r][colBegin + c] · x[i * ldx + c]
// for the weight rows r in [rowBegin, rowEnd) and the input rows i < m. Each weight row is read
// once per call (one after another for a single input row, in pairs for several; widened in
// registers; the kernel chosen once per call from the weight type) and each value is computed
// the same way whatever the row range, so callers may split the rows over threads freely and get
// the same bits.
void matVecRows(const WeightMatrix& w, int rowBegin, int rowEnd, int colBegin, int cols, const float* x, size_t ldx,
                int m, float* y, size_t ldy);

// One head of attention for a few query rows (decoding), single-threaded. Keys are stored
// transposed, kT[c * ldk + j] for key j (ldk a multiple of 8, at least `keys` rounded up to 8,
// and those padding columns finite), values row-wise v[j * headDim + c]; queries are already
// scaled. Query row i sees its first valid[i] keys (all when `valid` is null). `scores` holds
// rows * ldk floats.
void attendHead(const float* q, int rows, int ldq, const float* kT, int ldk, const float* v, int keys, int headDim,
                const int* valid, float* scores, float* out, int ldo);

// attendHead with the values stored in half precision (IEEE fp16), widened as they are read.
void attendHeadHalfValues(const float* q, int rows, int ldq, const float* kT, int ldk, const uint16_t* v, int keys,
                          int headDim, const int* valid, float* scores, float* out, int ldo);

// One head's attention (decoding) over a block of its keys, left unnormalised so that blocks can
// be taken by different threads and combined exactly by mergeAttentionBlocks. For each query row
// i: rowMax[i] is the block's largest score, rowSum[i] = Σ_j exp(score_j − rowMax[i]) and out row
// i = Σ_j exp(score_j − rowMax[i]) · v[j]. Keys transposed as for attendHead, kT pointing at the
// block's first key (the columns up to `keys` rounded up to 8 are read and must be finite), values
// in half precision from the block's first key; `scores` holds rows * (keys rounded up to 8).
void attendBlockHalfValues(const float* q, int rows, int ldq, const float* kT, int ldk, const uint16_t* v, int keys,
                           int headDim, float* scores, float* rowMax, float* rowSum, float* out, int ldo);

// out[c] = Σ_b exp(max_b − M) · blockOut_b[c] / Σ_b exp(max_b − M) · sum_b over the blocks of
// one query row and head (M the largest max_b), the blocks added in order: `blockOut` holds
// `blocks` rows of headDim at stride ldb.
void mergeAttentionBlocks(int blocks, const float* max, const float* sum, const float* blockOut, size_t ldb,
                          int headDim, float* out);

// Rounds floats to half precision (to nearest, ties to even; the same bits on every kernel path).
void floatToHalf(const float* in, size_t n, uint16_t* out);

// GELU of a span, single-threaded.
void geluSpan(float* x, size_t n);

// y[M x W.rows] = x[M x W.cols] · Wᵀ (+ bias when not empty).
void linear(const WeightMatrix& w, const std::vector<float>& bias, const float* x, int m, float* y);

// log Σ exp(x[i]) over n values: the normaliser of a row of logits. −∞ values add nothing; −∞
// when n is 0 or every value is −∞.
double logSumExp(const float* x, size_t n);

// The index of the first largest of n > 0 values (no NaN among them): the greedy pick.
size_t argMax(const float* x, size_t n);

// Row-wise LayerNorm over `d` features, eps 1e-5.
void layerNorm(const float* x, int m, int d, const float* gamma, const float* beta, float* y);

// Exact (erf) GELU, in place.
void geluInPlace(float* x, size_t n);

// SiLU (x · σ(x)), in place.
void siluInPlace(float* x, size_t n);

// Gated linear unit of each row of x [m x 2d]: y[i][c] = x[i][c] · σ(x[i][d + c]), y [m x d].
void gluRows(const float* x, int m, int d, float* y);

// Softmax of each row of [m x n] in place, only over the first `valid[i]` columns of row i when
// `validCounts` is given (the rest become 0).
void softmaxRows(float* x, int m, int n, const int* validCounts = nullptr);

// Multi-head attention for a few query rows (decoding): out[i] (head h) = softmax(q[i]·K_hᵀ) V_h,
// query row i seeing only its first valid[i] keys when `valid` is given. Queries are already
// scaled; K and V rows have stride ldkv.
void attendFewRows(const float* q, int rows, int ldq, const float* k, const float* v, int keys, int ldkv, int heads,
                   int headDim, const int* valid, float* out, int ldo);

// C[m x n] = alpha · A[m x k] · B[n x k]ᵀ with leading dimensions, plain fp32 (thin BLAS wrapper).
void gemmNT(int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float* c, int ldc);
// C[m x n] = A[m x k] · B[k x n].
void gemmNN(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc);

} // namespace velka::inference
