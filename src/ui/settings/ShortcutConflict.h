#pragma once

// Stored shortcuts can clash with each other: the recorders refuse a language slot only at the
// moment a shortcut is recorded, so turning Language Hotkeys on later, or giving the switcher
// the dictation shortcut, leaves two actions on one key combination. The Hotkeys pane warns
// about such a clash and keeps the values; the user decides which one to change.

#include "core/PreferenceEnums.h"
#include "input/model/HotkeyModel.h"

#include <QString>

#include <optional>

namespace velka {
class AppModel;
}

namespace velka::ui {

struct ShortcutSetup {
    // The dictation shortcut; none while the dictation listens to the function key.
    std::optional<HotkeyShortcut> dictation;
    // The shortcut the switcher listens to; none while the switcher is off.
    std::optional<HotkeyShortcut> switcher;
    LanguageHotkeyScheme scheme = LanguageHotkeyScheme::off;

    static ShortcutSetup of(const AppModel& model);
};

struct ShortcutConflicts {
    // Orange lines under the dictation hotkey and under the switcher hotkey; none when clear.
    std::optional<QString> dictation;
    std::optional<QString> switcher;
};

// Two shortcuts are the same key combination when key and modifiers match; the key's name is
// only how it is shown.
bool sameCombination(const HotkeyShortcut& a, const HotkeyShortcut& b);

ShortcutConflicts findShortcutConflicts(const ShortcutSetup& setup);

} // namespace velka::ui
