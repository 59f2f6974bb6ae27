#include "telemetry/OperationalEventStore.h"

#include "support/ManualClock.h"
#include "support/RunTask.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <thread>

using namespace velka;
using velka::test::ManualClock;
using Kind = velka::OperationalEventKind;
using Severity = velka::OperationalEventSeverity;

namespace {

OperationalEvent event(Kind kind, Severity severity, const ManualClock& clock, QString message = QStringLiteral("m"))
{
    return OperationalEvent::make(kind, severity, std::move(message), std::nullopt, std::nullopt, clock);
}

} // namespace

TEST(OperationalEventTypes, RawValuesAndMaking)
{
    const auto kinds = allCases<Kind>();
    ASSERT_EQ(kinds.size(), 9u);
    EXPECT_EQ(rawValue(Kind::microphoneInputTimeout), QStringLiteral("microphoneInputTimeout"));
    EXPECT_EQ(enumFromRaw<Kind>(u"pipelineError"), Kind::pipelineError);
    EXPECT_FALSE(enumFromRaw<Kind>(u"PipelineError").has_value());
    EXPECT_EQ(rawValue(Severity::warning), QStringLiteral("warning"));
    EXPECT_FALSE(enumFromRaw<Severity>(u"debug").has_value());

    ManualClock clock;
    const auto a = OperationalEvent::make(Kind::cloudRetry, Severity::warning, QStringLiteral("Cloud retry 1/3"),
                                          std::nullopt, QStringLiteral("status=503"), clock);
    const auto b = OperationalEvent::make(Kind::cloudRetry, Severity::warning, QStringLiteral("Cloud retry 1/3"),
                                          std::nullopt, QStringLiteral("status=503"), clock);
    EXPECT_EQ(a.timestamp, clock.now());
    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a, b); // only the id differs
    OperationalEvent c = a;
    EXPECT_EQ(c, a);
}

TEST(OperationalSummaryTest, EachKindMovesItsOwnCounter)
{
    ManualClock clock;
    struct Case {
        Kind kind;
        qint64 OperationalSummary::*counter; // nullptr: no counter
    };
    const Case cases[] = {
        {Kind::microphoneRetry, &OperationalSummary::microphoneRetries},
        {Kind::microphoneReady, nullptr},
        {Kind::microphoneFailure, &OperationalSummary::microphoneFailures},
        {Kind::microphoneInputTimeout, &OperationalSummary::microphoneInputTimeouts},
        {Kind::deviceChange, &OperationalSummary::deviceChanges},
        {Kind::cloudRetry, &OperationalSummary::cloudRetries},
        {Kind::cloudFailure, &OperationalSummary::cloudFailures},
        {Kind::bufferDrop, &OperationalSummary::bufferDrops},
        {Kind::pipelineError, &OperationalSummary::pipelineErrors},
    };
    for (const auto& c : cases) {
        OperationalSummary summary;
        const auto e = event(c.kind, Severity::info, clock);
        summary.apply(e);
        OperationalSummary expected;
        expected.lastEvent = e;
        if (c.counter) {
            expected.*(c.counter) = 1;
        }
        if (c.kind == Kind::deviceChange) {
            expected.lastDeviceChangeAt = e.timestamp;
        }
        if (c.kind == Kind::microphoneReady) {
            expected.lastMicrophoneReadyAt = e.timestamp;
        }
        EXPECT_EQ(summary, expected) << rawValue(c.kind).toStdString();
    }
}

TEST(OperationalSummaryTest, OnlyErrorSeverityTouchesLastErrorEvent)
{
    ManualClock clock;
    OperationalSummary summary;
    const auto retry = event(Kind::cloudRetry, Severity::warning, clock);
    summary.apply(retry);
    EXPECT_EQ(summary.lastEvent, retry);
    EXPECT_FALSE(summary.lastErrorEvent.has_value());

    const auto failure = event(Kind::cloudFailure, Severity::error, clock);
    summary.apply(failure);
    EXPECT_EQ(summary.lastErrorEvent, failure);

    // A kind with an unusual severity is counted by its kind all the same.
    const auto oddReady = event(Kind::microphoneReady, Severity::error, clock);
    const auto oddDrop = event(Kind::bufferDrop, Severity::info, clock);
    summary.apply(oddReady);
    summary.apply(oddDrop);
    EXPECT_EQ(summary.lastErrorEvent, oddReady);
    EXPECT_EQ(summary.lastEvent, oddDrop);
    EXPECT_EQ(summary.bufferDrops, 1);
    EXPECT_EQ(summary.cloudRetries, 1);
    EXPECT_EQ(summary.cloudFailures, 1);
}

