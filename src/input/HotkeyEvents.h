#pragma once

#include "input/model/HotkeyModel.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace velka {

// What the global listener reports to the application, one value at a time, in order.
struct HotkeyServiceEvent {
    enum class Kind {
        languageHotkey,             // `slot` 1...3
        hotkeyModeOverride,         // `modeOverride`: the mode in effect, or none when back to configured
        hotkeyDown,
        hotkeyUp,
        cancel,
        cancelHoldStarted,
        cancelHoldEnded,
        modelSwitcherTap,
        modelSwitcherHoldTriggered,
        inboxModifierTap,
        inboxModifierDown,
        inboxModifierUp,
    };

    Kind kind = Kind::hotkeyDown;
    int slot = 0;
    std::optional<HotkeyMode> modeOverride;

    static HotkeyServiceEvent languageHotkey(int slot) { return {Kind::languageHotkey, slot, std::nullopt}; }
    static HotkeyServiceEvent hotkeyModeOverride(std::optional<HotkeyMode> mode)
    {
        return {Kind::hotkeyModeOverride, 0, mode};
    }
    static HotkeyServiceEvent of(Kind kind) { return {kind, 0, std::nullopt}; }

    // "hotkeyDown", "languageHotkey(2)", "hotkeyModeOverride(toggle)", "hotkeyModeOverride(nil)".
    QString description() const;

    friend bool operator==(const HotkeyServiceEvent&, const HotkeyServiceEvent&) = default;
};

// Kinds of key events the decisions look at. Modifier keys report `flagsChanged` with the new flags,
// never key down/up.
enum class KeyEventType { keyDown, keyUp, flagsChanged };

// Modifier state bits carried by every key event.
namespace KeyFlags {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;   // Alt
inline constexpr quint64 command = 0x100000; // Super
inline constexpr quint64 function = 0x800000; // Fn, and Right Ctrl
// Only these four count when comparing modifiers; Caps Lock, Fn and the rest are ignored.
inline constexpr quint64 relevantMask = 0x1E0000;
} // namespace KeyFlags

// Flag bits for a modifier set.
quint64 requiredKeyFlags(HotkeyModifierFlags modifiers);
// Modifier set of flag bits (every other bit is dropped).
HotkeyModifierFlags modifiersFromKeyFlags(quint64 flags);

// One key event in the system's key domain (macOS virtual key codes).
struct HotkeyKeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    quint16 keyCode = 0;
    quint64 flags = 0;
    bool isRepeat = false;

    friend bool operator==(const HotkeyKeyEvent&, const HotkeyKeyEvent&) = default;
};

// Virtual key codes the decisions name.
namespace KeyCode {
inline constexpr quint16 escape = 53;
inline constexpr quint16 space = 49;
inline constexpr quint16 digit1 = 18;
inline constexpr quint16 digit2 = 19;
inline constexpr quint16 digit3 = 20;
} // namespace KeyCode

} // namespace velka
