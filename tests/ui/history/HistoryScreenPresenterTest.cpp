#include "ui/history/HistoryScreenPresenter.h"

#include "HistoryFixture.h"

#include <QSignalSpy>

using namespace velka;
using namespace velka::ui;
using namespace velka::test;
using Layout = HistoryScreenPresenter::Layout;

namespace {

class HistoryScreenTest : public HistoryFixture {
protected:
    void SetUp() override
    {
        history.setRecordings({makeRecording("a", "alpha.wav", QStringLiteral("first meeting")),
                               makeRecording("b", "bravo.wav", QStringLiteral("second")),
                               makeRecording("c", "charlie.wav", std::nullopt, false)});
    }
    static QString path(const QString& filename) { return QStringLiteral("/recordings/") + filename; }
};

TEST_F(HistoryScreenTest, ListStatePrecedence)
{
    struct Case {
        const char* name;
        Layout layout;
        bool loading;
        std::optional<QString> error;
        QList<Recording> recordings;
        QString search;
        HistoryScreenPresenter::ListState state;
        QString title;
    };
    const QList<Recording> one{makeRecording("x", "x.wav")};
    const Case cases[] = {
        {"loading empty", Layout::window, true, "boom", {}, "", HistoryScreenPresenter::Loading, ""},
        {"loading with rows", Layout::window, true, std::nullopt, one, "", HistoryScreenPresenter::List, ""},
        {"error empty", Layout::window, false, "Disk full", {}, "", HistoryScreenPresenter::LoadError, "Unable to Load Recordings"},
        {"error with rows", Layout::window, false, "Disk full", one, "", HistoryScreenPresenter::List, ""},
        {"no match", Layout::window, false, std::nullopt, one, "zzz", HistoryScreenPresenter::NoMatches, "No Matches"},
        {"spaces, nothing stored, window", Layout::window, false, std::nullopt, {}, "  ", HistoryScreenPresenter::NoMatches, "No Matches"},
        {"spaces, nothing stored, compact", Layout::compact, false, std::nullopt, {}, "  ", HistoryScreenPresenter::Empty, "No Recordings Yet"},
        {"spaces keep every row", Layout::compact, false, std::nullopt, one, "  ", HistoryScreenPresenter::List, ""},
        {"empty", Layout::window, false, std::nullopt, {}, "", HistoryScreenPresenter::Empty, "No Recordings Yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        history.setRecordings(c.recordings);
        history.setLoading(c.loading, c.error);
        auto screen = make(c.layout);
        screen->appear();
        screen->setSearchText(c.search);
        EXPECT_EQ(screen->listState(), c.state);
        EXPECT_EQ(screen->listStateTitle(), c.title);
    }
    history.setRecordings({});
    history.setLoading(false, QStringLiteral("Disk full"));
    EXPECT_EQ(make(Layout::compact)->listStateDescription(), "Disk full");
}

TEST_F(HistoryScreenTest, WindowSelectsTheFirstVisibleRecordingAndThePlayerFollows)
{
    auto screen = make(Layout::window);
    screen->appear();
    EXPECT_EQ(screen->selection(), QStringLiteral("a"));
    EXPECT_EQ(screen->player().url(), path("alpha.wav"));
    EXPECT_FALSE(screen->player().isPlaying());

    screen->setSearchText(QStringLiteral("second"));
    EXPECT_EQ(screen->selection(), QStringLiteral("b")) << "a search hiding the selection selects the first match";
    EXPECT_EQ(screen->player().url(), path("bravo.wav"));

    screen->setSearchText(QStringLiteral("nothing like it"));
    EXPECT_FALSE(screen->selection());
    EXPECT_FALSE(screen->player().url());
    EXPECT_FALSE(screen->hasSelectedRecording());

    screen->setSearchText(QString());
    screen->select("c");
    EXPECT_FALSE(screen->player().url()) << "a recording without audio unloads the player";
}

TEST_F(HistoryScreenTest, WindowSelectsTheNewestWhenTheFirstLoadArrives)
{
    history.setRecordings({});
    auto screen = make(Layout::window);
    screen->appear();
    EXPECT_EQ(history.reloadCount, 1);
    history.setLoading(true);
    screen->appear();
    EXPECT_EQ(history.reloadCount, 1) << "no second load while one runs";
    history.setRecordings({makeRecording("n", "new.wav"), makeRecording("o", "old.wav")});
    history.setLoading(false);
    EXPECT_EQ(screen->selection(), QStringLiteral("n"));
    EXPECT_EQ(screen->player().url(), path("new.wav"));
}

TEST_F(HistoryScreenTest, CompactDropsAHiddenSelectionButNeverPicksOne)
{
    auto screen = make(Layout::compact);
    screen->appear();
    EXPECT_FALSE(screen->selection());
    EXPECT_EQ(screen->title(), "History");
    screen->select("b");
    EXPECT_EQ(screen->title(), "Recording");
    EXPECT_EQ(screen->player().url(), path("bravo.wav"));
    screen->setSearchText(QStringLiteral("meeting"));
    EXPECT_FALSE(screen->selection());
    EXPECT_FALSE(screen->player().url());

    QSignalSpy closed(screen.get(), &HistoryScreenPresenter::closeRequested);
    screen->setSearchText(QString());
    screen->select("a");
    screen->back();
    EXPECT_FALSE(screen->selection());
    EXPECT_FALSE(screen->player().url()) << "back to the list unloads";
    EXPECT_EQ(closed.count(), 0);
    screen->back();
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(HistoryScreenTest, CompactAppearingWithASelectionLoadsItsAudioSoPlayWorks)
{
    auto screen = make(Layout::compact);
    screen->select("b");
    screen->player().unload(); // as when the screen was closed and shown again
    screen->appear();
    EXPECT_EQ(screen->selection(), QStringLiteral("b"));
    EXPECT_EQ(screen->player().url(), path("bravo.wav"));
    EXPECT_FALSE(screen->player().isPlaying());
    screen->detail()->togglePlayPause();
    EXPECT_TRUE(screen->player().isPlaying());
}

// The main window keeps its compact screen for the app's lifetime: while the screen is not shown
// it lists nothing, however the recordings change, and lists them afresh when it appears. The
// selection is the window's and outlives the hiding unless its recording goes.
TEST_F(HistoryScreenTest, CompactListsNothingWhileHiddenAndEverythingWhenShown)
{
    auto screen = make(Layout::compact);
    RecordingListModel* model = screen->recordingModel();
    EXPECT_EQ(model->rowCount(), 0) << "not shown yet";
    screen->appear();
    EXPECT_EQ(model->rowCount(), 3);
    screen->select("b");
    screen->disappear();
    EXPECT_EQ(model->rowCount(), 0);

    QList<Recording> list = history.recordings();
    list.prepend(makeRecording("d", "delta.wav", QStringLiteral("a second take")));
    list[2].transcript->text = QStringLiteral("second thoughts");
    history.setRecordings(list);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), 0) << "a change while hidden lists nothing";
    EXPECT_EQ(screen->selection(), QStringLiteral("b"));

    screen->appear();
    EXPECT_EQ(screen->filteredRecordingIDs(), (QStringList{"d", "a", "b", "c"}));
    EXPECT_EQ(screen->selection(), QStringLiteral("b"));
    EXPECT_EQ(screen->selectedRow(), 2);
    screen->setSearchText(QStringLiteral("thoughts"));
    EXPECT_EQ(screen->filteredRecordingIDs(), QStringList{"b"}) << "searches the text changed while hidden";
    screen->setSearchText(QStringLiteral("second"));
    EXPECT_EQ(screen->filteredRecordingIDs(), (QStringList{"d", "b"}));
    EXPECT_EQ(screen->selection(), QStringLiteral("b"));

    // The selected recording goes while hidden: the selection goes with it, as when shown.
    screen->disappear();
    list.removeAt(2);
    history.setRecordings(list);
    EXPECT_FALSE(screen->selection());
    screen->appear();
    EXPECT_EQ(screen->filteredRecordingIDs(), (QStringList{"d", "a", "c"}));
}

TEST_F(HistoryScreenTest, CompactViewStateStartsOverEachTimeButTheSelectionStays)
{
    auto screen = make(Layout::compact);
    screen->appear();
    screen->setSearchText(QStringLiteral("second"));
    screen->select("b");
    screen->requestDelete("b");
    screen->openImporter();
    screen->reveal("c");
    ASSERT_TRUE(screen->hasError());
    screen->appear();
    EXPECT_EQ(screen->searchText(), QString());
    EXPECT_FALSE(screen->hasDeletionCandidate());
    EXPECT_FALSE(screen->isShowingImporter());
    EXPECT_FALSE(screen->hasError());
    EXPECT_EQ(screen->selection(), QStringLiteral("b"));
    EXPECT_EQ(history.reloadCount, 0) << "recordings are present: no reload";
    screen->refresh();
    EXPECT_EQ(history.reloadCount, 1) << "Refresh always reloads";
}

TEST_F(HistoryScreenTest, RowPlayFromTheMenuSelectsAndKeepsPlaying)
{
    auto screen = make(Layout::window);
    screen->appear();
    screen->rowMenuAction("b", "playPause");
    EXPECT_EQ(screen->selection(), QStringLiteral("b"));
    EXPECT_TRUE(screen->player().isPlaying());
    EXPECT_EQ(playback->opens, 2) << "the selection change did not reload the file";
    const QVariantList menu = screen->rowMenu("b");
    EXPECT_EQ(menu.first().toMap().value("label").toString(), "Pause");
    EXPECT_EQ(screen->rowMenu("a").first().toMap().value("label").toString(), "Play");

    // Only the rows whose mark changed are redrawn.
    QSignalSpy changed(screen->recordingModel(), &QAbstractItemModel::dataChanged);
    screen->rowMenuAction("b", "playPause");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
    EXPECT_EQ(screen->recordingModel()->data(screen->recordingModel()->index(1), RecordingListModel::StatusIconRole),
              "audio");
}

TEST_F(HistoryScreenTest, RowMenuEntriesAndTheirEnabledRules)
{
    auto screen = make(Layout::window);
    auto labels = [&](const QString& id) {
        QStringList out;
        for (const QVariant& v : screen->rowMenu(id)) {
            const QVariantMap m = v.toMap();
            out.append(m.value("label").toString() + (m.value("enabled").toBool() ? "" : " (off)"));
        }
        return out;
    };
    EXPECT_EQ(labels("a"), (QStringList{"Play", "Re-transcribe", "Re-transcribe with\u2026", "Show in File Manager",
                                        " (off)", "Delete\u2026"}));
    EXPECT_EQ(labels("c"), (QStringList{"Audio not available (off)", "Transcribe (off)", "Transcribe with\u2026 (off)",
                                        "Show in File Manager", " (off)", "Delete\u2026"}));
    history.setRecording(true);
    EXPECT_EQ(labels("b")[1], "Re-transcribe (off)");
    history.setRecording(false);
    history.setTranscriptionState(HistoryTranscriptionState::transcribing("b", "bravo.wav", "W", "M", "L"));
    EXPECT_EQ(labels("b")[1], "Stop Transcription");
    EXPECT_EQ(labels("b")[2], "Show in File Manager");
    screen->rowMenuAction("b", "stopTranscription");
    EXPECT_EQ(history.dismissTranscriptionCount, 1);

    screen->rowMenuAction("a", "transcribe");
    screen->rowMenuAction("c", "transcribe"); // disabled: no audio
    ASSERT_EQ(history.retranscriptions.size(), 1);
    EXPECT_EQ(history.retranscriptions[0].recordingId, "a");

    availability.keys = {TranscriptionMode::openAI};
    TranscribeWithMenuModel* menu = screen->rowTranscribeWithMenu("b");
    for (int i = 0; i < menu->rowCount(); ++i) {
        if (menu->data(menu->index(i), TranscribeWithMenuModel::LabelRole) == "OpenAI \u2022 GPT-4o") {
            menu->choose(i);
        }
    }
    ASSERT_EQ(history.retranscriptions.size(), 2);
    EXPECT_EQ(history.retranscriptions[1],
              (FakeHistoryPort::Retranscription{"b", TranscriptionMode::openAI, {}, QStringLiteral("gpt-4o-transcribe")}));
}

struct DeleteCase {
    const char* name;
    Layout layout;
    QString selectedBefore;  // "" for none
    QString deleted;
    QString selectedAfterDelete;
    QString selectedAfterUndo;
};

class HistoryDeleteTest : public HistoryScreenTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(HistoryDeleteTest, DeleteAndUndoRestoreTheRightSelection)
{
    const DeleteCase& c = GetParam();
    auto screen = make(c.layout);
    screen->appear();
    screen->select(c.selectedBefore);
    screen->rowMenuAction(c.deleted, "delete");
    ASSERT_TRUE(screen->hasDeletionCandidate());
    EXPECT_EQ(screen->deletionMessage(), history.recordings()[screen->recordingModel()->rowOf(c.deleted)].filename);
    screen->confirmDelete();
    EXPECT_FALSE(screen->hasDeletionCandidate());
    EXPECT_EQ(history.scheduled, QStringList{c.deleted});
    EXPECT_EQ(screen->selectedRecordingId(), c.selectedAfterDelete);
    EXPECT_EQ(screen->showsToast(), !(c.layout == Layout::compact && !c.selectedAfterDelete.isEmpty()));
    EXPECT_EQ(screen->toastSubtitle(), c.deleted == "a" ? "alpha.wav" : c.deleted == "b" ? "bravo.wav" : "charlie.wav");
    if (c.selectedBefore == c.deleted) {
        EXPECT_FALSE(screen->player().isPlaying());
    }
    screen->undoDeletion();
    EXPECT_EQ(screen->selectedRecordingId(), c.selectedAfterUndo);
    EXPECT_FALSE(screen->showsToast());
    EXPECT_FALSE(screen->selectionBeforeDeletion());
    EXPECT_EQ(screen->recordingModel()->ids(), (QStringList{"a", "b", "c"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryDeleteTest,
    ::testing::Values(
        DeleteCase{"window: selected, others remain", Layout::window, "a", "a", "b", "b"},
        DeleteCase{"window: not selected", Layout::window, "b", "c", "b", "b"},
        DeleteCase{"compact: shown recording reopens", Layout::compact, "b", "b", "", "b"},
        DeleteCase{"compact: from the list stays in the list", Layout::compact, "", "a", "", ""},
        DeleteCase{"compact: another row while one is shown", Layout::compact, "b", "a", "b", "b"}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(HistoryScreenTest, WindowUndoOfTheOnlyRecordingSelectsItAgain)
{
    history.setRecordings({makeRecording("only", "only.wav")});
    auto screen = make(Layout::window);
    screen->appear();
    screen->requestDeleteSelected();
    screen->confirmDelete();
    EXPECT_FALSE(screen->selection());
    EXPECT_EQ(screen->listState(), HistoryScreenPresenter::Empty);
    screen->undoDeletion();
    EXPECT_EQ(screen->selection(), QStringLiteral("only"));
    EXPECT_EQ(screen->player().url(), path("only.wav"));
}

TEST_F(HistoryScreenTest, CompactRemembersTheDeletedSelectionUntilThePendingDeletionEnds)
{
    auto screen = make(Layout::compact);
    screen->appear();
    screen->select("a");
    screen->detail()->requestDelete();
    screen->confirmDelete();
    screen->select("b");
    screen->back();
    screen->undoDeletion();
    EXPECT_EQ(screen->selection(), QStringLiteral("a")) << "opening and closing another one keeps the memory";

    screen->requestDeleteSelected();
    screen->confirmDelete();
    EXPECT_EQ(screen->selectionBeforeDeletion(), QStringLiteral("a"));
    history.commitPendingDeletion(); // the undo window ran out
    EXPECT_FALSE(screen->selectionBeforeDeletion());
    EXPECT_FALSE(screen->showsToast());
}

TEST_F(HistoryScreenTest, ASecondDeletionKeepsOneToastNamingTheSecond)
{
    auto screen = make(Layout::compact);
    screen->appear();
    screen->select("a");
    screen->requestDeleteSelected();
    screen->confirmDelete();
    screen->requestDelete("b");
    screen->confirmDelete();
    EXPECT_TRUE(screen->showsToast());
    EXPECT_EQ(screen->toastSubtitle(), "bravo.wav");
    EXPECT_FALSE(screen->selectionBeforeDeletion()) << "b was not shown when it was deleted";
}

TEST_F(HistoryScreenTest, FailedSchedulingRestoresTheSelectionAndReports)
{
    for (Layout layout : {Layout::window, Layout::compact}) {
        auto screen = make(layout);
        screen->appear();
        screen->select("b");
        history.failSchedule = true;
        screen->requestDelete("b");
        screen->confirmDelete();
        history.failSchedule = false;
        EXPECT_EQ(screen->selection(), QStringLiteral("b"));
        EXPECT_EQ(screen->player().url(), path("bravo.wav"));
        EXPECT_FALSE(screen->player().isPlaying());
        EXPECT_EQ(screen->errorMessage(), "Failed to delete recording.\n\nThe file could not be moved.");
        EXPECT_FALSE(screen->selectionBeforeDeletion());
        EXPECT_EQ(history.recordings().size(), 3);
        screen->dismissError();
        EXPECT_FALSE(screen->hasError());
    }
}

TEST_F(HistoryScreenTest, FailedUndoReportsAndChangesNothingElse)
{
    auto screen = make(Layout::compact);
    screen->appear();
    screen->select("a");
    screen->requestDeleteSelected();
    screen->confirmDelete();
    history.failUndo = true;
    screen->undoDeletion();
    EXPECT_EQ(screen->errorMessage(), "Failed to undo delete.\n\nThe stash is gone.");
    EXPECT_EQ(screen->selectionBeforeDeletion(), QStringLiteral("a"));
    EXPECT_TRUE(screen->showsToast());
}

TEST_F(HistoryScreenTest, CancellingTheConfirmationDeletesNothing)
{
    auto screen = make(Layout::window);
    screen->requestDelete("a");
    screen->cancelDelete();
    EXPECT_FALSE(screen->hasDeletionCandidate());
    screen->confirmDelete();
    EXPECT_TRUE(history.scheduled.isEmpty());
    screen->requestDelete("a");
    EXPECT_TRUE(screen->hasDeletionCandidate()) << "asking again presents the dialog again";
}

TEST_F(HistoryScreenTest, RevealAudioElseTranscriptRecordElseReport)
{
    auto screen = make(Layout::window);
    screen->reveal("a");
    ASSERT_EQ(revealer.revealed.size(), 1);
    EXPECT_EQ(revealer.revealed[0], QList<QUrl>{QUrl::fromLocalFile(path("alpha.wav"))});

    screen->reveal("c");
    EXPECT_EQ(screen->errorMessage(), "No file found on disk for this entry.");
    EXPECT_EQ(revealer.revealed.size(), 1);

    writeTranscriptRecord("c");
    screen->reveal("c");
    ASSERT_EQ(revealer.revealed.size(), 2);
    EXPECT_EQ(revealer.revealed[1][0].toLocalFile(), QDir(folder.path()).filePath("Transcripts/c.json"));
}

TEST_F(HistoryScreenTest, ImporterAndDrop)
{
    auto screen = make(Layout::window);
    screen->openImporter();
    EXPECT_TRUE(screen->isShowingImporter());
    screen->importerCancelled();
    EXPECT_FALSE(screen->isShowingImporter());
    EXPECT_FALSE(screen->hasError()) << "a cancel is silent";
    EXPECT_TRUE(history.imports.isEmpty());

    const QList<QUrl> picked{QUrl::fromLocalFile("/media/one.mp3"), QUrl::fromLocalFile("/media/two.mov")};
    screen->openImporter();
    screen->importerAccepted(picked);
    ASSERT_EQ(history.imports.size(), 1);
    EXPECT_EQ(history.imports[0], picked);

    screen->importerFailed(QStringLiteral("Permission denied"));
    EXPECT_EQ(screen->errorMessage(), "Import failed.\n\nPermission denied");

    screen->setDropTargeted(true);
    EXPECT_TRUE(screen->isDropTargeted());
    screen->drop({QUrl("https://example.invalid/a.mp3"), QUrl::fromLocalFile("/media/three.wav")});
    EXPECT_FALSE(screen->isDropTargeted());
    ASSERT_EQ(history.imports.size(), 2);
    EXPECT_EQ(history.imports[1], QList<QUrl>{QUrl::fromLocalFile("/media/three.wav")});
}

TEST_F(HistoryScreenTest, BannerButtonsAndFailureSheet)
{
    auto screen = make(Layout::compact);
    EXPECT_FALSE(screen->showsAnyBanner());
    history.setImportState(ImportState::completed(2, 1), {"x.mp3: unsupported", "y.mov: no audio"});
    EXPECT_TRUE(screen->hasImportBanner());
    EXPECT_EQ(screen->importBannerContent().title, "Import finished");
    screen->importBannerPrimary();
    EXPECT_TRUE(screen->isShowingImportFailures());
    EXPECT_EQ(history.dismissImportCount, 0) << "the banner stays while the sheet is open";
    screen->copyImportFailures();
    EXPECT_EQ(clipboard.writes.last(), "x.mp3: unsupported\ny.mov: no audio");
    screen->closeImportFailures();
    screen->importBannerSecondary();
    EXPECT_EQ(history.dismissImportCount, 1);
    EXPECT_FALSE(screen->hasImportBanner());

    history.setImportState(ImportState::importing(1, 4, "a.mp3"));
    screen->importBannerPrimary();
    EXPECT_EQ(history.dismissImportCount, 2) << "Stop";

    history.setTranscriptionState(HistoryTranscriptionState::failed("b.wav", "Offline"));
    EXPECT_TRUE(screen->hasTranscriptionBanner());
    screen->transcriptionBannerPrimary();
    EXPECT_EQ(clipboard.writes.last(), "b.wav: Offline");
    EXPECT_TRUE(screen->hasTranscriptionBanner()) << "Copy Details leaves the banner";
    screen->transcriptionBannerSecondary();
    EXPECT_FALSE(screen->showsAnyBanner());
}

TEST_F(HistoryScreenTest, ListUpdatesRowByRow)
{
    auto screen = make(Layout::window);
    RecordingListModel* model = screen->recordingModel();
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);

    QList<Recording> list = history.recordings();
    list.prepend(makeRecording("n", "new.wav"));
    list[2].transcript->text = QStringLiteral("edited");
    list.removeLast();
    history.setRecordings(list);

    EXPECT_EQ(model->ids(), (QStringList{"n", "a", "b"}));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 2);
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 2);
    EXPECT_EQ(model->data(model->index(2), RecordingListModel::TitleRole), "edited");
    EXPECT_EQ(reset.count(), 0);

    history.setTranscriptionState(HistoryTranscriptionState::transcribing("b", "bravo.wav", "W", "M", "L"));
    EXPECT_EQ(model->data(model->index(2), RecordingListModel::StatusIconRole), "transcribing");
}

TEST_F(HistoryScreenTest, RowTextsTitleIsPreviewElseFilename)
{
    auto screen = make(Layout::window);
    RecordingListModel* model = screen->recordingModel();
    EXPECT_EQ(model->data(model->index(0), RecordingListModel::TitleRole), "first meeting");
    EXPECT_TRUE(model->data(model->index(0), RecordingListModel::TitleIsPreviewRole).toBool());
    EXPECT_EQ(model->data(model->index(2), RecordingListModel::TitleRole), "charlie.wav");
    EXPECT_FALSE(model->data(model->index(2), RecordingListModel::TitleIsPreviewRole).toBool());
    EXPECT_EQ(model->data(model->index(2), RecordingListModel::StatusIconRole), "transcriptOnly");
    EXPECT_EQ(model->data(model->index(0), RecordingListModel::DurationTextRole), "0:12");
}

} // namespace

// Search texts are folded once and kept; a recording whose text changed is folded again.
TEST_F(HistoryScreenTest, SearchFollowsAChangedTranscriptAndAReplacedList)
{
    auto screen = make(Layout::window);
    screen->setSearchText("meeting");
    EXPECT_EQ(screen->filteredRecordingIDs(), QStringList{"a"});

    QList<Recording> list = history.recordings();
    list[0].transcript->text = QStringLiteral("standup notes");
    list[1].transcript->text = QStringLiteral("the MEETING moved");
    history.setRecordings(list);
    EXPECT_EQ(screen->filteredRecordingIDs(), QStringList{"b"});
    screen->setSearchText("standup");
    EXPECT_EQ(screen->filteredRecordingIDs(), QStringList{"a"});

    // A list made anew (nothing shared with the one before): the rows read the new recordings.
    history.setRecordings({makeRecording("a", "alpha.wav", QStringLiteral("standup again"))});
    screen->setSearchText("");
    ASSERT_EQ(screen->filteredRecordingIDs(), QStringList{"a"});
    RecordingListModel* model = screen->recordingModel();
    EXPECT_EQ(model->data(model->index(0), RecordingListModel::TitleRole), "standup again");
}
