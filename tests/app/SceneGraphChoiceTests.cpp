#include "app/SceneGraphChoice.h"

#include <gtest/gtest.h>

#include <optional>

namespace velka::test {
namespace {

using Backend = SceneGraphChoice::Backend;

struct ChoiceCase {
    const char* what;
    // name=value pairs; a name without "=" is set empty.
    std::vector<const char*> variables;
    OpenGlProbeResult probe;
    Backend expected;
};

QProcessEnvironment environmentOf(const std::vector<const char*>& variables)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
    for (const char* variable : variables) {
        const QString text = QString::fromLatin1(variable);
        const qsizetype equals = text.indexOf(u'=');
        environment.insert(text.left(equals), equals < 0 ? QString() : text.mid(equals + 1));
    }
    return environment;
}

OpenGlProbeResult renderer(const char* name)
{
    return {true, QString::fromLatin1(name)};
}

TEST(SceneGraphChoice, SoftwareWhereOpenGlRunsOnTheCpuOrNotAtAllUnlessTheUserChose)
{
    const OpenGlProbeResult noContext{true, std::nullopt};
    const OpenGlProbeResult noAnswer{};
    const std::vector<ChoiceCase> cases = {
        {"llvmpipe", {}, renderer("llvmpipe (LLVM 15.0.6, 256 bits)"), Backend::software},
        {"softpipe", {}, renderer("softpipe"), Backend::software},
        {"an old Gallium on softpipe", {}, renderer("Gallium 0.4 on softpipe"), Backend::software},
        {"swrast", {}, renderer("Gallium 0.4 on swrast"), Backend::software},
        {"classic swrast", {}, renderer("Software Rasterizer"), Backend::software},
        {"zink over lavapipe", {}, renderer("zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits))"), Backend::software},
        {"no context", {}, noContext, Backend::software},
        {"an X server without direct rendering", {}, OpenGlProbeResult{false, std::nullopt, true}, Backend::software},
        {"a probe that crashed or hung", {}, noAnswer, Backend::software},
        {"Intel", {}, renderer("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), Backend::qtDefault},
        {"AMD, whose string names LLVM", {}, renderer("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"),
         Backend::qtDefault},
        {"NVIDIA", {}, renderer("NVIDIA GeForce RTX 3060/PCIe/SSE2"), Backend::qtDefault},
        {"a virtual GPU", {}, renderer("virgl (AMD Radeon RX 6600)"), Backend::qtDefault},
        // The user's variable wins in both directions, and set empty counts as set.
        {"QT_QUICK_BACKEND=software on a GPU", {"QT_QUICK_BACKEND=software"}, renderer("NVIDIA GeForce RTX 3060/PCIe/SSE2"),
         Backend::qtDefault},
        {"QT_QUICK_BACKEND=rhi on llvmpipe", {"QT_QUICK_BACKEND=rhi"}, renderer("llvmpipe (LLVM 15.0.6, 256 bits)"),
         Backend::qtDefault},
        {"QT_QUICK_BACKEND empty, no OpenGL", {"QT_QUICK_BACKEND"}, noContext, Backend::qtDefault},
        {"QT_QUICK_BACKEND=rhi on Xvfb", {"QT_QUICK_BACKEND=rhi"}, OpenGlProbeResult{false, std::nullopt, true},
         Backend::qtDefault},
        {"QSG_RHI_BACKEND=opengl on llvmpipe", {"QSG_RHI_BACKEND=opengl"}, renderer("llvmpipe (LLVM 15.0.6, 256 bits)"),
         Backend::qtDefault},
        // Other Qt variables do not decide it.
        {"QT_QPA_PLATFORM=xcb on llvmpipe", {"QT_QPA_PLATFORM=xcb"}, renderer("llvmpipe (LLVM 15.0.6, 256 bits)"),
         Backend::software},
    };
    for (const ChoiceCase& c : cases) {
        const QProcessEnvironment environment = environmentOf(c.variables);
        const SceneGraphChoice choice = SceneGraphChoice::decide(environment, c.probe);
        EXPECT_EQ(choice.backend, c.expected) << c.what << ": " << choice.reason.toStdString();
        EXPECT_FALSE(choice.reason.isEmpty()) << c.what;
        // A probe is only worth its start-up time where its answer matters.
        EXPECT_EQ(SceneGraphChoice::userDecides(environment), c.expected == Backend::qtDefault && !c.variables.empty())
            << c.what;
    }
}

} // namespace
} // namespace velka::test
