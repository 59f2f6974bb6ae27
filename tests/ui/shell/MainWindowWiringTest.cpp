// The main window as the application makes it (MainWindowShell over MainWindow.qml), shown on the
// offscreen platform: its Back buttons, Escape, the compact screens' lifetime and selection, and
// Quit without a tray, driven through the window's own controls.

#include "ui/history/HistoryScreenPresenter.h"
#include "ui/inbox/InboxScreenPresenter.h"
#include "ui/shell/MainWindowPresenter.h"
#include "ui/shell/MainWindowShell.h"
#include "ui/shell/MenuBarPresenter.h"

#include "ShellFixture.h"
#include "support/RunTask.h"
#include "support/ui/FakeUiPorts.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velka::ui {
namespace {

using test::makeInboxItem;
using test::makeRecording;

class MainWindowWiring : public ::testing::Test {
protected:
    MainWindowWiring()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        history.setRecordings({makeRecording(QStringLiteral("r1"), QStringLiteral("a.wav"), QStringLiteral("one")),
                               makeRecording(QStringLiteral("r2"), QStringLiteral("b.wav"), QStringLiteral("two"))});
        inbox.setItems({makeInboxItem(QStringLiteral("i1"), InboxItem::TranscriptStatus::completed, QStringLiteral("x")),
                        makeInboxItem(QStringLiteral("i2"), InboxItem::TranscriptStatus::completed, QStringLiteral("y"))});
        inbox.audio.insert(QStringLiteral("i1"), {QUrl::fromLocalFile(QStringLiteral("/inbox/i1.wav"))});
        MainWindowScreenPorts ports;
        ports.history = &history;
        ports.availability = &availability;
        ports.transforms = &transforms;
        ports.inbox = &inbox;
        ports.revealer = &revealer;
        ports.playback = test::fakePlaybackFactory(playback);
        shell = std::make_unique<MainWindowShell>(*rig.model, engine, menu, operations, clipboard, ports);
        window = shell->window();
        if (window) {
            window->show();
            window->requestActivate();
            EXPECT_TRUE(QTest::qWaitForWindowActive(window, int(test::kPatience.count())));
        }
    }
    ~MainWindowWiring() override { shell.reset(); }

    QQuickItem* item(const char* name) const { return window->findChild<QQuickItem*>(QString::fromLatin1(name)); }
    // Presses a screen's header Back button.
    void pressBack(const char* screen)
    {
        QQuickItem* back = item(screen)->findChild<QQuickItem*>(QStringLiteral("backButton"));
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(back->isVisible());
        QMetaObject::invokeMethod(back, "clicked");
    }
    int shownScreen() const { return item("screens")->property("currentIndex").toInt(); }
    void open(MainSelection screen) { rig.model->setMainSelection(screen); }

    test::ShellRig rig;
    QQmlEngine engine;
    test::FakeHistoryPort history;
    test::FakeModelAvailability availability;
    test::FakePostTransformPort transforms;
    test::FakeInboxPort inbox;
    test::FakeFileRevealer revealer;
    test::FakeClipboard clipboard;
    test::FakeNowScreenOperations operations;
    std::shared_ptr<test::FakePlaybackState> playback = std::make_shared<test::FakePlaybackState>();
    MenuBarPresenter menu{*rig.model, rig.windows};
    std::unique_ptr<MainWindowShell> shell;
    QQuickWindow* window = nullptr;
};

