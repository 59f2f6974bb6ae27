#include "ui/inbox/InboxScreenPresenter.h"

#include "support/ManualClock.h"
#include "support/ui/FakeUiPorts.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::ui;
using namespace velka::test;
using S = InboxItem::TranscriptStatus;

namespace {

class InboxScreenTest : public ::testing::Test {
protected:
    InboxScreenTest() { qputenv("VELKA_APP_SUPPORT_DIR", folder.path().toUtf8()); }
    ~InboxScreenTest() override { qunsetenv("VELKA_APP_SUPPORT_DIR"); }

    void SetUp() override
    {
        inbox.onDisk = {makeInboxItem("done", S::completed, "hello world", false, "Notes"),
                        makeInboxItem("wait", S::pending),
                        makeInboxItem("fail", S::failed),
                        makeInboxItem("old", S::completed, "archived text", true)};
        inbox.audio["done"] = {QUrl::fromLocalFile("/rec/done-1.wav"), QUrl::fromLocalFile("/rec/done-2.wav")};
        inbox.audio["old"] = {QUrl::fromLocalFile("/rec/old.wav")};
    }

    std::unique_ptr<InboxScreenPresenter> make()
    {
        return std::make_unique<InboxScreenPresenter>(inbox, transforms, clipboard, revealer,
                                                      fakePlaybackFactory(playback), clock);
    }

    QStringList labels(InboxScreenPresenter& screen, const QString& id)
    {
        QStringList out;
        for (const QVariant& v : screen.rowMenu(id)) {
            const QVariantMap m = v.toMap();
            out.append(m.value("label").toString() + (m.value("enabled").toBool() ? "" : " (off)"));
        }
        return out;
    }

