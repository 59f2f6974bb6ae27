#include "ondevice/inference/Workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace velka::inference;

TEST(Workers, EveryIndexRunsExactlyOnceAcrossManyLoops)
{
    struct Case {
        size_t count, grain;
        int threads;
    };
    const std::vector<Case> cases = {{0, 1, 4}, {1, 1, 4}, {7, 1, 3}, {100, 1, 8}, {100, 60, 8}, {1000, 10, 2},
                                     {5, 1, 1}, {64, 1, 16}};
    std::vector<std::atomic<int>> hits(1000);
    for (int round = 0; round < 300; ++round) {
        for (const auto& c : cases) {
            for (size_t i = 0; i < c.count; ++i)
                hits[i] = 0;
            std::atomic<int> rangesSeen{0};
            parallelFor(c.count, c.grain, c.threads, [&](size_t begin, size_t end) {
                ASSERT_LE(begin, end);
                ++rangesSeen;
                for (size_t i = begin; i < end; ++i)
                    ++hits[i];
            });
            for (size_t i = 0; i < c.count; ++i)
                ASSERT_EQ(hits[i].load(), 1) << "count " << c.count << " index " << i << " round " << round;
            if (c.count > 0) {
                const size_t maxRanges = std::min<size_t>(size_t(c.threads), (c.count + c.grain - 1) / c.grain);
                ASSERT_LE(size_t(rangesSeen.load()), maxRanges);
            }
        }
    }
}

// Units: each runs exactly once whatever the thread count, loops of unit loops and range loops
// of different sizes back to back (a late worker of one loop must never run a part of the next),
// and a unit loop inside a range runs serially.
TEST(Workers, EveryUnitRunsExactlyOnceBetweenLoopsOfOtherSizes)
{
    std::vector<std::atomic<int>> hits(64);
    for (int round = 0; round < 300; ++round) {
        for (auto [units, threads] : {std::pair{size_t(1), 8}, {5, 8}, {64, 3}, {7, 1}, {0, 4}, {33, 16}}) {
            for (auto& h : hits)
                h = 0;
            parallelUnits(units, threads, [&](size_t u) { ++hits[u]; });
            for (size_t u = 0; u < hits.size(); ++u)
                ASSERT_EQ(hits[u].load(), u < units ? 1 : 0) << "units " << units << " unit " << u << " round " << round;
            std::atomic<size_t> covered{0};
            parallelFor(size_t(round % 50 + 1), 1, 8, [&](size_t b, size_t e) { covered += e - b; });
            ASSERT_EQ(covered.load(), size_t(round % 50 + 1));
        }
    }
    std::atomic<int> inner{0};
    parallelFor(4, 1, 4, [&](size_t, size_t) { parallelUnits(10, 4, [&](size_t) { ++inner; }); });
    EXPECT_EQ(inner.load(), 40);
}

TEST(Workers, NestedAndConcurrentCallersFinish)
{
    // A loop started inside a range runs serially instead of waiting on the busy pool.
    std::atomic<int> inner{0};
    parallelFor(8, 1, 4, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            parallelFor(10, 1, 4, [&](size_t b, size_t e) { inner += int(e - b); });
    });
    EXPECT_EQ(inner.load(), 80);

    // Two threads sharing the pool take turns.
    std::atomic<long> total{0};
    auto work = [&] {
        for (int i = 0; i < 200; ++i)
            parallelFor(100, 1, 3, [&](size_t begin, size_t end) { total += long(end - begin); });
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(total.load(), 2 * 200 * 100);
}

TEST(Workers, ThreadCountsBelongToTheCallingThread)
{
    setInferenceThreads(3);
    EXPECT_EQ(inferenceThreads(), 3);
    {
        const ScopedInferenceThreads outer(5);
        EXPECT_EQ(inferenceThreads(), 5);
        {
            const ScopedInferenceThreads inner(1);
            EXPECT_EQ(inferenceThreads(), 1);
        }
        EXPECT_EQ(inferenceThreads(), 5);
    }
    EXPECT_EQ(inferenceThreads(), 3);

    // Two callers with different counts at once (two pipelines): each keeps its own, and its
    // loops are split into at most that many ranges.
    std::atomic<bool> wrong{false};
    auto caller = [&](int threads) {
        const ScopedInferenceThreads scope(threads);
        for (int i = 0; i < 300; ++i) {
            if (inferenceThreads() != threads)
                wrong = true;
            std::atomic<int> ranges{0};
            parallelFor(64, 1, inferenceThreads(), [&](size_t, size_t) { ++ranges; });
            if (ranges.load() > threads)
                wrong = true;
        }
    };
    std::thread a(caller, 1), b(caller, 4);
    a.join();
    b.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(inferenceThreads(), 3);
    setInferenceThreads(1);
}

