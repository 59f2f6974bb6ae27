#include "audio/RealtimeAudioBuffer.h"
#include "audio/RealtimeAudioChunker.h"
#include "audio/AudioLogging.h"
#include "support/RunTask.h"
#include "telemetry/OperationalEventStore.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

using namespace velka;
using namespace velka::test;

namespace {

// A source that hands out scripted blocks and counts how often it is asked.
class ScriptedSource final : public AudioChunkSource {
public:
    explicit ScriptedSource(std::vector<QByteArray> blocks) : m_blocks(blocks.begin(), blocks.end()) {}
    QCoro::Task<std::optional<QByteArray>> next() override
    {
        ++calls;
        if (m_blocks.empty()) {
            co_return std::nullopt;
        }
        QByteArray b = m_blocks.front();
        m_blocks.pop_front();
        co_return b;
    }
    int calls = 0;

private:
    std::deque<QByteArray> m_blocks;
};

// Hands out its blocks, but fails once when it reaches `failAt`.
class FailingOnceSource final : public AudioChunkSource {
public:
    FailingOnceSource(std::vector<QByteArray> blocks, std::size_t failAt) : m_blocks(std::move(blocks)), m_failAt(failAt) {}
    QCoro::Task<std::optional<QByteArray>> next() override
    {
        if (m_next == m_failAt && !m_failed) {
            m_failed = true;
            throw std::runtime_error("socket closed");
        }
        if (m_next >= m_blocks.size()) {
            co_return std::nullopt;
        }
        co_return m_blocks[m_next++];
    }

private:
    std::vector<QByteArray> m_blocks;
    std::size_t m_failAt;
    std::size_t m_next = 0;
    bool m_failed = false;
};

QByteArray counting(qsizetype size, int start = 0)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        b[i] = static_cast<char>((start + i) & 0x7F);
    }
    return b;
}

std::vector<QByteArray> drainAll(RealtimeAudioChunker::ChunkedSequence& seq)
{
    std::vector<QByteArray> out;
    while (auto c = runTask(seq.next())) {
        out.push_back(*c);
    }
    return out;
}

} // namespace

TEST(RealtimeAudioChunker, RegroupsIntoFixedBlocksAndFlushesAnEvenRemainder)
{
    struct Case {
        const char* name;
        std::vector<qsizetype> sizes;
        qsizetype target;
        std::vector<qsizetype> expected;
    } cases[] = {
        {"small blocks", std::vector<qsizetype>(10, 1000), 4800, {4800, 4800, 400}},
        {"one big block", {20000}, 4800, {4800, 4800, 4800, 4800, 800}},
        {"odd remainder", {4800 + 2001}, 4800, {4800, 2000}},
        {"one byte left", {4801}, 4800, {4800}},
        {"block boundary", {3840, 3840}, 3840, {3840, 3840}},
        {"empty", {}, 3840, {}},
    };
    for (const auto& c : cases) {
        std::vector<QByteArray> blocks;
        int offset = 0;
        for (auto size : c.sizes) {
            blocks.push_back(counting(size, offset));
            offset += static_cast<int>(size);
        }
        auto source = std::make_shared<ScriptedSource>(blocks);
        RealtimeAudioChunker::ChunkedSequence seq(source, c.target, 2000000);
        const auto out = drainAll(seq);
        std::vector<qsizetype> sizes;
        QByteArray joined;
        for (const auto& b : out) {
            sizes.push_back(b.size());
            joined.append(b);
        }
        EXPECT_EQ(sizes, c.expected) << c.name;
        EXPECT_EQ(joined, counting(joined.size())) << c.name << ": bytes out of order";
        const int calls = source->calls;
        EXPECT_FALSE(runTask(seq.next()).has_value()) << c.name;
        EXPECT_EQ(source->calls, calls) << c.name << ": asked the finished source again";
    }
}

TEST(RealtimeAudioChunker, FirstBlockArrivesAfterEnoughSourceElementsAndBigElementsNeedOneAwait)
{
    auto source = std::make_shared<ScriptedSource>(std::vector<QByteArray>{counting(1000), counting(1000), counting(1000),
                                                                           counting(1000), counting(1000), counting(20000)});
    RealtimeAudioChunker::ChunkedSequence seq(source, 4800, 0);
    EXPECT_EQ(runTask(seq.next())->size(), 4800);
    EXPECT_EQ(source->calls, 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(runTask(seq.next())->size(), 4800);
    }
    EXPECT_EQ(source->calls, 6);
}

