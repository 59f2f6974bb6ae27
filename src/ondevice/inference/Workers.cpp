#include "ondevice/inference/Workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velka::inference {

namespace {

thread_local bool t_insideRange = false;
thread_local int t_threads = 0; // 0: the process default

std::atomic<int> g_defaultThreads{1};

void futexWait(std::atomic<uint32_t>& word, uint32_t expected)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word, int count)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// How long a thread that ran out of work polls before it sleeps. A decoder step starts its next
// loop a microsecond or two after the last one ends, so a short poll saves a sleep and a wake-up
// per loop; a longer one would take processor time from a busy desktop.
constexpr auto kSpin = std::chrono::microseconds(8);

// Polls `done` for at most kSpin; true when it became true.
template <class Done>
bool spinBriefly(const Done& done)
{
    if (done())
        return true;
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (;;) {
        for (int i = 0; i < 32; ++i) {
            _mm_pause();
            if (done())
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
}

// One parallel loop at a time. The claim word holds the loop's number (high half) and the next
// unclaimed range (low half, kClosed while the loop is being set up). A loop starts by closing the
// claim word under its new number, then sets its task, then opens it: a late worker still holding
// an earlier loop's number fails its claim from the close on, and a worker reads a task only after
// seeing its loop open, so no range ever runs with another loop's task or twice.
class WorkerPool {
public:
    ~WorkerPool()
    {
        m_stop.store(true);
        m_wakeSeq.fetch_add(1);
        futexWake(m_wakeSeq, INT_MAX);
        for (auto& t : m_workers)
            t.join();
    }

    // Runs task(r) for every r < ranges on the calling thread and up to `helpers` workers.
    void run(size_t ranges, size_t helpers, const std::function<void(size_t)>& task)
    {
        std::lock_guard runLock(m_runMutex);
        ensureWorkers(helpers);
        const uint64_t loop = ++m_loop;
        m_claim.store((loop << 32) | kClosed, std::memory_order_seq_cst);
        m_seats.store((loop << 32) | helpers, std::memory_order_seq_cst);
        m_ranges.store(ranges, std::memory_order_seq_cst);
        m_remaining.store(uint32_t(ranges), std::memory_order_seq_cst);
        m_task.store(&task, std::memory_order_seq_cst);
        m_claim.store(loop << 32, std::memory_order_seq_cst);
        m_wakeSeq.fetch_add(1, std::memory_order_seq_cst);
        if (m_sleepers.load(std::memory_order_seq_cst) > 0)
            futexWake(m_wakeSeq, int(helpers));

        t_insideRange = true;
        work(loop, task, ranges);
        t_insideRange = false;
        // Every range done means every claimed range returned: no worker still uses `task`.
        for (;;) {
            const uint32_t left = m_remaining.load(std::memory_order_acquire);
            if (left == 0)
                break;
            if (!spinBriefly([&] { return m_remaining.load(std::memory_order_acquire) == 0; }))
                futexWait(m_remaining, left);
        }
    }

private:
    // Claims and runs ranges of loop `loop` until none are left.
    void work(uint64_t loop, const std::function<void(size_t)>& task, size_t ranges)
    {
        for (;;) {
            uint64_t claim = m_claim.load(std::memory_order_acquire);
            size_t r = 0;
            for (;;) {
                if ((claim >> 32) != loop)
                    return;
                r = size_t(claim & 0xFFFFFFFFu);
                if (r >= ranges)
                    return;
                if (m_claim.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel))
                    break;
            }
            task(r);
            if (m_remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
                futexWake(m_remaining, 1);
        }
    }

    // A loop asked for `helpers` workers: awake workers beyond those (still looking for work
    // after an earlier, wider loop) leave it alone, so a caller's thread count holds.
    bool takeSeat(uint64_t loop)
    {
        uint64_t seats = m_seats.load(std::memory_order_seq_cst);
        while ((seats >> 32) == loop && (seats & 0xFFFFFFFFu) > 0) {
            if (m_seats.compare_exchange_weak(seats, seats - 1, std::memory_order_seq_cst))
                return true;
        }
        return false;
    }

    void ensureWorkers(size_t wanted)
    {
        // The worker starts from the count as it is now, before this loop's wake-up, so a thread
        // the system starts late still sees that wake-up (or the pool's stop) instead of
        // sleeping through it.
        while (m_workers.size() < wanted) {
            const uint32_t seen = m_wakeSeq.load();
            m_workers.emplace_back([this, seen] { loop(seen); });
        }
    }

    void loop(uint32_t seen)
    {
        t_insideRange = true;
        for (;;) {
            if (m_stop.load())
                return;
            if (!spinBriefly([&] { return m_wakeSeq.load(std::memory_order_acquire) != seen; })) {
                m_sleepers.fetch_add(1, std::memory_order_seq_cst);
                while (m_wakeSeq.load(std::memory_order_seq_cst) == seen)
                    futexWait(m_wakeSeq, seen);
                m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
            }
            seen = m_wakeSeq.load(std::memory_order_acquire);
            if (m_stop.load())
                return;
            const uint64_t claim = m_claim.load(std::memory_order_seq_cst);
            if ((claim & 0xFFFFFFFFu) == kClosed)
                continue; // being set up: its wake-up comes once it is open
            const uint64_t loopNumber = claim >> 32;
            // The task and range count read here belong to `loopNumber` whenever a claim of that
            // loop later succeeds: the next loop replaces them only after closing the claim word
            // under its own number, which makes that claim fail.
            const auto* task = m_task.load(std::memory_order_seq_cst);
            const size_t ranges = m_ranges.load(std::memory_order_seq_cst);
            if (task && takeSeat(loopNumber))
                work(loopNumber, *task, ranges);
        }
    }

    static constexpr uint64_t kClosed = 0xFFFFFFFFu;

    std::mutex m_runMutex; // one parallel loop at a time
    std::vector<std::thread> m_workers;
    uint64_t m_loop = 0;
    std::atomic<const std::function<void(size_t)>*> m_task{nullptr};
    std::atomic<size_t> m_ranges{0};
    std::atomic<uint64_t> m_claim{0};
    std::atomic<uint64_t> m_seats{0}; // loop number (high half), workers it may still take (low half)
    std::atomic<uint32_t> m_remaining{0};
    std::atomic<uint32_t> m_wakeSeq{0};
    std::atomic<int> m_sleepers{0};
    std::atomic<bool> m_stop{false};
};

WorkerPool& pool()
{
    static WorkerPool instance;
    return instance;
}

// The most units a thread of a parallelPhases team takes at once.
constexpr size_t kMaxClaim = 16;

// The shared state of one parallelPhases call. Each phase's counters sit on their own cache line,
// so claiming units of one phase does not slow down the threads finishing another.
struct PhaseTeam {
    struct alignas(64) Counters {
        std::atomic<size_t> claimed{0};
        std::atomic<size_t> done{0};
    };
    explicit PhaseTeam(size_t phases)
        : counters(phases)
    {
    }
    std::vector<Counters> counters;
    std::atomic<uint32_t> open{0}; // phases below this one are done
    std::atomic<int> sleepers{0};

    void waitUntilOpen(uint32_t phase)
    {
        if (spinBriefly([&] { return open.load(std::memory_order_acquire) >= phase; }))
            return;
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        for (;;) {
            const uint32_t seen = open.load(std::memory_order_seq_cst);
            if (seen >= phase)
                break;
            futexWait(open, seen);
        }
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }

    void openNext(uint32_t phase)
    {
        open.store(phase, std::memory_order_seq_cst);
        if (sleepers.load(std::memory_order_seq_cst) > 0)
            futexWake(open, INT_MAX);
    }
};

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
    pool().run(ranges, ranges - 1, task);
}

void parallelUnits(size_t units, int threads, const std::function<void(size_t)>& fn)
{
    if (units == 0)
        return;
    const size_t helpers = std::min<size_t>(size_t(std::max(1, threads)), units) - 1;
    if (helpers == 0 || t_insideRange) {
        for (size_t u = 0; u < units; ++u)
            fn(u);
        return;
    }
    pool().run(units, helpers, fn);
}

void parallelBlocks(size_t count, size_t block, int threads, const std::function<void(size_t, size_t)>& fn)
{
    if (count == 0)
        return;
    block = std::max<size_t>(1, block);
    const size_t blocks = (count + block - 1) / block;
    parallelFor(blocks, 1, threads, [&](size_t begin, size_t end) {
        for (size_t b = begin; b < end; ++b)
            fn(b * block, std::min(count, (b + 1) * block));
    });
}

void parallelPhases(const std::vector<size_t>& units, int threads,
                    const std::function<void(size_t, size_t, size_t)>& fn, const std::function<void(size_t)>& afterPhase)
{
    const size_t phases = units.size();
    if (phases == 0)
        return;
    const size_t widest = *std::max_element(units.begin(), units.end());
    const size_t team = std::min<size_t>(size_t(std::max(1, threads)), std::max<size_t>(1, widest));
    if (team <= 1 || t_insideRange) {
        for (size_t p = 0; p < phases; ++p) {
            if (units[p] > 0)
                fn(p, 0, units[p]);
            afterPhase(p);
        }
        return;
    }
    PhaseTeam state(phases);
    const std::function<void(size_t)> member = [&](size_t) {
        for (size_t p = 0; p < phases; ++p) {
            state.waitUntilOpen(uint32_t(p));
            // A phase without units still has one claim, so that some thread runs its afterPhase.
            const size_t claims = std::max<size_t>(1, units[p]);
            auto& c = state.counters[p];
            size_t begin = c.claimed.load(std::memory_order_relaxed);
            for (;;) {
                if (begin >= claims)
                    break;
                // A share of what is left, so that ranges shrink as the phase runs out, and never
                // so many units that a thread the system holds back keeps the others waiting long.
                const size_t end = begin + std::clamp<size_t>((claims - begin) / (2 * team), 1, kMaxClaim);
                if (!c.claimed.compare_exchange_weak(begin, end, std::memory_order_relaxed))
                    continue;
                if (begin < units[p])
                    fn(p, begin, std::min(end, units[p]));
                // The thread that finishes the phase has seen every other range's writes.
                if (c.done.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) == claims) {
                    afterPhase(p);
                    state.openNext(uint32_t(p + 1));
                }
                begin = c.claimed.load(std::memory_order_relaxed);
            }
        }
    };
    pool().run(team, team - 1, member);
}

