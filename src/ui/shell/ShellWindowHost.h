#pragma once

// The shell's windows on the desktop: the QML main window and the frameless tray popup. The
// popup opens next to the tray icon (or at the pointer) and closes on Escape and when it loses
// the focus; closing the main window only hides it, Velka keeps running in the tray.

#include "ui/shell/ShellPorts.h"

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <optional>

namespace velka::ui {

class WindowWarmUp;

class ShellWindowHost final : public QObject, public ShellWindows {
    Q_OBJECT
public:
    // `makeMainWindow` loads the main window the first time it is needed; `quit` ends Velka.
    ShellWindowHost(std::function<QQuickWindow*()> makeMainWindow, std::function<void()> quit,
                    QObject* parent = nullptr);
    ~ShellWindowHost() override;

    void revealMainWindow() override;
    void closeKeyWindow() override;
    void quit() override;

    // The popup's window, with its content already in it; the host owns neither window.
    void setPopupWindow(QQuickWindow* popup);
    // Opens the popup by the tray icon's geometry, or at the pointer when there is none.
    void togglePopup(std::optional<QRect> trayIcon);
    QQuickWindow* mainWindow() const { return m_mainWindow; }
    // On the next turn of the event loop, draws the popup and then the main window (loading it)
    // once out of sight, each unless it has been shown already, so that opening either the first
    // time is as quick as later. Showing one meanwhile ends its warm-up first.
    void prepareWindows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void warmUpMainWindow();

    std::function<QQuickWindow*()> m_makeMainWindow;
    std::function<void()> m_quit;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_popup;
    std::unique_ptr<WindowWarmUp> m_popupWarmUp;
    std::unique_ptr<WindowWarmUp> m_mainWarmUp;
};

} // namespace velka::ui
