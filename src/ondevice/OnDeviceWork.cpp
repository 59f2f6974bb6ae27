#include "ondevice/OnDeviceWork.h"

namespace velka::ondevice {

QThreadPool& inferenceThread()
{
    // Never destroyed: a transcription may still run while the application shuts down. The
    // thread never expires, so its buffers are the ones the next transcription finds again.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("velka-inference"));
        created->setMaxThreadCount(1);
        created->setExpiryTimeout(-1);
        return created;
    }();
    return *pool;
}

} // namespace velka::ondevice
