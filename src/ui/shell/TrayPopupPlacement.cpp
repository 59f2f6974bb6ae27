#include "ui/shell/TrayPopupPlacement.h"

#include <algorithm>

namespace velka::ui {

namespace {

constexpr int kGap = 4;

int clampInto(int value, int low, int length, int extent)
{
    // A popup larger than the area starts at its beginning rather than off screen.
    return std::max(low, std::min(value, low + length - extent));
}

} // namespace

QRect trayPopupFrame(QSize popup, std::optional<QRect> trayIcon, QRect availableArea, QPoint pointer)
{
    const bool hasIcon = trayIcon && trayIcon->isValid() && !trayIcon->isEmpty();
    const QRect anchor = hasIcon ? *trayIcon : QRect(pointer, QSize(1, 1));
    int x = anchor.center().x() - popup.width() / 2;
    // A panel in the top half opens the popup downwards; one at the bottom opens it upwards.
    const bool opensDown = anchor.center().y() < availableArea.center().y();
    int y = opensDown ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - popup.height();
    x = clampInto(x, availableArea.left(), availableArea.width(), popup.width());
    y = clampInto(y, availableArea.top(), availableArea.height(), popup.height());
    return QRect(QPoint(x, y), popup);
}

} // namespace velka::ui
