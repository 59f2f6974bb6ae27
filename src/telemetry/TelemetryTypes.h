#pragma once

// The small value types all telemetry is made of: trace and span identifiers, the trace context
// a dictation carries from step to step, attribute values and maps, span end states, event
// severities and span links, with their fixed JSON forms.
//
// Every type here is a plain value: copy it freely between threads; nothing is shared.

#include "core/runtime/Error.h"
#include "core/runtime/RawEnum.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUuid>

#include <concepts>
#include <functional>
#include <optional>
#include <variant>

namespace velka {

// Raised when a telemetry JSON form does not have the expected shape. message() names the
// member that failed; it never contains the decoded values.
class TelemetryDecodingError : public Error {
public:
    explicit TelemetryDecodingError(QString message);
};

// The canonical text of a new random UUID: 36 characters, upper-case hex, 8-4-4-4-12.
QString newUppercaseUuidString();
// The canonical upper-case text of `uuid`.
QString uppercaseUuidString(const QUuid& uuid);

namespace detail {
struct TraceIdTag;
struct SpanIdTag;
} // namespace detail

// An identifier that is just its text. Trace and span identifiers are two instantiations and
// therefore distinct types: one never converts into the other.
template<typename Tag>
class TelemetryIdentifier {
public:
    TelemetryIdentifier() = default;
    explicit TelemetryIdentifier(QString rawValue) : m_rawValue(std::move(rawValue)) {}

    // A fresh identifier: the upper-case text of a new random UUID.
    static TelemetryIdentifier make() { return TelemetryIdentifier(newUppercaseUuidString()); }

    const QString& rawValue() const noexcept { return m_rawValue; }
    QString toString() const { return m_rawValue; }

    friend bool operator==(const TelemetryIdentifier&, const TelemetryIdentifier&) = default;
    friend auto operator<=>(const TelemetryIdentifier& a, const TelemetryIdentifier& b)
    {
        return a.m_rawValue.compare(b.m_rawValue) <=> 0;
    }
    friend size_t qHash(const TelemetryIdentifier& id, size_t seed = 0) noexcept
    {
        return ::qHash(id.m_rawValue, seed);
    }

    // JSON form: {"rawValue": "<text>"}; never a bare string.
    QJsonObject toJson() const { return QJsonObject{{QStringLiteral("rawValue"), m_rawValue}}; }
    static TelemetryIdentifier fromJson(const QJsonValue& value);

private:
    QString m_rawValue;
};

using TelemetryTraceID = TelemetryIdentifier<detail::TraceIdTag>;
using TelemetrySpanID = TelemetryIdentifier<detail::SpanIdTag>;

namespace detail {
QString decodeIdentifierText(const QJsonValue& value);
} // namespace detail

template<typename Tag>
TelemetryIdentifier<Tag> TelemetryIdentifier<Tag>::fromJson(const QJsonValue& value)
{
    return TelemetryIdentifier(detail::decodeIdentifierText(value));
}

// One attribute value: a text, a signed 64-bit integer, a double or a flag. Each constructor
// gives its own case; an integer never equals a double of the same number, and a NaN equals
// nothing (including itself).
class TelemetryAttributeValue {
public:
    enum class Kind { string, int_, double_, bool_ };

    TelemetryAttributeValue() : m_value(QString()) {}
    TelemetryAttributeValue(QString text) : m_value(std::move(text)) {}
    TelemetryAttributeValue(const char* utf8) : m_value(QString::fromUtf8(utf8)) {}
    TelemetryAttributeValue(const char16_t* text) : m_value(QString::fromUtf16(text)) {}
    TelemetryAttributeValue(QLatin1String text) : m_value(QString(text)) {}
    template<std::integral T>
        requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t>)
    TelemetryAttributeValue(T number) : m_value(static_cast<qint64>(number))
    {
    }
    template<std::floating_point T>
    TelemetryAttributeValue(T number) : m_value(static_cast<double>(number))
    {
    }
    template<std::same_as<bool> T>
    TelemetryAttributeValue(T flag) : m_value(flag)
    {
    }

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    bool isString() const noexcept { return kind() == Kind::string; }
    bool isInt() const noexcept { return kind() == Kind::int_; }
    bool isDouble() const noexcept { return kind() == Kind::double_; }
    bool isBool() const noexcept { return kind() == Kind::bool_; }

    // The content; empty/zero/false when the value is of another case.
    QString stringValue() const;
    qint64 intValue() const;
    double doubleValue() const;
    bool boolValue() const;

