#include "telemetry/LocalTelemetryStore.h"

#include "support/ManualClock.h"
#include "support/telemetry/RecordingTelemetryRecorder.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velka;
using velka::test::ManualClock;
namespace Key = velka::TelemetryAttributeKey;

namespace {

class LocalTelemetryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppTelemetry::setClock(&clock);
        AppTelemetry::installRecorder(store);
    }
    void TearDown() override
    {
        AppTelemetry::uninstallRecorder();
        AppTelemetry::setClock(nullptr);
    }

    ManualClock clock;
    std::shared_ptr<LocalTelemetryStore> store = std::make_shared<LocalTelemetryStore>();
};

} // namespace

TEST_F(LocalTelemetryStoreTest, SpanRecordsFollowTheSpanFromStartToEnd)
{
    QSignalSpy activeChanged(store.get(), &LocalTelemetryStore::activeSpansChanged);
    QSignalSpy completedChanged(store.get(), &LocalTelemetryStore::completedSpansChanged);

    const TelemetryContext root = TelemetryContext::forJob(QUuid::createUuid(), 1);
    const auto link = AppTelemetry::segmentLink(root);
    const TelemetrySpan span = AppTelemetry::startSpan(TelemetrySpanName::stackSession, root,
                                                       {{Key::phase, "stack"}, {Key::stackSegmentCount, 1}}, {*link});
    span.addAttributes({{Key::stackSegmentCount, 2}}); // the later value wins
    AppTelemetry::recordEvent(TelemetryEventName::audioBufferDrop, span.childContext(), TelemetrySeverity::warning);

    auto active = store->activeSpans();
    ASSERT_EQ(active.size(), 1);
    const TelemetrySpanRecord open = active.value(span.spanID);
    EXPECT_TRUE(open.isOpen());
    EXPECT_EQ(open.status, TelemetryStatus::unset());
    EXPECT_EQ(open.traceID, root.traceID);
    EXPECT_EQ(open.name, TelemetrySpanName::stackSession);
    EXPECT_EQ(open.links, QList<TelemetrySpanLink>{*link});
    EXPECT_EQ(open.attributes.value(Key::stackSegmentCount), TelemetryAttributeValue(2));
    ASSERT_EQ(open.events.size(), 1);
    EXPECT_EQ(store->recentEvents().size(), 1);

    clock.advance(std::chrono::seconds(3));
    span.end(TelemetryStatus::error(QStringLiteral("network")), {{Key::stackFailedCount, 1}});
    EXPECT_TRUE(store->activeSpans().isEmpty());
    const auto completed = store->completedSpans();
    ASSERT_EQ(completed.size(), 1);
    EXPECT_EQ(completed[0].endedAt, span.startedAt.addSecs(3));
    EXPECT_EQ(completed[0].status, TelemetryStatus::error(QStringLiteral("network")));
    EXPECT_EQ(completed[0].attributes,
              (TelemetryAttributes{{Key::phase, "stack"}, {Key::stackSegmentCount, 2}, {Key::stackFailedCount, 1}}));
    EXPECT_EQ(completed[0].events, open.events);
    EXPECT_GE(activeChanged.count(), 3);
    EXPECT_EQ(completedChanged.count(), 1);

    // The completed record is a well-formed record: it survives its JSON form.
    EXPECT_EQ(TelemetrySpanRecord::fromJson(completed[0].toJson()), completed[0]);
}

TEST_F(LocalTelemetryStoreTest, UnknownSpansAreIgnoredAndListsAreBounded)
{
    store->spanEnded(TelemetrySpanID::make(), clock.now(), TelemetryStatus::ok(), {});
    store->spanAttributesAdded(TelemetrySpanID::make(), {{Key::retryCount, 1}});
    EXPECT_TRUE(store->completedSpans().isEmpty());
    EXPECT_TRUE(store->activeSpans().isEmpty());

    const qsizetype total = LocalTelemetryStore::maxCompletedSpans + 5;
    TelemetrySpanID sixth;
    for (qsizetype i = 0; i < total; ++i) {
        const auto span = AppTelemetry::startSpan(TelemetrySpanName::cloudRequest, std::nullopt);
        if (i == 5) {
            sixth = span.spanID;
        }
        span.end(TelemetryStatus::ok());
        AppTelemetry::recordEvent(QStringLiteral("e"), std::nullopt, TelemetrySeverity::debug);
    }
    const auto completed = store->completedSpans();
    EXPECT_EQ(completed.size(), LocalTelemetryStore::maxCompletedSpans);
    EXPECT_EQ(completed.first().id, sixth); // the five oldest went
    EXPECT_EQ(store->recentEvents().size(), LocalTelemetryStore::maxRecentEvents);
}
