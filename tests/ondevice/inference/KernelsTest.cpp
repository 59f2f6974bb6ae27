#include "ondevice/inference/Kernels.h"
#include "ondevice/inference/PackedMatrix.h"
#include "ondevice/inference/Workers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

using namespace velka::inference;

// SiLU and the gated linear unit, in the AVX2 and the portable versions, against the formulas in
// double precision; lengths cover whole vectors, tails and empty rows, values the saturated ends.
TEST(GateKernels, SiluAndGluMatchTheFormulaInBothVersions)
{
    for (bool wide : {true, false}) {
        setWideKernelsEnabled(wide);
        for (int n : {0, 1, 7, 8, 9, 33, 1000}) {
            SCOPED_TRACE(std::to_string(n) + (wide ? " wide" : " portable"));
            // Two rows of 2n inputs: the SiLU takes them all, the GLU pairs column c with n + c.
            std::vector<float> x(size_t(n) * 4);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = float(std::sin(double(i) * 1.7) * (i % 5 == 0 ? 90.0 : 6.0));

            std::vector<float> silu = x;
            siluInPlace(silu.data(), silu.size());
            for (size_t i = 0; i < x.size(); ++i) {
                const double v = x[i];
                EXPECT_NEAR(silu[i], v / (1.0 + std::exp(-v)), 1e-5 * std::max(1.0, std::abs(v)));
            }

            std::vector<float> glu(size_t(n) * 2);
            gluRows(x.data(), 2, n, glu.data());
            for (int r = 0; r < 2; ++r) {
                for (int c = 0; c < n; ++c) {
                    const double a = x[size_t(r) * 2 * n + size_t(c)];
                    const double g = x[size_t(r) * 2 * n + size_t(n + c)];
                    EXPECT_NEAR(glu[size_t(r) * n + size_t(c)], a / (1.0 + std::exp(-g)), 1e-5 * std::max(1.0, std::abs(a)));
                }
            }
        }
    }
    setWideKernelsEnabled(true);
}

namespace {

uint16_t toHalf(float f)
{
    // Round to nearest even for the normal range the test uses.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent = int((bits >> 23) & 0xFF) - 127 + 15;
    uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent <= 0)
        return uint16_t(sign);
    uint32_t half = sign | uint32_t(exponent) << 10 | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return uint16_t(half);
}

// The stored (rounded) form of a value and the float it stands for.
struct Stored {
    float f32 = 0;
    uint16_t u16 = 0;
    float value = 0;
};

Stored store(TensorDType type, float v)
{
    Stored s;
    if (type == TensorDType::F32) {
        s.f32 = s.value = v;
        return s;
    }
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    s.u16 = type == TensorDType::F16 ? toHalf(v) : uint16_t(bits >> 16);
    convertToFloat(type, &s.u16, 0, 1, &s.value);
    return s;
}

// A [rows x cols] weight matrix in one type: its bytes row-major and transposed, and its values.
struct TestMatrix {
    TensorDType type;
    int rows, cols;
    std::vector<float> f32, f32T, values;
    std::vector<uint16_t> u16, u16T;

    TestMatrix(TensorDType t, int r, int c)
        : type(t), rows(r), cols(c), f32(size_t(r) * c), f32T(f32.size()), values(f32.size()), u16(f32.size()),
          u16T(f32.size())
    {
        for (int i = 0; i < r; ++i) {
            for (int j = 0; j < c; ++j) {
                const Stored s = store(t, float(std::sin(double(i * c + j) * 0.37) * 0.8));
                const size_t at = size_t(i) * c + j, atT = size_t(j) * r + i;
                f32[at] = f32T[atT] = s.f32;
                u16[at] = u16T[atT] = s.u16;
                values[at] = s.value;
            }
        }
    }
    const void* data(bool transposed) const
    {
        if (type == TensorDType::F32)
            return transposed ? static_cast<const void*>(f32T.data()) : f32.data();
        return transposed ? static_cast<const void*>(u16T.data()) : u16.data();
    }
};

