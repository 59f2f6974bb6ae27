#include "RecordingHistoryServicesRig.h"

#include "core/AppPaths.h"
#include "dictation/HistoryServices.h"
#include "dictation/InboxService.h"
#include "dictation/HistoryRecordingPort.h"
#include "support/ManualClock.h"
#include "support/history/FakeHistoryHost.h"
#include "support/history/FaultInjectingFileStore.h"

#include <QDir>
#include <QTemporaryDir>

namespace velka::test {

struct RecordingHistoryServicesRig::Impl {
    Impl()
    {
        qputenv("VELKA_APP_SUPPORT_DIR", root.path().toUtf8());
        history = std::make_unique<HistoryServices>(host, store, clock, HistoryServices::Dependencies::live(store, clock));
        inbox = std::make_unique<InboxService>(host, store, InboxService::Dependencies::live(clock));
        port = std::make_unique<HistoryRecordingPort>(*history, *inbox, store);
    }
    ~Impl()
    {
        port.reset();
        inbox.reset();
        history.reset();
        qunsetenv("VELKA_APP_SUPPORT_DIR");
    }

    QTemporaryDir root;
    ManualClock clock;
    FakeHistoryHost host;
    FaultInjectingFileStore store;
    std::unique_ptr<HistoryServices> history;
    std::unique_ptr<InboxService> inbox;
    std::unique_ptr<HistoryRecordingPort> port;
};

RecordingHistoryServicesRig::RecordingHistoryServicesRig() : d(std::make_unique<Impl>()) {}
RecordingHistoryServicesRig::~RecordingHistoryServicesRig() = default;

RecordingHistoryPort& RecordingHistoryServicesRig::port()
{
    return *d->port;
}

QList<InboxItem> RecordingHistoryServicesRig::inboxItems() const
{
    return d->host.inboxItemsValue;
}

QString RecordingHistoryServicesRig::recordingsDir() const
{
    return AppPaths::recordingsDirectory();
}

QString RecordingHistoryServicesRig::inboxDir() const
{
    return AppPaths::inboxDirectory();
}

QString RecordingHistoryServicesRig::transcriptPath(const QString& recordingID) const
{
    return QDir(AppPaths::transcriptsDirectory()).filePath(recordingID + QStringLiteral(".json"));
}

} // namespace velka::test