    friend bool operator==(const TelemetryAttributeValue& a, const TelemetryAttributeValue& b)
    {
        return a.m_value == b.m_value;
    }

    // JSON form: {"string": {"_0": "..."}}, {"int": {"_0": 3}}, {"double": {"_0": 3.5}},
    // {"bool": {"_0": true}}. A double without a JSON number form (NaN, infinities) is written
    // as the text "NaN", "Infinity" or "-Infinity" and read back from it, so a record holding
    // one still encodes and decodes.
    QJsonObject toJson() const;
    static TelemetryAttributeValue fromJson(const QJsonValue& value);

private:
    std::variant<QString, qint64, double, bool> m_value;
};

// Attribute key (dotted lower-case words, e.g. "error.category") -> value; each key once.
using TelemetryAttributes = QMap<QString, TelemetryAttributeValue>;

// JSON form: one member per key, holding the value's object.
QJsonObject attributesToJson(const TelemetryAttributes& attributes);
TelemetryAttributes attributesFromJson(const QJsonValue& value);

// How a span ended. `error` carries a category word of TelemetryRedactor and an optional
// message; the system always leaves the message absent so no error text reaches telemetry.
class TelemetryStatus {
public:
    enum class Kind { unset, ok, error, cancelled };

    TelemetryStatus() = default; // unset
    static TelemetryStatus unset() { return {}; }
    static TelemetryStatus ok() { return TelemetryStatus(Kind::ok); }
    static TelemetryStatus cancelled() { return TelemetryStatus(Kind::cancelled); }
    static TelemetryStatus error(QString category, std::optional<QString> message = std::nullopt);

    Kind kind() const noexcept { return m_kind; }
    // For `error` only; empty / absent otherwise.
    const QString& category() const noexcept { return m_category; }
    const std::optional<QString>& message() const noexcept { return m_message; }

    friend bool operator==(const TelemetryStatus&, const TelemetryStatus&) = default;

    // JSON form: {"unset": {}}, {"ok": {}}, {"cancelled": {}},
    // {"error": {"category": "...", "message": "..." (only when present)}}.
    QJsonObject toJson() const;
    static TelemetryStatus fromJson(const QJsonValue& value);

private:
    explicit TelemetryStatus(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::unset;
    QString m_category;
    std::optional<QString> m_message;
};

// Severity of an event, ordered debug < info < warning < error (enum order).
enum class TelemetrySeverity { debug, info, warning, error };

template<>
struct EnumTraits<TelemetrySeverity> {
    static constexpr EnumEntry<TelemetrySeverity> entries[] = {
        {TelemetrySeverity::debug, u"debug"},
        {TelemetrySeverity::info, u"info"},
        {TelemetrySeverity::warning, u"warning"},
        {TelemetrySeverity::error, u"error"},
    };
};

// JSON form: the bare text ("debug", "info", "warning", "error"); any other value fails.
QJsonValue severityToJson(TelemetrySeverity severity);
TelemetrySeverity severityFromJson(const QJsonValue& value);

// A reference from a span to another trace or span.
struct TelemetrySpanLink {
    TelemetryTraceID traceID;
    std::optional<TelemetrySpanID> spanID;
    TelemetryAttributes attributes;

    friend bool operator==(const TelemetrySpanLink&, const TelemetrySpanLink&) = default;

    // JSON form: {"traceID": {...}, "spanID": {...} (only when present), "attributes": {...}}.
    QJsonObject toJson() const;
    static TelemetrySpanLink fromJson(const QJsonValue& value);
};

// What a piece of work knows about the trace it belongs to. Passed explicitly down a dictation
// (functions take a TelemetryContext or std::optional<TelemetryContext>). Has no JSON form.
struct TelemetryContext {
    TelemetryTraceID traceID;
    std::optional<TelemetrySpanID> parentSpanID;
    std::optional<QUuid> jobID;
    std::optional<qint64> generation;
    TelemetryAttributes attributes;

    // The root context of a dictation job: the trace id is the job id's upper-case UUID text,
    // no parent span, the job id and generation set, no attributes.
    static TelemetryContext forJob(const QUuid& jobID, std::optional<qint64> generation);

    friend bool operator==(const TelemetryContext&, const TelemetryContext&) = default;
};

} // namespace velka

template<typename Tag>
struct std::hash<velka::TelemetryIdentifier<Tag>> {
    size_t operator()(const velka::TelemetryIdentifier<Tag>& id) const noexcept { return qHash(id); }
};