std::vector<float> inputs(int m, int cols)
{
    std::vector<float> x(size_t(m) * cols);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::cos(double(i) * 0.11));
    return x;
}

} // namespace

// Products with packed weights in every weight type, on every kernel path of this machine,
// against double precision of the same (rounded) weights, with and without a bias. Shapes cover
// partial panels, partial tiles of input rows, more columns than one block, and single rows and
// columns.
TEST(PackedProduct, MatchesDoublePrecisionInEveryTypeOnEveryPath)
{
    struct Shape {
        int rows, cols, m;
    };
    const Shape shapes[] = {{1, 1, 1}, {5, 7, 3}, {17, 300, 13}, {40, 513, 1}, {33, 64, 40}};
    for (const KernelPaths& path : machineKernelPaths()) {
        setKernelPaths(path);
        for (TensorDType type : {TensorDType::F32, TensorDType::F16, TensorDType::BF16}) {
            for (const Shape& shape : shapes) {
                SCOPED_TRACE(kernelPathName(path) + " type " + std::to_string(int(type)) + " " + std::to_string(shape.rows)
                             + "x" + std::to_string(shape.cols) + " m=" + std::to_string(shape.m));
                const TestMatrix w(type, shape.rows, shape.cols);
                const PackedMatrix packed = PackedMatrix::fromRows(type, w.data(false), shape.rows, shape.cols);
                const auto x = inputs(shape.m, shape.cols);
                std::vector<float> bias(static_cast<size_t>(shape.rows));
                for (size_t r = 0; r < bias.size(); ++r)
                    bias[r] = float(r) * 0.25f - 1.0f;
                for (bool withBias : {false, true}) {
                    std::vector<float> y(size_t(shape.m) * shape.rows, NAN);
                    multiply(packed, withBias ? bias : std::vector<float>{}, x.data(), shape.m, y.data());
                    for (int i = 0; i < shape.m; ++i) {
                        for (int r = 0; r < shape.rows; ++r) {
                            double expected = withBias ? bias[size_t(r)] : 0.0;
                            for (int c = 0; c < shape.cols; ++c)
                                expected += double(w.values[size_t(r) * shape.cols + c]) * x[size_t(i) * shape.cols + c];
                            EXPECT_NEAR(y[size_t(i) * shape.rows + r], expected, 1e-5 * shape.cols) << i << " " << r;
                        }
                    }
                }
            }
        }
    }
    setKernelPaths({});
}

