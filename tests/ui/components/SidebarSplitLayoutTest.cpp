#include "ui/components/SidebarSplitLayout.h"

#include "ui/components/PostTransformPort.h"

#include <gtest/gtest.h>

using namespace velka::ui;

namespace {

TEST(SidebarSplitLayout, WidthFollowsTheWindowAndTheStoredWidth)
{
    struct Case {
        double available;
        std::optional<double> stored;
        double expected;
    };
    const Case cases[] = {
        {1000, std::nullopt, 320}, // ideal
        {600, std::nullopt, 270},  // 0.45 of the window below the ideal
        {400, std::nullopt, 180},  // the fraction wins over the minimum
        {1000, 500, 360},          // stored beyond the maximum
        {1000, 100, 220},          // stored below the minimum
        {1000, 250, 250},
        {0, 250, 0},
        {-10, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.available);
        EXPECT_DOUBLE_EQ(sidebarDrawnWidth(resolveSidebarLimits(c.available, 220, 320, 360, 0.45), c.stored), c.expected);
    }
}

TEST(SidebarSplitLayout, DragStartsFromTheStoredWidthAndDoubleClickRestoresTheIdeal)
{
    SidebarSplitLayout layout;
    layout.setProperty("availableWidth", 1000);
    EXPECT_DOUBLE_EQ(layout.sidebarWidth(), 320);
    layout.dragChanged(30);
    EXPECT_DOUBLE_EQ(layout.sidebarWidth(), 350);
    layout.dragChanged(500);
    EXPECT_DOUBLE_EQ(layout.sidebarWidth(), 360);
    layout.dragEnded();

    // Narrowing draws less but keeps what is stored; widening brings it back.
    layout.setProperty("availableWidth", 600);
    EXPECT_DOUBLE_EQ(layout.sidebarWidth(), 270);
    EXPECT_EQ(layout.storedWidth(), 360);
    layout.setProperty("availableWidth", 1000);
    EXPECT_DOUBLE_EQ(layout.sidebarWidth(), 360);

    layout.restoreIdealWidth();
    EXPECT_DOUBLE_EQ(layout.sidebarWidth(), 320);
    layout.dragChanged(-500);
    EXPECT_DOUBLE_EQ(layout.sidebarWidth(), 220);
}

TEST(PostTransformPresentation, MenuEntriesAndTitles)
{
    QStringList titles;
    for (const TransformMenuEntry& entry : transformMenuEntries()) {
        titles.append(entry.title);
    }
    EXPECT_EQ(titles, (QStringList{"Polish", "Summary", "Translate \u2192 English", "Professional Email", "Custom\u2026"}));
}

} // namespace
