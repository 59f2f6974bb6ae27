#include "platform/linux/input/LinuxInputPlatform.h"

#include "platform/linux/input/AtspiAccessibility.h"
#include "platform/linux/input/EvdevHotkeyListener.h"
#include "platform/linux/input/KeyInjectors.h"
#include "platform/linux/input/X11Connections.h"
#include "platform/linux/input/X11HotkeyListener.h"

#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velka::linux_input {

namespace instructions {
const QString joinInputGroup = QStringLiteral(
    "Velka needs to read the keyboard for its global hotkey. Add yourself to the input group "
    "(run: sudo usermod -aG input $USER), then log out and log in again.");
const QString allowUinput = QStringLiteral(
    "Velka needs to send the paste keystroke. Allow the input group to use /dev/uinput: create "
    "/etc/udev/rules.d/60-velka-uinput.rules containing KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\", "
    "OPTIONS+=\"static_node=uinput\", add yourself to the input group (sudo usermod -aG input $USER), "
    "then restart the computer.");
const QString enableAccessibilityBus = QStringLiteral(
    "Velka types into other apps through the desktop's accessibility support. Turn it on "
    "(run: gsettings set org.gnome.desktop.interface toolkit-accessibility true), then log out and log in again.");
} // namespace instructions

namespace {

bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
}

QString readTextProperty(Display* display, Window window, Atom property, Atom type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1024, False, type, &actualType, &format, &count, &remaining,
                           &data) != Success
        || !data) {
        return QString();
    }
    QString out = format == 8 ? QString::fromUtf8(reinterpret_cast<const char*>(data), int(count)) : QString();
    XFree(data);
    return out;
}

} // namespace

ListenerKind chooseListenerKind()
{
    const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY") && X11HotkeyListener::isAvailable();
    if (isWaylandSession() && EvdevHotkeyListener::hasReadableKeyboard()) {
        return ListenerKind::evdev;
    }
    if (hasX) {
        return ListenerKind::xinput2;
    }
    if (EvdevHotkeyListener::hasReadableKeyboard()) {
        return ListenerKind::evdev;
    }
    return ListenerKind::none;
}

HotkeyListenerBackendFactory makeHotkeyListenerFactory()
{
    return []() -> std::unique_ptr<HotkeyListenerBackend> {
        switch (chooseListenerKind()) {
        case ListenerKind::xinput2:
            return std::make_unique<X11HotkeyListener>();
        case ListenerKind::evdev:
            return std::make_unique<EvdevHotkeyListener>();
        case ListenerKind::none:
            break;
        }
        return nullptr;
    };
}

std::optional<WindowIdentity> x11ActiveWindowIdentity()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return std::nullopt;
    }
    Display* display = openSurvivableDisplay();
    if (!display) {
        return std::nullopt;
    }
    const Window root = DefaultRootWindow(display);
    Window window = 0;
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        if (XGetWindowProperty(display, root, active, 0, 1, False, XA_WINDOW, &actualType, &format, &count,
                               &remaining, &data) == Success
            && data && count == 1 && format == 32) {
            window = *reinterpret_cast<Window*>(data);
        }
        if (data) {
            XFree(data);
        }
    }
    if (window == 0) {
        int revert = 0;
        XGetInputFocus(display, &window, &revert);
        if (window == PointerRoot || window == None) {
            window = 0;
        }
    }
    std::optional<WindowIdentity> out;
    // The focus may sit on a child of the top-level window that carries the properties.
    for (int hops = 0; window != 0 && window != root && hops < 8; ++hops) {
        WindowIdentity identity;
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            identity.wmClassInstance = QString::fromLocal8Bit(hint.res_name);
            identity.wmClassClass = QString::fromLocal8Bit(hint.res_class);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
        identity.gtkApplicationId = readTextProperty(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                                                     XInternAtom(display, "UTF8_STRING", False));
        {
            Atom actualType = 0;
            int format = 0;
            unsigned long count = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                                   XA_CARDINAL, &actualType, &format, &count, &remaining, &data) == Success
                && data && count == 1 && format == 32) {
                identity.pid = quint32(*reinterpret_cast<unsigned long*>(data));
            }
            if (data) {
                XFree(data);
            }
        }
        if (!identity.wmClassClass.isEmpty() || !identity.gtkApplicationId.isEmpty() || identity.pid != 0) {
            out = identity;
            break;
        }
        Window parent = 0;
        Window rootReturn = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &childCount)) {
            break;
        }
        if (children) {
            XFree(children);
        }
        window = parent;
    }
    closeSurvivableDisplay(display);
    return out;
}

LinuxFrontmostApplication::LinuxFrontmostApplication(AtspiAccessibility* accessibility)
    : m_accessibility(accessibility)
{
}

namespace {
std::optional<QString> scopeIdOfProcess(quint32 pid)
{
    if (pid == 0) {
        return std::nullopt;
    }
    QFile file(QStringLiteral("/proc/%1/cgroup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return desktopIdFromCgroup(QString::fromUtf8(file.read(64 * 1024)));
}
} // namespace

std::optional<FrontmostApplication> LinuxFrontmostApplication::frontmostApplication()
{
    if (!isWaylandSession()) {
        if (auto window = x11ActiveWindowIdentity()) {
            return resolveApplication(*window, scopeIdOfProcess(window->pid), m_index);
        }
    }
    if (m_accessibility) {
        if (auto app = m_accessibility->focusedApplication()) {
            WindowIdentity identity;
            identity.wmClassInstance = app->name;
            identity.pid = app->pid;
            return resolveApplication(identity, scopeIdOfProcess(app->pid), m_index);
        }
    }
    return std::nullopt;
}

InputPermissionStatus checkInputPermissions()
{
    InputPermissionStatus status;
    const ListenerKind listener = chooseListenerKind();
    status.globalHotkeys.granted = listener != ListenerKind::none;
    if (!status.globalHotkeys.granted) {
        status.globalHotkeys.instruction = instructions::joinInputGroup;
    }
    AutoKeyInjector keys;
    status.syntheticKeys.granted = keys.canPostKeys();
    if (!status.syntheticKeys.granted) {
        status.syntheticKeys.instruction = instructions::allowUinput;
    }
    status.accessibilityBus.granted = AtspiAccessibility::isBusEnabled();
    if (!status.accessibilityBus.granted) {
        status.accessibilityBus.instruction = instructions::enableAccessibilityBus;
    }
    return status;
}

} // namespace velka::linux_input
