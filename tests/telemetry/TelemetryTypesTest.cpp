#include "telemetry/TelemetryTypes.h"

#include "support/telemetry/DecodingFailure.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace velka;
using velka::test::decodingFailure;

namespace {

QJsonValue parse(const char* text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array().at(0);
}

QByteArray compact(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

} // namespace

TEST(TelemetryIdentifiers, NewIdsAreUpperCaseUuidTextAndDistinct)
{
    const QRegularExpression format(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const auto trace = TelemetryTraceID::make();
    const auto span = TelemetrySpanID::make();
    EXPECT_TRUE(format.match(trace.rawValue()).hasMatch()) << trace.rawValue().toStdString();
    EXPECT_TRUE(format.match(span.rawValue()).hasMatch()) << span.rawValue().toStdString();
    EXPECT_NE(TelemetryTraceID::make(), TelemetryTraceID::make());
    EXPECT_EQ(trace.toString(), trace.rawValue());

    // Trace and span ids are different types: one never stands where the other is expected.
    static_assert(!std::is_convertible_v<TelemetryTraceID, TelemetrySpanID>);
    static_assert(!std::is_convertible_v<TelemetrySpanID, TelemetryTraceID>);
    static_assert(!std::is_convertible_v<QString, TelemetrySpanID>);
}

TEST(TelemetryIdentifiers, JsonFormIsRawValueObject)
{
    const TelemetrySpanID id(QStringLiteral("ABC"));
    EXPECT_EQ(compact(id.toJson()), R"({"rawValue":"ABC"})");
    EXPECT_EQ(TelemetrySpanID::fromJson(parse(R"({"rawValue":"ABC","other":1})")), id);

    for (const char* bad : {R"("ABC")", R"({})", R"({"rawValue":5})", "null"}) {
        EXPECT_NE(decodingFailure([&] { TelemetryTraceID::fromJson(parse(bad)); }), "<no error>") << bad;
    }
}

TEST(TelemetryContextTest, RootContextOfJobAndEquality)
{
    const QUuid job = QUuid::createUuid();
    const TelemetryContext root = TelemetryContext::forJob(job, 7);
    EXPECT_EQ(root.traceID.rawValue(), job.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(root.parentSpanID.has_value());
    EXPECT_EQ(root.jobID, job);
    EXPECT_EQ(root.generation, 7);
    EXPECT_TRUE(root.attributes.isEmpty());

    TelemetryContext other = root;
    EXPECT_EQ(other, root);
    other.attributes.insert(QStringLiteral("velka.phase"), "stack");
    EXPECT_NE(other, root); // differing only in attributes
}

TEST(TelemetryAttributeValueTest, CasesAndEquality)
{
    EXPECT_TRUE(TelemetryAttributeValue("text").isString());
    EXPECT_TRUE(TelemetryAttributeValue(QStringLiteral("text")).isString());
    EXPECT_TRUE(TelemetryAttributeValue(3).isInt());
    EXPECT_TRUE(TelemetryAttributeValue(qint64(1) << 40).isInt());
    EXPECT_TRUE(TelemetryAttributeValue(3.0).isDouble());
    EXPECT_TRUE(TelemetryAttributeValue(true).isBool());

    EXPECT_NE(TelemetryAttributeValue(3), TelemetryAttributeValue(3.0));
    EXPECT_EQ(TelemetryAttributeValue(3), TelemetryAttributeValue(qint64(3)));
    EXPECT_NE(TelemetryAttributeValue("1"), TelemetryAttributeValue(1));
    EXPECT_NE(TelemetryAttributeValue(true), TelemetryAttributeValue(1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(TelemetryAttributeValue(nan), TelemetryAttributeValue(nan));
}

TEST(TelemetryAttributeValueTest, JsonEncodingTable)
{
    struct Case {
        TelemetryAttributeValue value;
        const char* json;
    };
    const Case cases[] = {
        {"openai", R"({"string":{"_0":"openai"}})"},
        {3, R"({"int":{"_0":3}})"},
        {std::numeric_limits<qint64>::max(), R"({"int":{"_0":9223372036854775807}})"},
        {std::numeric_limits<qint64>::min(), R"({"int":{"_0":-9223372036854775808}})"},
        {3.0, R"({"double":{"_0":3}})"},
        {0.25, R"({"double":{"_0":0.25}})"},
        {false, R"({"bool":{"_0":false}})"},
        {std::numeric_limits<double>::infinity(), R"({"double":{"_0":"Infinity"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(c.value.toJson()), QByteArray(c.json));
        EXPECT_EQ(TelemetryAttributeValue::fromJson(parse(c.json)), c.value) << c.json;
    }
    // NaN has no JSON number; it still travels and comes back as NaN.
    const auto nan = TelemetryAttributeValue::fromJson(
        TelemetryAttributeValue(std::numeric_limits<double>::quiet_NaN()).toJson());
    EXPECT_TRUE(nan.isDouble());
    EXPECT_TRUE(std::isnan(nan.doubleValue()));
}

TEST(TelemetryAttributeValueTest, DecodingRules)
{
    struct Case {
        const char* json;
        std::optional<TelemetryAttributeValue> expected; // nullopt: decoding fails
    };
    const Case cases[] = {
        {R"({"double":{"_0":2}})", TelemetryAttributeValue(2.0)},
        {R"({"int":{"_0":2.0}})", TelemetryAttributeValue(2)},
        {R"({"int":{"_0":2.5}})", std::nullopt},
        {R"({"int":{"_0":1e19}})", std::nullopt},
        {R"({"int":{"_0":"2"}})", std::nullopt},
        {R"({"bool":{"_0":1}})", std::nullopt},
        {R"({"string":{"_0":3}})", std::nullopt},
        {R"({"string":{}})", std::nullopt},
        {R"({"string":"x"})", std::nullopt},
        {R"({"string":{"_0":"x"},"note":1})", TelemetryAttributeValue("x")},
        {R"({"double":{"_0":"nan-ish"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(TelemetryAttributeValue::fromJson(parse(c.json)), *c.expected) << c.json;
        } else {
            EXPECT_NE(decodingFailure([&] { TelemetryAttributeValue::fromJson(parse(c.json)); }),
                      "<no error>")
                << c.json;
        }
    }
    for (const char* json : {R"({})", R"({"other":{"_0":1}})", R"({"int":{"_0":1},"double":{"_0":1}})"}) {
        EXPECT_EQ(decodingFailure([&] { TelemetryAttributeValue::fromJson(parse(json)); }),
                  "Invalid number of keys found, expected one.")
            << json;
    }
}

TEST(TelemetryAttributesTest, MapRoundTripsAndOneBadValueFailsTheMap)
{
    const TelemetryAttributes attributes{{QStringLiteral("velka.phase"), "cloud"},
                                         {QStringLiteral("http.response.status_code"), 429},
                                         {QStringLiteral("velka.stack.enabled"), true}};
    const QJsonObject json = attributesToJson(attributes);
    EXPECT_EQ(json.value(QStringLiteral("http.response.status_code")).toObject(),
              parse(R"({"int":{"_0":429}})").toObject());
    EXPECT_EQ(attributesFromJson(json), attributes);
    EXPECT_TRUE(attributesFromJson(QJsonObject()).isEmpty());
    EXPECT_NE(decodingFailure([] { attributesFromJson(parse(R"({"a":{"int":{"_0":1}},"b":{"x":{}}})")); }),
              "<no error>");
}

TEST(TelemetryStatusTest, JsonFormsAndEquality)
{
    struct Case {
        TelemetryStatus status;
        const char* json;
    };
    const Case cases[] = {
        {TelemetryStatus::unset(), R"({"unset":{}})"},
        {TelemetryStatus::ok(), R"({"ok":{}})"},
        {TelemetryStatus::cancelled(), R"({"cancelled":{}})"},
        {TelemetryStatus::error(QStringLiteral("network")), R"({"error":{"category":"network"}})"},
        {TelemetryStatus::error(QStringLiteral("auth"), QStringLiteral("m")),
         R"({"error":{"category":"auth","message":"m"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compact(c.status.toJson()), QByteArray(c.json));
        EXPECT_EQ(TelemetryStatus::fromJson(parse(c.json)), c.status) << c.json;
    }
    EXPECT_EQ(TelemetryStatus(), TelemetryStatus::unset());
    EXPECT_NE(TelemetryStatus::error(QStringLiteral("a")), TelemetryStatus::error(QStringLiteral("b")));
    EXPECT_NE(TelemetryStatus::error(QStringLiteral("a")),
              TelemetryStatus::error(QStringLiteral("a"), QStringLiteral("")));
    EXPECT_NE(TelemetryStatus::ok(), TelemetryStatus::cancelled());

    // Members named after no case are ignored; the content of the empty cases is not examined.
    EXPECT_EQ(TelemetryStatus::fromJson(parse(R"({"ok":{"x":1},"note":"n"})")), TelemetryStatus::ok());
    EXPECT_EQ(decodingFailure([] { TelemetryStatus::fromJson(parse(R"({"ok":{},"error":{"category":"x"}})")); }),
              "Invalid number of keys found, expected one.");
    EXPECT_EQ(decodingFailure([] { TelemetryStatus::fromJson(parse(R"({})")); }),
              "Invalid number of keys found, expected one.");
    for (const char* bad : {R"({"error":{}})", R"({"error":{"category":1}})",
                            R"({"error":{"category":"x","message":2}})", R"({"ok":true})", R"("ok")"}) {
        EXPECT_NE(decodingFailure([&] { TelemetryStatus::fromJson(parse(bad)); }), "<no error>") << bad;
    }
}

TEST(TelemetrySeverityTest, OrderTextAndJson)
{
    EXPECT_LT(TelemetrySeverity::info, TelemetrySeverity::warning);
    EXPECT_LT(TelemetrySeverity::warning, TelemetrySeverity::error);
    const auto all = allCases<TelemetrySeverity>();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0], TelemetrySeverity::debug);
    EXPECT_EQ(all[3], TelemetrySeverity::error);
    for (auto severity : all) {
        EXPECT_EQ(severityFromJson(severityToJson(severity)), severity);
    }
    EXPECT_EQ(severityToJson(TelemetrySeverity::warning), QJsonValue(QStringLiteral("warning")));
    for (const char* bad : {R"("Warning")", R"("fatal")", "1", R"({"warning":{}})"}) {
        EXPECT_NE(decodingFailure([&] { severityFromJson(parse(bad)); }), "<no error>") << bad;
    }
}

TEST(TelemetrySpanLinkTest, JsonFormWithAndWithoutSpan)
{
    TelemetrySpanLink link{TelemetryTraceID(QStringLiteral("T")), std::nullopt,
                           {{QStringLiteral("velka.link.type"), "dictation_segment"}}};
    const char* withoutSpan =
        R"({"attributes":{"velka.link.type":{"string":{"_0":"dictation_segment"}}},"traceID":{"rawValue":"T"}})";
    EXPECT_EQ(compact(link.toJson()), QByteArray(withoutSpan));
    EXPECT_EQ(TelemetrySpanLink::fromJson(parse(withoutSpan)), link);

    link.spanID = TelemetrySpanID(QStringLiteral("S"));
    EXPECT_EQ(link.toJson().value(QStringLiteral("spanID")).toObject(), parse(R"({"rawValue":"S"})").toObject());
    EXPECT_EQ(TelemetrySpanLink::fromJson(link.toJson()), link);

    for (const char* bad : {R"({"traceID":{"rawValue":"T"}})", R"({"attributes":{}})",
                            R"({"traceID":{"rawValue":"T"},"attributes":{},"spanID":"S"})"}) {
        EXPECT_NE(decodingFailure([&] { TelemetrySpanLink::fromJson(parse(bad)); }), "<no error>") << bad;
    }
}
