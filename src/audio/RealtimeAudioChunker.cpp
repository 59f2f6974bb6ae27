#include "audio/RealtimeAudioChunker.h"

namespace velka::RealtimeAudioChunker {

ChunkedSequence::ChunkedSequence(std::shared_ptr<AudioChunkSource> source, qsizetype targetBytes, qsizetype maxInternalBufferBytes)
    : m_source(std::move(source)), m_targetBytes(std::max<qsizetype>(targetBytes, 1)), m_maxInternalBufferBytes(maxInternalBufferBytes)
{
}

QCoro::Task<std::optional<QByteArray>> ChunkedSequence::next()
{
    if (auto chunk = dequeueChunkIfAvailable()) {
        co_return chunk;
    }
    for (;;) {
        if (m_didFinishSource) {
            co_return flushRemainder();
        }
        std::optional<QByteArray> element = co_await m_source->next();
        if (!element) {
            m_didFinishSource = true;
            co_return flushRemainder();
        }
        m_buffer.append(*element);
        const qsizetype available = availableBytes();
        if (m_maxInternalBufferBytes > 0 && available > m_maxInternalBufferBytes) {
            const qsizetype excess = available - m_maxInternalBufferBytes;
            m_bufferOffset += excess - (excess % 2);
            compactIfNeeded(false);
        }
        if (auto chunk = dequeueChunkIfAvailable()) {
            co_return chunk;
        }
    }
}

std::optional<QByteArray> ChunkedSequence::dequeueChunkIfAvailable()
{
    if (availableBytes() < m_targetBytes) {
        return std::nullopt;
    }
    QByteArray chunk = m_buffer.mid(m_bufferOffset, m_targetBytes);
    m_bufferOffset += m_targetBytes;
    compactIfNeeded(false);
    return chunk;
}

std::optional<QByteArray> ChunkedSequence::flushRemainder()
{
    const qsizetype available = availableBytes();
    if (available <= 0) {
        return std::nullopt;
    }
    const qsizetype even = available - (available % 2);
    if (even <= 0) {
        return std::nullopt;
    }
    QByteArray chunk = m_buffer.mid(m_bufferOffset, even);
    m_bufferOffset += even;
    compactIfNeeded(true);
    return chunk;
}

void ChunkedSequence::compactIfNeeded(bool force)
{
    if ((!force && m_bufferOffset <= kCompactThreshold) || (force && m_bufferOffset == 0)) {
        return;
    }
    m_buffer.remove(0, std::min(m_bufferOffset, m_buffer.size()));
    m_bufferOffset = 0;
}

} // namespace velka::RealtimeAudioChunker
