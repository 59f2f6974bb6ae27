#pragma once

// User choices shared by several parts of the application: how the microphone is chosen, which
// key family switches the dictation language, and which Settings tab is shown.

#include "core/runtime/RawEnum.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace velka {

enum class MicrophoneSelectionMode { systemDefault, preferBuiltIn, specificDevice };

template<>
struct EnumTraits<MicrophoneSelectionMode> {
    using E = MicrophoneSelectionMode;
    static constexpr EnumEntry<E> entries[] = {
        {E::systemDefault, u"systemDefault"},
        {E::preferBuiltIn, u"preferBuiltIn"},
        {E::specificDevice, u"specificDevice"},
    };
};

enum class LanguageHotkeyScheme { off, optionCommand123, controlOptionCommand123 };

template<>
struct EnumTraits<LanguageHotkeyScheme> {
    using E = LanguageHotkeyScheme;
    static constexpr EnumEntry<E> entries[] = {
        {E::off, u"off"},
        {E::optionCommand123, u"optionCommand123"},
        {E::controlOptionCommand123, u"controlOptionCommand123"},
    };
};

// The label printed beside a language slot (1...3): the scheme's modifier names followed by the
// slot number ("Alt+Super 1"). None for `off` or another slot number.
std::optional<QString> slotLabel(LanguageHotkeyScheme scheme, int slot);

enum class PreferencesTab { general, hotkeys, models, text, history };

template<>
struct EnumTraits<PreferencesTab> {
    using E = PreferencesTab;
    static constexpr EnumEntry<E> entries[] = {
        {E::general, u"general"}, {E::hotkeys, u"hotkeys"}, {E::models, u"models"},
        {E::text, u"text"},       {E::history, u"history"},
    };
};

inline size_t qHash(MicrophoneSelectionMode v, size_t seed = 0) noexcept { return ::qHash(rawValue(v), seed); }
inline size_t qHash(LanguageHotkeyScheme v, size_t seed = 0) noexcept { return ::qHash(rawValue(v), seed); }
inline size_t qHash(PreferencesTab v, size_t seed = 0) noexcept { return ::qHash(rawValue(v), seed); }

} // namespace velka
