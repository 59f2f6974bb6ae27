#pragma once

#include "ondevice/inference/SafeTensors.h"

#include <cstddef>
#include <vector>

namespace velka::inference {

// Sets the number of threads of the inference loops (process-wide). Matrix products are split
// over these threads, each part a single-threaded BLAS call, so BLAS never starts threads of its
// own.
void setInferenceThreads(int threads);
int inferenceThreads();

// The AVX2/FMA/F16C kernels are used when the CPU has them; disabling them (process-wide) runs
// the portable versions, which tests use to check both.
void setWideKernelsEnabled(bool enabled);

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

// y[M x W.rows] = x[M x W.cols] · Wᵀ (+ bias when not empty).
void linear(const WeightMatrix& w, const std::vector<float>& bias, const float* x, int m, float* y);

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
