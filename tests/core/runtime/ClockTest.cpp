#include "core/runtime/Clock.h"
#include "core/runtime/Error.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace velka;
using namespace std::chrono_literals;

TEST(ManualClock, FiresTimersInTimeOrderWithTimeAtTheirDueTime)
{
    test::ManualClock clock;
    std::vector<std::pair<int, qint64>> fired;
    clock.singleShot(300ms, [&] { fired.emplace_back(3, clock.monotonic().count()); });
    clock.singleShot(100ms, [&] { fired.emplace_back(1, clock.monotonic().count()); });
    clock.singleShot(100ms, [&] { fired.emplace_back(2, clock.monotonic().count()); });
    auto cancelled = clock.singleShot(200ms, [&] { fired.emplace_back(99, 0); });
    cancelled.cancel();
    clock.advance(250ms);
    EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{1, 100}, {2, 100}}));
    EXPECT_EQ(clock.monotonic(), 250ms);
    clock.advance(50ms);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired.back(), (std::pair<int, qint64>{3, 300}));
    EXPECT_EQ(clock.now(), QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC).addMSecs(300));
}

TEST(ManualClock, RepeatingTimerUntilCancelled)
{
    test::ManualClock clock;
    int ticks = 0;
    TimerHandle handle = clock.repeating(1000ms, [&] { ++ticks; });
    clock.advance(3500ms);
    EXPECT_EQ(ticks, 3);
    handle.cancel();
    EXPECT_FALSE(handle.isActive());
    clock.advance(5000ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(ClockSleep, ResumesWhenTimeAdvancesAndThrowsOnCancel)
{
    test::ManualClock clock;
    CancelToken token;
    std::vector<QString> log;

    auto sleeper = [&](QString name, std::chrono::milliseconds d, CancelToken t) -> QCoro::Task<void> {
        try {
            co_await clock.sleep(d, t);
            log.push_back(name + " woke");
        } catch (const CancelledError&) {
            log.push_back(name + " cancelled");
        }
    };
    auto a = sleeper("a", 3000ms, CancelToken::none());
    auto b = sleeper("b", 1000ms, token);
    auto c = sleeper("c", 2000ms, CancelToken::none());

    clock.advance(500ms);
    EXPECT_TRUE(log.empty());
    token.cancel();
    EXPECT_EQ(log, (std::vector<QString>{"b cancelled"}));
    clock.advance(3000ms);
    EXPECT_EQ(log, (std::vector<QString>{"b cancelled", "c woke", "a woke"}));
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(ClockSleep, AlreadyCancelledTokenThrowsWithoutScheduling)
{
    test::ManualClock clock;
    CancelToken token;
    token.cancel();
    EXPECT_THROW(test::runTask(clock.sleep(1000ms, token)), CancelledError);
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(ClockSleep, YieldOnceRunsAfterDueTimers)
{
    test::ManualClock clock;
    bool resumed = false;
    // The lambda is named so that it outlives the coroutine, which reaches `resumed` through it.
    auto body = [&]() -> QCoro::Task<void> {
        co_await clock.yieldOnce();
        resumed = true;
    };
    auto task = body();
    EXPECT_FALSE(resumed);
    clock.runDue();
    EXPECT_TRUE(resumed);
}

TEST(SystemClock, SleepAndTimersRunOnTheEventLoop)
{
    Clock& clock = Clock::system();
    const auto start = clock.monotonic();
    test::runTask(clock.sleep(20ms));
    EXPECT_GE((clock.monotonic() - start).count(), 15);

    int ticks = 0;
    TimerHandle handle = clock.repeating(5ms, [&] { ++ticks; });
    EXPECT_TRUE(test::waitUntil([&] { return ticks >= 2; }));
    handle.cancel();

    CancelToken token;
    clock.singleShot(10ms, [token] { token.cancel(); });
    EXPECT_THROW(test::runTask(clock.sleep(std::chrono::hours(1), token)), CancelledError);
}

TEST(Seconds, Conversions)
{
    EXPECT_EQ(fromSeconds(0.35), 350ms);
    EXPECT_EQ(fromSeconds(1.5), 1500ms);
    EXPECT_DOUBLE_EQ(toSeconds(819200ms), 819.2);
}
