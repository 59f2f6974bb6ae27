#pragma once

// The desktop as the overlay and switcher controllers use it: the screens, the pointer, and one
// floating window's frame, opacity and visibility. The Qt implementation drives a QQuickWindow;
// tests use a fake.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <chrono>
#include <optional>

namespace velka::ui {

struct OverlayScreen {
    QString name;
    QRect geometry;
    // The screen less panels and docks.
    QRect available;
    friend bool operator==(const OverlayScreen&, const OverlayScreen&) = default;
};

class OverlayPlatform {
public:
    virtual ~OverlayPlatform();

    virtual QList<OverlayScreen> screens() const = 0;
    virtual std::optional<OverlayScreen> primaryScreen() const = 0;
    virtual QPoint pointer() const = 0;
    // The screen the window is on now, if it is on one.
    virtual std::optional<OverlayScreen> windowScreen() const = 0;

    virtual QRect frame() const = 0;
    // Moves or resizes the window, over `duration` when it is not zero.
    virtual void setFrame(const QRect& frame, std::chrono::milliseconds duration) = 0;
    virtual double opacity() const = 0;
    // Fades to `opacity` over `duration`; without a compositor the value is set at once.
    virtual void fadeTo(double opacity, std::chrono::milliseconds duration) = 0;
    virtual bool isShown() const = 0;
    // Shows the window above others without taking the focus.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

// The first screen whose geometry contains the point.
std::optional<OverlayScreen> screenContaining(const QList<OverlayScreen>& screens, QPoint point);

} // namespace velka::ui
