#include "audio/RealtimeAudioBuffer.h"

#include "telemetry/OperationalEventStore.h"

namespace velka {

RealtimeAudioBuffer::RealtimeAudioBuffer(qsizetype maxBufferedBytes, Logger logger, QString logLabel)
    : m_maxBufferedBytes(maxBufferedBytes), m_logger(logger), m_logLabel(std::move(logLabel))
{
}

void RealtimeAudioBuffer::append(const QByteArray& chunk)
{
    m_storage.push_back(chunk);
    m_bufferedBytes += chunk.size();
    if (m_bufferedBytes <= m_maxBufferedBytes) {
        return;
    }
    qsizetype dropped = 0;
    while (m_bufferedBytes > m_maxBufferedBytes && m_headIndex < m_storage.size()) {
        const qsizetype size = m_storage[m_headIndex].size();
        m_bufferedBytes -= size;
        dropped += size;
        m_storage[m_headIndex] = QByteArray();
        ++m_headIndex;
    }
    if (dropped > 0) {
        if (m_logger) {
            qCCritical(m_logger).noquote()
                << QStringLiteral("[%1] dropped %2 buffered bytes while waiting for socket readiness").arg(m_logLabel).arg(dropped);
        }
        OperationalEventStore::record(OperationalEvent::make(OperationalEventKind::bufferDrop, OperationalEventSeverity::warning,
                                                             QStringLiteral("%1 dropped %2 buffered bytes").arg(m_logLabel).arg(dropped),
                                                             m_logLabel));
    }
    compactIfNeeded();
}

void RealtimeAudioBuffer::compactIfNeeded()
{
    if (m_headIndex > 64 && m_headIndex > m_storage.size() / 2) {
        m_storage.erase(m_storage.begin(), m_storage.begin() + static_cast<std::ptrdiff_t>(m_headIndex));
        m_headIndex = 0;
    }
}

std::vector<QByteArray> RealtimeAudioBuffer::drain()
{
    std::vector<QByteArray> result;
    if (m_headIndex < m_storage.size()) {
        result.assign(std::make_move_iterator(m_storage.begin() + static_cast<std::ptrdiff_t>(m_headIndex)),
                      std::make_move_iterator(m_storage.end()));
    }
    m_storage.clear();
    m_headIndex = 0;
    m_bufferedBytes = 0;
    return result;
}

} // namespace velka
