#include "telemetry/TelemetryTypes.h"

#include <cmath>
#include <limits>

namespace velka {

namespace {

const QString kRawValue = QStringLiteral("rawValue");
const QString kContent = QStringLiteral("_0");
const QString kTooManyKeys = QStringLiteral("Invalid number of keys found, expected one.");

QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QJsonObject requireObject(const QJsonValue& value, const QString& what)
{
    if (!value.isObject()) {
        throw TelemetryDecodingError(QStringLiteral("Expected an object for %1.").arg(what));
    }
    return value.toObject();
}

// Of `object`'s members, exactly one must be named after one of `cases`; returns its name.
QString singleCaseMember(const QJsonObject& object, std::initializer_list<const char*> cases)
{
    QString found;
    int count = 0;
    for (const char* name : cases) {
        const QString key = QString::fromLatin1(name);
        if (object.contains(key)) {
            found = key;
            ++count;
        }
    }
    if (count != 1) {
        throw TelemetryDecodingError(kTooManyKeys);
    }
    return found;
}

QString requireString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) {
        throw TelemetryDecodingError(QStringLiteral("Missing member %1.").arg(quoted(key)));
    }
    if (!value.isString()) {
        throw TelemetryDecodingError(QStringLiteral("Expected a string for %1.").arg(quoted(key)));
    }
    return value.toString();
}

// An integral JSON number that fits a signed 64-bit integer. Qt keeps integer literals exact;
// a number written with a fraction or exponent arrives as a double and is accepted only when
// it has no fractional part and lies within range.
std::optional<qint64> exactInteger(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int) {
        return variant.toLongLong();
    }
    const double d = value.toDouble();
    // 2^63 is exactly representable; every double below it and >= -2^63 fits.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(d) || std::trunc(d) != d || d < -kLimit || d >= kLimit) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}

} // namespace

TelemetryDecodingError::TelemetryDecodingError(QString message)
    : Error(std::move(message), QStringLiteral("DecodingError"))
{
}

QString newUppercaseUuidString()
{
    return uppercaseUuidString(QUuid::createUuid());
}

QString uppercaseUuidString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

namespace detail {
QString decodeIdentifierText(const QJsonValue& value)
{
    return requireString(requireObject(value, QStringLiteral("an identifier")), kRawValue);
}
} // namespace detail

// MARK: attribute values

QString TelemetryAttributeValue::stringValue() const
{
    const auto* text = std::get_if<QString>(&m_value);
    return text ? *text : QString();
}

qint64 TelemetryAttributeValue::intValue() const
{
    const auto* number = std::get_if<qint64>(&m_value);
    return number ? *number : 0;
}

double TelemetryAttributeValue::doubleValue() const
{
    const auto* number = std::get_if<double>(&m_value);
    return number ? *number : 0.0;
}

bool TelemetryAttributeValue::boolValue() const
{
    const auto* flag = std::get_if<bool>(&m_value);
    return flag ? *flag : false;
}

QJsonObject TelemetryAttributeValue::toJson() const
{
    QJsonValue content;
    QString name;
    switch (kind()) {
    case Kind::string:
        name = QStringLiteral("string");
        content = std::get<QString>(m_value);
        break;
    case Kind::int_:
        name = QStringLiteral("int");
        content = std::get<qint64>(m_value);
        break;
    case Kind::double_: {
        name = QStringLiteral("double");
        const double d = std::get<double>(m_value);
        if (std::isnan(d)) {
            content = QStringLiteral("NaN");
        } else if (std::isinf(d)) {
            content = d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        } else {
            content = d;
        }
        break;
    }
    case Kind::bool_:
        name = QStringLiteral("bool");
        content = std::get<bool>(m_value);
        break;
    }
    return QJsonObject{{name, QJsonObject{{kContent, content}}}};
}

TelemetryAttributeValue TelemetryAttributeValue::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("an attribute value"));
    const QString name = singleCaseMember(object, {"string", "int", "double", "bool"});
    const QJsonObject inner = requireObject(object.value(name), quoted(name));
    const QJsonValue content = inner.value(kContent);
    if (content.isUndefined()) {
        throw TelemetryDecodingError(QStringLiteral("Missing member %1.").arg(quoted(kContent)));
    }
    const auto mismatch = [&](const char* expected) {
        return TelemetryDecodingError(QStringLiteral("Expected %1 for %2 attribute value.")
                                          .arg(QLatin1String(expected), quoted(name)));
    };
    if (name == QLatin1String("string")) {
        if (!content.isString()) {
            throw mismatch("a string");
        }
        return TelemetryAttributeValue(content.toString());
    }
    if (name == QLatin1String("int")) {
        const auto number = exactInteger(content);
        if (!number) {
            throw mismatch("a 64-bit integer");
        }
        return TelemetryAttributeValue(*number);
    }
    if (name == QLatin1String("double")) {
        if (content.isDouble()) {
            return TelemetryAttributeValue(content.toDouble());
        }
        if (content.isString()) {
            const QString text = content.toString();
            if (text == QLatin1String("NaN")) {
                return TelemetryAttributeValue(std::numeric_limits<double>::quiet_NaN());
            }
            if (text == QLatin1String("Infinity")) {
                return TelemetryAttributeValue(std::numeric_limits<double>::infinity());
            }
            if (text == QLatin1String("-Infinity")) {
                return TelemetryAttributeValue(-std::numeric_limits<double>::infinity());
            }
        }
        throw mismatch("a number");
    }
    if (!content.isBool()) {
        throw mismatch("true or false");
    }
    return TelemetryAttributeValue(content.toBool());
}

