#include "platform/linux/input/X11Connections.h"

#include <mutex>
#include <unordered_map>

#include <X11/Xlib.h>

namespace velka::linux_input {

namespace {

std::mutex g_mutex;
std::unordered_map<Display*, bool*> g_ours;
XIOErrorHandler g_previous = nullptr;

int ioErrorHandler(Display* display)
{
    {
        std::lock_guard lock(g_mutex);
        if (g_ours.count(display)) {
            return 0; // ours: the exit handler below marks it lost instead of exiting
        }
    }
    return g_previous ? g_previous(display) : 0;
}

void markLost(Display* display, void*)
{
    std::lock_guard lock(g_mutex);
    auto it = g_ours.find(display);
    if (it != g_ours.end() && it->second) {
        *it->second = true;
    }
}

} // namespace

_XDisplay* openSurvivableDisplay(bool* lost)
{
    static std::once_flag installed;
    std::call_once(installed, [] { g_previous = XSetIOErrorHandler(ioErrorHandler); });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return nullptr;
    }
    if (lost) {
        *lost = false;
    }
    {
        std::lock_guard lock(g_mutex);
        g_ours[display] = lost;
    }
    XSetIOErrorExitHandler(display, markLost, nullptr);
    return display;
}

void closeSurvivableDisplay(_XDisplay* display)
{
    if (!display) {
        return;
    }
    XCloseDisplay(display);
    std::lock_guard lock(g_mutex);
    g_ours.erase(display);
}

} // namespace velka::linux_input
