#include "platform/linux/input/X11WindowProperties.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace velka::linux_input {

QList<Window> windowListProperty(Display* display, Window window, const char* name)
{
    QList<Window> out;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, XA_WINDOW, &actualType,
                           &format, &count, &remaining, &data)
            == Success
        && data && format == 32) {
        const auto* windows = reinterpret_cast<const Window*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            out << windows[i];
        }
    }
    if (data) {
        XFree(data);
    }
    return out;
}

std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name)
{
    std::optional<unsigned long> out;
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &actualType,
                           &format, &count, &remaining, &data)
            == Success
        && data && count == 1 && format == 32) {
        out = *reinterpret_cast<unsigned long*>(data);
    }
    if (data) {
        XFree(data);
    }
    return out;
}

QString utf8Property(Display* display, Window window, const char* name)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QString out;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                           XInternAtom(display, "UTF8_STRING", False), &actualType, &format, &count, &remaining, &data)
            == Success
        && data && format == 8) {
        out = QString::fromUtf8(reinterpret_cast<const char*>(data), int(count));
    }
    if (data) {
        XFree(data);
    }
    return out;
}

WindowIdentity windowIdentity(Display* display, Window window)
{
    WindowIdentity identity;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        identity.wmClassInstance = QString::fromLocal8Bit(hint.res_name);
        identity.wmClassClass = QString::fromLocal8Bit(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    identity.gtkApplicationId = utf8Property(display, window, "_GTK_APPLICATION_ID");
    identity.pid = quint32(cardinalProperty(display, window, "_NET_WM_PID").value_or(0));
    return identity;
}

Window parentWindow(Display* display, Window window)
{
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
        return 0;
    }
    if (children) {
        XFree(children);
    }
    return parent;
}

} // namespace velka::linux_input