struct Scratch::Buffer {
    std::mutex mutex; // locked while a Scratch uses the buffer; releaseScratch() skips it then
    std::vector<float> values;
    bool held = false; // read and written by the owning thread only
};

namespace {

struct ScratchRegistry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Scratch::Buffer>> buffers;
};

ScratchRegistry& scratchRegistry()
{
    static ScratchRegistry registry;
    return registry;
}

// The calling thread's buffers, registered while the thread lives.
struct ThreadScratch {
    std::shared_ptr<Scratch::Buffer> buffers[Scratch::kScratchSlots];

    Scratch::Buffer& slot(int index)
    {
        auto& buffer = buffers[index];
        if (!buffer) {
            buffer = std::make_shared<Scratch::Buffer>();
            auto& registry = scratchRegistry();
            std::lock_guard lock(registry.mutex);
            registry.buffers.push_back(buffer);
        }
        return *buffer;
    }

    ~ThreadScratch()
    {
        auto& registry = scratchRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto& buffer : buffers) {
            if (buffer)
                std::erase(registry.buffers, buffer);
        }
    }
};

thread_local ThreadScratch t_scratch;

} // namespace

Scratch::Scratch(int slot, size_t floats)
{
    Buffer& buffer = t_scratch.slot(std::clamp(slot, 0, kScratchSlots - 1));
    if (buffer.held) {
        m_own.resize(floats);
        m_data = m_own.data();
        return;
    }
    buffer.held = true;
    buffer.mutex.lock();
    if (buffer.values.size() < floats)
        buffer.values.resize(floats);
    m_buffer = &buffer;
    m_data = buffer.values.data();
}

