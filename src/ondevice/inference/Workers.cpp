#include "ondevice/inference/Workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velka::inference {

namespace {

thread_local bool t_insideRange = false;

class WorkerPool {
public:
    ~WorkerPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (auto& t : m_workers)
            t.join();
    }

    void run(size_t ranges, const std::function<void(size_t)>& task)
    {
        std::lock_guard runLock(m_runMutex); // one parallel loop at a time
        ensureWorkers(ranges - 1);
        {
            std::lock_guard lock(m_mutex);
            m_task = &task;
            m_ranges = ranges;
            m_next.store(1, std::memory_order_relaxed); // range 0 is the caller's
            m_pending = ranges - 1;
            ++m_generation;
        }
        m_wake.notify_all();
        t_insideRange = true;
        task(0);
        for (;;) {
            const size_t r = m_next.fetch_add(1, std::memory_order_relaxed);
            if (r >= m_ranges)
                break;
            task(r);
            finishOne();
        }
        t_insideRange = false;
        // Wait for every range and for every worker that picked up this loop to leave it, so no
        // worker can claim a range of the next loop with this loop's task.
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_pending == 0 && m_active == 0; });
        m_task = nullptr;
    }

private:
    void ensureWorkers(size_t wanted)
    {
        while (m_workers.size() < wanted)
            m_workers.emplace_back([this] { loop(); });
    }

    void finishOne()
    {
        std::lock_guard lock(m_mutex);
        if (--m_pending == 0)
            m_done.notify_all();
    }

    void loop()
    {
        t_insideRange = true;
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(size_t)>* task = nullptr;
            size_t ranges = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
                if (m_stop)
                    return;
                seen = m_generation;
                task = m_task;
                ranges = m_ranges;
                if (task)
                    ++m_active;
            }
            if (!task)
                continue;
            for (;;) {
                const size_t r = m_next.fetch_add(1, std::memory_order_relaxed);
                if (r >= ranges)
                    break;
                (*task)(r);
                finishOne();
            }
            std::lock_guard lock(m_mutex);
            if (--m_active == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_runMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_workers;
    const std::function<void(size_t)>* m_task = nullptr;
    size_t m_ranges = 0;
    std::atomic<size_t> m_next{0};
    size_t m_pending = 0;
    size_t m_active = 0;
    uint64_t m_generation = 0;
    bool m_stop = false;
};

WorkerPool& pool()
{
    static WorkerPool instance;
    return instance;
}

} // namespace

void parallelFor(size_t count, size_t grain, int threads, const std::function<void(size_t, size_t)>& fn)
{
    if (count == 0)
        return;
    grain = std::max<size_t>(1, grain);
    const size_t ranges = std::min<size_t>(size_t(std::max(1, threads)), (count + grain - 1) / grain);
    if (ranges <= 1 || t_insideRange) {
        fn(0, count);
        return;
    }
    const std::function<void(size_t)> task = [&](size_t r) {
        fn(count * r / ranges, count * (r + 1) / ranges);
    };
    pool().run(ranges, task);
}

int inferenceWorkerCount(int activeCores)
{
    if (activeCores >= 4)
        return std::min(activeCores / 2, 8);
    return 2;
}

} // namespace velka::inference
