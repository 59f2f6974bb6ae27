#include "ui/shell/ShellWindowHost.h"

#include "ui/shell/TrayPopupPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QScreen>
#include <QtMath>

namespace velka::ui {

ShellWindowHost::ShellWindowHost(std::function<QQuickWindow*()> makeMainWindow, std::function<void()> quit,
                                 QObject* parent)
    : QObject(parent), m_makeMainWindow(std::move(makeMainWindow)), m_quit(std::move(quit))
{
    m_releaseTimer.setSingleShot(true);
    connect(&m_releaseTimer, &QTimer::timeout, this, [this] {
        if (m_mainWindow && !m_mainWindow->isVisible() && m_releaseMainWindow) {
            m_releaseMainWindow();
        }
    });
}

void ShellWindowHost::releaseClosedMainWindow(std::chrono::milliseconds after, std::function<void()> release)
{
    m_releaseTimer.setInterval(after);
    m_releaseMainWindow = std::move(release);
}

void ShellWindowHost::watchMainWindow()
{
    // Closed, the window counts down to its release; shown again, it stays.
    connect(m_mainWindow, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible) {
            m_releaseTimer.stop();
        } else if (m_releaseMainWindow) {
            m_releaseTimer.start();
        }
    });
}

void ShellWindowHost::revealMainWindow()
{
    if (!m_mainWindow && m_makeMainWindow) {
        m_mainWindow = m_makeMainWindow();
        if (m_mainWindow) {
            watchMainWindow();
        }
    }
    if (!m_mainWindow) {
        return;
    }
    if (m_mainWindow->windowState() & Qt::WindowMinimized) {
        m_mainWindow->setWindowStates(m_mainWindow->windowStates() & ~Qt::WindowMinimized);
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
}

void ShellWindowHost::closeKeyWindow()
{
    if (m_popup && m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    if (QWindow* focused = QGuiApplication::focusWindow()) {
        focused->close();
    }
}

void ShellWindowHost::quit()
{
    if (m_quit) {
        m_quit();
    }
}

void ShellWindowHost::setPopupWindow(QQuickWindow* popup)
{
    if (m_popup) {
        m_popup->removeEventFilter(this);
    }
    m_popup = popup;
    if (!popup) {
        return;
    }
    popup->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popup->installEventFilter(this);
    // Clicking anywhere else takes the focus away: the popup goes, as a menu would.
    connect(popup, &QWindow::activeChanged, this, [this] {
        if (m_popup && !m_popup->isActive() && m_popup->isVisible()) {
            m_popup->hide();
        }
    });
    connect(popup, &QWindow::heightChanged, this, [this] {
        if (m_popup && m_popup->isVisible() && m_popupAnchor) {
            placePopup();
        }
    });
}

void ShellWindowHost::togglePopup(std::optional<QRect> trayIcon)
{
    if (!m_popup) {
        return;
    }
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    const QPoint pointer = QCursor::pos();
    QScreen* screen = nullptr;
    if (trayIcon && trayIcon->isValid() && !trayIcon->isEmpty()) {
        screen = QGuiApplication::screenAt(trayIcon->center());
    }
    if (!screen) {
        screen = QGuiApplication::screenAt(pointer);
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    m_popupAnchor = PopupAnchor{trayIcon, pointer, screen ? screen->availableGeometry() : QRect()};
    placePopup();
    m_popup->show();
    m_popup->raise();
    m_popup->requestActivate();
}

void ShellWindowHost::placePopup()
{
    QSize size = m_popup->size();
    if (QQuickItem* content = m_popup->contentItem(); content && !content->childItems().isEmpty()) {
        const QQuickItem* view = content->childItems().constFirst();
        size = QSize(qCeil(view->implicitWidth() > 0 ? view->implicitWidth() : view->width()),
                     qCeil(view->implicitHeight() > 0 ? view->implicitHeight() : view->height()));
    }
    const QRect area = m_popupAnchor->area.isValid() ? m_popupAnchor->area : QRect(QPoint(0, 0), size);
    const QRect frame = trayPopupFrame(size, m_popupAnchor->trayIcon, area, m_popupAnchor->pointer);
    if (frame != m_popup->geometry()) {
        m_popup->setGeometry(frame);
    }
}

bool ShellWindowHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_popup && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        m_popup->hide();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace velka::ui
