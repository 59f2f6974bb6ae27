#pragma once

#include "input/HotkeyEvents.h"
#include "input/HotkeyListenerChoice.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace velka {

enum class HotkeyListenerLoss { refused, closed };

// A key combination the listener should keep from the focused application when it can.
struct HotkeySuppressedCombination {
    quint16 keyCode = 0;          // virtual key code
    quint64 requiredFlags = 0;    // KeyFlags bits that must be down
    bool extraModifiersAllowed = false; // further modifiers may be down as well
    friend bool operator==(const HotkeySuppressedCombination&, const HotkeySuppressedCombination&) = default;
};

// The operating system's keyboard listener behind the hotkey monitor (X11 XInput2, evdev, a fake in
// tests). It is created, used and destroyed on the monitor's listener thread, which runs a Qt event
// loop; it delivers key events in the system's key domain (virtual key codes, KeyFlags bits).
class HotkeyListenerBackend {
public:
    struct Callbacks {
        // Returns true when the decisions swallow the event (honoured only where the backend can).
        std::function<bool(const HotkeyKeyEvent&)> onKeyEvent;
        // Key events may have been lost (the source was interrupted or overflowed).
        std::function<void()> onDisabled;
        // The shortcuts as the desktop has them now (listeners that bind named shortcuts).
        std::function<void(const std::vector<BoundHotkeyShortcut>&)> onShortcutsBound;
        // The listener stopped working after it started: the desktop refused its shortcuts, or
        // closed its session.
        std::function<void(HotkeyListenerLoss)> onLost;
    };

    virtual ~HotkeyListenerBackend() = default;

    // What the listener watches for, given before start (listeners that bind named shortcuts at
    // the desktop need it; keyboard listeners only need the suppression list).
    virtual void watchFor(const HotkeyMonitorSettings&) {}
    // Opens the desktop's own settings of the bound shortcuts, where it offers them.
    virtual bool canConfigureShortcuts() const { return false; }
    virtual void configureShortcuts() {}

    // Starts listening. With a non-empty `suppress` list the backend tries to swallow those
    // combinations; it fails the start when it cannot (the monitor then retries listen-only).
    virtual bool start(const std::vector<HotkeySuppressedCombination>& suppress, Callbacks callbacks) = 0;
    // True while the backend swallows the requested combinations.
    virtual bool canSuppressEvents() const = 0;
    // Resumes after onDisabled (resynchronises the key state).
    virtual void reenable() = 0;
    // Stops swallowing for the rest of this backend's life; false when that failed.
    virtual bool switchToListenOnly() = 0;
    // The modifier flags down right now.
    virtual quint64 currentModifierFlags() const = 0;
    // A short name for logs ("XInput2", "evdev", "portal").
    virtual QString name() const = 0;
};

using HotkeyListenerBackendFactory = std::function<std::unique_ptr<HotkeyListenerBackend>()>;

} // namespace velka
