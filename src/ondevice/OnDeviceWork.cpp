#include "ondevice/OnDeviceWork.h"

#include <QCoreApplication>

namespace velka::ondevice {

QThreadPool& inferenceThread()
{
    // The thread never expires, so its buffers are the ones the next transcription finds again.
    // The pool itself is never destroyed; the application's end waits for a transcription still
    // running, as it does for the shared pool, before anything it uses goes.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("velka-inference"));
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(-1);
        qAddPostRoutine([] { inferenceThread().waitForDone(); });
        return created;
    }();
    return *pool;
}

} // namespace velka::ondevice
