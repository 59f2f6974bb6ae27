#pragma once

// The tray popup's window: the menu bar view over its presenter, the window following the
// view's height. ShellWindowHost places, shows and hides it. Under a compositor the window is
// translucent and the view draws its rounded backdrop; without one the view draws opaquely and
// the window takes the backdrop's rounded shape.

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>

class QQmlEngine;

namespace velka::ui {

class MenuBarPresenter;

class TrayPopupWindow final : public QQuickWindow {
    Q_OBJECT
public:
    // Whether the presenter hears each time the popup opens (it then refreshes what it shows).
    enum class Appearances { reported, ignored };

    // The backdrop's corner radius, in points.
    static constexpr int cornerRadius = 18;

    // `compositorRunning` is asked at start and each time the popup is shown; by default it asks
    // the X server.
    TrayPopupWindow(QQmlEngine& engine, MenuBarPresenter& presenter, Appearances appearances = Appearances::reported,
                    std::function<bool()> compositorRunning = {});
    ~TrayPopupWindow() override;

    // The view, null when its QML could not be loaded (errorString() then says why).
    QQuickItem* view() const { return m_view; }
    const QString& errorString() const { return m_error; }
    bool isComposited() const { return m_composited; }

private:
    void applyCompositing();
    void updateMask();

    QPointer<QQuickItem> m_view;
    QString m_error;
    std::function<bool()> m_compositorRunning;
    bool m_composited = false;
};

} // namespace velka::ui
