#include "core/runtime/Clock.h"
#include "core/runtime/Tasks.h"
#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace velka;
using namespace std::chrono_literals;

TEST(SharedTask, ManyAwaitersGetTheSameValue)
{
    test::ManualClock clock;
    int runs = 0;
    SharedTask<int> shared([&]() -> QCoro::Task<int> {
        ++runs;
        co_await clock.sleep(1000ms);
        co_return 42;
    }());

    std::vector<int> results;
    auto waiter = [&]() -> QCoro::Task<void> { results.push_back(co_await shared); };
    auto w1 = waiter();
    auto w2 = waiter();
    EXPECT_FALSE(shared.isFinished());
    clock.advance(1000ms);
    EXPECT_TRUE(shared.isFinished());
    EXPECT_EQ(results, (std::vector<int>{42, 42}));
    // Awaiting after completion returns at once.
    EXPECT_EQ(test::runTask([&]() -> QCoro::Task<int> { co_return co_await shared; }()), 42);
    EXPECT_EQ(runs, 1);
}

TEST(SharedTask, ErrorsReachEveryAwaiter)
{
    SharedTask<void> shared([]() -> QCoro::Task<void> {
        throw Error("Upload failed.", "UploadError");
        co_return;
    }());
    for (int i = 0; i < 2; ++i) {
        try {
            test::runTask([&]() -> QCoro::Task<void> { co_await shared; }());
            FAIL() << "expected an error";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "Upload failed.");
        }
    }
}

TEST(TaskSlot, StartingAJobCancelsThePreviousAndOnlyTheOwnerClearsTheSlot)
{
    test::ManualClock clock;
    TaskSlot slot;
    std::vector<QString> log;
    auto job = [&](QString name, std::chrono::milliseconds d) {
        return [&, name, d](CancelToken token) -> QCoro::Task<void> {
            try {
                co_await clock.sleep(d, token);
                log.push_back(name + " done");
            } catch (const CancelledError&) {
                log.push_back(name + " cancelled");
            }
        };
    };

    const auto first = slot.start(job("first", 1000ms));
    EXPECT_TRUE(slot.owns(first));
    const auto second = slot.start(job("second", 2000ms));
    EXPECT_EQ(log, (std::vector<QString>{"first cancelled"}));
    EXPECT_FALSE(slot.owns(first));
    EXPECT_TRUE(slot.isRunning());
    EXPECT_EQ(slot.currentId(), second);

    clock.advance(2000ms);
    EXPECT_EQ(log.back(), "second done");
    EXPECT_FALSE(slot.isRunning());

    slot.start(job("third", 1000ms));
    slot.cancel();
    EXPECT_EQ(log.back(), "third cancelled");
    EXPECT_FALSE(slot.isRunning());
}

TEST(TaskSlot, LateFinishOfAnIgnoringJobDoesNotClearItsSuccessor)
{
    test::ManualClock clock;
    TaskSlot slot;
    // A job that ignores its token and finishes late.
    slot.start([&](CancelToken) -> QCoro::Task<void> { co_await clock.sleep(500ms); });
    const auto second = slot.start([&](CancelToken t) -> QCoro::Task<void> { co_await clock.sleep(2000ms, t); });
    clock.advance(600ms);
    EXPECT_TRUE(slot.owns(second));
    clock.advance(2000ms);
    EXPECT_FALSE(slot.isRunning());
}

TEST(TaskSlot, DestroyedSlotCancelsItsJob)
{
    test::ManualClock clock;
    bool cancelled = false;
    {
        TaskSlot slot;
        slot.start([&](CancelToken t) -> QCoro::Task<void> {
            try {
                co_await clock.sleep(1000ms, t);
            } catch (const CancelledError&) {
                cancelled = true;
            }
        });
    }
    EXPECT_TRUE(cancelled);
    clock.advance(2000ms);
}
