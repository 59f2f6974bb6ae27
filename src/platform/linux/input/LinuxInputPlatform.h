#pragma once

#include "input/HotkeyListenerBackend.h"
#include "input/TextInsertionPlatform.h"
#include "platform/linux/input/DesktopApplications.h"

#include <memory>
#include <optional>

namespace velka::linux_input {

class AtspiAccessibility;

// Which keyboard listener this session gets: XInput2 under X11 (no permission needed), evdev under
// Wayland when the input devices are readable, XInput2 through XWayland otherwise.
enum class ListenerKind { xinput2, evdev, none };
ListenerKind chooseListenerKind();
HotkeyListenerBackendFactory makeHotkeyListenerFactory();

// The focused window's identity from the X server (_NET_ACTIVE_WINDOW, else the input focus).
std::optional<WindowIdentity> x11ActiveWindowIdentity();

// The frontmost application: the X server's active window where there is one, else the process
// of the focused accessible (Wayland); resolved to its desktop-file id and name.
class LinuxFrontmostApplication final : public FrontmostApplicationSource {
public:
    explicit LinuxFrontmostApplication(AtspiAccessibility* accessibility = nullptr);
    std::optional<FrontmostApplication> frontmostApplication() override;

private:
    AtspiAccessibility* m_accessibility;
    DesktopEntryIndex m_index;
};

// The three permissions, each with what the user must do when it is missing.
InputPermissionStatus checkInputPermissions();

// Instructions shown when a permission is missing.
namespace instructions {
extern const QString joinInputGroup;
extern const QString allowUinput;
extern const QString enableAccessibilityBus;
} // namespace instructions

} // namespace velka::linux_input
