#include "ui/shell/TrayPopupPlacement.h"

#include <gtest/gtest.h>

namespace velka::ui {
namespace {

// A 1920×1080 screen with a 28-px panel on top; the popup is 320×400.
const QRect kArea(0, 28, 1920, 1052);
const QSize kPopup(320, 400);

struct PlacementCase {
    const char* name;
    std::optional<QRect> icon;
    QRect area;
    QPoint pointer;
    QRect expected;
};

TEST(TrayPopupPlacement, FramesTable)
{
    const PlacementCase cases[] = {
        {"under an icon in a top panel", QRect(1000, 2, 24, 24), kArea, {5, 5}, QRect(851, 30, 320, 400)},
        {"held inside the right edge", QRect(1890, 2, 24, 24), kArea, {5, 5}, QRect(1600, 30, 320, 400)},
        {"held inside the left edge", QRect(0, 2, 24, 24), kArea, {5, 5}, QRect(0, 30, 320, 400)},
        {"over an icon in a bottom panel", QRect(1000, 1054, 24, 24), QRect(0, 0, 1920, 1052), {5, 5},
         QRect(851, 650, 320, 400)},
        {"at the pointer without an icon", std::nullopt, kArea, {600, 300}, QRect(440, 305, 320, 400)},
        {"an empty icon geometry counts as none", QRect(), kArea, {600, 300}, QRect(440, 305, 320, 400)},
        {"pointer near the bottom opens upwards", std::nullopt, kArea, {600, 1000}, QRect(440, 596, 320, 400)},
        {"taller than the area starts at its top", std::nullopt, QRect(0, 28, 1920, 300), {600, 100},
         QRect(440, 28, 320, 400)},
    };
    for (const PlacementCase& c : cases) {
        const QRect frame = trayPopupFrame(kPopup, c.icon, c.area, c.pointer);
        EXPECT_EQ(frame, c.expected) << c.name;
    }
}

} // namespace
} // namespace velka::ui