TEST(OperationalEventStoreTest, KeepsTheEightNewestAndCountsAll)
{
    ManualClock clock;
    OperationalEventStore store;
    QSignalSpy eventsChanged(&store, &OperationalEventStore::recentEventsChanged);
    QList<OperationalEvent> made;
    for (int i = 1; i <= 10; ++i) {
        clock.advance(std::chrono::seconds(1));
        made.append(event(i % 2 ? Kind::deviceChange : Kind::bufferDrop, Severity::info, clock,
                          QStringLiteral("e%1").arg(i)));
        store.recordNow(made.last());
    }
    ASSERT_EQ(store.recentEvents().size(), OperationalEventStore::maxEvents);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(store.recentEvents()[i], made[9 - i]) << i; // e10, e9, ..., e3
    }
    EXPECT_EQ(store.summary().deviceChanges, 5);
    EXPECT_EQ(store.summary().bufferDrops, 5);
    EXPECT_EQ(store.summary().lastDeviceChangeAt, made[8].timestamp); // e9's own time
    EXPECT_EQ(store.summary().lastEvent, made[9]);
    EXPECT_EQ(eventsChanged.count(), 10);
}

TEST(OperationalEventStoreTest, PostingFromWorkerThreadsLandsOnTheStoresThreadLater)
{
    ManualClock clock;
    OperationalEventStore store;
    constexpr int perThread = 6;
    std::vector<std::thread> workers;
    std::atomic<bool> wrongThread{false};
    QObject::connect(&store, &OperationalEventStore::summaryChanged, &store, [&] {
        if (QThread::currentThread() != store.thread()) {
            wrongThread = true;
        }
    });
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // Each worker stamps its own events; the clock is only read here.
                OperationalEvent e;
                e.id = QUuid::createUuid();
                e.kind = t == 0 ? Kind::cloudRetry : Kind::bufferDrop;
                e.severity = t == 0 ? Severity::warning : Severity::error;
                e.message = QStringLiteral("w%1-%2").arg(t).arg(i);
                store.post(e);
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Everything is queued: nothing is visible in this turn of the store's thread.
    EXPECT_TRUE(store.recentEvents().isEmpty());
    EXPECT_EQ(store.summary(), OperationalSummary());

    ASSERT_TRUE(velka::test::waitUntil([&] { return store.summary().cloudRetries + store.summary().bufferDrops == 18; }));
    EXPECT_EQ(store.summary().cloudRetries, perThread);
    EXPECT_EQ(store.summary().bufferDrops, 2 * perThread);
    EXPECT_EQ(store.recentEvents().size(), 8);
    EXPECT_FALSE(wrongThread.load());
    // Events of one thread keep their order.
    QStringList fromFirst;
    for (const auto& e : store.recentEvents()) {
        if (e.message.startsWith(QLatin1String("w0-"))) {
            fromFirst.prepend(e.message);
        }
    }
    for (int i = 1; i < fromFirst.size(); ++i) {
        EXPECT_LT(fromFirst[i - 1], fromFirst[i]);
    }

    // Posting on the store's own thread is queued as well.
    store.post(event(Kind::pipelineError, Severity::error, clock));
    EXPECT_EQ(store.summary().pipelineErrors, 0);
    ASSERT_TRUE(velka::test::waitUntil([&] { return store.summary().pipelineErrors == 1; }));
}

TEST(OperationalEventStoreTest, SharedStoreMadeOnAWorkerThreadBelongsToTheMainThread)
{
    OperationalEventStore* seen = nullptr;
    std::thread worker([&] {
        seen = &OperationalEventStore::shared();
        OperationalEventStore::record(OperationalEvent::make(Kind::microphoneReady, Severity::info,
                                                             QStringLiteral("Microphone ready")));
    });
    worker.join();
    ASSERT_EQ(seen, &OperationalEventStore::shared());
    EXPECT_EQ(seen->thread(), QCoreApplication::instance()->thread());
    ASSERT_TRUE(velka::test::waitUntil([&] { return seen->summary().lastMicrophoneReadyAt.has_value(); }));
    EXPECT_EQ(seen->recentEvents().first().message, QStringLiteral("Microphone ready"));
}
