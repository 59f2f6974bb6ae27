#include "telemetry/TelemetryRecords.h"

#include "support/telemetry/DecodingFailure.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

using namespace velka;
using velka::test::decodingFailure;

namespace {

const QDateTime kStart(QDate(2026, 1, 15), QTime(9, 0, 0, 250), Qt::UTC);

TelemetryEventRecord makeEvent(std::optional<TelemetrySpanID> spanID)
{
    TelemetryEventRecord event;
    event.id = QUuid::createUuid();
    event.timestamp = kStart.addMSecs(40);
    event.traceID = TelemetryTraceID(QStringLiteral("TRACE"));
    event.spanID = std::move(spanID);
    event.name = QStringLiteral("velka.audio.buffer_drop");
    event.severity = TelemetrySeverity::warning;
    event.attributes = {{QStringLiteral("velka.audio.dropped_bytes"), 3200}};
    return event;
}

TelemetrySpanRecord makeOpenRootSpan()
{
    TelemetrySpanRecord span;
    span.id = TelemetrySpanID(QStringLiteral("SPAN"));
    span.traceID = TelemetryTraceID(QStringLiteral("TRACE"));
    span.name = QStringLiteral("velka.stack.session");
    span.startedAt = kStart;
    return span;
}

} // namespace

TEST(TelemetryEventRecordTest, JsonFormAndRoundTrip)
{
    const TelemetryEventRecord outside = makeEvent(std::nullopt);
    const QJsonObject json = outside.toJson();
    EXPECT_EQ(json.keys(), (QStringList{"attributes", "id", "name", "severity", "timestamp", "traceID"}));
    EXPECT_EQ(json.value("id").toString(), outside.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(json.value("timestamp").toString(), QStringLiteral("2026-01-15T09:00:00.290Z"));
    EXPECT_EQ(json.value("severity").toString(), QStringLiteral("warning"));
    EXPECT_EQ(json.value("traceID").toObject().value("rawValue").toString(), QStringLiteral("TRACE"));
    EXPECT_EQ(TelemetryEventRecord::fromJson(json), outside);

    const TelemetryEventRecord inside = makeEvent(TelemetrySpanID(QStringLiteral("SPAN")));
    EXPECT_EQ(inside.toJson().value("spanID").toObject().value("rawValue").toString(), QStringLiteral("SPAN"));
    EXPECT_EQ(TelemetryEventRecord::fromJson(inside.toJson()), inside);

    // Identity matters: records differing only in id are unequal.
    TelemetryEventRecord other = outside;
    other.id = QUuid::createUuid();
    EXPECT_NE(other, outside);

    // Whole-second timestamps (as other writers produce) decode too; unknown members are ignored.
    QJsonObject wholeSeconds = json;
    wholeSeconds.insert("timestamp", "2026-01-15T09:00:00Z");
    wholeSeconds.insert("note", 1);
    EXPECT_EQ(TelemetryEventRecord::fromJson(wholeSeconds).timestamp, QDateTime(QDate(2026, 1, 15), QTime(9, 0), Qt::UTC));
}

TEST(TelemetryEventRecordTest, DecodingFailures)
{
    const QJsonObject good = makeEvent(std::nullopt).toJson();
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
    };
    const Case cases[] = {
        {"missing id", [](QJsonObject& o) { o.remove("id"); }},
        {"id not a uuid", [](QJsonObject& o) { o.insert("id", "not-a-uuid"); }},
        {"id with braces", [](QJsonObject& o) { o.insert("id", "{" + o.value("id").toString() + "}"); }},
        {"missing timestamp", [](QJsonObject& o) { o.remove("timestamp"); }},
        {"timestamp not a date", [](QJsonObject& o) { o.insert("timestamp", "yesterday"); }},
        {"trace id as bare string", [](QJsonObject& o) { o.insert("traceID", "TRACE"); }},
        {"missing name", [](QJsonObject& o) { o.remove("name"); }},
        {"unknown severity", [](QJsonObject& o) { o.insert("severity", "fatal"); }},
        {"missing attributes", [](QJsonObject& o) { o.remove("attributes"); }},
        {"bad span id", [](QJsonObject& o) { o.insert("spanID", QJsonObject{{"id", "x"}}); }},
    };
    for (const auto& c : cases) {
        QJsonObject json = good;
        c.change(json);
        EXPECT_NE(decodingFailure([&] { TelemetryEventRecord::fromJson(json); }), "<no error>") << c.name;
    }
}

