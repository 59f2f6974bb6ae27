#pragma once

// Header-only fake desktop for the overlay and switcher controllers: screens and a pointer the
// test moves, and a window whose frame, opacity and visibility are recorded. Fades land at once;
// the controllers time their completions on the manual clock.

#include "ui/overlay/OverlayPlatform.h"

#include <QStringList>

namespace velka::test {

class FakeOverlayPlatform final : public ui::OverlayPlatform {
public:
    QList<ui::OverlayScreen> screenList;
    QPoint pointerPosition;
    QRect currentFrame;
    double currentOpacity = 1.0;
    bool shown = false;
    QStringList log; // "frame x,y wxh/ms", "fade 1/180", "front", "out"

    QList<ui::OverlayScreen> screens() const override { return screenList; }
    std::optional<ui::OverlayScreen> primaryScreen() const override
    {
        return screenList.isEmpty() ? std::nullopt : std::optional(screenList.first());
    }
    QPoint pointer() const override { return pointerPosition; }
    std::optional<ui::OverlayScreen> windowScreen() const override
    {
        if (!shown) {
            return std::nullopt;
        }
        return ui::screenContaining(screenList, currentFrame.center());
    }
    QRect frame() const override { return currentFrame; }
    void setFrame(const QRect& frame, std::chrono::milliseconds duration) override
    {
        currentFrame = frame;
        log << QStringLiteral("frame %1,%2 %3x%4/%5")
                   .arg(frame.x())
                   .arg(frame.y())
                   .arg(frame.width())
                   .arg(frame.height())
                   .arg(duration.count());
    }
    double opacity() const override { return currentOpacity; }
    void fadeTo(double opacity, std::chrono::milliseconds duration) override
    {
        currentOpacity = opacity;
        log << QStringLiteral("fade %1/%2").arg(opacity).arg(duration.count());
    }
    bool isShown() const override { return shown; }
    void orderFront() override
    {
        shown = true;
        log << QStringLiteral("front");
    }
    void orderOut() override
    {
        shown = false;
        log << QStringLiteral("out");
    }

    static ui::OverlayScreen screen(const QString& name, QRect geometry, QRect available)
    {
        return {name, geometry, available};
    }
};

} // namespace velka::test
