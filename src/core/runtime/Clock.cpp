#include "core/runtime/Clock.h"

#include "core/runtime/Error.h"

#include <QPointer>
#include <QTimer>

namespace velka {

namespace detail {
void Trigger::fire()
{
    if (m_fired) {
        return;
    }
    m_fired = true;
    if (auto h = std::exchange(m_waiter, {})) {
        h.resume();
    }
}
} // namespace detail

void TimerHandle::cancel()
{
    if (m_state && m_state->active) {
        m_state->active = false;
        if (m_state->stop) {
            auto stop = std::move(m_state->stop);
            stop();
        }
    }
}

QCoro::Task<void> Clock::sleep(std::chrono::milliseconds delay, CancelToken token)
{
    token.throwIfCancelled();
    auto trigger = std::make_shared<detail::Trigger>();
    std::weak_ptr<detail::Trigger> weak = trigger;
    TimerHandle timer = singleShot(delay, [weak] {
        if (auto t = weak.lock()) {
            t->fire();
        }
    });
    const quint64 callbackId = token.onCancel([weak] {
        if (auto t = weak.lock()) {
            t->fire();
        }
    });
    // A named awaiter, not a temporary in the co_await expression: GCC 12 may destroy such
    // temporaries twice.
    detail::Trigger::Awaiter waiting{trigger};
    co_await waiting;
    timer.cancel();
    token.removeCallback(callbackId);
    token.throwIfCancelled();
}

QCoro::Task<void> Clock::yieldOnce()
{
    // The token is named: a defaulted argument would be a temporary of the awaited expression.
    CancelToken noCancel = CancelToken::none();
    QCoro::Task<void> sleeping = sleep(std::chrono::milliseconds(0), noCancel);
    co_await std::move(sleeping);
}

namespace {

class SystemClock final : public Clock {
public:
    std::chrono::milliseconds monotonic() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }

    TimerHandle singleShot(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        return start(delay, std::move(callback), true);
    }

    TimerHandle repeating(std::chrono::milliseconds interval, std::function<void()> callback) override
    {
        return start(interval, std::move(callback), false);
    }

private:
    static TimerHandle start(std::chrono::milliseconds delay, std::function<void()> callback, bool once)
    {
        auto state = std::make_shared<detail::TimerState>();
        auto* timer = new QTimer();
        timer->setSingleShot(once);
        timer->setTimerType(Qt::PreciseTimer);
        QPointer<QTimer> guard(timer);
        std::weak_ptr<detail::TimerState> weak = state;
        state->stop = [guard] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        };
        QObject::connect(timer, &QTimer::timeout, timer, [timer, weak, callback = std::move(callback), once] {
            auto s = weak.lock();
            if (once) {
                timer->deleteLater();
                if (s) {
                    s->active = false;
                    s->stop = nullptr;
                }
            }
            callback();
        });
        timer->start(std::max<qint64>(0, delay.count()));
        return TimerHandle(state);
    }
};

} // namespace

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

} // namespace velka