TEST(TelemetrySpanRecordTest, OpenRootSpanLeavesOutOptionalMembers)
{
    const TelemetrySpanRecord span = makeOpenRootSpan();
    const QJsonObject json = span.toJson();
    EXPECT_FALSE(json.contains("endedAt"));
    EXPECT_FALSE(json.contains("parentSpanID"));
    EXPECT_EQ(json.value("status").toObject(), (QJsonObject{{"unset", QJsonObject()}}));
    EXPECT_EQ(json.value("events").toArray(), QJsonArray());
    EXPECT_EQ(json.value("links").toArray(), QJsonArray());
    EXPECT_EQ(json.value("id").toObject().value("rawValue").toString(), QStringLiteral("SPAN"));
    EXPECT_EQ(json.value("startedAt").toString(), QStringLiteral("2026-01-15T09:00:00.250Z"));
    EXPECT_TRUE(span.isOpen());
    EXPECT_EQ(TelemetrySpanRecord::fromJson(json), span);
}

TEST(TelemetrySpanRecordTest, FinishedSpanWithEventsAndLinksRoundTrips)
{
    TelemetrySpanRecord span = makeOpenRootSpan();
    span.parentSpanID = TelemetrySpanID(QStringLiteral("PARENT"));
    span.endedAt = kStart.addSecs(2);
    span.status = TelemetryStatus::error(QStringLiteral("network"));
    span.attributes = {{QStringLiteral("error.category"), "network"}, {QStringLiteral("velka.retry.count"), 2}};
    span.events = {makeEvent(span.id), makeEvent(span.id)};
    span.links = {TelemetrySpanLink{TelemetryTraceID(QStringLiteral("OTHER")), std::nullopt, {}}};

    const QJsonObject json = span.toJson();
    EXPECT_EQ(json.value("status").toObject(),
              (QJsonObject{{"error", QJsonObject{{"category", "network"}}}}));
    EXPECT_EQ(json.value("endedAt").toString(), QStringLiteral("2026-01-15T09:00:02.250Z"));
    EXPECT_EQ(json.value("events").toArray().size(), 2);
    EXPECT_FALSE(span.isOpen());

    // Through text, as a recorder's export would go.
    const QByteArray text = QJsonDocument(json).toJson();
    const TelemetrySpanRecord decoded = TelemetrySpanRecord::fromJson(QJsonDocument::fromJson(text).object());
    EXPECT_EQ(decoded, span);

    // Event order matters for equality.
    TelemetrySpanRecord reordered = span;
    std::swap(reordered.events[0], reordered.events[1]);
    EXPECT_NE(reordered, span);
}

TEST(TelemetrySpanRecordTest, DecodingFailures)
{
    TelemetrySpanRecord span = makeOpenRootSpan();
    span.events = {makeEvent(span.id)};
    span.links = {TelemetrySpanLink{TelemetryTraceID(QStringLiteral("OTHER")), std::nullopt, {}}};
    const QJsonObject good = span.toJson();
    ASSERT_EQ(TelemetrySpanRecord::fromJson(good), span);

    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
    };
    const Case cases[] = {
        {"missing events", [](QJsonObject& o) { o.remove("events"); }},
        {"missing links", [](QJsonObject& o) { o.remove("links"); }},
        {"events not an array", [](QJsonObject& o) { o.insert("events", QJsonObject()); }},
        {"one bad event",
         [](QJsonObject& o) {
             QJsonArray events = o.value("events").toArray();
             events.append(QJsonObject{{"name", "x"}});
             o.insert("events", events);
         }},
        {"one bad link",
         [](QJsonObject& o) {
             QJsonArray links = o.value("links").toArray();
             links.append(QJsonObject{{"attributes", QJsonObject()}});
             o.insert("links", links);
         }},
        {"missing status", [](QJsonObject& o) { o.remove("status"); }},
        {"status with two cases",
         [](QJsonObject& o) { o.insert("status", QJsonObject{{"ok", QJsonObject()}, {"unset", QJsonObject()}}); }},
        {"missing id", [](QJsonObject& o) { o.remove("id"); }},
        {"missing traceID", [](QJsonObject& o) { o.remove("traceID"); }},
        {"missing startedAt", [](QJsonObject& o) { o.remove("startedAt"); }},
        {"endedAt not a date", [](QJsonObject& o) { o.insert("endedAt", 5); }},
        {"missing attributes", [](QJsonObject& o) { o.remove("attributes"); }},
    };
    for (const auto& c : cases) {
        QJsonObject json = good;
        c.change(json);
        EXPECT_NE(decodingFailure([&] { TelemetrySpanRecord::fromJson(json); }), "<no error>") << c.name;
    }
}
