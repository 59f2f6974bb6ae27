// Runs one History or Inbox operation on the application folder named by VELKA_APP_SUPPORT_DIR
// and ends the process abruptly at the n-th file step, as a crash would:
//
//   velka_history_kill_step <delete|undo|import|retry|inbox-delete> <n> [source file]
//
// Exit code 86: stopped at step n. Exit code 0: the operation finished in fewer steps. Exit code
// 4: it hung.

#include "core/InboxStore.h"
#include "core/RecordingLibrary.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"
#include "support/history/FakeHistoryHost.h"
#include "support/history/FaultInjectingFileStore.h"

#include <QCoreApplication>

#include <cstdio>

using namespace velka;
using namespace velka::test;
using namespace std::chrono_literals;

namespace {

QCoro::Task<TranscriptionPipelineOutput> instantPipeline(TranscriptionPipelineContext context)
{
    co_return TranscriptionPipelineOutput{QStringLiteral("raw"), QStringLiteral("retried text"), QStringLiteral("Fake"),
                                          QStringLiteral("en"), 0.1};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s <operation> <n> [source]\n", argv[0]);
        return 2;
    }
    const QString operation = args.at(1);
    const int n = args.at(2).toInt();

    ManualClock clock;
    FakeHistoryHost host;
    host.settings.keepRecordings = true;
    host.settings.keepTranscripts = true;
    FaultInjectingFileStore store;
    HistoryServices history(host, store, clock, HistoryServices::Dependencies::live(store, clock));
    auto inboxDependencies = InboxService::Dependencies::live(clock);
    inboxDependencies.transcribe = [](TranscriptionPipelineContext context, std::optional<TelemetryContext>,
                                      CancelToken) { return instantPipeline(std::move(context)); };
    InboxService inbox(host, store, inboxDependencies);

    host.recordingsValue = runTask(RecordingLibrary::loadRecordings());
    host.inboxItemsValue = InboxStore::loadAll();
    store.setRule({std::nullopt, {}, n, FaultInjectingFileStore::Action::exitProcess, 86});

    try {
        if (operation == QLatin1String("delete")) {
            history.scheduleHistoryDeletion(host.recordingsValue.value(0));
            clock.advance(5s);
        } else if (operation == QLatin1String("undo")) {
            history.scheduleHistoryDeletion(host.recordingsValue.value(0));
            history.undoPendingHistoryDeletion();
        } else if (operation == QLatin1String("import")) {
            history.importMediaFiles({QUrl::fromLocalFile(args.value(3))});
            if (!waitUntil([&] { return std::holds_alternative<ImportState::Completed>(host.importState.value); })) {
                std::fprintf(stderr, "the import had not completed after %d s\n", int(kPatience.count() / 1000));
                return 4;
            }
        } else if (operation == QLatin1String("retry")) {
            inbox.retryInboxItem(host.inboxItemsValue.value(0));
            if (!waitUntil([&] { return !inbox.isRetrying(host.inboxItemsValue.value(0).id); })) {
                std::fprintf(stderr, "the retry had not ended after %d s\n", int(kPatience.count() / 1000));
                return 4;
            }
        } else if (operation == QLatin1String("inbox-delete")) {
            inbox.deleteInboxItem(host.inboxItemsValue.value(0));
        } else {
            std::fprintf(stderr, "unknown operation\n");
            return 2;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "operation failed: %s\n", error.what());
        return 3;
    }
    std::printf("steps: %d\n", static_cast<int>(store.calls().size()));
    return 0;
}
