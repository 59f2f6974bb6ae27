#include "ui/settings/ShortcutConflict.h"

#include "app/AppModel.h"
#include "core/AppSettings.h"
#include "input/HotkeyRecorder.h"

namespace velka::ui {

ShortcutSetup ShortcutSetup::of(const AppModel& model)
{
    ShortcutSetup setup;
    if (model.hotkeyBinding() == HotkeyBinding::custom) {
        setup.dictation = model.customHotkey();
    }
    if (model.modelSwitcherEnabled()) {
        setup.switcher = model.modelSwitcherHotkeyBinding() == ModelSwitcherHotkeyBinding::custom
            ? model.modelSwitcherCustomHotkey()
            : AppSettingsSnapshot::defaultModelSwitcherHotkey();
    }
    setup.scheme = model.languageHotkeyScheme();
    return setup;
}

bool sameCombination(const HotkeyShortcut& a, const HotkeyShortcut& b)
{
    return a.keyCode == b.keyCode && a.modifiers == b.modifiers;
}

namespace {

bool isLanguageSlot(const ShortcutSetup& setup, const HotkeyShortcut& shortcut)
{
    return HotkeyRecorder::reservedHotkeyErrorIfAny(setup.scheme, shortcut.keyCode, shortcut.modifiers).has_value();
}

QString slotWarning(const HotkeyShortcut& shortcut)
{
    return shortcut.displayName()
        + QStringLiteral(" is also a Language Hotkey. Record another shortcut, or disable Language Hotkeys.");
}

} // namespace

ShortcutConflicts findShortcutConflicts(const ShortcutSetup& setup)
{
    ShortcutConflicts conflicts;
    if (setup.dictation && setup.switcher && sameCombination(*setup.dictation, *setup.switcher)) {
        const QString text = QStringLiteral("The dictation hotkey and the model switcher hotkey are both ")
            + setup.dictation->displayName() + QStringLiteral(". Record a different shortcut for one of them.");
        conflicts.dictation = text;
        conflicts.switcher = text;
        return conflicts;
    }
    if (setup.dictation && isLanguageSlot(setup, *setup.dictation)) {
        conflicts.dictation = slotWarning(*setup.dictation);
    }
    if (setup.switcher && isLanguageSlot(setup, *setup.switcher)) {
        conflicts.switcher = slotWarning(*setup.switcher);
    }
    return conflicts;
}

} // namespace velka::ui
