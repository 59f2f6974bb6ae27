#include "ui/shell/ShellWindowHost.h"

#include "ui/shell/WindowWarmUp.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

namespace velka::ui {
namespace {

TEST(ShellWindowHost, MakesTheMainWindowOnceAndForwardsQuit)
{
    std::unique_ptr<QQuickWindow> main;
    int made = 0;
    int quits = 0;
    ShellWindowHost host(
        [&] {
            ++made;
            main = std::make_unique<QQuickWindow>();
            return main.get();
        },
        [&] { ++quits; });
    host.revealMainWindow();
    host.revealMainWindow();
    EXPECT_EQ(made, 1);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    main->close();
    EXPECT_FALSE(main->isVisible());
    host.revealMainWindow();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(main->isVisible());
    host.quit();
    EXPECT_EQ(quits, 1);
}

TEST(ShellWindowHost, PopupOpensInsideTheScreenAndClosesOnEscapeOrCloseKeyWindow)
{
    ShellWindowHost host(nullptr, nullptr);
    QQuickWindow popup;
    popup.resize(320, 400);
    host.setPopupWindow(&popup);
    EXPECT_TRUE(popup.flags().testFlag(Qt::FramelessWindowHint));

    host.togglePopup(std::nullopt);
    ASSERT_TRUE(popup.isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(popup.geometry())) << popup.geometry().x() << "," << popup.geometry().y();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&popup, &escape);
    EXPECT_FALSE(popup.isVisible());

    host.togglePopup(QRect(area.right() - 20, area.top(), 20, 20));
    ASSERT_TRUE(popup.isVisible());
    EXPECT_TRUE(area.contains(popup.geometry()));
    host.closeKeyWindow();
    EXPECT_FALSE(popup.isVisible());
}

// What the user could have seen of a window: each time it became visible, whether it was on a
// screen and whether the window manager and the focus were kept out of it. (The offscreen
// platform activates every window it shows, so activation itself is left to the accessibility
// scenarios under a real X server.)
struct WindowWatch {
    explicit WindowWatch(QQuickWindow& window)
    {
        QObject::connect(&window, &QWindow::visibleChanged, &window, [this, &window](bool visible) {
            if (!visible) {
                return;
            }
            ++shows;
            for (const QScreen* screen : QGuiApplication::screens()) {
                onScreen = onScreen || screen->geometry().intersects(window.geometry());
            }
            const bool outOfHands = window.flags().testFlag(Qt::X11BypassWindowManagerHint)
                                 && window.flags().testFlag(Qt::WindowDoesNotAcceptFocus);
            warmUpShowsOutOfHands = warmUpShowsOutOfHands && (!WindowWarmUp::isWarmingUp(window) || outOfHands);
        });
    }
    int shows = 0;
    bool onScreen = false;
    bool warmUpShowsOutOfHands = true;
};

struct PreparedWindows : ::testing::Test {
    PreparedWindows()
        : host(
              [this] {
                  ++made;
                  main.resize(440, 680);
                  return &main;
              },
              nullptr)
    {
        popup.setFlags(Qt::Tool);
        popup.resize(320, 400);
        host.setPopupWindow(&popup);
        popupFlags = popup.flags();
        mainFlags = main.flags();
    }

    // Until both windows have drawn their frame out of sight and are back to hidden.
    bool prepared() const
    {
        return popup.handle() && main.handle() && !WindowWarmUp::isWarmingUp(popup)
            && !WindowWarmUp::isWarmingUp(main);
    }

    QQuickWindow popup;
    QQuickWindow main;
    int made = 0;
    ShellWindowHost host;
    Qt::WindowFlags popupFlags;
    Qt::WindowFlags mainFlags;
};

TEST_F(PreparedWindows, DrawOnceOutOfSightThenAreHiddenAsTheyWere)
{
    WindowWatch popupWatch(popup);
    WindowWatch mainWatch(main);
    host.prepareWindows();
    // Nothing happens before the event loop turns: the application's start is not held up.
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(made, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return prepared(); }, 5000));

    for (auto [window, watch, flags] : {std::tuple{&popup, &popupWatch, popupFlags}, std::tuple{&main, &mainWatch, mainFlags}}) {
        SCOPED_TRACE(window == &popup ? "popup" : "main window");
        EXPECT_EQ(watch->shows, 1);
        EXPECT_FALSE(watch->onScreen);
        EXPECT_TRUE(watch->warmUpShowsOutOfHands);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->flags(), flags);
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(popup.size(), QSize(320, 400));
    EXPECT_EQ(main.size(), QSize(440, 680));
    // A hidden window placed where a new one goes: on its screen.
    EXPECT_TRUE(main.screen()->availableGeometry().contains(main.geometry()));

    // Opened for real afterwards, as any window.
    host.revealMainWindow();
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(main.flags(), mainFlags);
}

// Holds back a window's expose events, as a platform that has not drawn it yet.
class ExposeHold final : public QObject {
public:
    explicit ExposeHold(QWindow& window) : m_window(window) { window.installEventFilter(this); }
    ~ExposeHold() override { m_window.removeEventFilter(this); }
    bool holding = true;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return holding && event->type() == QEvent::Expose; }

private:
    QWindow& m_window;
};

struct OpenedDuringWarmUp {
    const char* name;
    QQuickWindow PreparedWindows::*window;
    void (*open)(ShellWindowHost&);
};

class OpeningDuringWarmUp : public PreparedWindows, public ::testing::WithParamInterface<OpenedDuringWarmUp> {};

TEST_P(OpeningDuringWarmUp, ShowsTheWindowForReal)
{
    QQuickWindow& window = this->*GetParam().window;
    const Qt::WindowFlags flags = &window == &popup ? popupFlags : mainFlags;
    ExposeHold hold(window);
    host.prepareWindows();
    ASSERT_TRUE(QTest::qWaitFor([&] { return WindowWarmUp::isWarmingUp(window); }, 5000));
    ASSERT_FALSE(window.geometry().intersects(QGuiApplication::primaryScreen()->geometry()));

    GetParam().open(host);
    EXPECT_FALSE(WindowWarmUp::isWarmingUp(window));
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().intersects(window.geometry()));
    EXPECT_EQ(window.flags(), flags);
    // The other window's warm-up goes on and leaves the opened one where it is. (Whether the popup
    // stays open is for the scenarios under a real X server: the offscreen platform activates the
    // other window when it shows, which closes the popup as a click elsewhere would.)
    const QRect opened = window.geometry();
    hold.holding = false;
    ASSERT_TRUE(QTest::qWaitFor([this] { return prepared(); }, 5000));
    EXPECT_EQ(window.geometry(), opened);
    EXPECT_EQ(window.flags(), flags);
}

INSTANTIATE_TEST_SUITE_P(
    ShellWindowHost, OpeningDuringWarmUp,
    ::testing::Values(OpenedDuringWarmUp{"TrayClick", &PreparedWindows::popup,
                                         [](ShellWindowHost& host) { host.togglePopup(std::nullopt); }},
                      OpenedDuringWarmUp{"Reveal", &PreparedWindows::main,
                                         [](ShellWindowHost& host) { host.revealMainWindow(); }}),
    [](const ::testing::TestParamInfo<OpenedDuringWarmUp>& info) { return std::string(info.param.name); });

TEST(WindowWarmUp, LeavesAWindowShownBeforeAlone)
{
    QQuickWindow window;
    window.show();
    window.hide();
    WindowWarmUp warmUp(window);
    bool done = false;
    EXPECT_FALSE(warmUp.start([&] { done = true; }));
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(done);
}

} // namespace
} // namespace velka::ui
