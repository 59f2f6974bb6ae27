#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <span>

namespace velka {

// Raw-value tables for enumerations that persist or travel as text.
//
//   enum class HotkeyMode { holdToTalk, toggle };
//   template<> struct EnumTraits<HotkeyMode> {
//       static constexpr EnumEntry<HotkeyMode> entries[] = {
//           {HotkeyMode::holdToTalk, u"holdToTalk"}, {HotkeyMode::toggle, u"toggle"}};
//   };
//
// The entries are listed in declaration order; `allCases<E>()` returns them in that order.
// Construction from text is an exact (case-sensitive) match.
template<typename E>
struct EnumEntry {
    E value;
    const char16_t* raw;
};

template<typename E>
struct EnumTraits; // specialised next to each enumeration

template<typename E>
QString rawValue(E value)
{
    for (const auto& entry : EnumTraits<E>::entries) {
        if (entry.value == value) {
            return QString::fromUtf16(entry.raw);
        }
    }
    return {};
}

template<typename E>
std::optional<E> enumFromRaw(QStringView text)
{
    for (const auto& entry : EnumTraits<E>::entries) {
        if (text == QStringView(entry.raw)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// A stored value that matches no case falls back to `fallback`.
template<typename E>
E enumFromRaw(QStringView text, E fallback)
{
    return enumFromRaw<E>(text).value_or(fallback);
}

template<typename E>
auto allCases()
{
    constexpr auto& entries = EnumTraits<E>::entries;
    std::array<E, std::size(entries)> cases{};
    for (std::size_t i = 0; i < std::size(entries); ++i) {
        cases[i] = entries[i].value;
    }
    return cases;
}

} // namespace velka
