// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/ui/velka_ui_bench
// (or under a real display with QT_QPA_PLATFORM=xcb for figures closer to a desktop).
//
// BM_SearchKeystroke: one search keystroke over 10,000 recordings (filter, row updates,
// selection repair).
// BM_OpenHistoryWindow/10000: the History window with 10,000 recordings, from making its
// presenter to the first frame (/0: the same without recordings).
// BM_ScrollHistoryList: scrolling the whole list of 10,000 rows a quarter screen per frame, as a
// fling does; "worst_frame_ms" is the slowest frame and "mean_frame_ms" the average (wall
// clock), "worst_frame_cpu_ms" the main thread's time for its slowest frame.
// BM_OpenCompactInbox: the compact Inbox screen with 2,000 items, to the first frame.
// BM_OpenHistoryWindowOverLibrary, BM_OpenCompactInboxOverLibrary: the same over what the History
// and Inbox services read from an empty library (/0) and a large one (/1, see
// support/LibraryFolders.h); the difference is what the library's size costs. Counter
// library_read_ms: the services' reading, which the application does at start and on a refresh,
// not when a screen opens.

#include "audio/MediaDurationProvider.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "support/LibraryFolders.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/history/FakeHistoryHost.h"
#include "support/ui/FakeUiPorts.h"
#include "ui/history/HistoryScreenPresenter.h"
#include "ui/inbox/InboxScreenPresenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

#include <ctime>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Velka_InboxPlugin)

using namespace velka;
using namespace velka::ui;
using namespace velka::test;

namespace {

QList<Recording> manyRecordings(int count)
{
    QList<Recording> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        Recording r = makeRecording(QStringLiteral("r%1").arg(i), QStringLiteral("2026-03-01 %1.wav").arg(i),
                                    QStringLiteral("Dictation %1 about the quarterly report and the next steps for the "
                                                   "team, with a few more words to make it realistic")
                                        .arg(i),
                                    true, 5 + i % 120);
        r.createdAt = r.createdAt.addSecs(-60 * i);
        list.append(r);
    }
    return list;
}

struct Ports {
    FakeHistoryPort history;
    FakeModelAvailability availability;
    FakePostTransformPort transforms;
    FakeClipboard clipboard;
    FakeFileRevealer revealer;
    FakeInboxPort inbox;
    std::shared_ptr<FakePlaybackState> playback = std::make_shared<FakePlaybackState>();
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

bool waitForFrame(QQuickWindow* window, int timeoutMs = 5000)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(timeoutMs);
}

