#include "audio/TestToneEngine.h"

#include <chrono>
#include <vector>

namespace velka {

namespace {
constexpr std::uint32_t kBlockFrames = 1024;
}

TestToneEngine::TestToneEngine(const AudioEngineRequest& request)
    : m_rate(request.targetSampleRate), m_render(request.renderTone)
{
}

TestToneEngine::~TestToneEngine()
{
    stop();
}

AudioStreamFormat TestToneEngine::inputFormat()
{
    return {m_rate, 1, SampleFormat::float32, false};
}

void TestToneEngine::installTap(Tap tap)
{
    std::lock_guard lock(m_mutex);
    m_tap = std::move(tap);
}

void TestToneEngine::removeTap()
{
    std::lock_guard lock(m_mutex);
    m_tap = nullptr;
}

void TestToneEngine::start()
{
    if (m_running) {
        return;
    }
    if (!(m_rate > 0)) {
        throw AudioEngineError(QStringLiteral("The test tone cannot run at this sample rate."));
    }
    {
        std::lock_guard lock(m_mutex);
        m_quit = false;
    }
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void TestToneEngine::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
    m_running = false;
}

void TestToneEngine::run()
{
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(kBlockFrames / m_rate));
    auto next = clock::now();
    std::vector<float> samples(kBlockFrames);
    for (;;) {
        if (m_render) {
            m_render(samples.data(), kBlockFrames);
        }
        const AudioBuffer buffer = AudioBuffer::fromFloatMono(m_rate, samples.data(), kBlockFrames);
        Tap tap;
        {
            std::lock_guard lock(m_mutex);
            if (m_quit) {
                return;
            }
            tap = m_tap;
        }
        if (tap) {
            tap(buffer);
        }
        next += period;
        std::unique_lock lock(m_mutex);
        if (m_wake.wait_until(lock, next, [this] { return m_quit; })) {
            return;
        }
    }
}

} // namespace velka
