#include "ui/overlay/OverlayPlatform.h"

namespace velka::ui {

OverlayPlatform::~OverlayPlatform() = default;

std::optional<OverlayScreen> screenContaining(const QList<OverlayScreen>& screens, QPoint point)
{
    for (const OverlayScreen& screen : screens) {
        if (screen.geometry.contains(point)) {
            return screen;
        }
    }
    return std::nullopt;
}

} // namespace velka::ui
