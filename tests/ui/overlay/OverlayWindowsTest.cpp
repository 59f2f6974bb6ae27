#include "ui/overlay/OverlayWindows.h"

#include "ui/overlay/OverlayViewPresenter.h"

#include "support/RunTask.h"
#include "support/app/FakeAppServices.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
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
    // Escape closes the switcher without choosing; so does a press outside it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&windows.switcherWindow(), &escape);
    EXPECT_FALSE(model->modelSwitcherDropdownVisible());
    env.clock.advance(500ms);
    model->setModelSwitcherDropdownVisible(true);
    windows.switcherController()->show(*model);
    ASSERT_TRUE(windows.switcherWindow().isVisible());
    const QPointF outside(-10, -10);
    QMouseEvent press(QEvent::MouseButtonPress, outside, windows.switcherWindow().mapToGlobal(outside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&windows.switcherWindow(), &press);
    EXPECT_FALSE(model->modelSwitcherDropdownVisible());
}

// The overlay is drawn once off screen at start-up so the first dictation need not wait for its
// renderer; afterwards it is hidden again where it was.
TEST(OverlayWindows, WarmUpLeavesNoWindowBehind)
{
    test::FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();
    QQmlEngine engine;
    OverlayWindows windows(engine, env.clock);
    const QRect before = windows.overlayWindow().geometry();
    windows.attach(*model);
    EXPECT_TRUE(test::waitUntil([&] { return !windows.overlayWindow().isVisible(); }));
    EXPECT_EQ(windows.overlayWindow().geometry(), before);
}

// A dictation started while the overlay still draws its first frame out of sight is shown as any
// other: pinned to the pointer's screen, faded in, and following the pointer.
TEST(OverlayWindows, AShowDuringTheWarmUpIsAShowFromHidden)
{
    test::FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();
    QQmlEngine engine;
    OverlayWindows windows(engine, env.clock, [] { return true; });
    windows.attach(*model);
    ASSERT_TRUE(windows.overlayWindow().isVisible()) << "the warm-up draw is under way";

    model->setIsRecording(true);
    RecordingOverlayController& controller = *windows.overlayController();
    controller.show(*model);
    EXPECT_TRUE(controller.anchorScreen().has_value());
    EXPECT_TRUE(controller.isFollowingPointer());
    EXPECT_LT(windows.overlayWindow().opacity(), 1.0) << "it fades in";
    const QScreen* screen = QGuiApplication::primaryScreen();
    const OverlayScreen target{screen->name(), screen->geometry(), screen->availableGeometry()};
    const QRect panel = windows.overlayPanelFrame();
    EXPECT_EQ(panel, RecordingOverlayController::frameFor(target, panel.size(), model->recordingOverlayAnchor()));
    EXPECT_EQ(windows.overlayWindow().geometry(), panel.marginsAdded(QMargins(OverlayWindows::overlayShadowMargin,
        OverlayWindows::overlayShadowMargin, OverlayWindows::overlayShadowMargin, OverlayWindows::overlayShadowMargin)))
        << "under a compositor the window has room for the shadow";
    // The warm-up's end leaves the shown overlay alone.
    EXPECT_TRUE(test::waitUntil([&] { return windows.overlayWindow().opacity() == 1.0; }));
    EXPECT_TRUE(windows.overlayWindow().isVisible());
}

