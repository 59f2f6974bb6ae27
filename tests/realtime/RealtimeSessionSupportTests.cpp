#include "realtime/RealtimeEventStream.h"
#include "realtime/RealtimeSendQueue.h"
#include "realtime/RealtimeSessionSupport.h"

#include "core/runtime/Clock.h"
#include "core/runtime/Tasks.h"
#include "support/RunTask.h"

#include <gtest/gtest.h>

using namespace velka;
using namespace velka::test;

namespace {

TEST(RealtimeSessionSupport, LeadingEllipsesAreDroppedThenSpacesAndTabs)
{
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("...Hello"), QStringLiteral("Hello")},
        {QStringLiteral("…… Hello \t"), QStringLiteral("Hello")},
        {QStringLiteral("... …...x"), QStringLiteral("…...x")}, // a space stops the ellipsis run
        {QStringLiteral("...\nHello"), QStringLiteral("\nHello")}, // line breaks stay
        {QStringLiteral(".."), QStringLiteral("..")},
        {QStringLiteral("..."), QString()},
        {QString(), QString()},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(trimmingLeadingEllipsis(input), expected) << input.toStdString();
    }
}

TEST(RealtimeSessionSupport, WebSocketAddressesFollowTheHttpScheme)
{
    EXPECT_EQ(webSocketURL(QUrl(QStringLiteral("https://api.openai.com/v1/realtime?intent=transcription"))).toString(),
              QStringLiteral("wss://api.openai.com/v1/realtime?intent=transcription"));
    EXPECT_EQ(webSocketURL(QUrl(QStringLiteral("http://127.0.0.1:8080/x"))).toString(), QStringLiteral("ws://127.0.0.1:8080/x"));
    EXPECT_EQ(webSocketURL(QUrl(QStringLiteral("wss://h/x"))).scheme(), QStringLiteral("wss"));
    EXPECT_FALSE(webSocketURL(QUrl(QStringLiteral("ftp://h/x"))).isValid());
    EXPECT_FALSE(webSocketURL(QUrl(QStringLiteral("/relative"))).isValid());
}

TEST(RealtimeEventStream, ReaderGetsEventsThenTheEndAndTheHandlerRunsOnce)
{
    int terminations = 0;
    auto [stream, continuation] = RealtimeEventStream<int>::make([&] { ++terminations; });
    continuation.yield(1);
    continuation.yield(2);
    continuation.finish(std::make_exception_ptr(Error(QStringLiteral("boom"))));
    continuation.yield(3); // after the end: dropped
    EXPECT_EQ(runTask(stream.next()), 1);
    EXPECT_EQ(runTask(stream.next()), 2);
    EXPECT_EQ(terminations, 0);
    EXPECT_THROW(runTask(stream.next()), Error);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(runTask(stream.next()), std::nullopt);
    stream.cancel();
    EXPECT_EQ(terminations, 1);
}

TEST(RealtimeEventStream, AReaderThatGoesAwayEndsTheStream)
{
    int terminations = 0;
    RealtimeEventContinuation<int> continuation;
    {
        auto made = RealtimeEventStream<int>::make([&] { ++terminations; });
        continuation = made.second;
        EXPECT_TRUE(continuation.isOpen());
    }
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(continuation.isOpen());
    continuation.yield(1); // nobody reads: nothing happens
}

TEST(RealtimeEventStream, AWaitingReaderIsResumedFromTheEventLoopNotInsideYield)
{
    auto [stream, continuation] = RealtimeEventStream<int>::make({});
    bool got = false;
    auto reader = [](RealtimeEventStream<int>& s, bool& flag) -> QCoro::Task<void> {
        auto value = co_await s.next();
        flag = value.has_value();
    }(stream, got);
    continuation.yield(7);
    EXPECT_FALSE(got);
    runTask(std::move(reader));
    EXPECT_TRUE(got);
}

TEST(RealtimeSendQueue, TurnsAreServedInTheOrderTheyWereTaken)
{
    RealtimeSendQueue queue;
    QStringList order;
    auto step = [](RealtimeSendQueue& q, QStringList& out, QString name, detail::Trigger* gate) -> QCoro::Task<void> {
        auto turn = co_await q.acquire();
        out << name + QStringLiteral(" begins");
        if (gate) {
            auto shared = std::shared_ptr<detail::Trigger>(gate, [](detail::Trigger*) {});
            detail::Trigger::Awaiter awaiter{shared};
            co_await awaiter;
        }
        out << name + QStringLiteral(" ends");
    };
    detail::Trigger gate;
    auto first = step(queue, order, QStringLiteral("first"), &gate);
    auto second = step(queue, order, QStringLiteral("second"), nullptr);
    auto third = step(queue, order, QStringLiteral("third"), nullptr);
    EXPECT_EQ(order, QStringList{"first begins"});
    EXPECT_EQ(queue.pendingTurns(), 3u);
    gate.fire();
    EXPECT_EQ(order, (QStringList{"first begins", "first ends", "second begins", "second ends", "third begins", "third ends"}));
    EXPECT_EQ(queue.pendingTurns(), 0u);
}

} // namespace
