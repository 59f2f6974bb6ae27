#pragma once

#include "input/TextInsertionPlatform.h"

#include <QString>

namespace velka::linux_input {

// Synthetic keys through the X server's XTest extension (X11 sessions). The paste keys are looked
// up in the current keyboard layout, so Ctrl+V is the V of the user's layout.
class XTestKeyInjector final : public KeyInjector {
public:
    XTestKeyInjector();
    ~XTestKeyInjector() override;
    bool canPostKeys() override;
    bool postPaste(PasteShortcut shortcut) override;

private:
    void* m_display = nullptr; // Display*
    bool m_checked = false;
    bool m_available = false;
    bool m_lost = false;
};

// Synthetic keys through a virtual keyboard made with /dev/uinput (any session, Wayland included).
class UinputKeyInjector final : public KeyInjector {
public:
    explicit UinputKeyInjector(QString devicePath = QStringLiteral("/dev/uinput"));
    ~UinputKeyInjector() override;
    bool canPostKeys() override;
    bool postPaste(PasteShortcut shortcut) override;

    static bool isWritable(const QString& devicePath = QStringLiteral("/dev/uinput"));

private:
    bool ensureDevice();
    bool sendEvent(int type, int code, int value);

    QString m_path;
    int m_fd = -1;
    qint64 m_createdAtMs = 0;
};

// XTest where an X server answers, else uinput.
class AutoKeyInjector final : public KeyInjector {
public:
    bool canPostKeys() override;
    bool postPaste(PasteShortcut shortcut) override;

private:
    KeyInjector* choose();
    XTestKeyInjector m_xtest;
    UinputKeyInjector m_uinput;
};

} // namespace velka::linux_input
