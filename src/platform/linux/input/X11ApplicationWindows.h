#pragma once

// Another application's top-level windows on the X server (XWayland included), found by the
// desktop id Velka knows the application by and activated the way a task bar does, through the
// window manager's _NET_ACTIVE_WINDOW. Windows of this process are never returned.

#include "platform/linux/input/DesktopApplications.h"

#include <QString>

#include <optional>

namespace velka::linux_input {

class X11ApplicationWindows {
public:
    explicit X11ApplicationWindows(DesktopEntryIndex index = DesktopEntryIndex());

    // The top-most viewable window of the application; none without a display or such a window.
    std::optional<quint64> findWindow(const QString& applicationId);
    // Asks the window manager to activate the window; without a window manager the window is
    // raised and given the input focus directly. False when the window does not exist.
    bool activate(quint64 window);
    // Whether `window` is the active window (the one holding the input focus when no window
    // manager publishes one).
    bool isActive(quint64 window);

private:
    DesktopEntryIndex m_index;
};

// Whether a compositing manager runs on the X server's default screen (it owns _NET_WM_CM_S<n>):
// without one, translucent windows draw black and window opacity has no effect.
bool x11CompositorRunning();

} // namespace velka::linux_input