Scratch::~Scratch()
{
    if (m_buffer) {
        m_buffer->mutex.unlock();
        m_buffer->held = false;
    }
}

size_t releaseScratch()
{
    auto& registry = scratchRegistry();
    std::lock_guard lock(registry.mutex);
    size_t freed = 0;
    for (const auto& buffer : registry.buffers) {
        if (buffer->mutex.try_lock()) {
            freed += buffer->values.capacity() * sizeof(float);
            std::vector<float>().swap(buffer->values);
            buffer->mutex.unlock();
        }
    }
    return freed;
}

size_t scratchBytes()
{
    auto& registry = scratchRegistry();
    std::lock_guard lock(registry.mutex);
    size_t bytes = 0;
    for (const auto& buffer : registry.buffers) {
        if (buffer->mutex.try_lock()) {
            bytes += buffer->values.capacity() * sizeof(float);
            buffer->mutex.unlock();
        }
    }
    return bytes;
}

void setInferenceThreads(int threads)
{
    g_defaultThreads = std::max(1, threads);
}

int inferenceThreads()
{
    return t_threads > 0 ? t_threads : g_defaultThreads.load(std::memory_order_relaxed);
}

ScopedInferenceThreads::ScopedInferenceThreads(int threads)
    : m_previous(t_threads)
{
    t_threads = std::max(1, threads);
}

ScopedInferenceThreads::~ScopedInferenceThreads()
{
    t_threads = m_previous;
}

int inferenceWorkerCount(int activeCores)
{
    if (activeCores >= 4)
        return std::min(activeCores / 2, 8);
    return 2;
}

} // namespace velka::inference
