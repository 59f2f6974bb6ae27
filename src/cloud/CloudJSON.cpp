#include "cloud/CloudJSON.h"

#include "core/runtime/Json.h"

#include <QJsonDocument>

#include <cmath>

namespace velka {

namespace {

QString kindName(JSONDecodingError::Kind kind)
{
    switch (kind) {
    case JSONDecodingError::Kind::dataCorrupted:
        return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    case JSONDecodingError::Kind::typeMismatch:
        return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
    case JSONDecodingError::Kind::keyNotFound:
    case JSONDecodingError::Kind::valueNotFound:
        return QStringLiteral("The data couldn't be read because it is missing.");
    }
    return {};
}

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

[[noreturn]] void mismatch(const QString& path, const char* expected, const QJsonValue& found)
{
    throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, path,
                            QStringLiteral("Expected to decode %1 but found %2 instead.")
                                .arg(QLatin1String(expected), typeName(found)));
}

// The member, or nothing when absent or null.
std::optional<QJsonValue> member(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull() || it->isUndefined()) {
        return std::nullopt;
    }
    return *it;
}

QJsonValue required(const QJsonObject& object, const QString& key, const QString& path)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        throw JSONDecodingError(JSONDecodingError::Kind::keyNotFound, path,
                                QStringLiteral("No value associated with key \"%1\".").arg(key));
    }
    if (it->isNull()) {
        throw JSONDecodingError(JSONDecodingError::Kind::valueNotFound, path,
                                QStringLiteral("Expected a value for \"%1\" but found null instead.").arg(key));
    }
    return *it;
}

bool isWhole(double d)
{
    return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15;
}

} // namespace

JSONDecodingError::JSONDecodingError(Kind kind, QString codingPath, QString debugDescription)
    : Error(kindName(kind), QStringLiteral("DecodingError")), m_kind(kind), m_codingPath(std::move(codingPath)),
      m_debugDescription(std::move(debugDescription))
{
}

namespace BackendJSON {

QJsonValue encodeDate(const QDateTime& date)
{
    return json::formatDateWithFractions(date);
}

QDateTime decodeDate(const QJsonValue& value, const QString& codingPath)
{
    if (!value.isString()) {
        mismatch(codingPath, "a string", value);
    }
    const QString text = value.toString();
    if (auto date = json::parseDateFlexible(text)) {
        return *date;
    }
    throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, codingPath,
                            QStringLiteral("Invalid date: ") + text);
}

QByteArray encode(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace BackendJSON

namespace JSONRead {

QJsonObject object(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        throw JSONDecodingError(JSONDecodingError::Kind::dataCorrupted, {},
                                QStringLiteral("The given data was not valid JSON."));
    }
    if (!document.isObject()) {
        throw JSONDecodingError(JSONDecodingError::Kind::typeMismatch, {},
                                QStringLiteral("Expected to decode an object but found another value instead."));
    }
    return document.object();
}

QString path(const QString& parent, const QString& key)
{
    return parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
}

QString requiredString(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const QJsonValue v = required(object, key, path(parentPath, key));
    if (!v.isString()) {
        mismatch(path(parentPath, key), "a string", v);
    }
    return v.toString();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const auto v = member(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isString()) {
        mismatch(path(parentPath, key), "a string", *v);
    }
    return v->toString();
}

double requiredDouble(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const QJsonValue v = required(object, key, path(parentPath, key));
    if (!v.isDouble()) {
        mismatch(path(parentPath, key), "a number", v);
    }
    return v.toDouble();
}

std::optional<double> optionalDouble(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const auto v = member(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isDouble()) {
        mismatch(path(parentPath, key), "a number", *v);
    }
    return v->toDouble();
}

qint64 requiredInteger(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const QJsonValue v = required(object, key, path(parentPath, key));
    if (!v.isDouble() || !isWhole(v.toDouble())) {
        mismatch(path(parentPath, key), "an integer", v);
    }
    return static_cast<qint64>(v.toDouble());
}

std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const auto v = member(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isDouble() || !isWhole(v->toDouble())) {
        mismatch(path(parentPath, key), "an integer", *v);
    }
    return static_cast<qint64>(v->toDouble());
}

std::optional<bool> optionalBool(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const auto v = member(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isBool()) {
        mismatch(path(parentPath, key), "a boolean", *v);
    }
    return v->toBool();
}

QJsonObject requiredObject(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const QJsonValue v = required(object, key, path(parentPath, key));
    if (!v.isObject()) {
        mismatch(path(parentPath, key), "an object", v);
    }
    return v.toObject();
}

std::optional<QJsonObject> optionalObject(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const auto v = member(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isObject()) {
        mismatch(path(parentPath, key), "an object", *v);
    }
    return v->toObject();
}

QJsonArray requiredArray(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const QJsonValue v = required(object, key, path(parentPath, key));
    if (!v.isArray()) {
        mismatch(path(parentPath, key), "an array", v);
    }
    return v.toArray();
}

std::optional<QJsonArray> optionalArray(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const auto v = member(object, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->isArray()) {
        mismatch(path(parentPath, key), "an array", *v);
    }
    return v->toArray();
}

std::optional<QDateTime> optionalDate(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    const auto v = member(object, key);
    if (!v) {
        return std::nullopt;
    }
    return BackendJSON::decodeDate(*v, path(parentPath, key));
}

QDateTime requiredDate(const QJsonObject& object, const QString& key, const QString& parentPath)
{
    return BackendJSON::decodeDate(required(object, key, path(parentPath, key)), path(parentPath, key));
}

} // namespace JSONRead

} // namespace velka
