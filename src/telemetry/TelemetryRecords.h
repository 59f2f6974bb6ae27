#pragma once

// The records in which telemetry leaves the code that produced it: one per event and one per
// span, for a recorder to hold, show or send, with their JSON forms. Instants are written as
// ISO-8601 UTC texts with milliseconds ("2026-01-15T09:00:00.250Z") and read back with or
// without the fraction.

#include "telemetry/TelemetryTypes.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

namespace velka {

// One event, inside a span (spanID set) or outside any span. Immutable once made.
struct TelemetryEventRecord {
    QUuid id;
    QDateTime timestamp;
    TelemetryTraceID traceID;
    std::optional<TelemetrySpanID> spanID;
    QString name;
    TelemetrySeverity severity = TelemetrySeverity::info;
    TelemetryAttributes attributes;

    friend bool operator==(const TelemetryEventRecord&, const TelemetryEventRecord&) = default;

    // {"id": "<UPPER-CASE UUID>", "timestamp": ..., "traceID": {...}, "spanID": {...} (only when
    //  set), "name": ..., "severity": "info", "attributes": {...}}
    QJsonObject toJson() const;
    // Every member but "spanID" is required; other members are ignored. Throws
    // TelemetryDecodingError naming the member that failed.
    static TelemetryEventRecord fromJson(const QJsonValue& value);
};

// One span. The first five fields are its identity; endedAt, status, attributes, events and
// links change while it runs and when it ends. An open span has no endedAt and status unset.
struct TelemetrySpanRecord {
    TelemetrySpanID id;
    TelemetryTraceID traceID;
    std::optional<TelemetrySpanID> parentSpanID;
    QString name;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    TelemetryStatus status;
    TelemetryAttributes attributes;
    QList<TelemetryEventRecord> events;
    QList<TelemetrySpanLink> links;

    bool isOpen() const { return !endedAt.has_value(); }

    friend bool operator==(const TelemetrySpanRecord&, const TelemetrySpanRecord&) = default;

    // {"id": {...}, "traceID": {...}, "parentSpanID": {...} (only when set), "name": ...,
    //  "startedAt": ..., "endedAt": ... (only when ended), "status": {...}, "attributes": {...},
    //  "events": [...], "links": [...]}
    QJsonObject toJson() const;
    // Every member but "parentSpanID" and "endedAt" is required (also "events" and "links");
    // one bad element of "events" or "links" fails the whole record.
    static TelemetrySpanRecord fromJson(const QJsonValue& value);
};

} // namespace velka
