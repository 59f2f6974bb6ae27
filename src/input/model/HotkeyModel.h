#pragma once

#include "core/runtime/RawEnum.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace velka {

// How the dictation hotkey acts.
enum class HotkeyMode { holdToTalk, toggle };

template<>
struct EnumTraits<HotkeyMode> {
    static constexpr EnumEntry<HotkeyMode> entries[] = {
        {HotkeyMode::holdToTalk, u"holdToTalk"},
        {HotkeyMode::toggle, u"toggle"},
    };
};

// Which key triggers the dictation: the function key (on Linux also Right Ctrl) or the custom shortcut.
enum class HotkeyBinding { fnKey, custom };

template<>
struct EnumTraits<HotkeyBinding> {
    static constexpr EnumEntry<HotkeyBinding> entries[] = {
        {HotkeyBinding::fnKey, u"fnKey"},
        {HotkeyBinding::custom, u"custom"},
    };
};

// How the `fnKey` binding is named wherever the UI shows it (in place of a bare "Fn"): on Linux it
// fires on Fn where the keyboard reports it and on Right Ctrl.
inline const QString fnKeyBindingLabel = QStringLiteral("Fn / Right Ctrl");

// The modifiers of a shortcut. The integer raw value is what is stored; only the four bits below
// are ever produced.
struct HotkeyModifierFlags {
    enum Member : int { control = 1, option = 2, shift = 4, command = 8 };
    static constexpr int knownBits = control | option | shift | command;

    int rawValue = 0;

    constexpr HotkeyModifierFlags() = default;
    constexpr explicit HotkeyModifierFlags(int raw) : rawValue(raw & knownBits) {}
    constexpr HotkeyModifierFlags(std::initializer_list<Member> members)
    {
        for (Member m : members) {
            rawValue |= m;
        }
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(Member m) const { return (rawValue & m) == m; }
    constexpr bool containsAll(HotkeyModifierFlags other) const
    {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr void insert(Member m) { rawValue |= m; }
    constexpr HotkeyModifierFlags united(HotkeyModifierFlags other) const
    {
        return HotkeyModifierFlags(rawValue | other.rawValue);
    }

    // The names of the members present joined by "+", always in the order Ctrl, Alt, Shift, Super
    // ("Ctrl+Alt", "Alt+Shift+Super"); empty for the empty set. Option is the Alt key and command
    // the Super key, as the listener reads them.
    QString names() const;

    friend constexpr bool operator==(HotkeyModifierFlags a, HotkeyModifierFlags b) = default;
};

inline size_t qHash(HotkeyModifierFlags flags, size_t seed = 0) noexcept
{
    return ::qHash(flags.rawValue, seed);
}

// One key combination: a macOS virtual key code (the system's internal key domain), the key's
// display name and the exact modifiers that must be down.
struct HotkeyShortcut {
    quint16 keyCode = 0;
    QString keyEquivalent;
    HotkeyModifierFlags modifiers;

    // The label shown wherever a shortcut is shown ("Ctrl+Alt+M", "Shift+Super+Key 122", "F5").
    QString displayName() const;

    // Stored form: {"keyCode":49,"keyEquivalent":"Space","modifiers":2}.
    QJsonObject toJson() const;
    // Fails (no value) when a key is missing or has the wrong type, or the key code is not an
    // integer in 0...65535. The reader decides the fallback.
    static std::optional<HotkeyShortcut> fromJson(const QJsonObject& object);
    // Compact JSON with sorted keys, as kept in the preferences.
    QByteArray encoded() const;
    static std::optional<HotkeyShortcut> decode(const QByteArray& data);

    friend bool operator==(const HotkeyShortcut& a, const HotkeyShortcut& b) = default;
};

inline size_t qHash(const HotkeyShortcut& s, size_t seed = 0) noexcept
{
    return qHashMulti(seed, s.keyCode, s.keyEquivalent, s.modifiers.rawValue);
}

// The dictation hotkey settings; `customShortcut` is always present and used only for `custom`.
struct HotkeyConfiguration {
    HotkeyMode mode = HotkeyMode::holdToTalk;
    HotkeyBinding binding = HotkeyBinding::fnKey;
    HotkeyShortcut customShortcut;

    friend bool operator==(const HotkeyConfiguration& a, const HotkeyConfiguration& b) = default;
};

} // namespace velka
