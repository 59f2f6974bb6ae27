#pragma once

#include "core/runtime/CancelToken.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace velka {

namespace detail {
struct TimerState {
    bool active = true;
    std::function<void()> stop;
};

// A one-shot event that one coroutine can await. fire() resumes the waiter synchronously.
class Trigger {
public:
    void fire();
    bool fired() const { return m_fired; }

    struct Awaiter {
        std::shared_ptr<Trigger> trigger;
        bool suspended = false;
        bool await_ready() const noexcept { return trigger->m_fired; }
        void await_suspend(std::coroutine_handle<> h) noexcept
        {
            suspended = true;
            trigger->m_waiter = h;
        }
        void await_resume() noexcept { suspended = false; }
        ~Awaiter()
        {
            // The awaiting coroutine was destroyed while suspended: forget its handle.
            if (suspended && trigger) {
                trigger->m_waiter = {};
            }
        }
    };

private:
    bool m_fired = false;
    std::coroutine_handle<> m_waiter;
};
} // namespace detail

// Handle of a timer started by a Clock. Copies share the timer; dropping the handle does not stop it.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::TimerState> state) : m_state(std::move(state)) {}

    void cancel();
    bool isActive() const { return m_state && m_state->active; }

private:
    std::shared_ptr<detail::TimerState> m_state;
};

// The one source of time of the application: monotonic time, wall time, timers and sleeps.
// Components take a `Clock&` (default `Clock::system()`), so tests drive time with ManualClock.
// Timer callbacks run on the thread that owns the clock's event loop (the main thread).
class Clock {
public:
    virtual ~Clock() = default;

    // Time since an arbitrary fixed origin; never goes backwards.
    virtual std::chrono::milliseconds monotonic() const = 0;
    // Wall-clock time (UTC).
    virtual QDateTime now() const = 0;

    // Runs `callback` once after `delay`. A negative delay counts as zero.
    virtual TimerHandle singleShot(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    // Runs `callback` every `interval` until the handle is cancelled.
    virtual TimerHandle repeating(std::chrono::milliseconds interval, std::function<void()> callback) = 0;

    // Suspends for `delay`; throws CancelledError at once if `token` is (or becomes) cancelled.
    QCoro::Task<void> sleep(std::chrono::milliseconds delay, CancelToken token = CancelToken::none());
    // Resumes after the events already queued have run (a zero-delay timer).
    QCoro::Task<void> yieldOnce();

    static Clock& system();
};

// Seconds as a double, the unit most of the application's rules are written in.
inline double toSeconds(std::chrono::milliseconds d)
{
    return static_cast<double>(d.count()) / 1000.0;
}
inline std::chrono::milliseconds fromSeconds(double seconds)
{
    return std::chrono::milliseconds(static_cast<qint64>(seconds * 1000.0 + (seconds >= 0 ? 0.5 : -0.5)));
}

} // namespace velka
