#include "support/ManualClock.h"
#include "support/ui/FakeUiPorts.h"
#include "ui/history/HistoryScreenPresenter.h"
#include "ui/history/HistoryWindowController.h"

#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_HistoryPlugin)

namespace velka::test {
namespace {

TEST(HistoryWindowControllerTest, OneWindowAtATimeAndAFreshPresenterAfterClosing)
{
    ManualClock clock;
    FakeHistoryPort history;
    history.setRecordings({makeRecording("a", "alpha.wav", QStringLiteral("first")),
                           makeRecording("b", "bravo.wav", QStringLiteral("second"))});
    FakeModelAvailability availability;
    FakePostTransformPort transforms;
    FakeClipboard clipboard;
    FakeFileRevealer revealer;
    auto playback = std::make_shared<FakePlaybackState>();
    ui::HistoryWindowController controller(history, availability, transforms, clipboard, revealer,
                                           fakePlaybackFactory(playback), clock);

    controller.show();
    QQuickWindow* window = controller.host().window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("history"));
    EXPECT_EQ(window->title(), QStringLiteral("History"));
    EXPECT_EQ(window->size(), QSize(720, 520));
    auto* presenter = window->property("presenter").value<ui::HistoryScreenPresenter*>();
    ASSERT_NE(presenter, nullptr);
    EXPECT_FALSE(presenter->compact());
    EXPECT_EQ(presenter->selectedRecordingId(), QStringLiteral("a")) << "the window appeared and picked the first";

    controller.show();
    EXPECT_EQ(controller.host().window(), window);
    EXPECT_EQ(controller.host().createdCount(), 1);

    QPointer<ui::HistoryScreenPresenter> first(presenter);
    window->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 2000)) << "closing ends the presenter";
    controller.show();
    EXPECT_EQ(controller.host().createdCount(), 2);
    ASSERT_NE(controller.host().window(), nullptr);
    EXPECT_TRUE(controller.host().window()->isVisible());
}

} // namespace
} // namespace velka::test
