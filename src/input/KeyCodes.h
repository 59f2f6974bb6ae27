#pragma once

#include "input/HotkeyEvents.h"

#include <QHash>

#include <optional>

namespace velka {

// The system keeps virtual key codes (the macOS numbering: Space 49, M 46, Escape 53) as its stored
// and internal key domain; keyboard sources translate at this boundary. Linux evdev key codes are
// the kernel's KEY_* numbers; an X11 keycode is the evdev code + 8.
namespace keycodes {

inline constexpr quint16 x11Offset = 8;

// Unknown codes give no value: such keys are ignored by the hotkeys.
std::optional<quint16> virtualFromEvdev(quint16 evdevCode);
std::optional<quint16> evdevFromVirtual(quint16 virtualKeyCode);
inline std::optional<quint16> virtualFromX11(quint32 x11Keycode)
{
    if (x11Keycode < x11Offset || x11Keycode > 0xFFFF) {
        return std::nullopt;
    }
    return virtualFromEvdev(static_cast<quint16>(x11Keycode - x11Offset));
}

// The flag bits a modifier key holds while down (0 for ordinary keys). Right Ctrl counts both as
// Control and as Fn, so the `fnKey` binding works on keyboards that do not report Fn.
quint64 modifierFlagsOfEvdev(quint16 evdevCode);

// Kernel key codes used by the listeners and injectors.
inline constexpr quint16 evdevLeftCtrl = 29;
inline constexpr quint16 evdevLeftShift = 42;
inline constexpr quint16 evdevV = 47;
inline constexpr quint16 evdevRightCtrl = 97;
inline constexpr quint16 evdevFn = 0x1d0;

} // namespace keycodes

// Turns the press/release/autorepeat stream of one or more keyboards into the key events of the
// hotkey decisions: modifier keys become flagsChanged events carrying the new flags; a press of a
// key that is already down counts as a repeat.
class KeyboardStateTracker {
public:
    enum class Action { release = 0, press = 1, repeat = 2 };

    // No value when the key is unknown or, for a modifier, the flags did not change.
    std::optional<HotkeyKeyEvent> handle(quint16 evdevCode, Action action);
    quint64 flags() const { return m_flags; }
    // Forgets every key (events were lost or a device vanished). Returns the flagsChanged event that
    // clears the modifiers, when some were down.
    std::optional<HotkeyKeyEvent> releaseAll();
    bool isDown(quint16 evdevCode) const { return m_down.value(evdevCode) > 0; }

private:
    quint64 computeFlags() const;

    QHash<quint16, int> m_down; // press count per key (several keyboards may hold the same key)
    quint64 m_flags = 0;
};

} // namespace velka
