#pragma once

// JSON coding shared by the cloud layer: strict readers for the members of a decoded object
// (wrong types and missing required members are errors with the coding path), and the date form
// of the product's own cloud service and of the saved feedback draft: ISO-8601 internet
// date-time, written with milliseconds and "Z", read with or without fractional seconds.
//
// Readers follow one rule for optional members: absent or null gives no value; any other type
// than the expected one is a type mismatch.

#include "core/runtime/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace velka {

class JSONDecodingError : public Error {
public:
    enum class Kind { dataCorrupted, typeMismatch, keyNotFound, valueNotFound };

    JSONDecodingError(Kind kind, QString codingPath, QString debugDescription);

    Kind kind() const noexcept { return m_kind; }
    // Dotted path of the member that failed ("" for the top level).
    const QString& codingPath() const noexcept { return m_codingPath; }
    const QString& debugDescription() const noexcept { return m_debugDescription; }

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_debugDescription;
};

namespace BackendJSON {

// The date as a JSON string: "2026-01-15T09:00:00.000Z" (always three fraction digits, UTC).
QJsonValue encodeDate(const QDateTime& date);
// Reads a date: a string with fractional seconds, else without; a numeric zone offset is
// honoured. A value that is not a string is a type mismatch; any other text is data corrupted
// with the description "Invalid date: " followed by the text.
QDateTime decodeDate(const QJsonValue& value, const QString& codingPath = {});

// Compact UTF-8 JSON.
QByteArray encode(const QJsonObject& object);

} // namespace BackendJSON

namespace JSONRead {

// Parses bytes that must hold one JSON object. Empty bodies, invalid JSON and other top-level
// values are data corrupted.
QJsonObject object(const QByteArray& bytes);

QString path(const QString& parent, const QString& key);

QString requiredString(const QJsonObject& object, const QString& key, const QString& parentPath = {});
std::optional<QString> optionalString(const QJsonObject& object, const QString& key, const QString& parentPath = {});
double requiredDouble(const QJsonObject& object, const QString& key, const QString& parentPath = {});
std::optional<double> optionalDouble(const QJsonObject& object, const QString& key, const QString& parentPath = {});
// Whole numbers only; a fraction is a type mismatch.
qint64 requiredInteger(const QJsonObject& object, const QString& key, const QString& parentPath = {});
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key, const QString& parentPath = {});
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key, const QString& parentPath = {});
QJsonObject requiredObject(const QJsonObject& object, const QString& key, const QString& parentPath = {});
std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key, const QString& parentPath = {});
QJsonArray requiredArray(const QJsonObject& object, const QString& key, const QString& parentPath = {});
std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key, const QString& parentPath = {});
std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key, const QString& parentPath = {});
QDateTime requiredDate(const QJsonObject& object, const QString& key, const QString& parentPath = {});

} // namespace JSONRead

} // namespace velka
