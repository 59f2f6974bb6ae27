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
