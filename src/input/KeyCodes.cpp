#include "input/KeyCodes.h"

#include <array>
#include <utility>

namespace velka {
namespace keycodes {
namespace {

// {evdev KEY_*, virtual key code}
constexpr std::pair<quint16, quint16> kTable[] = {
    {1, 53},    // Esc
    {2, 18},    {3, 19},   {4, 20},  {5, 21},  {6, 23},  {7, 22},  {8, 26},  {9, 28},  {10, 25}, {11, 29}, // 1..0
    {12, 27},   // minus
    {13, 24},   // equal
    {14, 51},   // Backspace (Delete)
    {15, 48},   // Tab
    {16, 12},   {17, 13},  {18, 14}, {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31}, {25, 35}, // Q..P
    {26, 33},   // [
    {27, 30},   // ]
    {28, 36},   // Enter (Return)
    {29, 59},   // Left Ctrl
    {30, 0},    {31, 1},   {32, 2},  {33, 3},  {34, 5},  {35, 4},  {36, 38}, {37, 40}, {38, 37}, // A..L
    {39, 41},   // ;
    {40, 39},   // '
    {41, 50},   // `
    {42, 56},   // Left Shift
    {43, 42},   // backslash
    {44, 6},    {45, 7},   {46, 8},  {47, 9},  {48, 11}, {49, 45}, {50, 46}, // Z..M
    {51, 43},   // ,
    {52, 47},   // .
    {53, 44},   // /
    {54, 60},   // Right Shift
    {55, 67},   // keypad *
    {56, 58},   // Left Alt (Option)
    {57, 49},   // Space
    {58, 57},   // Caps Lock
    {59, 122},  {60, 120}, {61, 99}, {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100}, {67, 101}, {68, 109}, // F1..F10
    {71, 89},   {72, 91},  {73, 92}, // keypad 7 8 9
    {74, 78},   // keypad -
    {75, 86},   {76, 87},  {77, 88}, // keypad 4 5 6
    {78, 69},   // keypad +
    {79, 83},   {80, 84},  {81, 85}, // keypad 1 2 3
    {82, 82},   // keypad 0
    {83, 65},   // keypad .
    {86, 10},   // the extra ISO key
    {87, 103},  // F11
    {88, 111},  // F12
    {96, 76},   // keypad Enter
    {97, 62},   // Right Ctrl
    {98, 75},   // keypad /
    {100, 61},  // Right Alt (Right Option)
    {102, 115}, // Home
    {103, 126}, // Up
    {104, 116}, // Page Up
    {105, 123}, // Left
    {106, 124}, // Right
    {107, 119}, // End
    {108, 125}, // Down
    {109, 121}, // Page Down
    {110, 114}, // Insert (Help)
    {111, 117}, // Delete (Forward Delete)
    {113, 74},  // Mute
    {114, 73},  // Volume Down
    {115, 72},  // Volume Up
    {117, 81},  // keypad =
    {125, 55},  // Left Super (Command)
    {126, 54},  // Right Super (Right Command)
    {138, 114}, // Help
    {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64}, {188, 79}, {189, 80}, {190, 90}, // F13..F20
    {0x1d0, 63}, // Fn
};

} // namespace

std::optional<quint16> virtualFromEvdev(quint16 evdevCode)
{
    for (const auto& [evdev, vk] : kTable) {
        if (evdev == evdevCode) {
            return vk;
        }
    }
    return std::nullopt;
}

std::optional<quint16> evdevFromVirtual(quint16 virtualKeyCode)
{
    // The first entry wins where two kernel keys share a virtual code (Insert and Help).
    for (const auto& [evdev, vk] : kTable) {
        if (vk == virtualKeyCode) {
            return evdev;
        }
    }
    return std::nullopt;
}

quint64 modifierFlagsOfEvdev(quint16 evdevCode)
{
    switch (evdevCode) {
    case 42:
    case 54:
        return KeyFlags::shift;
    case 29:
        return KeyFlags::control;
    case 97:
        return KeyFlags::control | KeyFlags::function;
    case 56:
    case 100:
        return KeyFlags::option;
    case 125:
    case 126:
        return KeyFlags::command;
    case 0x1d0:
        return KeyFlags::function;
    case 58:
        return 0x10000; // Caps Lock: reported, but never compared
    default:
        return 0;
    }
}

} // namespace keycodes

quint64 KeyboardStateTracker::computeFlags() const
{
    quint64 flags = 0;
    for (auto it = m_down.cbegin(); it != m_down.cend(); ++it) {
        if (it.value() > 0) {
            flags |= keycodes::modifierFlagsOfEvdev(it.key());
        }
    }
    return flags;
}

std::optional<HotkeyKeyEvent> KeyboardStateTracker::handle(quint16 evdevCode, Action action)
{
    const bool wasDown = m_down.value(evdevCode) > 0;
    if (action == Action::press) {
        ++m_down[evdevCode];
    } else if (action == Action::release) {
        auto it = m_down.find(evdevCode);
        if (it == m_down.end()) {
            // A release of a key we never saw go down (it was pressed before we started): keep the
            // event for ordinary keys, so a hotkey-up is still seen.
        } else if (--it.value() <= 0) {
            m_down.erase(it);
        }
    }

    const auto vk = keycodes::virtualFromEvdev(evdevCode);
    const quint64 modifierBits = keycodes::modifierFlagsOfEvdev(evdevCode);
    if (modifierBits != 0) {
        const quint64 flags = computeFlags();
        if (flags == m_flags) {
            return std::nullopt;
        }
        m_flags = flags;
        if (!vk) {
            return std::nullopt;
        }
        return HotkeyKeyEvent{KeyEventType::flagsChanged, *vk, m_flags, false};
    }
    if (!vk) {
        return std::nullopt;
    }
    switch (action) {
    case Action::press:
        return HotkeyKeyEvent{KeyEventType::keyDown, *vk, m_flags, wasDown};
    case Action::repeat:
        return HotkeyKeyEvent{KeyEventType::keyDown, *vk, m_flags, true};
    case Action::release:
        if (m_down.value(evdevCode) > 0) {
            return std::nullopt; // still held on another keyboard
        }
        return HotkeyKeyEvent{KeyEventType::keyUp, *vk, m_flags, false};
    }
    return std::nullopt;
}

std::optional<HotkeyKeyEvent> KeyboardStateTracker::releaseAll()
{
    m_down.clear();
    if (m_flags == 0) {
        return std::nullopt;
    }
    m_flags = 0;
    return HotkeyKeyEvent{KeyEventType::flagsChanged, 63, 0, false};
}

} // namespace velka