void BM_SearchKeystroke(benchmark::State& state)
{
    Ports ports;
    ports.history.setRecordings(manyRecordings(10000));
    HistoryScreenPresenter screen(HistoryScreenPresenter::Layout::window, ports.history, ports.availability,
                                  ports.transforms, ports.clipboard, ports.revealer,
                                  fakePlaybackFactory(ports.playback));
    screen.appear();
    int i = 0;
    for (auto _ : state) {
        screen.setSearchText(i++ % 2 ? QStringLiteral("report") : QStringLiteral("reports"));
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

// The first keystroke right after the screen appeared, before the idle slices folded the search
// texts (the worst case: the user types at once).
void BM_FirstSearchKeystroke(benchmark::State& state)
{
    Ports ports;
    ports.history.setRecordings(manyRecordings(10000));
    for (auto _ : state) {
        state.PauseTiming();
        HistoryScreenPresenter screen(HistoryScreenPresenter::Layout::window, ports.history, ports.availability,
                                      ports.transforms, ports.clipboard, ports.revealer,
                                      fakePlaybackFactory(ports.playback));
        screen.appear();
        state.ResumeTiming();
        screen.setSearchText(QStringLiteral("report"));
    }
}
BENCHMARK(BM_FirstSearchKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);

// The History service publishes a freshly loaded list of 10,000 recordings (a new list, equal
// to the one shown) while the window shows them: the screen's share of the main thread.
void BM_PublishIntoOpenHistory(benchmark::State& state)
{
    Ports ports;
    ports.history.setRecordings(manyRecordings(10000));
    HistoryScreenPresenter screen(HistoryScreenPresenter::Layout::window, ports.history, ports.availability,
                                  ports.transforms, ports.clipboard, ports.revealer,
                                  fakePlaybackFactory(ports.playback));
    screen.appear();
    for (auto _ : state) {
        state.PauseTiming();
        QList<Recording> fresh = manyRecordings(10000);
        state.ResumeTiming();
        ports.history.setRecordings(std::move(fresh));
    }
}
BENCHMARK(BM_PublishIntoOpenHistory)->Unit(benchmark::kMillisecond)->Iterations(5);

// The History window over the recordings `ports` hold, opened once per iteration.
void openHistoryWindows(benchmark::State& state, Ports& ports)
{
    double presenterMs = 0;
    double loadMs = 0;
    double frameMs = 0;
    for (auto _ : state) {
        QElapsedTimer phase;
        phase.start();
        HistoryScreenPresenter screen(HistoryScreenPresenter::Layout::window, ports.history, ports.availability,
                                      ports.transforms, ports.clipboard, ports.revealer,
                                      fakePlaybackFactory(ports.playback));
        presenterMs += phase.nsecsElapsed() / 1e6;
        phase.restart();
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties({{"presenter", QVariant::fromValue(&screen)}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velka/History/HistoryWindow.qml")));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window) {
            state.SkipWithError("the window did not load");
            return;
        }
        window->show();
        loadMs += phase.nsecsElapsed() / 1e6;
        phase.restart();
        if (!waitForFrame(window)) {
            state.SkipWithError("no frame");
            return;
        }
        frameMs += phase.nsecsElapsed() / 1e6;
        state.PauseTiming();
        delete window;
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    // Where the time goes: the presenter over the list, loading the QML, the first frame.
    state.counters["presenter_ms"] = presenterMs / n;
    state.counters["load_ms"] = loadMs / n;
    state.counters["frame_ms"] = frameMs / n;
}

void BM_OpenHistoryWindow(benchmark::State& state)
{
    Ports ports;
    ports.history.setRecordings(manyRecordings(static_cast<int>(state.range(0))));
    openHistoryWindows(state, ports);
}
// With no recordings for comparison: what the window costs without its list.
BENCHMARK(BM_OpenHistoryWindow)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenHistoryWindowOverLibrary(benchmark::State& state)
{
    bench::useLibrary(static_cast<bench::LibrarySize>(state.range(0)));
    ManualClock clock;
    FakeHistoryHost host;
    HistoryServices history(host, LiveDictationFileStore::shared(), clock,
                            HistoryServices::Dependencies::live(LiveDictationFileStore::shared(), clock));
    QElapsedTimer reading;
    reading.start();
    history.reloadRecordings();
    waitUntil([&] { return !history.isLoadRunning(); }, std::chrono::minutes(1));
    state.counters["library_read_ms"] = static_cast<double>(reading.nsecsElapsed()) / 1e6;
    state.counters["recordings"] = static_cast<double>(host.recordingsValue.size());
    Ports ports;
    ports.history.setRecordings(host.recordingsValue);
    openHistoryWindows(state, ports);
}
BENCHMARK(BM_OpenHistoryWindowOverLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollHistoryList(benchmark::State& state)
{
    Ports ports;
    ports.history.setRecordings(manyRecordings(10000));
    HistoryScreenPresenter screen(HistoryScreenPresenter::Layout::window, ports.history, ports.availability,
                                  ports.transforms, ports.clipboard, ports.revealer,
                                  fakePlaybackFactory(ports.playback));
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.setInitialProperties({{"presenter", QVariant::fromValue(&screen)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Velka/History/HistoryWindow.qml")));
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    window->show();
    waitForFrame(window);
    QQuickItem* list = nullptr;
    for (QQuickItem* item : window->findChildren<QQuickItem*>()) {
        if (item->inherits("QQuickListView") && item->property("count").toInt() == 10000) {
            list = item;
            break;
        }
    }
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    double worst = 0;
    double total = 0;
    double worstCpu = 0;
    int over32 = 0;
    int frames = 0;
    for (auto _ : state) {
        list->setProperty("contentY", 0);
        const double page = list->height() / 4;
        const double end = list->property("contentHeight").toDouble();
        for (double y = 0; y < end; y += page) {
            QElapsedTimer timer;
            timer.start();
            const double cpuStart = threadCpuMs();
            list->setProperty("contentY", y);
            waitForFrame(window, 1000);
            const double ms = timer.nsecsElapsed() / 1e6;
            worstCpu = std::max(worstCpu, threadCpuMs() - cpuStart);
            worst = std::max(worst, ms);
            over32 += ms > 32 ? 1 : 0;
            total += ms;
            ++frames;
        }
    }
    state.counters["worst_frame_ms"] = worst;
    // The main thread's own time for its slowest frame (offscreen, the scene is drawn there
    // too): what the frame costs when the machine is busy with other work.
    state.counters["worst_frame_cpu_ms"] = worstCpu;
    state.counters["frames_over_32ms"] = over32;
    state.counters["mean_frame_ms"] = frames ? total / frames : 0;
    state.counters["frames"] = frames;
}
BENCHMARK(BM_ScrollHistoryList)->Unit(benchmark::kMillisecond)->Iterations(1);

// The compact Inbox screen over the items `ports` hold, opened once per iteration.
void openCompactInboxes(benchmark::State& state, Ports& ports)
{
    for (auto _ : state) {
        InboxScreenPresenter screen(ports.inbox, ports.transforms, ports.clipboard, ports.revealer,
                                    fakePlaybackFactory(ports.playback));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setInitialProperties({{"presenter", QVariant::fromValue(&screen)}});
        engine.loadData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\nimport Velka.Inbox\n"
                                          "ApplicationWindow { id: w; required property InboxScreenPresenter presenter\n"
                                          " width: 400; height: 660; visible: true\n"
                                          " PortraitInboxScreen { anchors.fill: parent; presenter: w.presenter }\n"
                                          " Component.onCompleted: presenter.appear() }"));
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window) {
            state.SkipWithError("the screen did not load");
            return;
        }
        waitForFrame(window);
        state.PauseTiming();
        delete window;
        state.ResumeTiming();
    }
}

void BM_OpenCompactInbox(benchmark::State& state)
{
    Ports ports;
    QList<InboxItem> items;
    for (int i = 0; i < 2000; ++i) {
        items.append(makeInboxItem(QStringLiteral("i%1").arg(i),
                                   i % 7 == 0 ? InboxItem::TranscriptStatus::pending : InboxItem::TranscriptStatus::completed,
                                   QStringLiteral("Inbox note %1 with a sentence or two of dictated text.").arg(i),
                                   i % 5 == 0, QStringLiteral("Text Editor")));
    }
    ports.inbox.setItems(items);
    openCompactInboxes(state, ports);
}
BENCHMARK(BM_OpenCompactInbox)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenCompactInboxOverLibrary(benchmark::State& state)
{
    bench::useLibrary(static_cast<bench::LibrarySize>(state.range(0)));
    FakeHistoryHost host;
    InboxService inbox(host, LiveDictationFileStore::shared(), InboxService::Dependencies::live(Clock::system()));
    QElapsedTimer reading;
    reading.start();
    inbox.loadInboxItems();
    state.counters["library_read_ms"] = static_cast<double>(reading.nsecsElapsed()) / 1e6;
    state.counters["items"] = static_cast<double>(host.inboxItemsValue.size());
    Ports ports;
    ports.inbox.setItems(host.inboxItemsValue);
    openCompactInboxes(state, ports);
}
BENCHMARK(BM_OpenCompactInboxOverLibrary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    installMediaDurationProvider();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
