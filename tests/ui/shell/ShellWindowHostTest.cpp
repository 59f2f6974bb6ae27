#include "ui/shell/ShellWindowHost.h"

#include "support/RunTask.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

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

// The popup's content grows after it opened (its status filled in on appearing): opened upwards
// from a panel at the bottom, it keeps its bottom edge above the panel instead of running off
// the screen; opened downwards, it keeps its top edge.
TEST(ShellWindowHost, PopupThatGrowsWhileOpenStaysOnScreenByItsAnchor)
{
    ShellWindowHost host(nullptr, nullptr);
    QQuickWindow popup;
    popup.resize(320, 380);
    host.setPopupWindow(&popup);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    host.togglePopup(QRect(area.right() - 20, area.bottom() - 20, 20, 20));
    ASSERT_TRUE(popup.isVisible());
    const int bottom = popup.geometry().bottom();
    popup.resize(320, 430);
    EXPECT_TRUE(test::waitUntil([&] { return popup.geometry().height() == 430 && popup.geometry().bottom() == bottom; }))
        << popup.geometry().y() << "+" << popup.geometry().height() << ", bottom was " << bottom;
    EXPECT_TRUE(area.contains(popup.geometry())) << popup.geometry().y() << "+" << popup.geometry().height();
    host.closeKeyWindow();

    popup.resize(320, 380);
    host.togglePopup(QRect(area.right() - 20, area.top(), 20, 20));
    ASSERT_TRUE(popup.isVisible());
    const int top = popup.geometry().top();
    popup.resize(320, 430);
    EXPECT_TRUE(test::waitUntil([&] { return popup.geometry().height() == 430; }));
    EXPECT_EQ(popup.geometry().top(), top);
    EXPECT_TRUE(area.contains(popup.geometry()));
}

// Closed for the given time, the main window is released; opened again meanwhile, it stays. The
// next reveal after a release makes a new one.
TEST(ShellWindowHost, ReleasesTheMainWindowOnceItStayedClosedAndMakesItAgainOnReveal)
{
    std::unique_ptr<QQuickWindow> main;
    int made = 0;
    int released = 0;
    ShellWindowHost host(
        [&] {
            ++made;
            main = std::make_unique<QQuickWindow>();
            return main.get();
        },
        nullptr);
    host.releaseClosedMainWindow(std::chrono::milliseconds(100), [&] {
        ++released;
        main.reset();
    });
    EXPECT_EQ(made, 0) << "nothing is made before the first reveal";

    host.revealMainWindow();
    ASSERT_EQ(made, 1);
    QTest::qWait(300);
    EXPECT_EQ(released, 0) << "a shown window stays";

    main->close();
    ASSERT_TRUE(test::waitUntil([&] { return released == 1; }));
    EXPECT_EQ(main, nullptr);
    EXPECT_EQ(host.mainWindow(), nullptr);

    host.revealMainWindow();
    EXPECT_EQ(made, 2);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    // Closed and opened again before its time is up: kept, with its countdown over.
    main->close();
    host.revealMainWindow();
    QTest::qWait(300);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(main->isVisible());
}

} // namespace
} // namespace velka::ui
