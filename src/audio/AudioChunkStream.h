#pragma once

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velka {

// An asynchronous sequence of PCM blocks.
class AudioChunkSource {
public:
    virtual ~AudioChunkSource() = default;
    // The next block, or none at the end.
    virtual QCoro::Task<std::optional<QByteArray>> next() = 0;
};

// A stream fed from any thread and consumed by one coroutine on the main thread. It holds at
// most `limit` unconsumed blocks: feeding a full stream discards the oldest block, so the
// producer never waits.
class AudioChunkStream final : public AudioChunkSource, public std::enable_shared_from_this<AudioChunkStream> {
public:
    enum class YieldOutcome { enqueued, dropped, terminated };
    struct YieldResult {
        YieldOutcome outcome = YieldOutcome::enqueued;
        QByteArray droppedBlock; // the discarded block when outcome is `dropped`
    };

    static std::shared_ptr<AudioChunkStream> create(std::size_t limit);

    // Producer side (any thread).
    YieldResult yield(QByteArray block);
    // Ends the stream; the consumer receives the blocks already queued, then the end.
    void finish();
    // Runs once when the stream ends for the consumer: finished and drained, or cancelled.
    void setTerminationHandler(std::function<void()> handler);

    // Consumer side (main thread).
    QCoro::Task<std::optional<QByteArray>> next() override;
    // The consumer stops reading: queued blocks are dropped and later yields report `terminated`.
    void cancel();

    std::size_t queuedCount() const;

private:
    explicit AudioChunkStream(std::size_t limit) : m_limit(limit) {}
    struct Awaiter;
    void wakeConsumer(std::unique_lock<std::mutex>& lock);
    void terminate(std::unique_lock<std::mutex>& lock);

    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::deque<QByteArray> m_blocks;
    bool m_finished = false;
    bool m_terminated = false;
    std::coroutine_handle<> m_waiter;
    std::function<void()> m_onTermination;
};

} // namespace velka
