#pragma once

#include "audio/AudioChunkStream.h"

#include <memory>

namespace velka {

namespace RealtimeAudioChunker {

// Regroups a sequence of PCM blocks of any size into blocks of exactly `targetBytes` (the last
// one may be shorter, and always has an even length). When more than `maxInternalBufferBytes`
// are waiting (0 or less: unbounded), the oldest audio is dropped silently, in whole samples.
class ChunkedSequence final : public AudioChunkSource {
public:
    ChunkedSequence(std::shared_ptr<AudioChunkSource> source, qsizetype targetBytes, qsizetype maxInternalBufferBytes);

    QCoro::Task<std::optional<QByteArray>> next() override;

    // For tests: bytes held, and how far the consumed prefix reaches.
    qsizetype availableBytes() const { return m_buffer.size() - m_bufferOffset; }
    qsizetype bufferOffset() const { return m_bufferOffset; }

    static constexpr qsizetype kCompactThreshold = 256000;

private:
    std::optional<QByteArray> dequeueChunkIfAvailable();
    std::optional<QByteArray> flushRemainder();
    void compactIfNeeded(bool force);

    std::shared_ptr<AudioChunkSource> m_source;
    qsizetype m_targetBytes;
    qsizetype m_maxInternalBufferBytes;
    QByteArray m_buffer;
    qsizetype m_bufferOffset = 0;
    bool m_didFinishSource = false;
};

} // namespace RealtimeAudioChunker

} // namespace velka
