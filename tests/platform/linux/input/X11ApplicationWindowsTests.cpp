// Finding and activating another application's window on a private Xvfb server without a window
// manager: the top-most window of the application is found by its desktop id, Velka's own
// windows never are, and activation moves the input focus to it.

#include "platform/linux/input/X11ApplicationWindows.h"

#include "support/input/XvfbServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Xlib defines macros (None, Bool) that clash with GoogleTest: it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

using namespace velka;
using namespace velka::linux_input;

namespace {

Window makeWindow(Display* display, const char* instance, const char* wmClass, std::optional<unsigned long> pid)
{
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XClassHint hint{};
    hint.res_name = const_cast<char*>(instance);
    hint.res_class = const_cast<char*>(wmClass);
    XSetClassHint(display, window, &hint);
    if (pid) {
        const unsigned long value = *pid;
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XMapRaised(display, window);
    return window;
}

} // namespace

TEST(X11ApplicationWindows, FindsTheTopMostWindowOfTheApplicationAndFocusesIt)
{
    test::XvfbServer x;
    ASSERT_TRUE(x.start()) << x.error().toStdString();
    const QByteArray oldDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", x.display().toUtf8());

    QTemporaryDir applications;
    {
        QFile entry(applications.filePath(QStringLiteral("org.example.Editor.desktop")));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nStartupWMClass=ExampleEditor\n");
    }
    Display* display = XOpenDisplay(x.display().toUtf8().constData());
    ASSERT_NE(display, nullptr);
    const Window lower = makeWindow(display, "editor", "ExampleEditor", std::nullopt);
    const Window upper = makeWindow(display, "editor", "ExampleEditor", std::nullopt);
    const Window other = makeWindow(display, "terminal", "Terminal", std::nullopt);
    // A window of this process claiming the editor's class stays out of reach.
    const Window own = makeWindow(display, "editor", "ExampleEditor", ::getpid());
    XSync(display, False);

    X11ApplicationWindows windows(DesktopEntryIndex({applications.path()}));
    const auto found = windows.findWindow(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, quint64(upper));
    EXPECT_NE(*found, quint64(own));
    EXPECT_FALSE(windows.findWindow(QStringLiteral("org.example.Missing")).has_value());

    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
    EXPECT_FALSE(windows.isActive(*found));
    ASSERT_TRUE(windows.activate(*found));
    EXPECT_TRUE(windows.isActive(*found));
    EXPECT_FALSE(windows.isActive(quint64(lower)));
    EXPECT_FALSE(windows.activate(0xdead00)) << "a window that does not exist cannot be activated";

    XCloseDisplay(display);
    qputenv("DISPLAY", oldDisplay);
}
