#pragma once

// Reading what X11 windows say about themselves: the application a window belongs to and the
// window lists of the root. The caller owns the connection; a window that vanished meanwhile
// reads as empty.

#include "platform/linux/input/DesktopApplications.h"

#include <QList>
#include <QString>

#include <X11/Xlib.h>

#include <optional>

namespace velka::linux_input {

// A property holding windows (_NET_ACTIVE_WINDOW, _NET_CLIENT_LIST...).
QList<Window> windowListProperty(Display* display, Window window, const char* name);
// A property holding one 32-bit number (_NET_WM_PID...).
std::optional<unsigned long> cardinalProperty(Display* display, Window window, const char* name);
QString utf8Property(Display* display, Window window, const char* name);
// WM_CLASS, _GTK_APPLICATION_ID and _NET_WM_PID of the window.
WindowIdentity windowIdentity(Display* display, Window window);
// The window's parent; 0 when it cannot be read.
Window parentWindow(Display* display, Window window);

} // namespace velka::linux_input
