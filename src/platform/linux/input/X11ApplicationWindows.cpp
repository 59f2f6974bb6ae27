#include "platform/linux/input/X11ApplicationWindows.h"

#include "platform/linux/input/X11Connections.h"
#include "platform/linux/input/X11WindowProperties.h"

#include <QList>

#include <X11/Xlib.h>

#include <unistd.h>

namespace velka::linux_input {

namespace {

// One X connection for the length of a call.
class Connection {
public:
    Connection() : m_display(qEnvironmentVariableIsEmpty("DISPLAY") ? nullptr : openSurvivableDisplay(&m_lost)) {}
    ~Connection()
    {
        if (m_display) {
            closeSurvivableDisplay(m_display);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return m_lost ? nullptr : m_display; }

private:
    bool m_lost = false;
    Display* m_display;
};

// A window that vanished between listing and reading must not end the process.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

class ErrorTrap {
public:
    ErrorTrap() : m_previous(XSetErrorHandler(ignoreErrors)) {}
    ~ErrorTrap() { XSetErrorHandler(m_previous); }

private:
    XErrorHandler m_previous;
};

bool hasWindowManager(Display* display)
{
    return !windowListProperty(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK").isEmpty();
}

bool isViewable(Display* display, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable
        && !attributes.override_redirect;
}

} // namespace

X11ApplicationWindows::X11ApplicationWindows(DesktopEntryIndex index) : m_index(std::move(index)) {}

std::optional<quint64> X11ApplicationWindows::findWindow(const QString& applicationId)
{
    Connection connection;
    Display* display = connection.display();
    if (!display || applicationId.isEmpty()) {
        return std::nullopt;
    }
    ErrorTrap trap;
    const Window root = DefaultRootWindow(display);
    // Bottom to top: the search runs from the end so the top-most window wins.
    QList<Window> candidates = windowListProperty(display, root, "_NET_CLIENT_LIST_STACKING");
    if (candidates.isEmpty()) {
        candidates = windowListProperty(display, root, "_NET_CLIENT_LIST");
    }
    const bool managed = !candidates.isEmpty();
    if (!managed) {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i) {
                candidates << children[i];
            }
            XFree(children);
        }
    }
    const auto ownPid = quint32(::getpid());
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        const Window window = *it;
        // A managed client may be minimised (not viewable); the window manager restores it.
        if (!managed && !isViewable(display, window)) {
            continue;
        }
        const WindowIdentity identity = windowIdentity(display, window);
        if (identity.pid == ownPid
            || (identity.wmClassClass.isEmpty() && identity.gtkApplicationId.isEmpty() && identity.pid == 0)) {
            continue;
        }
        const auto app = resolveApplication(identity, scopeIdOfProcess(identity.pid), m_index);
        if (app && app->identifier == applicationId) {
            return quint64(window);
        }
    }
    return std::nullopt;
}

bool X11ApplicationWindows::activate(quint64 id)
{
    Connection connection;
    Display* display = connection.display();
    if (!display || id == 0) {
        return false;
    }
    ErrorTrap trap;
    const auto window = Window(id);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return false;
    }
    const Window root = DefaultRootWindow(display);
    if (hasWindowManager(display)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2; // from a pager: window managers honour it without focus-stealing checks
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XMapRaised(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
    }
    XSync(display, False);
    return true;
}

bool X11ApplicationWindows::isActive(quint64 id)
{
    Connection connection;
    Display* display = connection.display();
    if (!display || id == 0) {
        return false;
    }
    ErrorTrap trap;
    const Window root = DefaultRootWindow(display);
    if (hasWindowManager(display)) {
        const QList<Window> active = windowListProperty(display, root, "_NET_ACTIVE_WINDOW");
        return !active.isEmpty() && active.constFirst() == Window(id);
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // The focus may sit on a child of the top-level window.
    for (int hops = 0; focus != 0 && focus != PointerRoot && focus != root && hops < 16; ++hops) {
        if (focus == Window(id)) {
            return true;
        }
        focus = parentWindow(display, focus);
    }
    return false;
}

bool x11CompositorRunning()
{
    Connection connection;
    Display* display = connection.display();
    if (!display) {
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False)) != 0;
}

} // namespace velka::linux_input