    QTemporaryDir folder;
    ManualClock clock;
    FakeInboxPort inbox;
    FakePostTransformPort transforms;
    FakeClipboard clipboard;
    FakeFileRevealer revealer;
    std::shared_ptr<FakePlaybackState> playback = std::make_shared<FakePlaybackState>();
};

TEST_F(InboxScreenTest, AppearingLoadsOnceAndFiltersSwitchTheList)
{
    auto screen = make();
    screen->appear();
    EXPECT_EQ(inbox.loadCount, 1);
    screen->appear();
    EXPECT_EQ(inbox.loadCount, 1) << "a filled list is not read again";
    screen->headerAction();
    EXPECT_EQ(inbox.loadCount, 2) << "Refresh always reads";

    EXPECT_EQ(screen->filteredIds(), (QStringList{"done", "wait", "fail"}));
    screen->setFilterIndex(1);
    EXPECT_EQ(screen->filteredIds(), QStringList{"old"});
    screen->setFilterIndex(2);
    EXPECT_EQ(screen->filteredIds(), (QStringList{"done", "wait", "fail", "old"}));
    screen->setSearchText(QStringLiteral("  "));
    EXPECT_EQ(screen->filteredIds().size(), 4) << "a blank search keeps everything";
    screen->setSearchText(QStringLiteral("HELLO"));
    EXPECT_EQ(screen->filteredIds(), QStringList{"done"});
}

TEST_F(InboxScreenTest, EmptyStates)
{
    struct Case {
        const char* name;
        QList<InboxItem> items;
        int filter;
        QString search;
        QString title;
        QString description;
    };
    const QList<InboxItem> archivedOnly{makeInboxItem("x", S::completed, "t", true)};
    const QList<InboxItem> activeOnly{makeInboxItem("y", S::completed, "t")};
    const Case cases[] = {
        {"nothing at all", {}, 0, "", "No Inbox Items", "Hold Alt while recording to capture to your inbox for later processing."},
        {"all archived", archivedOnly, 0, "", "No Active Items", "All items have been archived."},
        {"spaces show the filter's state", archivedOnly, 0, "   ", "No Active Items", "All items have been archived."},
        {"none archived", activeOnly, 1, "", "No Archived Items", "No archived items yet."},
        {"search misses", activeOnly, 0, "zzz", "No Matches", "Try a different search."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inbox.onDisk = c.items;
        inbox.setItems(c.items);
        auto screen = make();
        screen->appear();
        screen->setFilterIndex(c.filter);
        screen->setSearchText(c.search);
        EXPECT_FALSE(screen->showsList());
        EXPECT_EQ(screen->emptyTitle(), c.title);
        EXPECT_EQ(screen->emptyDescription(), c.description);
    }
}

TEST_F(InboxScreenTest, SelectionLoadsTheFirstAudioAndRepairsWhenTheItemLeavesTheFilter)
{
    inbox.setItems(inbox.onDisk);
    auto screen = make();
    screen->appear();
    screen->select("done");
    EXPECT_EQ(screen->title(), "Inbox Item");
    EXPECT_EQ(screen->player().url(), QStringLiteral("/rec/done-1.wav"));
    EXPECT_FALSE(screen->player().isPlaying());
    EXPECT_EQ(screen->detail()->filesText(), "2 audio files");
    EXPECT_TRUE(screen->detail()->showsStackCaption() == false) << "one recording id";

    screen->detail()->toggleArchive();
    ASSERT_EQ(inbox.updates.size(), 1);
    EXPECT_TRUE(inbox.updates[0].isArchived);
    EXPECT_FALSE(screen->selection()) << "archived under the Active filter: back to the list";
    EXPECT_FALSE(screen->player().url());
    EXPECT_EQ(screen->title(), "Inbox");

    // Shown again while the window still holds an archived item's id.
    screen->select("old");
    screen->appear();
    EXPECT_FALSE(screen->selection());

    screen->select("wait");
    EXPECT_FALSE(screen->player().url()) << "an item without audio unloads";
}

// The main window keeps the screen for the app's lifetime: while it is not shown it lists nothing,
// however the items change, and lists them afresh when it appears. The selection is the window's
// and outlives the hiding unless its item leaves the list.
TEST_F(InboxScreenTest, ListsNothingWhileHiddenAndEverythingWhenShown)
{
    inbox.setItems(inbox.onDisk);
    auto screen = make();
    EXPECT_EQ(screen->itemModel()->rowCount(), 0) << "not shown yet";
    screen->appear();
    screen->select("done");
    screen->disappear();
    EXPECT_EQ(screen->itemModel()->rowCount(), 0);

    QList<InboxItem> items = inbox.onDisk;
    items.prepend(makeInboxItem("new", S::completed, "fresh words"));
    items[1].transcriptText = QStringLiteral("hello again");
    inbox.setItems(items);
    EXPECT_EQ(screen->itemModel()->rowCount(), 0) << "a change while hidden lists nothing";
    EXPECT_EQ(screen->selection(), QStringLiteral("done"));

    screen->appear();
    EXPECT_EQ(screen->filteredIds(), (QStringList{"new", "done", "wait", "fail"}));
    EXPECT_EQ(screen->selection(), QStringLiteral("done"));
    EXPECT_EQ(screen->detail()->filesText(), "2 audio files");
    screen->setSearchText(QStringLiteral("again"));
    EXPECT_EQ(screen->filteredIds(), QStringList{"done"});

    // Archived while hidden: the Active list would not show it, so the selection goes.
    screen->disappear();
    items[1].isArchived = true;
    inbox.setItems(items);
    EXPECT_FALSE(screen->selection());
    screen->appear();
    EXPECT_EQ(screen->filteredIds(), (QStringList{"new", "wait", "fail"}));
}

TEST_F(InboxScreenTest, ContextMenuAndSwipeRules)
{
    inbox.setItems(inbox.onDisk);
    auto screen = make();
    EXPECT_EQ(labels(*screen, "done"), (QStringList{"Play", "Copy Text", " (off)", "Archive", "Show in File Manager",
                                                    " (off)", "Delete\u2026"}));
    EXPECT_EQ(labels(*screen, "fail"), (QStringList{"Retry Transcription", " (off)", "Archive (off)",
                                                    "Show in File Manager", " (off)", "Delete\u2026"}));
    InboxItem archivedFailed = makeInboxItem("af", S::failed, std::nullopt, true);
    inbox.setItems({archivedFailed, makeInboxItem("space", S::completed, " ")});
    EXPECT_EQ(labels(*screen, "af")[2], "Move Back to Inbox") << "enabled whatever the status";
    const QVariantList swipe = screen->swipeActions("af");
    EXPECT_EQ(swipe[1].toMap().value("label"), "Unarchive");
    EXPECT_FALSE(swipe[1].toMap().value("enabled").toBool()) << "the swipe needs a completed item";
    EXPECT_EQ(labels(*screen, "space")[0], "Copy Text");
    screen->rowAction("space", "copy");
    EXPECT_EQ(clipboard.writes, QStringList{" "});
    screen->rowAction("af", "toggleArchive");
    EXPECT_TRUE(inbox.updates.isEmpty());
    screen->rowAction("af", "unarchive");
    ASSERT_EQ(inbox.updates.size(), 1);
    EXPECT_FALSE(inbox.updates[0].isArchived);
}

TEST_F(InboxScreenTest, PlayFromTheMenuOpensTheItemAndKeepsPlaying)
{
    inbox.setItems(inbox.onDisk);
    auto screen = make();
    screen->appear();
    screen->rowAction("done", "playPause");
    EXPECT_EQ(screen->selection(), QStringLiteral("done"));
    EXPECT_TRUE(screen->player().isPlaying());
    EXPECT_EQ(playback->opens, 1);
    EXPECT_EQ(labels(*screen, "done")[0], "Pause");
    InboxListModel* model = screen->itemModel();
    EXPECT_EQ(model->data(model->index(0), InboxListModel::IconKindRole), "playing");
    screen->detail()->playPause();
    EXPECT_FALSE(screen->player().isPlaying());
}

TEST_F(InboxScreenTest, RetryWithoutAudioReportsAndRevealFallsBackToTranscriptRecords)
{
    InboxItem stack = makeInboxItem("stack", S::failed);
    stack.recordingIDs = {"r1", "../escape", "r2"};
    inbox.setItems({stack});
    auto screen = make();
    screen->rowAction("stack", "retry");
    EXPECT_EQ(screen->errorMessage(), "Audio file not found for this item.");
    EXPECT_TRUE(inbox.retried.isEmpty());

    screen->dismissError();
    screen->rowAction("stack", "reveal");
    EXPECT_EQ(screen->errorMessage(), "No file found on disk for this inbox item.");

    QDir dir(folder.path());
    dir.mkpath("Transcripts");
    for (const char* name : {"Transcripts/r2.json", "escape.json"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    screen->rowAction("stack", "reveal");
    ASSERT_EQ(revealer.revealed.size(), 1);
    EXPECT_EQ(revealer.revealed[0], QList<QUrl>{QUrl::fromLocalFile(dir.filePath("Transcripts/r2.json"))});

    inbox.audio["stack"] = {QUrl::fromLocalFile("/rec/a.wav"), QUrl::fromLocalFile("/rec/b.wav")};
    screen->rowAction("stack", "retry");
    EXPECT_EQ(inbox.retried, QStringList{"stack"});
    screen->rowAction("stack", "reveal");
    EXPECT_EQ(revealer.revealed.last().size(), 2) << "every audio file at once";
}

TEST_F(InboxScreenTest, DeleteNeedsConfirmation)
{
    inbox.setItems(inbox.onDisk);
    auto screen = make();
    screen->appear();
    screen->select("done");
    screen->detail()->requestDelete();
    EXPECT_TRUE(screen->hasDeletionCandidate());
    EXPECT_EQ(screen->deletionTitle(), "Delete Item?");
    screen->cancelDelete();
    EXPECT_TRUE(inbox.deleted.isEmpty());
    screen->rowAction("done", "delete");
    screen->confirmDelete();
    EXPECT_EQ(inbox.deleted, QStringList{"done"});
    EXPECT_FALSE(screen->selection());
    EXPECT_FALSE(screen->player().url());
}

TEST_F(InboxScreenTest, DetailTextsAndTransforms)
{
    InboxItem item = makeInboxItem("d", S::completed, "  ", true, "Mail");
    item.recordingIDs = {"a", "b", "c"};
    item.sourceAppBundleIdentifier = QStringLiteral("org.gnome.Evolution");
    inbox.setItems({item});
    inbox.audio["d"] = {QUrl::fromLocalFile("/rec/b.wav")};
    auto screen = make();
    screen->setFilterIndex(2);
    screen->select("d");
    InboxDetailPresenter* detail = screen->detail();
    EXPECT_EQ(detail->recordingsText(), "3 recordings");
    EXPECT_TRUE(detail->showsStackCaption());
    EXPECT_EQ(detail->filesText(), "1 audio file");
    EXPECT_EQ(detail->bodyText(), "No speech was detected in this recording.");
    EXPECT_TRUE(detail->showsCopy()) << "tested on the untrimmed text";
    EXPECT_EQ(detail->archiveTitle(), "Move Back to Inbox");
    EXPECT_TRUE(detail->archiveEnabled());
    EXPECT_EQ(detail->statusValue(), "Archived");

    detail->transform(1);
    ASSERT_EQ(transforms.calls.size(), 1);
    const FakePostTransformPort::Call& call = transforms.calls[0];
    EXPECT_EQ(call.sourceText, QStringLiteral("  "));
    EXPECT_EQ(call.transform, AITextTransform::summarize);
    EXPECT_EQ(call.target, PostTransformTarget::inboxItem("d"));
    EXPECT_EQ(call.destination, TextTransformDestination::inbox);
    EXPECT_FALSE(call.languageCode);
    EXPECT_EQ(call.bundleId, QStringLiteral("org.gnome.Evolution"));
    EXPECT_EQ(call.appName, QStringLiteral("Mail"));

    transforms.setState(PostTransformTarget::inboxItem("d"), {PostTransformState::Kind::transforming, {}});
    EXPECT_FALSE(detail->transformMenuEnabled());
    EXPECT_EQ(detail->transformMenuTitle(), "Transforming");
    EXPECT_EQ(detail->statusLine(), "Transforming\u2026");
    detail->transform(0);
    EXPECT_EQ(transforms.calls.size(), 1);

    InboxItem pending = makeInboxItem("p", S::pending);
    inbox.setItems({pending});
    screen->select("p");
    EXPECT_FALSE(detail->showsCopy());
    EXPECT_FALSE(detail->showsRetry());
    EXPECT_FALSE(detail->archiveEnabled());
    EXPECT_FALSE(detail->hasAudio());
    EXPECT_FALSE(detail->handleSpace(false)) << "no player, no Space";
}

} // namespace
