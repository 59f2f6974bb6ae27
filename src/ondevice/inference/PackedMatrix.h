#pragma once

#include "ondevice/inference/SafeTensors.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velka::inference {

// A matrix W [rows x cols] laid out once for products y = x · Wᵀ (rows are the product's outputs,
// cols its inputs): panels of kPanelRows rows, each stored column after column (for every input
// column, the panel's 16 row values side by side), in the source's element type (fp32, fp16 or
// bf16, widened as the products read them), rows past the last one zero. A product then reads each panel as
// one forward stream, and the layout is made once, not on every call.
struct PackedView {
    TensorDType dtype = TensorDType::F32;
    const void* data = nullptr;
    int rows = 0;
    int cols = 0;

    int panels() const { return (rows + kPanelRows - 1) / kPanelRows; }
    size_t panelElements() const { return size_t(cols) * kPanelRows; }
    static constexpr int kPanelRows = 16;
};

// Bytes of a packed [rows x cols] matrix of `type` (its panels padded to whole panels).
size_t packedBytes(TensorDType type, int rows, int cols);

// Lays out a matrix into `out` (packedBytes of room): element (r, c) of the source is at
// data[r * rowStride + c * colStride] (a row-major matrix has colStride 1, a
// transposed one rowStride 1). Single-threaded; returns the view.
PackedView packInto(TensorDType type, const void* data, int rows, int cols, size_t rowStride, size_t colStride,
                    void* out);

// A packed matrix that owns its memory.
class PackedMatrix {
public:
    PackedMatrix() = default;
    // Packs a row-major weight matrix (row stride `cols`), split over inferenceThreads().
    static PackedMatrix fromRows(TensorDType type, const void* data, int rows, int cols);
    // Packs a row-major weight tensor of a mapped file, a few MB at a time, letting the file's
    // pages go behind it: the process never holds a large tensor twice.
    static PackedMatrix fromTensor(const TensorView& view, int rows, int cols);
    static PackedMatrix fromRows(const std::vector<float>& values, int rows, int cols)
    {
        return fromRows(TensorDType::F32, values.data(), rows, cols);
    }
    // A matrix packed earlier at `data`, which `owner` keeps.
    static PackedMatrix packedAt(TensorDType type, const void* data, int rows, int cols, std::shared_ptr<void> owner);

    const PackedView& view() const { return m_view; }
    operator const PackedView&() const { return m_view; }
    int rows() const { return m_view.rows; }
    size_t bytes() const { return m_bytes; }
    // What keeps the packed bytes alive (memory of its own, or a file's mapping).
    const std::shared_ptr<void>& storage() const { return m_storage; }

    // Row r widened to float (cols values): an embedding lookup in a tied matrix.
    void row(int r, float* out) const;

private:
    static PackedMatrix allocate(TensorDType type, int rows, int cols);
    // Packs the rows-major source a chunk of panels at a time; `packed(begin, end)` hears the
    // source bytes done with after each chunk.
    void packChunks(const void* data, const std::function<void(size_t, size_t)>& packed);

    std::shared_ptr<void> m_storage;
    size_t m_bytes = 0;
    PackedView m_view;
};

// y[i * ldy + (r − rowBegin)] = b[r] + Σ_c x[i * ldx + c] · W[r][c] for input rows i < m and outputs r
// in [rowBegin, rowEnd), with b the bias or zero. rowBegin is a multiple of kPanelRows. Single-
// threaded. Every value is one chain of fused multiply-adds over the columns in order, starting
// from the bias, so it comes out the same bits whatever the row range, the number of input rows,
// the blocking and the vector width of the kernel path (AVX-512 and AVX2 agree; the portable path,
// without fused operations, rounds its own way).
void multiplyRows(const PackedView& w, int rowBegin, int rowEnd, const float* bias, const float* x, size_t ldx, int m,
                  float* y, size_t ldy);

// The whole product, split over inferenceThreads() (by input rows and by panels, as the shape
// suits): the same bits as multiplyRows at every thread count.
void multiply(const PackedView& w, const float* bias, const float* x, size_t ldx, int m, float* y, size_t ldy);
inline void multiply(const PackedView& w, const std::vector<float>& bias, const float* x, int m, float* y)
{
    multiply(w, bias.empty() ? nullptr : bias.data(), x, size_t(w.cols), m, y, size_t(w.rows));
}

} // namespace velka::inference
