// The History and Inbox windows shown for real on a private X server, with a private D-Bus
// session and the accessibility bus, driven through their accessible controls.

#include "support/ui/AtspiScenario.h"

#include <gtest/gtest.h>

namespace {

class AccessibilityTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AccessibilityTest, Scenario)
{
    velka::test::runAtspiScenario(QStringLiteral(VELKA_ATSPI_SCENARIOS), GetParam(), QStringLiteral(VELKA_UI_HARNESS));
}

INSTANTIATE_TEST_SUITE_P(Windows, AccessibilityTest,
                         ::testing::Values("history_window", "history_empty_import_cancel", "compact_history", "inbox"),
                         [](const auto& info) { return std::string(info.param); });

#ifdef VELKA_APP_EXECUTABLE
// The application itself: the desktop entry's action reaches the running instance.
TEST(ApplicationAccessibilityTest, ASecondLaunchWithHistoryOpensTheHistoryWindow)
{
    velka::test::runAtspiScenario(QStringLiteral(VELKA_ATSPI_SCENARIOS), "app_history_window",
                                  QStringLiteral(VELKA_APP_EXECUTABLE));
}
#endif

} // namespace