TEST(Workers, FixedBlocksDoNotDependOnTheThreadCount)
{
    for (int threads : {1, 2, 3, 8}) {
        std::mutex mutex;
        std::vector<std::pair<size_t, size_t>> blocks;
        parallelBlocks(103, 10, threads, [&](size_t begin, size_t end) {
            std::lock_guard lock(mutex);
            blocks.emplace_back(begin, end);
        });
        std::sort(blocks.begin(), blocks.end());
        ASSERT_EQ(blocks.size(), 11u) << threads;
        for (size_t i = 0; i < blocks.size(); ++i)
            EXPECT_EQ(blocks[i], std::make_pair(i * 10, std::min<size_t>(103, i * 10 + 10))) << threads;
    }
}

// Workers still awake after a wide loop (they keep looking for work for a while) must not join a
// narrower loop that follows at once: a pipeline set to two threads uses two.
TEST(Workers, AwakeWorkersNeverExceedTheLoopsThreadCount)
{
    const int wide = 8;
    std::mutex mutex;
    for (int round = 0; round < 50; ++round) {
        parallelUnits(size_t(wide), wide, [](size_t) {});
        for (int narrow : {1, 2, 3}) {
            std::set<std::thread::id> threads;
            parallelUnits(64, narrow, [&](size_t) {
                std::this_thread::sleep_for(std::chrono::microseconds(20));
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
            ASSERT_LE(int(threads.size()), narrow) << "round " << round;
        }
    }
}

// Phases: every unit runs exactly once, never before the previous phase's afterPhase (which runs
// once per phase, in order, after all of that phase's units), phases of zero, one and many units,
// at most `threads` threads, and serially inside a range.
TEST(Workers, PhasesRunInOrderWithEveryUnitOnce)
{
    const std::vector<std::vector<size_t>> programs = {
        {1}, {5, 0, 3}, {64, 1, 200, 7, 7, 1000}, {0}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}};
    for (int threads : {1, 2, 3, 8}) {
        for (int round = 0; round < 50; ++round) {
            for (const auto& units : programs) {
                SCOPED_TRACE("threads " + std::to_string(threads) + " phases " + std::to_string(units.size()));
                std::vector<std::vector<std::atomic<int>>> hits;
                for (size_t n : units)
                    hits.emplace_back(n);
                std::atomic<size_t> finished{0}; // phases whose afterPhase has run
                std::atomic<bool> early{false}, unitAfterEnd{false};
                std::mutex mutex;
                std::set<std::thread::id> seen;
                parallelPhases(
                    units, threads,
                    [&](size_t phase, size_t begin, size_t end) {
                        if (finished.load() != phase)
                            early = true;
                        if (begin >= end || end > units[phase])
                            unitAfterEnd = true;
                        for (size_t u = begin; u < end && u < units[phase]; ++u)
                            ++hits[phase][u];
                        const std::lock_guard lock(mutex);
                        seen.insert(std::this_thread::get_id());
                    },
                    [&](size_t phase) {
                        for (size_t u = 0; u < units[phase]; ++u) {
                            if (hits[phase][u].load() != 1)
                                early = true;
                        }
                        if (finished.exchange(phase + 1) != phase)
                            early = true;
                    });
                ASSERT_FALSE(early.load());
                ASSERT_FALSE(unitAfterEnd.load());
                ASSERT_EQ(finished.load(), units.size());
                for (size_t p = 0; p < units.size(); ++p) {
                    for (size_t u = 0; u < units[p]; ++u)
                        ASSERT_EQ(hits[p][u].load(), 1) << "phase " << p << " unit " << u;
                }
                ASSERT_LE(int(seen.size()), threads);
            }
        }
    }
    // Inside a range: serial, on the calling thread.
    std::atomic<int> inner{0};
    parallelFor(4, 1, 4, [&](size_t, size_t) {
        const auto self = std::this_thread::get_id();
        parallelPhases({3, 2}, 4, [&](size_t, size_t b, size_t e) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            inner += int(e - b);
        }, [](size_t) {});
    });
    EXPECT_EQ(inner.load(), 4 * 5);
}

// A thread held back inside a phase (as the system may hold one) leaves the rest of the phase to
// the others, which then wait long enough to fall asleep: the one that finishes the phase must
// wake them for the next (a lost wake-up hangs here).
TEST(Workers, ThreadsAsleepBetweenPhasesAreWokenForTheNext)
{
    std::atomic<long> sum{0};
    std::atomic<int> slowOnes{0};
    parallelPhases(
        {40, 40}, 4,
        [&](size_t phase, size_t begin, size_t end) {
            if (phase == 0 && begin == 0 && slowOnes++ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (size_t u = begin; u < end; ++u)
                sum += long(phase * 100 + u);
        },
        [](size_t) {});
    long expected = 0;
    for (long p = 0; p < 2; ++p) {
        for (long u = 0; u < 40; ++u)
            expected += p * 100 + u;
    }
    EXPECT_EQ(sum.load(), expected);
}