// Every output is one chain of multiply-adds in column order, so how a product is cut never
// changes a bit: panel ranges, any thread count, input rows one at a time; the transposed source
// packs to the same layout; and the AVX-512 and AVX2 paths agree. An embedding lookup reads a
// row back.
TEST(PackedProduct, AnySplitAndEveryWidePathGiveTheSameBits)
{
    const int rows = 70, cols = 530, m = 27;
    for (TensorDType type : {TensorDType::F32, TensorDType::F16, TensorDType::BF16}) {
        const TestMatrix w(type, rows, cols);
        const PackedMatrix packed = PackedMatrix::fromRows(type, w.data(false), rows, cols);
        std::vector<std::byte> transposedBytes(packedBytes(type, rows, cols));
        const PackedView transposed = packInto(type, w.data(true), rows, cols, 1, size_t(rows), transposedBytes.data());
        ASSERT_EQ(transposedBytes.size(), packed.bytes());
        EXPECT_EQ(std::memcmp(transposed.data, packed.view().data, packed.bytes()), 0);
        std::vector<float> row(static_cast<size_t>(cols));
        for (int r : {0, 17, rows - 1}) {
            packed.row(r, row.data());
            EXPECT_EQ(std::memcmp(row.data(), w.values.data() + size_t(r) * cols, row.size() * sizeof(float)), 0)
                << int(type) << " row " << r << ": " << row[1] << " " << w.values[size_t(r) * cols + 1];
        }

        const auto x = inputs(m, cols);
        std::vector<float> bias(static_cast<size_t>(rows), 0.5f);
        std::vector<float> wideRun;
        for (const KernelPaths& path : machineKernelPaths()) {
            setKernelPaths(path);
            SCOPED_TRACE(kernelPathName(path) + " type " + std::to_string(int(type)));
            std::vector<float> whole(size_t(m) * rows);
            multiplyRows(packed, 0, rows, bias.data(), x.data(), size_t(cols), m, whole.data(), size_t(rows));
            auto same = [&](const std::vector<float>& other) {
                return std::memcmp(other.data(), whole.data(), whole.size() * sizeof(float)) == 0;
            };
            std::vector<float> pieces(whole.size(), NAN);
            for (int r0 = 0; r0 < rows; r0 += 32)
                multiplyRows(packed, r0, std::min(rows, r0 + 32), bias.data(), x.data(), size_t(cols), m,
                             pieces.data() + r0, size_t(rows));
            EXPECT_TRUE(same(pieces)) << "panel ranges";
            std::vector<float> oneRow(whole.size(), NAN);
            for (int i = 0; i < m; ++i)
                multiplyRows(packed, 0, rows, bias.data(), x.data() + size_t(i) * cols, size_t(cols), 1,
                             oneRow.data() + size_t(i) * rows, size_t(rows));
            EXPECT_TRUE(same(oneRow)) << "one input row at a time";
            for (int threads : {1, 2, 3, 8}) {
                const ScopedInferenceThreads scope(threads);
                std::vector<float> parallel(whole.size(), NAN);
                multiply(packed, bias.data(), x.data(), size_t(cols), m, parallel.data(), size_t(rows));
                EXPECT_TRUE(same(parallel)) << threads << " threads";
            }
            if (path.avx2) {
                if (wideRun.empty())
                    wideRun = whole;
                else
                    EXPECT_TRUE(same(wideRun)) << "differs from the widest path";
            }
        }
    }
    setKernelPaths({});
}

// Products large enough to be split over threads, in the shapes that split them differently: a
// decoding step's single row (split by panels alone), a few rows, tiles and panels together with
// more columns than one block, and many groups of tiles. On the fused paths every output is the
// chain fma(x[c], w[c], ...) from the bias in column order, whatever the thread count; the
// portable path, which rounds its own way, must still give the same bits at every thread count.
TEST(PackedProduct, SplitProductsGiveOneChainPerOutputAtEveryThreadCount)
{
    struct Shape {
        int rows, cols, m;
    };
    const Shape shapes[] = {{2560, 640, 1}, {1030, 640, 4}, {300, 1100, 40}, {130, 260, 200}};
    for (TensorDType type : {TensorDType::F32, TensorDType::F16, TensorDType::BF16}) {
        for (const Shape& shape : shapes) {
            const TestMatrix w(type, shape.rows, shape.cols);
            const PackedMatrix packed = PackedMatrix::fromRows(type, w.data(false), shape.rows, shape.cols);
            const auto x = inputs(shape.m, shape.cols);
            std::vector<float> bias(static_cast<size_t>(shape.rows));
            for (size_t r = 0; r < bias.size(); ++r)
                bias[r] = float(std::sin(double(r))) * 0.5f;
            std::vector<float> chain(size_t(shape.m) * shape.rows);
            for (int i = 0; i < shape.m; ++i) {
                for (int r = 0; r < shape.rows; ++r) {
                    float acc = bias[size_t(r)];
                    for (int c = 0; c < shape.cols; ++c)
                        acc = std::fma(x[size_t(i) * shape.cols + c], w.values[size_t(r) * shape.cols + c], acc);
                    chain[size_t(i) * shape.rows + r] = acc;
                }
            }
            for (const KernelPaths& path : machineKernelPaths()) {
                setKernelPaths(path);
                std::vector<float> expected = chain;
                if (!path.avx2) {
                    const ScopedInferenceThreads one(1);
                    multiply(packed, bias, x.data(), shape.m, expected.data());
                }
                for (int threads : {1, 2, 3, 8}) {
                    SCOPED_TRACE(kernelPathName(path) + " type " + std::to_string(int(type)) + " "
                                 + std::to_string(shape.rows) + "x" + std::to_string(shape.cols)
                                 + " m=" + std::to_string(shape.m) + " threads=" + std::to_string(threads));
                    const ScopedInferenceThreads scope(threads);
                    std::vector<float> y(expected.size(), NAN);
                    multiply(packed, bias, x.data(), shape.m, y.data());
                    size_t differing = 0;
                    for (size_t e = 0; e < y.size(); ++e)
                        differing += std::memcmp(&y[e], &expected[e], sizeof(float)) != 0;
                    EXPECT_EQ(differing, 0u);
                }
            }
        }
    }
    setKernelPaths({});
}

