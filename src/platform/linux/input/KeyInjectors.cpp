#include "platform/linux/input/KeyInjectors.h"

#include "input/InputLogging.h"
#include "input/KeyCodes.h"
#include "platform/linux/input/EvdevHotkeyListener.h"
#include "platform/linux/input/X11Connections.h"

#include <QDateTime>
#include <QFile>
#include <QThread>

#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velka::linux_input {

XTestKeyInjector::XTestKeyInjector() = default;

XTestKeyInjector::~XTestKeyInjector()
{
    closeSurvivableDisplay(static_cast<Display*>(m_display));
}

bool XTestKeyInjector::canPostKeys()
{
    if (m_lost) {
        // The X server went away: look again on the next use.
        closeSurvivableDisplay(static_cast<Display*>(m_display));
        m_display = nullptr;
        m_checked = false;
        m_lost = false;
    }
    if (!m_checked) {
        m_checked = true;
        if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
            m_display = openSurvivableDisplay(&m_lost);
        }
        int event = 0;
        int error = 0;
        int major = 0;
        int minor = 0;
        m_available = m_display
            && XTestQueryExtension(static_cast<Display*>(m_display), &event, &error, &major, &minor);
    }
    return m_available;
}

bool XTestKeyInjector::postPaste(PasteShortcut shortcut)
{
    if (!canPostKeys()) {
        return false;
    }
    auto* display = static_cast<Display*>(m_display);
    const unsigned int control = XKeysymToKeycode(display, XK_Control_L);
    const unsigned int shift = XKeysymToKeycode(display, XK_Shift_L);
    const unsigned int v = XKeysymToKeycode(display, XK_v);
    if (control == 0 || v == 0 || (shortcut == PasteShortcut::controlShiftV && shift == 0)) {
        qCWarning(lcTextInsertion) << "[Insert] the keyboard layout has no Ctrl or V key";
        return false;
    }
    const bool withShift = shortcut == PasteShortcut::controlShiftV;
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    if (withShift) {
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    if (withShift) {
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    return true;
}

UinputKeyInjector::UinputKeyInjector(QString devicePath) : m_path(std::move(devicePath)) {}

UinputKeyInjector::~UinputKeyInjector()
{
    if (m_fd >= 0) {
        ioctl(m_fd, UI_DEV_DESTROY);
        ::close(m_fd);
    }
}

bool UinputKeyInjector::isWritable(const QString& devicePath)
{
    return ::access(QFile::encodeName(devicePath).constData(), W_OK) == 0;
}

bool UinputKeyInjector::ensureDevice()
{
    if (m_fd >= 0) {
        return true;
    }
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0;
    for (int code : {int(KEY_LEFTCTRL), int(KEY_LEFTSHIFT), int(KEY_V)}) {
        ok = ok && ioctl(fd, UI_SET_KEYBIT, code) == 0;
    }
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1209;
    setup.id.product = 0x7e1a;
    std::strncpy(setup.name, EvdevHotkeyListener::virtualKeyboardName(), UINPUT_MAX_NAME_SIZE - 1);
    ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
    if (!ok) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_createdAtMs = QDateTime::currentMSecsSinceEpoch();
    return true;
}

bool UinputKeyInjector::canPostKeys()
{
    return m_fd >= 0 || ensureDevice();
}

bool UinputKeyInjector::sendEvent(int type, int code, int value)
{
    input_event ev{};
    ev.type = quint16(type);
    ev.code = quint16(code);
    ev.value = value;
    return ::write(m_fd, &ev, sizeof(ev)) == ssize_t(sizeof(ev));
}

bool UinputKeyInjector::postPaste(PasteShortcut shortcut)
{
    if (!ensureDevice()) {
        return false;
    }
    // A new virtual keyboard is picked up by the compositor a moment after it appears.
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - m_createdAtMs;
    if (age < 200) {
        QThread::msleep(quint64(200 - age));
    }
    const bool withShift = shortcut == PasteShortcut::controlShiftV;
    bool ok = sendEvent(EV_KEY, KEY_LEFTCTRL, 1) && sendEvent(EV_SYN, SYN_REPORT, 0);
    if (withShift) {
        ok = ok && sendEvent(EV_KEY, KEY_LEFTSHIFT, 1) && sendEvent(EV_SYN, SYN_REPORT, 0);
    }
    ok = ok && sendEvent(EV_KEY, KEY_V, 1) && sendEvent(EV_SYN, SYN_REPORT, 0);
    // Whatever happened, never leave a key of ours held down.
    sendEvent(EV_KEY, KEY_V, 0);
    sendEvent(EV_SYN, SYN_REPORT, 0);
    if (withShift) {
        sendEvent(EV_KEY, KEY_LEFTSHIFT, 0);
        sendEvent(EV_SYN, SYN_REPORT, 0);
    }
    sendEvent(EV_KEY, KEY_LEFTCTRL, 0);
    sendEvent(EV_SYN, SYN_REPORT, 0);
    return ok;
}

KeyInjector* AutoKeyInjector::choose()
{
    // Under Wayland, XTest reaches only XWayland windows: the virtual keyboard comes first there.
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qgetenv("XDG_SESSION_TYPE") == QByteArrayLiteral("wayland");
    KeyInjector* order[2] = {&m_xtest, &m_uinput};
    if (wayland) {
        std::swap(order[0], order[1]);
    }
    for (KeyInjector* injector : order) {
        if (injector->canPostKeys()) {
            return injector;
        }
    }
    return nullptr;
}

bool AutoKeyInjector::canPostKeys()
{
    return choose() != nullptr;
}

bool AutoKeyInjector::postPaste(PasteShortcut shortcut)
{
    KeyInjector* injector = choose();
    return injector && injector->postPaste(shortcut);
}

} // namespace velka::linux_input
