#include "ondevice/inference/Kernels.h"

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

} // namespace

// The weight-times-vectors kernel in every weight type and on every path, against the product
// in double precision of the same (rounded) weights; any split of the rows gives the same bits,
// and column slices read only their columns. Sizes cover full blocks, tails and single rows.
TEST(MatVecKernel, MatchesDoublePrecisionAndAnyRowSplitGivesTheSameBits)
{
    const std::vector<KernelPaths> paths = {{true, true}, {true, false}, {false, true}, {false, false}};
    for (TensorDType type : {TensorDType::F32, TensorDType::F16, TensorDType::BF16}) {
        for (const auto& path : paths) {
            setKernelPaths(path);
            for (auto [rows, cols] : {std::pair{1, 1}, {5, 7}, {9, 16}, {13, 37}, {64, 200}}) {
                SCOPED_TRACE("type " + std::to_string(int(type)) + (path.avx2 ? " avx2" : "") + (path.f16c ? " f16c" : "")
                             + " " + std::to_string(rows) + "x" + std::to_string(cols));
                // The weights as stored and as the float values they stand for.
                std::vector<float> values(size_t(rows) * cols);
                std::vector<float> f32(values.size());
                std::vector<uint16_t> u16(values.size());
                for (size_t i = 0; i < values.size(); ++i) {
                    const float v = float(std::sin(double(i) * 0.37) * 0.8);
                    if (type == TensorDType::F32) {
                        f32[i] = values[i] = v;
                    } else {
                        uint32_t bits;
                        std::memcpy(&bits, &v, 4);
                        u16[i] = type == TensorDType::F16 ? toHalf(v) : uint16_t(bits >> 16);
                        convertToFloat(type, u16.data(), i, 1, &values[i]);
                    }
                }
                const WeightMatrix w{type, type == TensorDType::F32 ? static_cast<const void*>(f32.data()) : u16.data(),
                                     rows, cols};
                const int m = 3;
                std::vector<float> x(size_t(m) * cols);
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] = float(std::cos(double(i) * 0.11));
                std::vector<float> whole(size_t(m) * rows, -1.0f), split(size_t(m) * rows, -2.0f);
                matVecRows(w, 0, rows, 0, cols, x.data(), size_t(cols), m, whole.data(), size_t(rows));
                for (int r0 = 0; r0 < rows; r0 += 3)
                    matVecRows(w, r0, std::min(rows, r0 + 3), 0, cols, x.data(), size_t(cols), m, split.data() + r0,
                               size_t(rows));
                EXPECT_EQ(std::memcmp(whole.data(), split.data(), whole.size() * sizeof(float)), 0);
                for (int i = 0; i < m; ++i) {
                    for (int r = 0; r < rows; ++r) {
                        double expected = 0;
                        for (int c = 0; c < cols; ++c)
                            expected += double(values[size_t(r) * cols + c]) * x[size_t(i) * cols + c];
                        EXPECT_NEAR(whole[size_t(i) * rows + r], expected, 1e-5 * cols) << i << " " << r;
                    }
                }
                // Columns [c0, c0 + width) only.
                const int c0 = cols / 3, width = cols - cols / 3 - cols / 4;
                std::vector<float> slice(static_cast<size_t>(rows));
                matVecRows(w, 0, rows, c0, width, x.data(), size_t(cols), 1, slice.data(), 0);
                for (int r = 0; r < rows; ++r) {
                    double expected = 0;
                    for (int c = 0; c < width; ++c)
                        expected += double(values[size_t(r) * cols + c0 + c]) * x[size_t(c)];
                    EXPECT_NEAR(slice[size_t(r)], expected, 1e-5 * cols) << r;
                }
            }
        }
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
    for (bool f16c : {true, false}) {
        setKernelPaths({true, f16c});
        SCOPED_TRACE(f16c ? "f16c" : "portable");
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
