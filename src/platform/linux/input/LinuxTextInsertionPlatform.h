#pragma once

#include "input/TextInsertionService.h"
#include "platform/linux/input/AtspiAccessibility.h"
#include "platform/linux/input/KeyInjectors.h"
#include "platform/linux/input/LinuxInputPlatform.h"
#include "platform/linux/input/QtClipboardAccess.h"

namespace velka::linux_input {

// Everything the text insertion service needs on Linux, owned in one place (main thread, after
// the QGuiApplication exists):
//     LinuxTextInsertionPlatform platform;
//     TextInsertionService service(platform.platform());
class LinuxTextInsertionPlatform {
public:
    LinuxTextInsertionPlatform() : m_frontmost(&m_accessibility) {}

    TextInsertionService::Platform platform()
    {
        return {&m_accessibility, &m_clipboard, &m_keys, &m_frontmost};
    }
    AtspiAccessibility& accessibility() { return m_accessibility; }
    LinuxFrontmostApplication& frontmost() { return m_frontmost; }

private:
    AtspiAccessibility m_accessibility;
    QtClipboardAccess m_clipboard;
    AutoKeyInjector m_keys;
    LinuxFrontmostApplication m_frontmost;
};

} // namespace velka::linux_input
