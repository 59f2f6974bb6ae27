#include "InferenceTestSupport.h"

#include "ondevice/inference/Kernels.h"

using namespace velka::inference;

// Our cpuid reading must agree with the compiler's own detection, which also checks that the
// operating system saves the AVX registers.
TEST(CpuFeatures, AgreeWithTheCompilersOwnDetection)
{
    const CpuFeatures& features = cpuFeatures();
    EXPECT_EQ(features.avx, bool(__builtin_cpu_supports("avx")));
    EXPECT_EQ(features.avx2, bool(__builtin_cpu_supports("avx2")));
    EXPECT_EQ(features.fma, bool(__builtin_cpu_supports("fma")));
#if !defined(__clang__)
    // clang 14 does not know this feature name, which is why the kernels read cpuid themselves.
    EXPECT_EQ(features.f16c, bool(__builtin_cpu_supports("f16c")));
#endif
    if (!features.avx) {
        EXPECT_FALSE(features.avx2);
        EXPECT_FALSE(features.fma);
        EXPECT_FALSE(features.f16c);
    }
    EXPECT_EQ(&cpuFeatures(), &features);
}
