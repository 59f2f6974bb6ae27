#pragma once

#include "input/HotkeyListenerBackend.h"

#include <QString>

#include <memory>

namespace velka::linux_input {

// Reads every keyboard under /dev/input through libevdev (Wayland sessions, or wherever X is not
// available). Needs read access to the device nodes (the `input` group). Keyboards plugged in
// later are picked up; a keyboard that vanishes releases the keys it held. It never swallows.
class EvdevHotkeyListener final : public HotkeyListenerBackend {
public:
    explicit EvdevHotkeyListener(QString deviceDirectory = QStringLiteral("/dev/input"));
    ~EvdevHotkeyListener() override;

    bool start(const std::vector<HotkeySuppressedCombination>& suppress, Callbacks callbacks) override;
    bool canSuppressEvents() const override { return false; }
    void reenable() override {}
    bool switchToListenOnly() override { return true; }
    quint64 currentModifierFlags() const override;
    QString name() const override { return QStringLiteral("evdev"); }

    int deviceCount() const;

    // Some keyboard device node can be opened for reading.
    static bool hasReadableKeyboard(const QString& deviceDirectory = QStringLiteral("/dev/input"));
    // The name our own virtual keyboard carries, so the listener ignores what it types.
    static const char* virtualKeyboardName();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace velka::linux_input
