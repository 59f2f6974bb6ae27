#pragma once

// Strict reading and sparse writing of the members of the JSON records kept in the application
// folders (Inbox items, transcript records): a required member must be present with its type,
// an optional one may be absent or null but never of another type, dates have whole seconds,
// and optional values without a value are left out when writing.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

namespace velka::jsonfields {

// Thrown by the readers below; carries why the record does not decode.
struct DecodeFailure {
    QString reason;
};

QString requiredString(const QJsonObject& object, const QString& key);
std::optional<QString> optionalString(const QJsonObject& object, const QString& key);
// A whole-second ISO-8601 date with the suffix Z.
QDateTime requiredDate(const QJsonObject& object, const QString& key);
bool requiredBool(const QJsonObject& object, const QString& key);
std::optional<double> optionalNumber(const QJsonObject& object, const QString& key);

void insertText(QJsonObject& object, const QString& key, const std::optional<QString>& value);
// A number with no JSON form (infinite, NaN) is left out like an absent one.
void insertNumber(QJsonObject& object, const QString& key, const std::optional<double>& value);

// Runs `decode`, which reads with the functions above; a DecodeFailure gives no value and its
// reason in `error`.
template<typename Decode>
auto decodeRecord(QString* error, Decode&& decode) -> std::optional<decltype(decode())>
{
    try {
        return std::forward<Decode>(decode)();
    } catch (const DecodeFailure& failure) {
        if (error) {
            *error = failure.reason;
        }
        return std::nullopt;
    }
}

} // namespace velka::jsonfields
