#pragma once

#include "telemetry/TelemetryTypes.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include <optional>
#include <vector>

namespace velka {

// The queue in which a realtime session keeps audio that arrives before its connection is
// ready. Bounded by a byte cap: appending past it drops the oldest chunks (the new one included
// when it alone exceeds the cap), logs the loss and records a bufferDrop event.
class RealtimeAudioBuffer {
public:
    using Logger = const QLoggingCategory& (*)();

    RealtimeAudioBuffer(qsizetype maxBufferedBytes, Logger logger, QString logLabel);

    void append(const QByteArray& chunk);
    std::vector<QByteArray> drain();

    qsizetype bufferedBytes() const { return m_bufferedBytes; }
    qsizetype maxBufferedBytes() const { return m_maxBufferedBytes; }
    std::size_t liveChunkCount() const { return m_storage.size() - m_headIndex; }
    std::size_t storageCount() const { return m_storage.size(); }

    std::optional<TelemetryContext> telemetryContext;

private:
    void compactIfNeeded();

    std::vector<QByteArray> m_storage;
    std::size_t m_headIndex = 0;
    qsizetype m_bufferedBytes = 0;
    qsizetype m_maxBufferedBytes;
    Logger m_logger;
    QString m_logLabel;
};

} // namespace velka
