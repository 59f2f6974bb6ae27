#include "ui/shell/ShellWindowHost.h"

#include "ui/shell/TrayPopupPlacement.h"
#include "ui/shell/WindowWarmUp.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>
#include <QtMath>

namespace velka::ui {

namespace {

// A window about to show for real stops drawing out of sight first.
void endWarmUp(const std::unique_ptr<WindowWarmUp>& warmUp)
{
    if (warmUp) {
        warmUp->finish();
    }
}

} // namespace

ShellWindowHost::ShellWindowHost(std::function<QQuickWindow*()> makeMainWindow, std::function<void()> quit,
                                 QObject* parent)
    : QObject(parent), m_makeMainWindow(std::move(makeMainWindow)), m_quit(std::move(quit))
{
}

ShellWindowHost::~ShellWindowHost()
{
    // The windows may outlive the host: none is left mapped off screen.
    m_popupWarmUp.reset();
    m_mainWarmUp.reset();
}

void ShellWindowHost::prepareWindows()
{
    QTimer::singleShot(0, this, [this] {
        if (m_popup) {
            m_popupWarmUp = std::make_unique<WindowWarmUp>(*m_popup);
            // One window at a time: the second waits for the first one's frame.
            if (m_popupWarmUp->start([this] { QTimer::singleShot(0, this, &ShellWindowHost::warmUpMainWindow); })) {
                return;
            }
        }
        warmUpMainWindow();
    });
}

void ShellWindowHost::warmUpMainWindow()
{
    if (m_mainWarmUp) {
        return;
    }
    if (!m_mainWindow && m_makeMainWindow) {
        m_mainWindow = m_makeMainWindow();
    }
    if (m_mainWindow) {
        m_mainWarmUp = std::make_unique<WindowWarmUp>(*m_mainWindow);
        m_mainWarmUp->start();
    }
}

void ShellWindowHost::revealMainWindow()
{
    endWarmUp(m_mainWarmUp);
    if (!m_mainWindow && m_makeMainWindow) {
        m_mainWindow = m_makeMainWindow();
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
    endWarmUp(m_popupWarmUp);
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
    m_popupWarmUp.reset();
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
}

void ShellWindowHost::togglePopup(std::optional<QRect> trayIcon)
{
    if (!m_popup) {
        return;
    }
    endWarmUp(m_popupWarmUp);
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
    QSize size = m_popup->size();
    if (QQuickItem* content = m_popup->contentItem(); content && !content->childItems().isEmpty()) {
        const QQuickItem* view = content->childItems().constFirst();
        size = QSize(qCeil(view->implicitWidth() > 0 ? view->implicitWidth() : view->width()),
                     qCeil(view->implicitHeight() > 0 ? view->implicitHeight() : view->height()));
    }
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    m_popup->setGeometry(trayPopupFrame(size, trayIcon, area, pointer));
    m_popup->show();
    m_popup->raise();
    m_popup->requestActivate();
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
