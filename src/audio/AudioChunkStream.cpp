#include "audio/AudioChunkStream.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace velka {

struct AudioChunkStream::Awaiter {
    std::shared_ptr<AudioChunkStream> stream;
    bool suspended = false;

    bool await_ready() const
    {
        std::lock_guard lock(stream->m_mutex);
        return !stream->m_blocks.empty() || stream->m_finished || stream->m_terminated;
    }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        std::lock_guard lock(stream->m_mutex);
        if (!stream->m_blocks.empty() || stream->m_finished || stream->m_terminated) {
            return false;
        }
        stream->m_waiter = handle;
        suspended = true;
        return true;
    }
    void await_resume() { suspended = false; }
    ~Awaiter()
    {
        if (suspended && stream) {
            std::lock_guard lock(stream->m_mutex);
            stream->m_waiter = {};
        }
    }
};

std::shared_ptr<AudioChunkStream> AudioChunkStream::create(std::size_t limit)
{
    return std::shared_ptr<AudioChunkStream>(new AudioChunkStream(limit));
}

void AudioChunkStream::wakeConsumer(std::unique_lock<std::mutex>& lock)
{
    std::coroutine_handle<> waiter = std::exchange(m_waiter, {});
    lock.unlock();
    if (!waiter) {
        return;
    }
    // Resume on the consumer's (main) thread, never on the producer's.
    std::weak_ptr<AudioChunkStream> weak = weak_from_this();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, waiter] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        waiter.resume();
    }, Qt::QueuedConnection);
}

AudioChunkStream::YieldResult AudioChunkStream::yield(QByteArray block)
{
    std::unique_lock lock(m_mutex);
    if (m_finished || m_terminated) {
        return {YieldOutcome::terminated, {}};
    }
    YieldResult result;
    m_blocks.push_back(std::move(block));
    if (m_blocks.size() > m_limit) {
        result.outcome = YieldOutcome::dropped;
        result.droppedBlock = std::move(m_blocks.front());
        m_blocks.pop_front();
    }
    wakeConsumer(lock);
    return result;
}

void AudioChunkStream::finish()
{
    std::unique_lock lock(m_mutex);
    if (m_finished || m_terminated) {
        return;
    }
    m_finished = true;
    terminate(lock);
    lock.lock();
    wakeConsumer(lock);
}

void AudioChunkStream::terminate(std::unique_lock<std::mutex>& lock)
{
    m_terminated = true;
    auto handler = std::exchange(m_onTermination, nullptr);
    lock.unlock();
    if (handler) {
        handler();
    }
}

void AudioChunkStream::setTerminationHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_onTermination = std::move(handler);
}

void AudioChunkStream::cancel()
{
    std::unique_lock lock(m_mutex);
    if (m_terminated) {
        return;
    }
    m_blocks.clear();
    terminate(lock);
    lock.lock();
    wakeConsumer(lock);
}

QCoro::Task<std::optional<QByteArray>> AudioChunkStream::next()
{
    auto self = shared_from_this();
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_blocks.empty()) {
                QByteArray block = std::move(m_blocks.front());
                m_blocks.pop_front();
                co_return block;
            }
            if (m_finished || m_terminated) {
                co_return std::nullopt;
            }
        }
        Awaiter waiting{self};
        co_await waiting;
    }
}

std::size_t AudioChunkStream::queuedCount() const
{
    std::lock_guard lock(m_mutex);
    return m_blocks.size();
}

} // namespace velka
