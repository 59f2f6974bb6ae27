#include "ui/overlay/OverlayWindows.h"

#include "support/app/FakeAppServices.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

#include <gtest/gtest.h>

namespace velka::ui {
namespace {

using namespace std::chrono_literals;

// The real windows with their QML content, on the offscreen platform.
TEST(OverlayWindows, LoadTheirViewsAndShowAtTheComputedFrame)
{
    test::FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();
    QQmlEngine engine;
    OverlayWindows windows(engine, env.clock);
    windows.attach(*model);
    ASSERT_EQ(windows.overlayWindow().contentItem()->childItems().size(), 1);
    ASSERT_EQ(windows.switcherWindow().contentItem()->childItems().size(), 1);
    EXPECT_TRUE(windows.overlayWindow().flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(windows.overlayWindow().flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    model->setIsRecording(true);
    windows.overlayController()->show(*model);
    EXPECT_TRUE(windows.overlayWindow().isVisible());
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const OverlayScreen target{screen->name(), screen->geometry(), screen->availableGeometry()};
    EXPECT_EQ(windows.overlayWindow().geometry(),
              RecordingOverlayController::frameFor(target, {244, 44}, model->recordingOverlayAnchor()));
    windows.overlayController()->hide();
    env.clock.advance(150ms);
    EXPECT_FALSE(windows.overlayWindow().isVisible());

    model->setModelSwitcherDropdownVisible(true);
    windows.switcherController()->show(*model);
    EXPECT_TRUE(windows.switcherWindow().isVisible());
    windows.switcherController()->dismiss();
    EXPECT_FALSE(model->modelSwitcherDropdownVisible());
}

} // namespace
} // namespace velka::ui