// Every one of the 65536 half-precision values (subnormals, infinities and NaNs among them) is
// widened exactly by the products on every path: a one-column matrix times 1 reads each back.
TEST(PackedProduct, WidensEveryHalfPrecisionValueExactlyOnEveryPath)
{
    const int rows = 65536;
    std::vector<uint16_t> all(static_cast<size_t>(rows));
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = uint16_t(i);
    const PackedMatrix packed = PackedMatrix::fromRows(TensorDType::F16, all.data(), rows, 1);
    const float one = 1.0f;
    for (const KernelPaths& path : machineKernelPaths()) {
        setKernelPaths(path);
        SCOPED_TRACE(kernelPathName(path));
        std::vector<float> y(static_cast<size_t>(rows));
        multiply(packed, nullptr, &one, 1, 1, y.data(), size_t(rows));
        int wrong = 0;
        for (int r = 0; r < rows; ++r) {
            const float expected = halfToFloat(all[size_t(r)]);
            if (std::isnan(expected) ? !std::isnan(y[size_t(r)]) : y[size_t(r)] != expected)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
    }
    setKernelPaths({});
}

// Element-wise kernels give each element the same bits wherever a span starts or ends (work split
// over threads cuts spans anywhere), and the AVX-512 and AVX2 versions agree.
TEST(ElementwiseKernels, AnyCutOfASpanAndEveryWidePathGiveTheSameBits)
{
    std::vector<float> x(1000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = float(std::sin(double(i) * 1.3) * (i % 7 == 0 ? 40.0 : 4.0));
    const std::vector<size_t> cuts = {0, 3, 11, 20, 27, 64, 101, 517, 999, 1000};
    std::vector<float> wideGelu, wideSilu;
    for (const KernelPaths& path : machineKernelPaths()) {
        setKernelPaths(path);
        SCOPED_TRACE(kernelPathName(path));
        std::vector<float> whole = x, cut = x;
        geluSpan(whole.data(), whole.size());
        for (size_t c = 0; c + 1 < cuts.size(); ++c)
            geluSpan(cut.data() + cuts[c], cuts[c + 1] - cuts[c]);
        EXPECT_EQ(std::memcmp(whole.data(), cut.data(), whole.size() * sizeof(float)), 0) << "GELU";

        std::vector<float> silu = x, siluCut = x;
        siluInPlace(silu.data(), silu.size());
        for (size_t c = 0; c + 1 < cuts.size(); ++c)
            siluInPlace(siluCut.data() + cuts[c], cuts[c + 1] - cuts[c]);
        EXPECT_EQ(std::memcmp(silu.data(), siluCut.data(), silu.size() * sizeof(float)), 0) << "SiLU";

        std::vector<float> softmax(x.begin(), x.begin() + 997);
        softmaxRows(softmax.data(), 1, int(softmax.size()));
        if (path.avx2) {
            if (wideGelu.empty()) {
                wideGelu = whole;
                wideSilu = silu;
            } else {
                EXPECT_EQ(std::memcmp(whole.data(), wideGelu.data(), whole.size() * sizeof(float)), 0);
                EXPECT_EQ(std::memcmp(silu.data(), wideSilu.data(), silu.size() * sizeof(float)), 0);
            }
        }
        double sum = 0;
        for (float v : softmax)
            sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-5);
    }
    setKernelPaths({});
}

// Rounding to half precision: to nearest with ties to even, through the subnormals, overflow to
// infinity and NaN kept, with the same bits on the F16C and the portable path.
TEST(HalfPrecision, RoundsToNearestEvenOnEveryPath)
{
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {0.0f, 0x0000},           {-0.0f, 0x8000},          {1.0f, 0x3C00},          {-2.5f, 0xC100},
        {65504.0f, 0x7BFF},       {65519.0f, 0x7BFF},       {65520.0f, 0x7C00},      {1e9f, 0x7C00},
        {1.0f + 0x1p-11f, 0x3C00}, // halfway, even below
        {1.0f + 0x3p-11f, 0x3C02}, // halfway, even above
        {1.0f + 0x1p-11f + 0x1p-20f, 0x3C01},
        {0x1p-14f, 0x0400},        // smallest normal
        {0x1p-24f, 0x0001},        // smallest subnormal
        {0x1p-25f, 0x0000},        // halfway to it: ties to even (zero)
        {0x3p-25f, 0x0002},        // 1.5 subnormal steps: ties to even (two)
        {0x1p-26f, 0x0000},       {-0x1.8p-24f, 0x8002},
    };
    for (const KernelPaths& path : machineKernelPaths()) {
        setKernelPaths(path);
        SCOPED_TRACE(kernelPathName(path));
        for (const Case& c : cases) {
            uint16_t h = 0;
            floatToHalf(&c.value, 1, &h);
            EXPECT_EQ(h, c.half) << c.value;
        }
        const float nan = std::nanf("");
        uint16_t h = 0;
        floatToHalf(&nan, 1, &h);
        EXPECT_EQ(h & 0x7C00, 0x7C00);
        EXPECT_NE(h & 0x03FF, 0);

        // A sweep over the range in use (with vector lengths that leave tails): each result is
        // the nearer of the two neighbouring halves.
        std::vector<float> in(1001);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(std::sin(double(i) * 0.731) * std::pow(10.0, double(i % 9) - 5.0));
        std::vector<uint16_t> out(in.size());
        floatToHalf(in.data(), in.size(), out.data());
        for (size_t i = 0; i < in.size(); ++i) {
            float back = 0, below = 0, above = 0;
            const uint16_t down = uint16_t(out[i] - ((out[i] & 0x7FFF) ? 1 : 0)), up = uint16_t(out[i] + 1);
            convertToFloat(TensorDType::F16, &out[i], 0, 1, &back);
            convertToFloat(TensorDType::F16, &down, 0, 1, &below);
            convertToFloat(TensorDType::F16, &up, 0, 1, &above);
            const double err = std::abs(double(back) - in[i]);
            EXPECT_LE(err, std::abs(double(below) - in[i])) << in[i];
            EXPECT_LE(err, std::abs(double(above) - in[i])) << in[i];
        }
    }
    setKernelPaths({});
}

