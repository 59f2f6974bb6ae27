#pragma once

// The event stream of a realtime session: unbounded, fed by the session on the main thread and
// read by one coroutine of the dictation flow. The session keeps the producer side
// (RealtimeEventContinuation); the reader gets a RealtimeEventStream.
//
// The stream ends for the reader once: when it has read the end (finished normally or with an
// error), when it cancels, or when its RealtimeEventStream is destroyed. At that moment the
// termination handler runs, once (the sessions use it to cancel themselves, so a reader that
// walks away never leaves a socket open).
//
// A waiting reader is resumed from the event loop, never from inside yield() or finish(): the
// session is then never re-entered by its own consumer in the middle of handling a message.

#include <QCoreApplication>
#include <QMetaObject>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace velka {

namespace detail {

template<typename Event>
class RealtimeEventChannel : public std::enable_shared_from_this<RealtimeEventChannel<Event>> {
public:
    std::deque<Event> events;
    bool finished = false;      // the producer has ended the stream
    bool terminated = false;    // the reader side has ended (termination handler ran)
    std::exception_ptr error;   // the error the stream finished with, if any
    std::coroutine_handle<> waiter;
    bool wakeScheduled = false;
    std::function<void()> onTermination;

    void wake()
    {
        if (!waiter || wakeScheduled) {
            return;
        }
        wakeScheduled = true;
        std::weak_ptr<RealtimeEventChannel> weak = this->weak_from_this();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                auto self = weak.lock();
                if (!self) {
                    return;
                }
                self->wakeScheduled = false;
                if (auto handle = std::exchange(self->waiter, {})) {
                    handle.resume();
                }
            },
            Qt::QueuedConnection);
    }

    void terminate()
    {
        if (terminated) {
            return;
        }
        terminated = true;
        if (auto handler = std::exchange(onTermination, nullptr)) {
            handler();
        }
    }
};

} // namespace detail

template<typename Event>
class RealtimeEventContinuation {
public:
    RealtimeEventContinuation() = default;
    explicit RealtimeEventContinuation(std::shared_ptr<detail::RealtimeEventChannel<Event>> channel)
        : m_channel(std::move(channel))
    {
    }

    // False once the stream has been finished (or the reader has gone): yields are then dropped.
    bool isOpen() const { return m_channel && !m_channel->finished && !m_channel->terminated; }

    void yield(Event event) const
    {
        if (!isOpen()) {
            return;
        }
        m_channel->events.push_back(std::move(event));
        m_channel->wake();
    }

    // Ends the stream; the reader receives the queued events, then the end (or `error`).
    void finish(std::exception_ptr error = nullptr) const
    {
        if (!m_channel || m_channel->finished) {
            return;
        }
        m_channel->finished = true;
        m_channel->error = std::move(error);
        m_channel->wake();
    }

private:
    std::shared_ptr<detail::RealtimeEventChannel<Event>> m_channel;
};

template<typename Event>
class RealtimeEventStream {
public:
    RealtimeEventStream() = default;
    RealtimeEventStream(const RealtimeEventStream&) = delete;
    RealtimeEventStream& operator=(const RealtimeEventStream&) = delete;
    RealtimeEventStream(RealtimeEventStream&& other) noexcept : m_channel(std::exchange(other.m_channel, nullptr)) {}
    RealtimeEventStream& operator=(RealtimeEventStream&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_channel = std::exchange(other.m_channel, nullptr);
        }
        return *this;
    }
    ~RealtimeEventStream() { cancel(); }

    // A new stream and the producer side feeding it. `onTermination` runs once when the reader's
    // side ends (see the header comment).
    static std::pair<RealtimeEventStream, RealtimeEventContinuation<Event>> make(std::function<void()> onTermination)
    {
        auto channel = std::make_shared<detail::RealtimeEventChannel<Event>>();
        channel->onTermination = std::move(onTermination);
        RealtimeEventStream stream;
        stream.m_channel = channel;
        return {std::move(stream), RealtimeEventContinuation<Event>(channel)};
    }

    bool isValid() const { return m_channel != nullptr; }

    // The next event; none at the normal end; throws the error the stream finished with. After
    // the end (or cancel()) it keeps answering none.
    QCoro::Task<std::optional<Event>> next()
    {
        auto channel = m_channel;
        if (!channel) {
            co_return std::nullopt;
        }
        for (;;) {
            if (channel->terminated && channel->events.empty()) {
                co_return std::nullopt;
            }
            if (!channel->events.empty()) {
                Event event = std::move(channel->events.front());
                channel->events.pop_front();
                co_return event;
            }
            if (channel->finished) {
                std::exception_ptr error = std::exchange(channel->error, nullptr);
                channel->terminate();
                if (error) {
                    std::rethrow_exception(error);
                }
                co_return std::nullopt;
            }
            Waiting waiting{channel};
            co_await waiting;
        }
    }

    // The reader stops: queued events are dropped and the termination handler runs.
    void cancel()
    {
        if (!m_channel) {
            return;
        }
        auto channel = m_channel;
        channel->events.clear();
        channel->terminate();
        channel->wake();
    }

private:
    struct Waiting {
        std::shared_ptr<detail::RealtimeEventChannel<Event>> channel;
        bool suspended = false;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept
        {
            suspended = true;
            channel->waiter = handle;
        }
        void await_resume() noexcept { suspended = false; }
        ~Waiting()
        {
            if (suspended && channel) {
                channel->waiter = {};
            }
        }
    };

    std::shared_ptr<detail::RealtimeEventChannel<Event>> m_channel;
};

} // namespace velka
