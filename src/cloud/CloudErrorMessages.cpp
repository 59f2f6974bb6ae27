#include "cloud/CloudErrorMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QStringList>

#include <cmath>

namespace velka::CloudErrorMessages {

namespace {

std::optional<QJsonObject> parseObject(const QByteArray& body)
{
    QJsonParseError error;
    const auto doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

bool isWholeCode(double d)
{
    return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

std::optional<QString> nonEmpty(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// An optional string member: absent or null is fine (no text); another type fails the form.
bool optionalString(const QJsonObject& o, const char* key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        out.reset();
        return true;
    }
    if (!v.isString()) {
        return false;
    }
    out = v.toString();
    return true;
}

// {"detail": [{"msg": text}, ...]}: every entry must have a string "msg".
std::optional<QString> detailList(const QJsonObject& o)
{
    const QJsonValue detail = o.value(QLatin1String("detail"));
    if (!detail.isArray()) {
        return std::nullopt;
    }
    QStringList lines;
    for (const QJsonValue& entry : detail.toArray()) {
        if (!entry.isObject() || !entry.toObject().value(QLatin1String("msg")).isString()) {
            return std::nullopt;
        }
        if (auto line = nonEmpty(entry.toObject().value(QLatin1String("msg")).toString())) {
            lines << *line;
        }
    }
    return nonEmpty(lines.join(QLatin1Char('\n')));
}

// {"message": text} with an optional string message.
std::optional<QString> topLevelMessage(const QJsonObject& o)
{
    std::optional<QString> message;
    if (!optionalString(o, "message", message) || !message) {
        return std::nullopt;
    }
    return nonEmpty(*message);
}

// {"error": {"message": text}}; `errorRequired` makes a missing "error" fail the form.
std::optional<QString> nestedErrorMessage(const QJsonObject& o, bool errorRequired)
{
    const QJsonValue error = o.value(QLatin1String("error"));
    if (error.isUndefined() || error.isNull()) {
        return std::nullopt;
    }
    if (!error.isObject()) {
        return std::nullopt;
    }
    std::optional<QString> message;
    if (!optionalString(error.toObject(), "message", message) || !message) {
        return std::nullopt;
    }
    return nonEmpty(*message);
}

} // namespace

QString requestFailed(int statusCode)
{
    return QStringLiteral("Request failed with status %1.").arg(statusCode);
}

std::optional<QString> bodyText(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    auto trimmed = nonEmpty(text);
    if (!trimmed || trimmed->startsWith(QLatin1Char('<'))) {
        return std::nullopt;
    }
    if (trimmed->size() > kMaxBodyTextChars) {
        return trimmed->left(kMaxBodyTextChars) + QStringLiteral("\u2026");
    }
    return trimmed;
}

std::optional<QString> openAIStyleOnly(const QByteArray& body)
{
    if (auto o = parseObject(body)) {
        return nestedErrorMessage(*o, true);
    }
    return std::nullopt;
}

std::optional<QString> openAIStyle(const QByteArray& body)
{
    if (auto m = openAIStyleOnly(body)) {
        return m;
    }
    return bodyText(body);
}

std::optional<QString> elevenLabs(const QByteArray& body)
{
    if (auto o = parseObject(body)) {
        if (auto m = topLevelMessage(*o)) {
            return m;
        }
        if (auto m = detailList(*o)) {
            return m;
        }
    }
    return bodyText(body);
}

std::optional<QString> azureSpeech(const QByteArray& body)
{
    if (auto o = parseObject(body)) {
        const QJsonValue error = o->value(QLatin1String("error"));
        // "error" is optional but, when present, must be an object for this form to decode.
        const bool errorOk = error.isUndefined() || error.isNull() || error.isObject();
        std::optional<QString> top;
        const bool topOk = optionalString(*o, "message", top);
        if (errorOk && topOk) {
            if (auto m = nestedErrorMessage(*o, false)) {
                return m;
            }
            if (top) {
                if (auto m = nonEmpty(*top)) {
                    return m;
                }
            }
        }
    }
    return bodyText(body);
}

std::optional<QString> mistral(const QByteArray& body)
{
    if (auto o = parseObject(body)) {
        if (auto m = detailList(*o)) {
            return m;
        }
        const QJsonValue code = o->value(QLatin1String("code"));
        // The code must be a whole number; its range is checked before any conversion.
        const bool codeOk = code.isUndefined() || code.isNull() || (code.isDouble() && isWholeCode(code.toDouble()));
        if (codeOk) {
            if (auto m = topLevelMessage(*o)) {
                return m;
            }
        }
        if (auto m = nestedErrorMessage(*o, true)) {
            return m;
        }
    }
    return bodyText(body);
}

} // namespace velka::CloudErrorMessages
