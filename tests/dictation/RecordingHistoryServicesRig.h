#pragma once

// The real History and Inbox services over a temporary application folder, reached only through
// the dictation output's port (the services' own headers stay out of the tests that use it).

#include "core/InboxItem.h"
#include "dictation/RecordingHistoryPort.h"

#include <QList>
#include <QString>

#include <memory>

namespace velka::test {

class RecordingHistoryServicesRig {
public:
    RecordingHistoryServicesRig();
    ~RecordingHistoryServicesRig();

    RecordingHistoryPort& port();
    QList<InboxItem> inboxItems() const;
    QString recordingsDir() const;
    QString inboxDir() const;
    QString transcriptPath(const QString& recordingID) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace velka::test
