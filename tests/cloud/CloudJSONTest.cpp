#include "cloud/CloudJSON.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace velka;

TEST(BackendJSONTest, DecodesDatesWithAndWithoutFractionsAndOffsets)
{
    const QDateTime instant(QDate(2026, 3, 1), QTime(12, 30, 5, 250), Qt::UTC);
    const QDateTime whole(QDate(2026, 3, 1), QTime(12, 30, 5), Qt::UTC);
    struct Row {
        const char* text;
        QDateTime expected;
    } rows[] = {
        {"2026-03-01T12:30:05.250Z", instant},
        {"2026-03-01T12:30:05Z", whole},
        {"2026-03-01T14:30:05.250+02:00", instant},
        {"2026-03-01T07:30:05-05:00", whole},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(BackendJSON::decodeDate(QJsonValue(QString::fromLatin1(row.text))), row.expected) << row.text;
    }
}

TEST(BackendJSONTest, RejectsNonDatesWithTheRightKindOfError)
{
    for (const char* text : {"2026-03-01", "yesterday", "", "2026-03-01 12:30:05Z"}) {
        try {
            BackendJSON::decodeDate(QJsonValue(QString::fromLatin1(text)), QStringLiteral("expires_at"));
            FAIL() << text;
        } catch (const JSONDecodingError& e) {
            EXPECT_EQ(e.kind(), JSONDecodingError::Kind::dataCorrupted);
            EXPECT_EQ(e.debugDescription(), QStringLiteral("Invalid date: ") + QString::fromLatin1(text));
            EXPECT_EQ(e.codingPath(), "expires_at");
        }
    }
    try {
        BackendJSON::decodeDate(QJsonValue(1767225600));
        FAIL();
    } catch (const JSONDecodingError& e) {
        EXPECT_EQ(e.kind(), JSONDecodingError::Kind::typeMismatch);
        EXPECT_FALSE(e.debugDescription().startsWith("Invalid date"));
    }
}

TEST(BackendJSONTest, EncodedDatesCarryMillisecondsAndRoundTrip)
{
    const QDateTime local(QDate(2026, 7, 4), QTime(23, 59, 59, 7), QTimeZone(3600));
    const QJsonValue encoded = BackendJSON::encodeDate(local);
    EXPECT_EQ(encoded.toString(), "2026-07-04T22:59:59.007Z");
    EXPECT_EQ(BackendJSON::decodeDate(encoded), local);
    EXPECT_EQ(BackendJSON::encodeDate(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)).toString(),
              "2026-01-01T00:00:00.000Z");
}

TEST(JSONReadTest, MemberReadersEnforceTypesAndPresence)
{
    const QJsonObject o = JSONRead::object(R"({"s":"x","n":1.5,"i":3,"b":true,"nul":null,"o":{"k":"v"},"a":[1]})");
    EXPECT_EQ(JSONRead::requiredString(o, "s"), "x");
    EXPECT_EQ(JSONRead::optionalString(o, "missing"), std::nullopt);
    EXPECT_EQ(JSONRead::optionalString(o, "nul"), std::nullopt);
    EXPECT_DOUBLE_EQ(JSONRead::requiredDouble(o, "n"), 1.5);
    EXPECT_EQ(JSONRead::requiredInteger(o, "i"), 3);
    EXPECT_EQ(JSONRead::optionalBool(o, "b"), true);
    EXPECT_EQ(JSONRead::requiredObject(o, "o").value("k").toString(), "v");
    EXPECT_EQ(JSONRead::requiredArray(o, "a").size(), 1);

    using K = JSONDecodingError::Kind;
    struct Row {
        std::function<void()> read;
        K kind;
        const char* path;
    } rows[] = {
        {[&] { JSONRead::requiredString(o, "n"); }, K::typeMismatch, "n"},
        {[&] { JSONRead::optionalString(o, "b", "outer"); }, K::typeMismatch, "outer.b"},
        {[&] { JSONRead::requiredString(o, "missing"); }, K::keyNotFound, "missing"},
        {[&] { JSONRead::requiredString(o, "nul"); }, K::valueNotFound, "nul"},
        {[&] { JSONRead::requiredInteger(o, "n"); }, K::typeMismatch, "n"},
        {[&] { JSONRead::optionalObject(o, "a"); }, K::typeMismatch, "a"},
    };
    for (const auto& row : rows) {
        try {
            row.read();
            ADD_FAILURE() << row.path;
        } catch (const JSONDecodingError& e) {
            EXPECT_EQ(e.kind(), row.kind) << row.path;
            EXPECT_EQ(e.codingPath(), row.path);
        }
    }
}

TEST(JSONReadTest, BodiesThatAreNotOneObjectFail)
{
    const std::pair<QByteArray, JSONDecodingError::Kind> rows[] = {
        {"", JSONDecodingError::Kind::dataCorrupted},
        {"<html><body>502 Bad Gateway</body></html>", JSONDecodingError::Kind::dataCorrupted},
        {R"({"text": "cut off)", JSONDecodingError::Kind::dataCorrupted},
        {"[1,2]", JSONDecodingError::Kind::typeMismatch},
    };
    for (const auto& [body, kind] : rows) {
        try {
            JSONRead::object(body);
            ADD_FAILURE() << body.constData();
        } catch (const JSONDecodingError& e) {
            EXPECT_EQ(e.kind(), kind) << body.constData();
        }
    }
}
