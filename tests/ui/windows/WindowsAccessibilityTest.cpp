// The Settings, Setup and feedback windows shown for real on a private X server, with a private D-Bus
// session and the accessibility bus, driven through their accessible controls.

#include "support/ui/AtspiScenario.h"

#include <gtest/gtest.h>

namespace {

class WindowsAccessibilityTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsAccessibilityTest, Scenario)
{
    velka::test::runAtspiScenario(QStringLiteral(VELKA_ATSPI_SCENARIOS), GetParam(), QStringLiteral(VELKA_UI_HARNESS));
}

INSTANTIATE_TEST_SUITE_P(SettingsSetupFeedback, WindowsAccessibilityTest,
                         ::testing::Values("settings_tabs", "setup_start_dictating", "feedback_draft",
                                           "hotkeys_custom_recorder", "text_and_storage",
                                           "settings_models_local_only", "settings_models_api_key"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