// Back on a shown item returns to its list, Back on the list to the Now screen; Escape does the
// same, one step at a time. The window and the screen hold one selection.
TEST_F(MainWindowWiring, BackAndEscapeStepFromItemToListToNow)
{
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* name;
        MainSelection screen;
        const char* screenItem;
        std::function<void()> choose;
        std::function<QString()> windowSelection;
        std::function<bool()> screenShowsItem;
        bool escape;
    };
    auto& main = shell->presenter();
    auto& historyScreen = shell->historyPresenter();
    auto& inboxScreen = shell->inboxPresenter();
    const QList<Case> cases = {
        {"History, Back", MainSelection::history, "historyScreen", [&] { historyScreen.select(QStringLiteral("r2")); },
         [&] { return main.selectedHistoryRecordingId(); }, [&] { return historyScreen.hasSelectedRecording(); }, false},
        {"History, Escape", MainSelection::history, "historyScreen", [&] { historyScreen.select(QStringLiteral("r2")); },
         [&] { return main.selectedHistoryRecordingId(); }, [&] { return historyScreen.hasSelectedRecording(); }, true},
        {"Inbox, Back", MainSelection::inbox, "inboxScreen", [&] { inboxScreen.select(QStringLiteral("i1")); },
         [&] { return main.selectedInboxItemId(); }, [&] { return inboxScreen.hasSelectedItem(); }, false},
        {"Inbox, Escape", MainSelection::inbox, "inboxScreen", [&] { inboxScreen.select(QStringLiteral("i1")); },
         [&] { return main.selectedInboxItemId(); }, [&] { return inboxScreen.hasSelectedItem(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.screen);
        ASSERT_EQ(shownScreen(), static_cast<int>(c.screen));
        c.choose();
        EXPECT_FALSE(c.windowSelection().isEmpty()) << "the window holds the screen's selection";
        ASSERT_TRUE(c.screenShowsItem());
        auto step = [&] {
            if (c.escape) {
                QTest::keyClick(window, Qt::Key_Escape);
            } else {
                pressBack(c.screenItem);
            }
        };
        step();
        EXPECT_FALSE(c.screenShowsItem()) << "first the list";
        EXPECT_TRUE(c.windowSelection().isEmpty());
        EXPECT_EQ(rig.model->mainSelection(), c.screen);
        step();
        EXPECT_EQ(rig.model->mainSelection(), MainSelection::now) << "then the Now screen";
        EXPECT_EQ(shownScreen(), 0);
    }
}

// Each time the window shows a compact screen it starts over: what was searched, filtered or
// asked is gone, and an empty list is read again. The selection is the window's: Now clears it.
TEST_F(MainWindowWiring, CompactScreensStartOverEachTimeTheyAreShown)
{
    ASSERT_NE(window, nullptr);
    auto& historyScreen = shell->historyPresenter();
    auto& inboxScreen = shell->inboxPresenter();

    open(MainSelection::history);
    historyScreen.setSearchText(QStringLiteral("one"));
    historyScreen.requestDelete(QStringLiteral("r1"));
    historyScreen.select(QStringLiteral("r1"));
    open(MainSelection::now);
    open(MainSelection::history);
    EXPECT_TRUE(historyScreen.searchText().isEmpty());
    EXPECT_FALSE(historyScreen.hasDeletionCandidate());
    EXPECT_FALSE(historyScreen.hasSelectedRecording()) << "Now cleared the window's selection";

    // A list that was empty when shown is read again the next time.
    history.setRecordings({});
    const int reloads = history.reloadCount;
    open(MainSelection::now);
    open(MainSelection::history);
    EXPECT_EQ(history.reloadCount, reloads + 1);

    open(MainSelection::inbox);
    inboxScreen.setFilterIndex(static_cast<int>(InboxFilter::archived));
    inboxScreen.setSearchText(QStringLiteral("x"));
    // History and back: the Inbox shows anew.
    open(MainSelection::history);
    open(MainSelection::inbox);
    EXPECT_EQ(inboxScreen.filterIndex(), static_cast<int>(InboxFilter::active));
    EXPECT_TRUE(inboxScreen.searchText().isEmpty());

    // Hidden and shown again: the same.
    inboxScreen.setSearchText(QStringLiteral("x"));
    window->hide();
    window->show();
    EXPECT_TRUE(inboxScreen.searchText().isEmpty());
    inbox.setItems({});
    const int loads = inbox.loadCount;
    window->hide();
    window->show();
    EXPECT_EQ(inbox.loadCount, loads + 1);
}

// The History screen lists recordings only while the window shows it; a hidden window keeps its
// selection and shows the list as it is now when it comes back.
TEST_F(MainWindowWiring, HistoryScreenListsOnlyWhileShown)
{
    ASSERT_NE(window, nullptr);
    auto& main = shell->presenter();
    auto& historyScreen = shell->historyPresenter();
    const RecordingListModel* rows = historyScreen.recordingModel();
    EXPECT_EQ(rows->rowCount(), 0) << "History not opened yet";
    open(MainSelection::history);
    EXPECT_EQ(rows->rowCount(), 2);
    historyScreen.select(QStringLiteral("r2"));
    window->hide();
    EXPECT_EQ(rows->rowCount(), 0);

    history.setRecordings({makeRecording(QStringLiteral("r3"), QStringLiteral("c.wav"), QStringLiteral("three")),
                           makeRecording(QStringLiteral("r1"), QStringLiteral("a.wav"), QStringLiteral("one")),
                           makeRecording(QStringLiteral("r2"), QStringLiteral("b.wav"), QStringLiteral("two"))});
    EXPECT_EQ(rows->rowCount(), 0);
    EXPECT_EQ(main.selectedHistoryRecordingId(), QStringLiteral("r2"));

    window->show();
    EXPECT_EQ(historyScreen.filteredRecordingIDs(), (QStringList{"r3", "r1", "r2"}));
    EXPECT_EQ(main.selectedHistoryRecordingId(), QStringLiteral("r2"));
    EXPECT_EQ(historyScreen.selectedRow(), 2);
    EXPECT_TRUE(historyScreen.hasSelectedRecording());

    open(MainSelection::now);
    EXPECT_EQ(rows->rowCount(), 0) << "another screen shown";
}

// Audio that a compact screen played stops when the screen is left or the window hides: no
// control for it would be in view.
TEST_F(MainWindowWiring, LeavingACompactScreenStopsItsAudio)
{
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* name;
        MainSelection screen;
        std::function<void()> play;
        std::function<RecordingPlayer&()> player;
        std::function<void()> leave;
    };
    auto& historyScreen = shell->historyPresenter();
    auto& inboxScreen = shell->inboxPresenter();
    const QList<Case> cases = {
        {"History to Now", MainSelection::history, [&] { historyScreen.select(QStringLiteral("r1")); },
         [&]() -> RecordingPlayer& { return historyScreen.player(); }, [&] { open(MainSelection::now); }},
        {"History to Inbox", MainSelection::history, [&] { historyScreen.select(QStringLiteral("r1")); },
         [&]() -> RecordingPlayer& { return historyScreen.player(); }, [&] { open(MainSelection::inbox); }},
        {"History, window hidden", MainSelection::history, [&] { historyScreen.select(QStringLiteral("r1")); },
         [&]() -> RecordingPlayer& { return historyScreen.player(); }, [&] { window->hide(); }},
        {"Inbox to Now", MainSelection::inbox, [&] { inboxScreen.select(QStringLiteral("i1")); },
         [&]() -> RecordingPlayer& { return inboxScreen.player(); }, [&] { open(MainSelection::now); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->show();
        open(c.screen);
        c.play();
        c.player().togglePlayPause();
        ASSERT_TRUE(c.player().isPlaying());
        c.leave();
        EXPECT_FALSE(c.player().isPlaying());
        EXPECT_FALSE(c.player().url().has_value());
        open(MainSelection::now);
    }
}

// Without a tray icon the More menu ends with "Quit Velka", which quits; with one it does not.
TEST_F(MainWindowWiring, QuitIsInTheMoreMenuOnlyWithoutATray)
{
    ASSERT_NE(window, nullptr);
    QObject* quit = window->findChild<QObject*>(QStringLiteral("quitItem"));
    ASSERT_NE(quit, nullptr);
    QObject* now = item("nowScreen");
    for (const bool trayShown : {true, false}) {
        SCOPED_TRACE(trayShown ? "tray" : "no tray");
        shell->setTrayShown(trayShown);
        // The menu is closed, so the item's own flag tells whether it would show.
        EXPECT_EQ(now->property("showsQuit").toBool(), !trayShown);
    }
    EXPECT_EQ(quit->property("text").toString(), QStringLiteral("Quit Velka"));
    QMetaObject::invokeMethod(quit, "triggered");
    EXPECT_TRUE(rig.windows.calls.contains(QStringLiteral("quit")));
}

} // namespace
} // namespace velka::ui
