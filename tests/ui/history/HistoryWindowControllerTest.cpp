#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/ui/FakeUiPorts.h"
#include "ui/history/HistoryScreenPresenter.h"
#include "ui/history/HistoryWindowController.h"

#include <QQmlExtensionPlugin>
#include <QQuickItem>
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
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); })) << "closing ends the presenter";
    controller.show();
    EXPECT_EQ(controller.host().createdCount(), 2);
    ASSERT_NE(controller.host().window(), nullptr);
    EXPECT_TRUE(controller.host().window()->isVisible());
}

// The row menus are made when first opened: opening one shows the presenter's entries.
TEST(HistoryWindowControllerTest, TheRowMenuIsMadeOnFirstUseWithThePresentersEntries)
{
    ManualClock clock;
    FakeHistoryPort history;
    history.setRecordings({makeRecording("a", "alpha.wav", QStringLiteral("first"))});
    FakeModelAvailability availability;
    FakePostTransformPort transforms;
    FakeClipboard clipboard;
    FakeFileRevealer revealer;
    ui::HistoryWindowController controller(history, availability, transforms, clipboard, revealer,
                                           fakePlaybackFactory(std::make_shared<FakePlaybackState>()), clock);
    controller.show();
    QQuickWindow* window = controller.host().window();
    ASSERT_NE(window, nullptr);
    QQuickItem* list = nullptr;
    for (QQuickItem* item : window->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickListView") && item->metaObject()->indexOfMethod("openContextMenu(QVariant)") >= 0) {
            list = item;
        }
    }
    ASSERT_NE(list, nullptr);
    auto openMenus = [&] {
        int open = 0;
        for (QObject* object : window->findChildren<QObject*>()) {
            if (object->inherits("QQuickMenu") && object->property("opened").toBool()) {
                ++open;
            }
        }
        return open;
    };
    EXPECT_EQ(openMenus(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(list, "openContextMenu", Q_ARG(QVariant, QStringLiteral("a"))));
    EXPECT_TRUE(waitUntil([&] { return openMenus() == 1; }));
    QObject* menu = nullptr;
    for (QObject* object : window->findChildren<QObject*>()) {
        if (object->inherits("QQuickMenu") && object->property("opened").toBool()) {
            menu = object;
        }
    }
    ASSERT_NE(menu, nullptr);
    auto* screen = window->property("presenter").value<ui::HistoryScreenPresenter*>();
    EXPECT_EQ(menu->property("count").toInt(), screen->rowMenu(QStringLiteral("a")).size());

    // Its "Transcribe with" entry opens the second menu, also made on first use.
    ASSERT_TRUE(QMetaObject::invokeMethod(menu, "transcribeWithRequested", Q_ARG(QString, QStringLiteral("a"))));
    EXPECT_TRUE(waitUntil([&] {
        for (QObject* object : window->findChildren<QObject*>()) {
            if (object->inherits("QQuickMenu") && object->property("opened").toBool()
                && object->property("title").toString() == QStringLiteral("Transcribe with\u2026")) {
                return object->property("count").toInt() > 5;
            }
        }
        return false;
    }));
}

} // namespace
} // namespace velka::test
