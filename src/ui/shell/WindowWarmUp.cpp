#include "ui/shell/WindowWarmUp.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace velka::ui {

namespace {

const char* const warmingUpProperty = "warmingUp";
// Far beyond any arrangement of monitors.
constexpr QPoint offScreen(-20000, -20000);
// A platform that never draws the window must not leave it mapped.
constexpr int giveUpMs = 2000;

// Only where a window can be placed off every screen and kept from the window manager: elsewhere
// (Wayland) the frame would show as an ordinary window, so there is no warm-up there.
bool platformKeepsWindowsOutOfSight()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen");
}

} // namespace

WindowWarmUp::WindowWarmUp(QQuickWindow& window, QObject* parent) : QObject(parent), m_window(&window) {}

WindowWarmUp::~WindowWarmUp()
{
    finish();
}

bool WindowWarmUp::isWarmingUp(const QWindow& window)
{
    return window.property(warmingUpProperty).toBool();
}

bool WindowWarmUp::start(std::function<void()> done)
{
    // A window shown before has its renderer already; one showing now is the user's.
    if (m_running || !m_window || m_window->handle() || m_window->isVisible() || !platformKeepsWindowsOutOfSight()) {
        return false;
    }
    m_running = true;
    m_done = std::move(done);
    m_flags = m_window->flags();
    m_frame = m_window->geometry();
    m_window->setProperty(warmingUpProperty, true);
    // Out of the window manager's hands: no placement, no focus, no task bar entry, no
    // activation; the position then is the window's own, off every screen.
    m_window->setFlags(m_flags | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
    m_window->setGeometry(QRect(offScreen, m_frame.size()));
    connect(m_window, &QQuickWindow::frameSwapped, this, &WindowWarmUp::finish, Qt::SingleShotConnection);
    QTimer::singleShot(giveUpMs, this, &WindowWarmUp::finish);
    m_window->show();
    return true;
}

void WindowWarmUp::finish()
{
    if (!m_running) {
        return;
    }
    m_running = false;
    if (m_window) {
        disconnect(m_window, &QQuickWindow::frameSwapped, this, nullptr);
        m_window->hide();
        m_window->setFlags(m_flags);
        // Placing the window off screen took the placement from the platform, which centres a
        // new window on its screen: it goes there.
        QRect frame = m_frame;
        if (const QScreen* screen = m_window->screen()) {
            frame.moveCenter(screen->availableGeometry().center());
        }
        m_window->setGeometry(frame);
        m_window->setProperty(warmingUpProperty, false);
    }
    if (auto done = std::exchange(m_done, {})) {
        done();
    }
}

} // namespace velka::ui