TEST(RealtimeAudioChunker, OverflowDropsTheOldestAudioInWholeSamples)
{
    struct Case {
        qsizetype incoming;
        qsizetype expectedOffset;
    } cases[] = {{2100000, 100000}, {2100001, 100000}, {2000000, 0}};
    for (const auto& c : cases) {
        QByteArray big = counting(c.incoming);
        auto source = std::make_shared<ScriptedSource>(std::vector<QByteArray>{big});
        RealtimeAudioChunker::ChunkedSequence seq(source, 3840, 2000000);
        const auto first = runTask(seq.next());
        ASSERT_TRUE(first);
        EXPECT_EQ(*first, big.mid(c.expectedOffset, 3840)) << c.incoming;
    }
}

TEST(RealtimeAudioChunker, SourceErrorPassesThroughAndKeepsWhatWasBuffered)
{
    const QByteArray audio = counting(6000);
    auto source = std::make_shared<FailingOnceSource>(std::vector<QByteArray>{audio.left(3000), audio.mid(3000)}, 1);
    RealtimeAudioChunker::ChunkedSequence seq(source, 4800, 2000000);
    try {
        runTask(seq.next());
        FAIL() << "the source's error was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "socket closed");
    }
    EXPECT_EQ(seq.availableBytes(), 3000);
    // The bytes held before the failure are not lost: the next call continues from them.
    EXPECT_EQ(runTask(seq.next()), std::optional<QByteArray>(audio.left(4800)));
    EXPECT_EQ(runTask(seq.next()), std::optional<QByteArray>(audio.mid(4800)));
    EXPECT_FALSE(runTask(seq.next()).has_value());
}

TEST(RealtimeAudioBuffer, CapDropsOldestChunksAndReportsEachDroppingAppend)
{
    auto& store = OperationalEventStore::shared();
    QCoreApplication::processEvents();
    const qint64 before = store.summary().bufferDrops;

    RealtimeAudioBuffer buffer(4000000, &lcAudioStreaming, QStringLiteral("MistralRealtime"));
    for (int i = 0; i < 1000; ++i) {
        buffer.append(counting(4000, i));
    }
    EXPECT_EQ(buffer.bufferedBytes(), 4000000);
    EXPECT_EQ(buffer.liveChunkCount(), 1000u);
    buffer.append(counting(4800));
    EXPECT_EQ(buffer.bufferedBytes(), 4000000 - 8000 + 4800);
    EXPECT_EQ(buffer.liveChunkCount(), 999u);
    ASSERT_TRUE(waitUntil([&] { return store.summary().bufferDrops == before + 1; }));
    EXPECT_EQ(store.summary().lastEvent->message, QStringLiteral("MistralRealtime dropped 8000 buffered bytes"));
    EXPECT_EQ(store.summary().lastEvent->source, QStringLiteral("MistralRealtime"));
    EXPECT_FALSE(store.summary().lastEvent->detail.has_value());

    // Dead entries are compacted away once they outnumber the live ones (and exceed 64).
    for (int i = 0; i < 1100; ++i) {
        buffer.append(counting(4000));
    }
    EXPECT_LT(buffer.storageCount(), 1200u); // 2101 entries without compaction
    const std::size_t live = buffer.liveChunkCount();
    const auto drained = buffer.drain();
    EXPECT_EQ(drained.size(), live);
    qsizetype total = 0;
    for (const auto& c : drained) {
        total += c.size();
    }
    EXPECT_LE(total, 4000000);
    EXPECT_EQ(buffer.bufferedBytes(), 0);
    EXPECT_TRUE(buffer.drain().empty());
}

TEST(RealtimeAudioBuffer, ChunkLargerThanTheCapDropsItself)
{
    RealtimeAudioBuffer buffer(1000, &lcAudioStreaming, QStringLiteral("Realtime"));
    buffer.append(counting(1001));
    EXPECT_EQ(buffer.bufferedBytes(), 0);
    EXPECT_TRUE(buffer.drain().empty());
    buffer.append(counting(10));
    const auto drained = buffer.drain();
    ASSERT_EQ(drained.size(), 1u);
    EXPECT_EQ(drained[0], counting(10));
}
