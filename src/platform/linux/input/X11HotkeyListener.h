#pragma once

#include "input/HotkeyListenerBackend.h"
#include "input/KeyCodes.h"

#include <memory>

namespace velka::linux_input {

// Listens to every key of the X server through XInput2 raw key events (X11 sessions and
// XWayland): needs no permission and sees keys whatever window has the focus. Swallowing is done
// with passive key grabs of the fixed combinations; Escape and Space are never swallowed here.
class X11HotkeyListener final : public HotkeyListenerBackend {
public:
    X11HotkeyListener();
    ~X11HotkeyListener() override;

    bool start(const std::vector<HotkeySuppressedCombination>& suppress, Callbacks callbacks) override;
    bool canSuppressEvents() const override;
    void reenable() override;
    bool switchToListenOnly() override;
    quint64 currentModifierFlags() const override;
    QString name() const override { return QStringLiteral("XInput2"); }

    // True when an X server with XInput 2.1 or later is reachable.
    static bool isAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace velka::linux_input
