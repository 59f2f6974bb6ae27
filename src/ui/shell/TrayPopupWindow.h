#pragma once

// The tray popup's window: the menu bar view over its presenter, the window following the
// view's height. ShellWindowHost places, shows and hides it.

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

class QQmlEngine;

namespace velka::ui {

class MenuBarPresenter;

class TrayPopupWindow final : public QQuickWindow {
    Q_OBJECT
public:
    // Whether the presenter hears each time the popup opens (it then refreshes what it shows).
    enum class Appearances { reported, ignored };

    TrayPopupWindow(QQmlEngine& engine, MenuBarPresenter& presenter, Appearances appearances = Appearances::reported);
    ~TrayPopupWindow() override;

    // The view, null when its QML could not be loaded (errorString() then says why).
    QQuickItem* view() const { return m_view; }
    const QString& errorString() const { return m_error; }

private:
    QPointer<QQuickItem> m_view;
    QString m_error;
};

} // namespace velka::ui
