#include "audio/SerialQueue.h"

#include <future>

namespace velka {

SerialQueue::SerialQueue(QString label) : m_label(std::move(label)), m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> block)
{
    {
        std::lock_guard lock(m_mutex);
        m_blocks.push_back(std::move(block));
    }
    m_wake.notify_one();
}

void SerialQueue::sync(std::function<void()> block)
{
    std::promise<void> done;
    auto future = done.get_future();
    async([&] {
        block();
        done.set_value();
    });
    future.wait();
}

void SerialQueue::run()
{
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_blocks.empty(); });
            if (m_blocks.empty()) {
                return; // quit only once the queue is drained
            }
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        try {
            block();
        } catch (...) {
        }
    }
}

} // namespace velka
