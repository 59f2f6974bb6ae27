#include "core/JsonFields.h"

#include "core/runtime/Json.h"

#include <cmath>

namespace velka::jsonfields {

namespace {

bool absent(const QJsonValue& value) { return value.isUndefined() || value.isNull(); }

} // namespace

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value)) {
        throw DecodeFailure{QStringLiteral("missing key \"%1\"").arg(key)};
    }
    if (!value.isString()) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a string").arg(key)};
    }
    return value.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value)) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a string").arg(key)};
    }
    return value.toString();
}

QDateTime requiredDate(const QJsonObject& object, const QString& key)
{
    const auto date = json::parseDate(requiredString(object, key));
    if (!date) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a whole-second ISO-8601 date").arg(key)};
    }
    return *date;
}

bool requiredBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value)) {
        throw DecodeFailure{QStringLiteral("missing key \"%1\"").arg(key)};
    }
    if (!value.isBool()) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a boolean").arg(key)};
    }
    return value.toBool();
}

std::optional<double> optionalNumber(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value)) {
        return std::nullopt;
    }
    if (!value.isDouble()) {
        throw DecodeFailure{QStringLiteral("key \"%1\" is not a number").arg(key)};
    }
    return value.toDouble();
}

void insertText(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value) {
        object.insert(key, *value);
    }
}

void insertNumber(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value && std::isfinite(*value)) {
        object.insert(key, *value);
    }
}

} // namespace velka::jsonfields