QJsonObject attributesToJson(const TelemetryAttributes& attributes)
{
    QJsonObject object;
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it) {
        object.insert(it.key(), it.value().toJson());
    }
    return object;
}

TelemetryAttributes attributesFromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("an attribute map"));
    TelemetryAttributes attributes;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        attributes.insert(it.key(), TelemetryAttributeValue::fromJson(it.value()));
    }
    return attributes;
}

// MARK: status

TelemetryStatus TelemetryStatus::error(QString category, std::optional<QString> message)
{
    TelemetryStatus status(Kind::error);
    status.m_category = std::move(category);
    status.m_message = std::move(message);
    return status;
}

QJsonObject TelemetryStatus::toJson() const
{
    switch (m_kind) {
    case Kind::unset:
        return QJsonObject{{QStringLiteral("unset"), QJsonObject()}};
    case Kind::ok:
        return QJsonObject{{QStringLiteral("ok"), QJsonObject()}};
    case Kind::cancelled:
        return QJsonObject{{QStringLiteral("cancelled"), QJsonObject()}};
    case Kind::error:
        break;
    }
    QJsonObject inner{{QStringLiteral("category"), m_category}};
    if (m_message) {
        inner.insert(QStringLiteral("message"), *m_message);
    }
    return QJsonObject{{QStringLiteral("error"), inner}};
}

TelemetryStatus TelemetryStatus::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("a status"));
    const QString name = singleCaseMember(object, {"unset", "ok", "error", "cancelled"});
    const QJsonObject inner = requireObject(object.value(name), quoted(name));
    if (name == QLatin1String("unset")) {
        return unset();
    }
    if (name == QLatin1String("ok")) {
        return ok();
    }
    if (name == QLatin1String("cancelled")) {
        return cancelled();
    }
    const QString category = requireString(inner, QStringLiteral("category"));
    std::optional<QString> message;
    if (inner.contains(QStringLiteral("message"))) {
        message = requireString(inner, QStringLiteral("message"));
    }
    return error(category, message);
}

// MARK: severity

QJsonValue severityToJson(TelemetrySeverity severity)
{
    return rawValue(severity);
}

TelemetrySeverity severityFromJson(const QJsonValue& value)
{
    if (value.isString()) {
        if (const auto severity = enumFromRaw<TelemetrySeverity>(value.toString())) {
            return *severity;
        }
    }
    throw TelemetryDecodingError(QStringLiteral("Expected one of \"debug\", \"info\", \"warning\", \"error\" for a severity."));
}

// MARK: span link

QJsonObject TelemetrySpanLink::toJson() const
{
    QJsonObject object{{QStringLiteral("traceID"), traceID.toJson()},
                       {QStringLiteral("attributes"), attributesToJson(attributes)}};
    if (spanID) {
        object.insert(QStringLiteral("spanID"), spanID->toJson());
    }
    return object;
}

TelemetrySpanLink TelemetrySpanLink::fromJson(const QJsonValue& value)
{
    const QJsonObject object = requireObject(value, QStringLiteral("a span link"));
    TelemetrySpanLink link;
    if (!object.contains(QStringLiteral("traceID"))) {
        throw TelemetryDecodingError(QStringLiteral("Missing member \"traceID\"."));
    }
    link.traceID = TelemetryTraceID::fromJson(object.value(QStringLiteral("traceID")));
    if (object.contains(QStringLiteral("spanID"))) {
        link.spanID = TelemetrySpanID::fromJson(object.value(QStringLiteral("spanID")));
    }
    if (!object.contains(QStringLiteral("attributes"))) {
        throw TelemetryDecodingError(QStringLiteral("Missing member \"attributes\"."));
    }
    link.attributes = attributesFromJson(object.value(QStringLiteral("attributes")));
    return link;
}

// MARK: context

TelemetryContext TelemetryContext::forJob(const QUuid& jobID, std::optional<qint64> generation)
{
    TelemetryContext context;
    context.traceID = TelemetryTraceID(uppercaseUuidString(jobID));
    context.jobID = jobID;
    context.generation = generation;
    return context;
}

} // namespace velka
