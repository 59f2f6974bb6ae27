#include "input/HotkeyEvents.h"

namespace velka {

QString HotkeyServiceEvent::description() const
{
    using K = Kind;
    switch (kind) {
    case K::languageHotkey:
        return QStringLiteral("languageHotkey(%1)").arg(slot);
    case K::hotkeyModeOverride:
        return QStringLiteral("hotkeyModeOverride(%1)")
            .arg(modeOverride ? rawValue(*modeOverride) : QStringLiteral("nil"));
    case K::hotkeyDown: return QStringLiteral("hotkeyDown");
    case K::hotkeyUp: return QStringLiteral("hotkeyUp");
    case K::cancel: return QStringLiteral("cancel");
    case K::cancelHoldStarted: return QStringLiteral("cancelHoldStarted");
    case K::cancelHoldEnded: return QStringLiteral("cancelHoldEnded");
    case K::modelSwitcherTap: return QStringLiteral("modelSwitcherTap");
    case K::modelSwitcherHoldTriggered: return QStringLiteral("modelSwitcherHoldTriggered");
    case K::inboxModifierTap: return QStringLiteral("inboxModifierTap");
    case K::inboxModifierDown: return QStringLiteral("inboxModifierDown");
    case K::inboxModifierUp: return QStringLiteral("inboxModifierUp");
    }
    return QString();
}

quint64 requiredKeyFlags(HotkeyModifierFlags modifiers)
{
    quint64 flags = 0;
    if (modifiers.contains(HotkeyModifierFlags::control)) {
        flags |= KeyFlags::control;
    }
    if (modifiers.contains(HotkeyModifierFlags::option)) {
        flags |= KeyFlags::option;
    }
    if (modifiers.contains(HotkeyModifierFlags::shift)) {
        flags |= KeyFlags::shift;
    }
    if (modifiers.contains(HotkeyModifierFlags::command)) {
        flags |= KeyFlags::command;
    }
    return flags;
}

HotkeyModifierFlags modifiersFromKeyFlags(quint64 flags)
{
    HotkeyModifierFlags m;
    if (flags & KeyFlags::control) {
        m.insert(HotkeyModifierFlags::control);
    }
    if (flags & KeyFlags::option) {
        m.insert(HotkeyModifierFlags::option);
    }
    if (flags & KeyFlags::shift) {
        m.insert(HotkeyModifierFlags::shift);
    }
    if (flags & KeyFlags::command) {
        m.insert(HotkeyModifierFlags::command);
    }
    return m;
}

} // namespace velka
