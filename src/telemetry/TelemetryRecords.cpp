#include "telemetry/TelemetryRecords.h"

#include "core/runtime/Json.h"

#include <QJsonArray>

namespace velka {

namespace {

QJsonValue requireMember(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        throw TelemetryDecodingError(QStringLiteral("Missing member \"%1\".").arg(QLatin1String(key)));
    }
    return value;
}

QString requireString(const QJsonObject& object, const char* key)
{
    const QJsonValue value = requireMember(object, key);
    if (!value.isString()) {
        throw TelemetryDecodingError(QStringLiteral("Expected a string for \"%1\".").arg(QLatin1String(key)));
    }
    return value.toString();
}

QJsonValue encodeInstant(const QDateTime& instant)
{
    return json::formatDateWithFractions(instant);
}

QDateTime decodeInstant(const QJsonObject& object, const char* key)
{
    const QString text = requireString(object, key);
    const auto instant = json::parseDateFlexible(text);
    if (!instant) {
        throw TelemetryDecodingError(QStringLiteral("Expected an ISO-8601 date for \"%1\".").arg(QLatin1String(key)));
    }
    return *instant;
}

QJsonArray requireArray(const QJsonObject& object, const char* key)
{
    const QJsonValue value = requireMember(object, key);
    if (!value.isArray()) {
        throw TelemetryDecodingError(QStringLiteral("Expected an array for \"%1\".").arg(QLatin1String(key)));
    }
    return value.toArray();
}

QJsonObject requireObject(const QJsonValue& value, const char* what)
{
    if (!value.isObject()) {
        throw TelemetryDecodingError(QStringLiteral("Expected an object for %1.").arg(QLatin1String(what)));
    }
    return value.toObject();
}

QUuid decodeUuid(const QJsonObject& object, const char* key)
{
    const QString text = requireString(object, key);
    const QUuid uuid = QUuid::fromString(text);
    static const QString kNil = QStringLiteral("00000000-0000-0000-0000-000000000000");
    if (text.size() != 36 || (uuid.isNull() && text != kNil)) {
        throw TelemetryDecodingError(QStringLiteral("Expected a UUID for \"%1\".").arg(QLatin1String(key)));
    }
    return uuid;
}

} // namespace

QJsonObject TelemetryEventRecord::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), uppercaseUuidString(id)},
        {QStringLiteral("timestamp"), encodeInstant(timestamp)},
        {QStringLiteral("traceID"), traceID.toJson()},
        {QStringLiteral("name"), name},
        {QStringLiteral("severity"), severityToJson(severity)},
        {QStringLiteral("attributes"), attributesToJson(attributes)},
    };
    if (spanID) {
        object.insert(QStringLiteral("spanID"), spanID->toJson());
    }
    return object;
}

TelemetryEventRecord TelemetryEventRecord::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "an event record");
    TelemetryEventRecord record;
    record.id = decodeUuid(object, "id");
    record.timestamp = decodeInstant(object, "timestamp");
    record.traceID = TelemetryTraceID::fromJson(requireMember(object, "traceID"));
    if (object.contains(QStringLiteral("spanID"))) {
        record.spanID = TelemetrySpanID::fromJson(object.value(QStringLiteral("spanID")));
    }
    record.name = requireString(object, "name");
    record.severity = severityFromJson(requireMember(object, "severity"));
    record.attributes = attributesFromJson(requireMember(object, "attributes"));
    return record;
}

QJsonObject TelemetrySpanRecord::toJson() const
{
    QJsonArray eventArray;
    for (const auto& event : events) {
        eventArray.append(event.toJson());
    }
    QJsonArray linkArray;
    for (const auto& link : links) {
        linkArray.append(link.toJson());
    }
    QJsonObject object{
        {QStringLiteral("id"), id.toJson()},
        {QStringLiteral("traceID"), traceID.toJson()},
        {QStringLiteral("name"), name},
        {QStringLiteral("startedAt"), encodeInstant(startedAt)},
        {QStringLiteral("status"), status.toJson()},
        {QStringLiteral("attributes"), attributesToJson(attributes)},
        {QStringLiteral("events"), eventArray},
        {QStringLiteral("links"), linkArray},
    };
    if (parentSpanID) {
        object.insert(QStringLiteral("parentSpanID"), parentSpanID->toJson());
    }
    if (endedAt) {
        object.insert(QStringLiteral("endedAt"), encodeInstant(*endedAt));
    }
    return object;
}

TelemetrySpanRecord TelemetrySpanRecord::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, "a span record");
    TelemetrySpanRecord record;
    record.id = TelemetrySpanID::fromJson(requireMember(object, "id"));
    record.traceID = TelemetryTraceID::fromJson(requireMember(object, "traceID"));
    if (object.contains(QStringLiteral("parentSpanID"))) {
        record.parentSpanID = TelemetrySpanID::fromJson(object.value(QStringLiteral("parentSpanID")));
    }
    record.name = requireString(object, "name");
    record.startedAt = decodeInstant(object, "startedAt");
    if (object.contains(QStringLiteral("endedAt"))) {
        record.endedAt = decodeInstant(object, "endedAt");
    }
    record.status = TelemetryStatus::fromJson(requireMember(object, "status"));
    record.attributes = attributesFromJson(requireMember(object, "attributes"));
    for (const QJsonValue& event : requireArray(object, "events")) {
        record.events.append(TelemetryEventRecord::fromJson(event));
    }
    for (const QJsonValue& link : requireArray(object, "links")) {
        record.links.append(TelemetrySpanLink::fromJson(link));
    }
    return record;
}

} // namespace velka