// Attention with half-precision values gives the same bits as with those values widened to fp32,
// on each path, and matches the formula in double precision; keys with and without a causal
// limit, head sizes with and without the wide path.
TEST(AttentionKernel, HalfPrecisionValuesGiveTheBitsOfTheirWidenedValues)
{
    for (bool wide : {true, false}) {
        setWideKernelsEnabled(wide);
        for (auto [keys, headDim] : {std::pair{1, 8}, {37, 16}, {100, 64}, {19, 12}}) {
            SCOPED_TRACE(std::to_string(keys) + " keys, head " + std::to_string(headDim) + (wide ? " wide" : ""));
            const int ldk = (keys + 7) / 8 * 8, rows = 2;
            std::vector<float> q(size_t(rows) * headDim), kT(size_t(headDim) * ldk, 0.0f), v(size_t(keys) * headDim);
            for (size_t i = 0; i < q.size(); ++i)
                q[i] = float(std::sin(double(i) * 0.9) * 0.7);
            for (int c = 0; c < headDim; ++c) {
                for (int j = 0; j < keys; ++j)
                    kT[size_t(c) * ldk + size_t(j)] = float(std::cos(double(c * 31 + j) * 0.37));
            }
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = float(std::sin(double(i) * 0.53) * 3.0);
            std::vector<uint16_t> half(v.size());
            floatToHalf(v.data(), v.size(), half.data());
            std::vector<float> widened(v.size());
            convertToFloat(TensorDType::F16, half.data(), 0, half.size(), widened.data());

            const int valid[rows] = {keys, (keys + 1) / 2};
            std::vector<float> scores(size_t(rows) * ldk), a(size_t(rows) * headDim), b(size_t(rows) * headDim);
            attendHead(q.data(), rows, headDim, kT.data(), ldk, widened.data(), keys, headDim, valid, scores.data(),
                       a.data(), headDim);
            attendHeadHalfValues(q.data(), rows, headDim, kT.data(), ldk, half.data(), keys, headDim, valid,
                                 scores.data(), b.data(), headDim);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
            for (int i = 0; i < rows; ++i) {
                std::vector<double> p(static_cast<size_t>(valid[i]));
                double mx = -1e300, sum = 0;
                for (int j = 0; j < valid[i]; ++j) {
                    double s = 0;
                    for (int c = 0; c < headDim; ++c)
                        s += double(q[size_t(i) * headDim + c]) * kT[size_t(c) * ldk + size_t(j)];
                    p[size_t(j)] = s;
                    mx = std::max(mx, s);
                }
                for (double& x : p)
                    sum += (x = std::exp(x - mx));
                for (int c = 0; c < headDim; ++c) {
                    double o = 0;
                    for (int j = 0; j < valid[i]; ++j)
                        o += p[size_t(j)] / sum * widened[size_t(j) * headDim + c];
                    EXPECT_NEAR(b[size_t(i) * headDim + c], o, 1e-5) << i << " " << c;
                }
            }
        }
    }
    setKernelPaths({});
}

