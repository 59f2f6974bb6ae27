#include "ondevice/inference/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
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
