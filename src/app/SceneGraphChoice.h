#pragma once

// How the windows are drawn: Qt Quick's OpenGL scene graph, or its software adaptation (the
// raster paint engine). Where OpenGL itself runs on the CPU (Mesa's llvmpipe, softpipe or swrast:
// virtual machines, remote desktops, machines without a working driver) it costs a software
// rasteriser and LLVM in memory, well over a hundred megabytes, to draw windows that hold cards,
// text and a few small animations; the software adaptation draws the same windows in a fraction of
// that. A GPU driver keeps OpenGL: it draws animations and scaled text off the CPU.

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <optional>

namespace velka {

// What a throw-away OpenGL context reported: its renderer, or nothing when none could be made.
struct OpenGlProbeResult {
    bool answered = false; // false: the probe crashed, hung or could not start
    std::optional<QString> renderer;
    // The X server offers no direct rendering at all, so no probe was needed: OpenGL could only
    // run on the CPU there.
    bool withoutDirectRendering = false;
};

struct SceneGraphChoice {
    enum class Backend {
        qtDefault, // Qt's own choice: OpenGL, or what the user's variable names
        software,
    };
    Backend backend = Backend::qtDefault;
    // Why, for the log.
    QString reason;

    // The user's variables decide when set (`QT_QUICK_BACKEND`, or `QSG_RHI_BACKEND` naming a
    // graphics API); without them, a software rasteriser or no OpenGL at all means the software
    // adaptation.
    static bool userDecides(const QProcessEnvironment& environment);
    static SceneGraphChoice decide(const QProcessEnvironment& environment, const OpenGlProbeResult& probe);
};

// True for the renderer strings of Mesa's CPU rasterisers.
bool isSoftwareRasteriser(const QString& renderer);

// True when this is an X11 session whose server offers no direct rendering to a GPU (no DRI3,
// DRI2 or NVIDIA's GLX extension: Xvfb, VNC servers, a display forwarded over ssh). One round
// trip on a connection of its own, without loading anything of OpenGL.
bool x11ServerWithoutDirectRendering();

// Asks a child process (forked from this one, so nothing it loads stays in this process's memory)
// which renderer an OpenGL context on this display would use. Start it before any thread runs
// (at the top of main): the child goes on running Qt code after the fork.
class OpenGlRendererProbe {
public:
    OpenGlRendererProbe(int argc, char** argv);
    ~OpenGlRendererProbe();
    OpenGlRendererProbe(const OpenGlRendererProbe&) = delete;
    OpenGlRendererProbe& operator=(const OpenGlRendererProbe&) = delete;

    // Waits for the answer, at most `limit` from now; a probe that has not answered by then is
    // ended and counts as no answer.
    OpenGlProbeResult result(std::chrono::milliseconds limit);

private:
    int m_pid = -1;
    int m_readFd = -1;
};

} // namespace velka