// The overlay's texts are never cut: the panel widens to what the title, the subtitle and the
// timer need (long enough to be cut at the table's width), in every state that shows them.
TEST(OverlayWindows, ThePanelWidensSoItsTextsShowWhole)
{
    test::FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();
    QQmlEngine engine;
    OverlayWindows windows(engine, env.clock, [] { return true; });
    windows.attach(*model);
    struct Case {
        const char* name;
        std::function<void()> state;
    };
    const QList<Case> cases = {
        {"recording with a hint", [&] {
             model->setRecordingStartedAt(env.clock.now().addSecs(-3725));
             model->setIsRecording(true);
             model->setRecordingHint(QStringLiteral("Microphone is quiet"));
         }},
        {"transcribing", [&] {
             model->setIsRecording(false);
             model->setRecordingHint(std::nullopt);
             model->setDictationStatus(DictationStatus::transcribing());
         }},
        {"a long notice", [&] {
             model->setDictationStatus(DictationStatus::toast(DictationToastKind::hotkeyWarning,
                                                              QStringLiteral("Hotkeys may also reach other apps. Open "
                                                                             "Preferences to fix.")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.state();
        windows.overlayController()->show(*model);
        QQuickItem* view = windows.overlayWindow().contentItem()->childItems().constFirst();
        // The texts fade in (0.15 s) and the panel then glides (0.22 s) to its new width.
        EXPECT_TRUE(test::waitUntil([&] {
            for (const char* name : {"overlayTitle", "overlaySubtitle", "recordingTimer"}) {
                auto* label = view->findChild<QQuickItem*>(QString::fromLatin1(name));
                if (label && label->isVisible() && label->property("truncated").toBool()) {
                    return false;
                }
            }
            return true;
        })) << "a text of the overlay is cut";
    }
}

// The chrome takes the colours of what happens: orange for a hotkey warning, blue for any other
// notice, the destination's colour while recording, neutral otherwise.
TEST(OverlayWindows, ChromeColoursFollowTheState)
{
    test::FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();
    QQmlEngine engine;
    OverlayWindows windows(engine, env.clock, [] { return true; });
    windows.attach(*model);
    QQuickItem* view = windows.overlayWindow().contentItem()->childItems().constFirst();
    struct Case {
        const char* name;
        std::function<void()> state;
        QString kind;
        QString shadowHue; // "orange", "blue", "tone" (the destination's), "black"
    };
    const QList<Case> cases = {
        {"hotkey warning", [&] { model->setDictationStatus(DictationStatus::toast(DictationToastKind::hotkeyWarning, QStringLiteral("x"))); },
         QStringLiteral("hotkeyWarning"), QStringLiteral("orange")},
        {"language notice", [&] { model->setDictationStatus(DictationStatus::toast(DictationToastKind::language, QStringLiteral("x"))); },
         QStringLiteral("language"), QStringLiteral("blue")},
        {"model switch", [&] { model->setDictationStatus(DictationStatus::toast(DictationToastKind::modelSwitch, QStringLiteral("x"))); },
         QStringLiteral("modelSwitch"), QStringLiteral("blue")},
        {"transcribing", [&] { model->setDictationStatus(DictationStatus::transcribing()); }, QString(), QStringLiteral("black")},
        {"recording", [&] { model->setIsRecording(true); }, QString(), QStringLiteral("tone")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.state();
        EXPECT_EQ(view->property("kind").toString(), c.kind);
        const QColor shadow = view->property("shadowColor").value<QColor>();
        const QColor expected = c.shadowHue == QLatin1String("orange") ? view->property("warningColor").value<QColor>()
            : c.shadowHue == QLatin1String("blue")                      ? view->property("noticeColor").value<QColor>()
            : c.shadowHue == QLatin1String("tone")                      ? view->property("tone").value<QColor>()
                                                                        : QColor(Qt::black);
        EXPECT_EQ(shadow.rgb(), expected.rgb()) << shadow.name().toStdString() << " vs " << expected.name().toStdString();
    }
}

// The view's running timer follows the model's clock while recording and stops ticking after.
TEST(OverlayWindows, RunningTimerTicksOnlyWhileRecording)
{
    test::FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();
    OverlayViewPresenter presenter(*model);
    EXPECT_FALSE(presenter.showsTimer());
    model->setRecordingStartedAt(env.clock.now());
    model->setIsRecording(true);
    env.clock.runDue();
    EXPECT_TRUE(presenter.showsTimer());
    EXPECT_EQ(presenter.timerText(), QStringLiteral("0:00"));
    env.clock.advance(65s);
    EXPECT_EQ(presenter.timerText(), QStringLiteral("1:05"));
    model->setRecordingLimitState(RecordingLimitState::approaching(30));
    EXPECT_EQ(presenter.timerTint(), QStringLiteral("orange"));
    model->setIsRecording(false);
    EXPECT_FALSE(presenter.showsTimer());
    env.clock.advance(10s);
    EXPECT_EQ(presenter.timerText(), QStringLiteral("1:05"));
}

// Without a compositor the windows draw opaque and fades are immediate; with one, a fade runs
// and a frame change glides in size and place to the target frame.
TEST(OverlayWindows, CompositingDecidesBetweenFadesAndAnOpaqueWindow)
{
    test::FakeAppEnvironment env;
    auto model = env.makeModel();
    env.clock.runDue();
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "composited" : "no compositor");
        QQmlEngine engine;
        OverlayWindows windows(engine, env.clock, [composited] { return composited; });
        windows.attach(*model);
        QQuickWindow& window = windows.overlayWindow();
        EXPECT_EQ(window.color().alpha() == 255, !composited);
        EXPECT_EQ(window.contentItem()->childItems().constFirst()->property("opaque").toBool(), !composited);
        EXPECT_EQ(windows.switcherWindow().color().alpha() == 255, !composited);

        QuickOverlayPlatform platform(window, [composited] { return composited; });
        window.setGeometry(100, 100, 244, 44);
        platform.orderFront();
        platform.fadeTo(0.0, 200ms);
        EXPECT_EQ(window.opacity() == 0.0, !composited);
        EXPECT_TRUE(test::waitUntil([&] { return window.opacity() == 0.0; }));

        const QRect target(80, 90, 340, 58);
        platform.setFrame(target, RecordingOverlayController::frameDuration);
        if (composited) {
            EXPECT_NE(window.geometry(), target) << "the change glides";
        }
        EXPECT_TRUE(test::waitUntil([&] { return window.geometry() == target; }));
        platform.orderOut();
    }
}

} // namespace
} // namespace velka::ui
