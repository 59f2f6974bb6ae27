// Shows the History window, or the main window's compact History and Inbox screens, over fake
// services filled with fixture data, in a chosen state. Used by the accessibility tests and to
// take screenshots.
//
//   velka_ui_harness --screen history|compact-history|inbox|now [--state NAME] [--dark]
//                    [--screenshot FILE.png] [--recordings N]

#include "support/ui/FakeUiPorts.h"
#include "support/ui/QuitOnTerminate.h"
#include "ui/history/HistoryScreenPresenter.h"
#include "ui/inbox/InboxScreenPresenter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPalette>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Velka_InboxPlugin)

using namespace velka;
using namespace velka::ui;
using namespace velka::test;

namespace {

QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::LocalTime);
}

QList<Recording> fixtureRecordings(int extra)
{
    QList<Recording> list;
    Recording meeting = makeRecording("rec-1", "2026-03-12 09.41.07.wav",
                                      QStringLiteral("Let's move the design review to Thursday and ask Priya to "
                                                     "bring the updated onboarding flow, including the new empty states."),
                                      true, 47.3);
    meeting.createdAt = at(12, 9, 41);
    meeting.transcript->cleanedText = QStringLiteral("Let's move the design review to Thursday and ask Priya to bring the "
                                                     "updated onboarding flow, including the new empty states.");
    meeting.transcript->rawText = QStringLiteral("lets move the design review to thursday and ask priya to bring the "
                                                 "updated onboarding flow including the new empty states");
    meeting.transcript->languageCode = QStringLiteral("en");
    meeting.transcript->timeToFirstToken = 0.42;
    meeting.transcript->transcriptionDuration = 2.3;
    meeting.transcript->engine = QStringLiteral("Whisper \u2022 Base");
    list.append(meeting);

    Recording email = makeRecording("rec-2", "2026-03-11 17.02.55.wav",
                                    QStringLiteral("Hi Marco, thanks for the quick turnaround on the invoice."), true, 12.0);
    email.createdAt = at(11, 17, 2);
    email.transcript->aiTransform = QStringLiteral("professional_email");
    list.append(email);

    Recording kept = makeRecording("rec-3", "2026-03-10 08.15.00.wav",
                                   QStringLiteral("Groceries: oat milk, lemons, basil."), false, 6.0);
    kept.createdAt = at(10, 8, 15);
    list.append(kept);

    Recording untranscribed = makeRecording("rec-4", "imported-podcast-episode-with-a-long-name.mp3", std::nullopt, true, 3725);
    untranscribed.createdAt = at(9, 20, 30);
    list.append(untranscribed);

    Recording shortNote = makeRecording("rec-5", "2026-03-08 12.00.00.wav", QStringLiteral("Call the dentist."), true, 2.5);
    shortNote.createdAt = at(8, 12, 0);
    list.append(shortNote);

    for (int i = 0; i < extra; ++i) {
        Recording r = makeRecording(QStringLiteral("bulk-%1").arg(i), QStringLiteral("bulk-%1.wav").arg(i),
                                    QStringLiteral("Dictation number %1 about the quarterly report").arg(i), true, 10 + i % 50);
        r.createdAt = at(1, 8, 0).addSecs(-60 * i);
        list.append(r);
    }
    return list;
}

QList<InboxItem> fixtureInbox()
{
    using S = InboxItem::TranscriptStatus;
    InboxItem ready = makeInboxItem("in-1", S::completed,
                                    QStringLiteral("Remember to send the contract draft to legal before Friday."), false,
                                    QStringLiteral("Text Editor"));
    ready.createdAt = at(12, 10, 5);
    InboxItem waiting = makeInboxItem("in-2", S::pending, std::nullopt, false, QStringLiteral("Firefox"));
    waiting.createdAt = at(12, 9, 50);
    InboxItem working = makeInboxItem("in-3", S::transcribing);
    working.createdAt = at(12, 9, 45);
    InboxItem failed = makeInboxItem("in-4", S::failed, std::nullopt, false, QStringLiteral("Terminal"));
    failed.createdAt = at(11, 16, 20);
    InboxItem stack = makeInboxItem("in-5", S::completed, QStringLiteral("Two takes of the same idea."), false);
    stack.recordingIDs = {"in-5-a", "in-5-b", "in-5-c"};
    stack.createdAt = at(11, 15, 0);
    InboxItem archived = makeInboxItem("in-6", S::completed, QStringLiteral("Old idea, already handled."), true,
                                       QStringLiteral("Notes"));
    archived.createdAt = at(10, 11, 0);
    return {ready, waiting, working, failed, stack, archived};
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x1e, 0x1e, 0x1e), base(0x26, 0x26, 0x26), text(0xec, 0xec, 0xec);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2c));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x38, 0x38, 0x38));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(0x38, 0x38, 0x38));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    p.setColor(QPalette::Light, QColor(0x48, 0x48, 0x48));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x6e, 0x6e, 0x73));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x6e, 0x6e, 0x73));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x6e, 0x6e, 0x73));
    return p;
}

QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xf5, 0xf5, 0xf7));
    p.setColor(QPalette::WindowText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfd));
    p.setColor(QPalette::ButtonText, QColor(0x1d, 0x1d, 0x1f));
    p.setColor(QPalette::Highlight, QColor(0x00, 0x7a, 0xff));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        p.setColor(QPalette::Disabled, role, QColor(0xa1, 0xa1, 0xa6));
    }
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velka"));
    velka::test::quitOnTerminate(app);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"screen", "history, compact-history, inbox or now", "screen", "history"});
    parser.addOption({"state", "the state to show", "state", "list"});
    parser.addOption({"dark", "dark appearance"});
    parser.addOption({"screenshot", "save the window to this PNG and quit", "file"});
    parser.addOption({"recordings", "extra fixture recordings", "count", "0"});
    parser.process(app);
    const QString screen = parser.value("screen");
    const QString state = parser.value("state");
    QApplication::setPalette(parser.isSet("dark") ? darkPalette() : lightPalette());

    // An application folder of our own, with one transcript record kept without its audio.
    QTemporaryDir folder;
    qputenv("VELKA_APP_SUPPORT_DIR", folder.path().toUtf8());
    QDir(folder.path()).mkpath(QStringLiteral("Transcripts"));
    QFile record(QDir(folder.path()).filePath(QStringLiteral("Transcripts/rec-3.json")));
    if (record.open(QIODevice::WriteOnly)) {
        record.write("{}");
        record.close();
    }

    FakeHistoryPort history;
    FakeModelAvailability availability;
    availability.installed = {QStringLiteral("whisperKit:base"), QStringLiteral("parakeet:v3")};
    availability.keys = {TranscriptionMode::openAI};
    FakePostTransformPort transforms;
    SystemTextClipboard clipboard;
    FakeFileRevealer revealer;
    FakeInboxPort inbox;
    auto playback = std::make_shared<FakePlaybackState>();
    playback->duration = 47.3;

    history.setRecordings(fixtureRecordings(parser.value("recordings").toInt()));
    inbox.onDisk = fixtureInbox();
    for (const InboxItem& item : inbox.onDisk) {
        if (item.transcriptStatus == InboxItem::TranscriptStatus::completed) {
            inbox.audio[item.id] = {QUrl::fromLocalFile(QStringLiteral("/recordings/") + item.id + QStringLiteral(".wav"))};
        }
    }
    inbox.audio["in-5"].append(QUrl::fromLocalFile(QStringLiteral("/recordings/in-5-c.wav")));

    const bool compact = screen != QLatin1String("history");
    HistoryScreenPresenter historyPresenter(compact ? HistoryScreenPresenter::Layout::compact
                                                    : HistoryScreenPresenter::Layout::window,
                                            history, availability, transforms, clipboard, revealer,
                                            fakePlaybackFactory(playback));
    InboxScreenPresenter inboxPresenter(inbox, transforms, clipboard, revealer, fakePlaybackFactory(playback));

    // States that exist before the screen appears.
    if (state == QLatin1String("loading")) {
        history.setRecordings({});
        history.setLoading(true);
    } else if (state == QLatin1String("error")) {
        history.setRecordings({});
        history.setLoading(false, QStringLiteral("The Recordings folder could not be read."));
    } else if (state == QLatin1String("empty")) {
        history.setRecordings({});
        history.reloadCount = 0;
    } else if (state == QLatin1String("no-items")) {
        inbox.onDisk.clear();
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QUrl url;
    if (screen == QLatin1String("history")) {
        engine.setInitialProperties({{"presenter", QVariant::fromValue(&historyPresenter)}});
        url = QUrl(QStringLiteral("qrc:/qt/qml/Velka/History/HistoryWindow.qml"));
    } else {
        engine.setInitialProperties({{"history", QVariant::fromValue(&historyPresenter)},
                                     {"inbox", QVariant::fromValue(&inboxPresenter)}});
        url = QUrl(QStringLiteral("qrc:/qt/qml/Velka/Harness/Host.qml"));
    }
    engine.load(url);
    if (engine.rootObjects().isEmpty()) {
        return 1;
    }
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
    window->show();
    if (screen == QLatin1String("compact-history")) {
        QMetaObject::invokeMethod(window, "show", Q_ARG(QVariant, QStringLiteral("history")));
    } else if (screen == QLatin1String("inbox")) {
        QMetaObject::invokeMethod(window, "show", Q_ARG(QVariant, QStringLiteral("inbox")));
    }

    // States reached through the screen's own actions.
    const QString firstAudio = QStringLiteral("rec-1");
    if (state == QLatin1String("no-matches")) {
        historyPresenter.setSearchText(QStringLiteral("zebra crossing"));
        inboxPresenter.setSearchText(QStringLiteral("zebra crossing"));
    } else if (state == QLatin1String("detail")) {
        historyPresenter.select(firstAudio);
        inboxPresenter.select(QStringLiteral("in-1"));
    } else if (state == QLatin1String("variants")) {
        historyPresenter.select(firstAudio);
        historyPresenter.detail()->chooseVariant(2);
    } else if (state == QLatin1String("no-audio")) {
        historyPresenter.select(QStringLiteral("rec-3"));
    } else if (state == QLatin1String("no-transcript")) {
        historyPresenter.select(QStringLiteral("rec-4"));
    } else if (state == QLatin1String("playing")) {
        historyPresenter.rowMenuAction(firstAudio, QStringLiteral("playPause"));
        if (compact) {
            historyPresenter.back();
        }
    } else if (state == QLatin1String("importing")) {
        history.setImportState(ImportState::importing(2, 5, QStringLiteral("interview-part-2.m4a")));
    } else if (state == QLatin1String("import-finished")) {
        history.setImportState(ImportState::completed(2, 1), {QStringLiteral("notes.txt: not an audio or video file")});
    } else if (state == QLatin1String("import-failures")) {
        history.setImportState(ImportState::completed(2, 2),
                               {QStringLiteral("notes.txt: not an audio or video file"),
                                QStringLiteral("broken.mov: the file has no audio track")});
        historyPresenter.importBannerPrimary();
    } else if (state == QLatin1String("transcribing")) {
        history.setTranscriptionState(HistoryTranscriptionState::transcribing(
            firstAudio, QStringLiteral("2026-03-12 09.41.07.wav"), QStringLiteral("Whisper"), QStringLiteral("Base"),
            QStringLiteral("English")));
    } else if (state == QLatin1String("transcription-failed")) {
        history.setTranscriptionState(HistoryTranscriptionState::failed(QStringLiteral("2026-03-12 09.41.07.wav"),
                                                                        QStringLiteral("The model is not installed.")));
    } else if (state == QLatin1String("transcript-updated")) {
        history.setTranscriptionState(HistoryTranscriptionState::completed(QStringLiteral("2026-03-12 09.41.07.wav")));
    } else if (state == QLatin1String("toast")) {
        historyPresenter.requestDelete(QStringLiteral("rec-2"));
        historyPresenter.confirmDelete();
    } else if (state == QLatin1String("confirm-delete")) {
        historyPresenter.requestDelete(QStringLiteral("rec-2"));
        inboxPresenter.rowAction(QStringLiteral("in-1"), QStringLiteral("delete"));
    } else if (state == QLatin1String("error-alert")) {
        historyPresenter.reveal(QStringLiteral("rec-4-missing"));
        history.failSchedule = true;
        historyPresenter.requestDelete(QStringLiteral("rec-5"));
        historyPresenter.confirmDelete();
        inboxPresenter.rowAction(QStringLiteral("in-4"), QStringLiteral("retry"));
    } else if (state == QLatin1String("drop")) {
        historyPresenter.setDropTargeted(true);
    } else if (state == QLatin1String("transforming")) {
        historyPresenter.select(firstAudio);
        transforms.setState(PostTransformTarget::recording(firstAudio), {PostTransformState::Kind::transforming, {}});
        inboxPresenter.select(QStringLiteral("in-1"));
        transforms.setState(PostTransformTarget::inboxItem(QStringLiteral("in-1")),
                            {PostTransformState::Kind::failed, QStringLiteral("Add an OpenAI API key in Preferences.")});
    } else if (state.startsWith(QLatin1String("item-"))) {
        inboxPresenter.setFilterIndex(2);
        inboxPresenter.select(QStringLiteral("in-") + state.mid(5));
    } else if (state == QLatin1String("archived")) {
        inboxPresenter.setFilterIndex(1);
    } else if (state == QLatin1String("all-archived")) {
        QList<InboxItem> items = inbox.onDisk;
        for (InboxItem& item : items) {
            item.isArchived = true;
        }
        inbox.setItems(items);
    }

    const QString screenshot = parser.value("screenshot");
    if (!screenshot.isEmpty()) {
        QTimer::singleShot(900, &app, [window, screenshot] {
            const QImage image = window->grabWindow();
            const bool saved = image.save(screenshot);
            QCoreApplication::exit(saved ? 0 : 2);
        });
    }
    return app.exec();
}