// Attention over blocks of keys, merged, is the attention over all keys: on each path, with
// blocks of 8, of 24 and one ragged last block, and with scores so far apart that whole blocks
// vanish next to the best one (the merge must scale each block by its own maximum).
TEST(AttentionKernel, BlocksOfKeysMergeIntoTheWholeAttention)
{
    for (bool wide : {true, false}) {
        setWideKernelsEnabled(wide);
        for (auto [keys, block, spread] : {std::tuple{40, 8, 1.0}, {100, 24, 1.0}, {70, 64, 1.0}, {64, 16, 60.0}}) {
            const int headDim = 64;
            SCOPED_TRACE(std::to_string(keys) + " keys in blocks of " + std::to_string(block) + ", spread "
                         + std::to_string(spread) + (wide ? " wide" : ""));
            const int blocks = (keys + block - 1) / block;
            const int ld = (block + 7) / 8 * 8;
            std::vector<float> q(headDim), v(size_t(keys) * headDim);
            for (int c = 0; c < headDim; ++c)
                q[size_t(c)] = float(std::sin(c * 0.7) * 0.3);
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = float(std::cos(double(i) * 0.41) * 2.0);
            std::vector<uint16_t> half(v.size());
            floatToHalf(v.data(), v.size(), half.data());
            // Keys: the whole set transposed [headDim x ldAll], and by blocks [blocks][headDim x ld].
            const int ldAll = (keys + 7) / 8 * 8;
            std::vector<float> kAll(size_t(headDim) * ldAll, 0.0f), kBlocks(size_t(blocks) * headDim * ld, 0.0f);
            for (int j = 0; j < keys; ++j) {
                // Later keys score far lower with a large spread.
                const double fall = spread * double(j) / keys;
                for (int c = 0; c < headDim; ++c) {
                    const float k = float(std::cos(c * 0.13 + j * 0.77) - fall * q[size_t(c)] * 8.0);
                    kAll[size_t(c) * ldAll + size_t(j)] = k;
                    kBlocks[(size_t(j / block) * headDim + size_t(c)) * ld + size_t(j % block)] = k;
                }
            }
            std::vector<float> scores(static_cast<size_t>(ldAll)), whole(headDim);
            attendHeadHalfValues(q.data(), 1, headDim, kAll.data(), ldAll, half.data(), keys, headDim, nullptr,
                                 scores.data(), whole.data(), headDim);
            std::vector<float> maxes(static_cast<size_t>(blocks)), sums(maxes.size()), outs(maxes.size() * headDim);
            for (int b = 0; b < blocks; ++b) {
                attendBlockHalfValues(q.data(), 1, headDim, kBlocks.data() + size_t(b) * headDim * ld, ld,
                                      half.data() + size_t(b) * block * headDim, std::min(block, keys - b * block),
                                      headDim, scores.data(), &maxes[size_t(b)], &sums[size_t(b)],
                                      outs.data() + size_t(b) * headDim, headDim);
            }
            std::vector<float> merged(headDim);
            mergeAttentionBlocks(blocks, maxes.data(), sums.data(), outs.data(), size_t(headDim), headDim,
                                 merged.data());
            for (int c = 0; c < headDim; ++c) {
                ASSERT_TRUE(std::isfinite(merged[size_t(c)]));
                EXPECT_NEAR(merged[size_t(c)], whole[size_t(c)], 2e-6 * (1.0 + std::fabs(whole[size_t(c)]))) << c;
            }
        }
    }
    setKernelPaths({});
}

