#pragma once

// The shell's windows on the desktop: the QML main window and the frameless tray popup. The
// popup opens next to the tray icon (or at the pointer) and closes on Escape and when it loses
// the focus; closing the main window only hides it, Velka keeps running in the tray. The main
// window is made when it is first revealed, and released once it has stayed closed for a while,
// so an application waiting in the tray holds no window it does not show.

#include "ui/shell/ShellPorts.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace velka::ui {

class ShellWindowHost final : public QObject, public ShellWindows {
    Q_OBJECT
public:
    // `makeMainWindow` loads the main window when it is needed; `quit` ends Velka.
    ShellWindowHost(std::function<QQuickWindow*()> makeMainWindow, std::function<void()> quit,
                    QObject* parent = nullptr);

    void revealMainWindow() override;
    void closeKeyWindow() override;
    void quit() override;

    // Once the main window has stayed closed for `after`, `release` destroys it (the next reveal
    // makes it again through `makeMainWindow`).
    void releaseClosedMainWindow(std::chrono::milliseconds after, std::function<void()> release);

    // The popup's window, with its content already in it; the host owns neither window.
    void setPopupWindow(QQuickWindow* popup);
    // Opens the popup by the tray icon's geometry, or at the pointer when there is none. When its
    // content grows or shrinks while it is open, it is placed again by the same anchor, so a popup
    // opened upwards from a bottom panel keeps its bottom edge on screen.
    void togglePopup(std::optional<QRect> trayIcon);
    QQuickWindow* mainWindow() const { return m_mainWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchMainWindow();
    void placePopup();

    struct PopupAnchor {
        std::optional<QRect> trayIcon;
        QPoint pointer;
        QRect area;
    };

    std::function<QQuickWindow*()> m_makeMainWindow;
    std::function<void()> m_quit;
    std::function<void()> m_releaseMainWindow;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_popup;
    std::optional<PopupAnchor> m_popupAnchor;
    QTimer m_releaseTimer;
};

} // namespace velka::ui
