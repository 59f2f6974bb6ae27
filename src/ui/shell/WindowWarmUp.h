#pragma once

// Draws a window that has never been shown once, out of sight, so that its platform window,
// graphics context and scene graph exist before the user first opens it: the first show then
// costs what every later one does. For that one frame the window is placed off every screen and
// bypasses the window manager while refusing the focus, so it never takes the keyboard, never
// activates, and never appears on a screen, in a task bar or a window switcher. Afterwards it is
// hidden again with its own flags and size, placed where the platform places a new window.

#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>

#include <functional>

namespace velka::ui {

class WindowWarmUp final : public QObject {
    Q_OBJECT
public:
    explicit WindowWarmUp(QQuickWindow& window, QObject* parent = nullptr);
    ~WindowWarmUp() override;

    // Starts when the window has never been shown and the platform can keep it out of sight (X11),
    // and returns whether it did. `done` runs once
    // the frame is drawn, the platform gave up drawing it, or finish() ended the warm-up.
    bool start(std::function<void()> done = {});
    // Ends a running warm-up at once, leaving the window hidden as it was; call it before showing
    // the window for real.
    void finish();
    bool isRunning() const { return m_running; }

    // Whether `window` shows only for its warm-up frame (its "warmingUp" property, which a QML
    // window may declare to tell that show from a real one).
    static bool isWarmingUp(const QWindow& window);

private:
    QPointer<QQuickWindow> m_window;
    std::function<void()> m_done;
    Qt::WindowFlags m_flags;
    QRect m_frame;
    bool m_running = false;
};

} // namespace velka::ui