// The normaliser of a row of logits against double precision on each path: a vocabulary-sized
// row with a ragged tail, −∞ entries (suppressed tokens) that must add nothing, a row whose
// values all lie far below zero, and the rows with nothing to add.
TEST(LogSumExp, MatchesDoublePrecisionAndIgnoresMinusInfinity)
{
    const float negInf = -std::numeric_limits<float>::infinity();
    std::vector<float> vocab(51865);
    for (size_t i = 0; i < vocab.size(); ++i)
        vocab[i] = float(std::sin(double(i) * 0.37) * 6.0 + std::cos(double(i) * 0.011) * 3.0);
    for (size_t i = 50257; i < vocab.size(); i += 3)
        vocab[i] = negInf;
    std::vector<float> low = {-1000.0f, -1001.0f, -999.5f, negInf, -1000.25f, -1003.0f, -998.0f, -1000.0f, -1002.0f};
    for (bool wide : {true, false}) {
        setWideKernelsEnabled(wide);
        for (const auto* row : {&vocab, &low}) {
            double mx = -1e300, sum = 0;
            for (float v : *row)
                mx = std::max(mx, double(v));
            for (float v : *row)
                sum += v == negInf ? 0.0 : std::exp(double(v) - mx);
            EXPECT_NEAR(logSumExp(row->data(), row->size()), std::log(sum) + mx, 1e-5) << row->size() << wide;
        }
        const std::vector<float> allSuppressed = {negInf, negInf, negInf};
        EXPECT_EQ(logSumExp(allSuppressed.data(), allSuppressed.size()), -std::numeric_limits<double>::infinity());
        EXPECT_EQ(logSumExp(nullptr, 0), -std::numeric_limits<double>::infinity());
        const float one = 2.5f;
        EXPECT_DOUBLE_EQ(logSumExp(&one, 1), 2.5);
    }
    setKernelPaths({});
}

// The greedy pick: the first of equal largest values, wherever it lies (head, vector body, tail),
// among −∞ entries, on each path.
TEST(ArgMax, FindsTheFirstLargestValue)
{
    const float negInf = -std::numeric_limits<float>::infinity();
    for (bool wide : {true, false}) {
        setWideKernelsEnabled(wide);
        for (size_t n : {size_t(1), size_t(7), size_t(16), size_t(51865)}) {
            std::vector<float> x(n);
            for (size_t i = 0; i < n; ++i)
                x[i] = i % 5 == 0 ? negInf : float(std::sin(double(i)) * 3.0);
            for (size_t at : {size_t(0), n / 2, n - 1}) {
                std::vector<float> y = x;
                y[at] = 100.0f;
                if (at + 3 < n)
                    y[at + 3] = 100.0f; // a later tie does not win
                EXPECT_EQ(argMax(y.data(), n), at) << n << " " << at << (wide ? " wide" : "");
            }
        }
        const std::vector<float> suppressed = {negInf, negInf};
        EXPECT_EQ(argMax(suppressed.data(), suppressed.size()), 0u);
    }
    setKernelPaths({});
}
