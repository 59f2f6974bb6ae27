// Run by hand: QT_QPA_PLATFORM=offscreen build/bench/library/velka_library_screens_bench
//
// The History and Inbox screens on an empty library (/0) and a large one (/1, see Library.h);
// the difference is what the library's size costs.
// BM_OpenHistory: the History window over the recordings the History services read from the
// library, from making its presenter to the first frame. Counter load_ms: reading the library,
// which the application does at start and on a refresh, not when the window opens.
// BM_OpenInbox: the compact Inbox screen over the items the Inbox service read from the library,
// to its first frame. Counter load_ms: reading the items, which the application does at start
// and on a refresh (the screen reads them itself only when its list is empty).

#include "audio/MediaDurationProvider.h"
#include "dictation/DictationFileStore.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "library/Library.h"
#include "support/ManualClock.h"
#include "support/history/FakeHistoryHost.h"
#include "support/ui/FakeUiPorts.h"
#include "ui/history/HistoryScreenPresenter.h"
#include "ui/inbox/InboxScreenPresenter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSignalSpy>

#include <benchmark/benchmark.h>

Q_IMPORT_QML_PLUGIN(Velka_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Velka_HistoryPlugin)
Q_IMPORT_QML_PLUGIN(Velka_InboxPlugin)

using namespace velka;
using namespace velka::bench;
using namespace velka::ui;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

bool waitForFrame(QQuickWindow* window, int timeoutMs = 5000)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    return swapped.wait(timeoutMs);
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

void BM_OpenHistory(benchmark::State& state)
{
    useLibrary(static_cast<LibrarySize>(state.range(0)));
    ManualClock clock;
    FakeHistoryHost host;
    HistoryServices history(host, LiveDictationFileStore::shared(), clock,
                            HistoryServices::Dependencies::live(LiveDictationFileStore::shared(), clock));
    QElapsedTimer load;
    load.start();
    history.reloadRecordings();
    spinUntil([&] { return !history.isLoadRunning(); }, 60s);
    const double loadMs = static_cast<double>(load.nsecsElapsed()) / 1e6;
    Ports ports;
    ports.history.setRecordings(host.recordingsValue);
    for (auto _ : state) {
        HistoryScreenPresenter screen(HistoryScreenPresenter::Layout::window, ports.history, ports.availability,
                                      ports.transforms, ports.clipboard, ports.revealer,
                                      fakePlaybackFactory(ports.playback));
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
        if (!waitForFrame(window)) {
            state.SkipWithError("no frame");
            return;
        }
        state.PauseTiming();
        delete window;
        state.ResumeTiming();
    }
    state.counters["recordings"] = static_cast<double>(host.recordingsValue.size());
    state.counters["load_ms"] = loadMs;
}
BENCHMARK(BM_OpenHistory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_OpenInbox(benchmark::State& state)
{
    useLibrary(static_cast<LibrarySize>(state.range(0)));
    FakeHistoryHost host;
    InboxService inbox(host, LiveDictationFileStore::shared(), InboxService::Dependencies::live(Clock::system()));
    QElapsedTimer load;
    load.start();
    inbox.loadInboxItems();
    const double loadMs = static_cast<double>(load.nsecsElapsed()) / 1e6;
    Ports ports;
    ports.inbox.setItems(host.inboxItemsValue);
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
        if (!waitForFrame(window)) {
            state.SkipWithError("no frame");
            return;
        }
        state.PauseTiming();
        delete window;
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(host.inboxItemsValue.size());
    state.counters["load_ms"] = loadMs;
}
BENCHMARK(BM_OpenInbox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    installMediaDurationProvider();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
