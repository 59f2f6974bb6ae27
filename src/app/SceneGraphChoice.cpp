#include "app/SceneGraphChoice.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velka {

namespace {

constexpr char rendererPrefix[] = "renderer ";
constexpr char noContext[] = "none";

// In the probe's child: a context on the display this process would use, and its renderer.
QByteArray probeInThisProcess(char* program)
{
    int argc = 1;
    char* argv[] = {program, nullptr};
    QGuiApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        return noContext;
    }
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    return QByteArray(rendererPrefix) + (renderer ? renderer : "");
}

[[noreturn]] void runChild(int writeFd, char* program)
{
    // A broken driver may crash here: no core file, and no messages in the application's output.
    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
    }
    const QByteArray answer = probeInThisProcess(program);
    qsizetype written = 0;
    while (written < answer.size()) {
        const ssize_t n = ::write(writeFd, answer.constData() + written, size_t(answer.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += n;
    }
    // Nothing of the parent's (its exit handlers, its buffered output) runs in the child.
    ::_exit(0);
}

} // namespace

bool isSoftwareRasteriser(const QString& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool x11ServerWithoutDirectRendering()
{
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QStringLiteral("xcb")) {
        return false;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    bool direct = false;
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"}) {
        const xcb_query_extension_cookie_t cookie = xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
        direct = direct || !reply || reply->present;
        std::free(reply);
    }
    xcb_disconnect(connection);
    return !direct;
}

bool SceneGraphChoice::userDecides(const QProcessEnvironment& environment)
{
    return environment.contains(QStringLiteral("QT_QUICK_BACKEND")) || environment.contains(QStringLiteral("QSG_RHI_BACKEND"));
}

SceneGraphChoice SceneGraphChoice::decide(const QProcessEnvironment& environment, const OpenGlProbeResult& probe)
{
    if (userDecides(environment)) {
        return {Backend::qtDefault, QStringLiteral("as QT_QUICK_BACKEND or QSG_RHI_BACKEND says")};
    }
    if (probe.withoutDirectRendering) {
        return {Backend::software, QStringLiteral("the X server offers no direct rendering")};
    }
    if (!probe.answered) {
        return {Backend::software, QStringLiteral("OpenGL could not be probed")};
    }
    if (!probe.renderer) {
        return {Backend::software, QStringLiteral("no OpenGL context could be made")};
    }
    const QString runsOn = QStringLiteral("OpenGL runs on ") + *probe.renderer;
    return {isSoftwareRasteriser(*probe.renderer) ? Backend::software : Backend::qtDefault, runsOn};
}

OpenGlRendererProbe::OpenGlRendererProbe(int argc, char** argv)
{
    int fds[2] = {-1, -1};
    if (argc < 1 || ::pipe2(fds, O_CLOEXEC) != 0) {
        return;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        runChild(fds[1], argv[0]);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return;
    }
    m_pid = pid;
    m_readFd = fds[0];
}

OpenGlRendererProbe::~OpenGlRendererProbe()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_readFd >= 0) {
        ::close(m_readFd);
    }
}

OpenGlProbeResult OpenGlRendererProbe::result(std::chrono::milliseconds limit)
{
    if (m_readFd < 0) {
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QByteArray answer;
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd fd = {m_readFd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char buffer[512];
        const ssize_t n = ::read(m_readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ended = true;
        } else {
            answer.append(buffer, n);
        }
    }
    ::close(m_readFd);
    m_readFd = -1;
    int status = 0;
    if (!ended) {
        ::kill(m_pid, SIGKILL);
    }
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    if (answer == noContext) {
        return {true, std::nullopt};
    }
    if (answer.startsWith(rendererPrefix)) {
        return {true, QString::fromUtf8(answer.mid(qsizetype(sizeof rendererPrefix) - 1)).trimmed()};
    }
    return {};
}

} // namespace velka
