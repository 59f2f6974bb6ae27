#include "core/FeedbackDraft.h"

#include "core/runtime/Json.h"

#include <QJsonObject>

namespace velka {

QByteArray FeedbackDraft::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("message"), message);
    object.insert(QStringLiteral("email"), email);
    object.insert(QStringLiteral("includeDiagnostics"), includeDiagnostics);
    object.insert(QStringLiteral("updatedAt"), json::formatDateWithFractions(updatedAt));
    return json::compact(object);
}

std::optional<FeedbackDraft> FeedbackDraft::decode(const QByteArray& data)
{
    const auto object = json::parseObject(data);
    if (!object) {
        return std::nullopt;
    }
    const QJsonValue message = object->value(QStringLiteral("message"));
    const QJsonValue email = object->value(QStringLiteral("email"));
    const QJsonValue include = object->value(QStringLiteral("includeDiagnostics"));
    const QJsonValue updatedAt = object->value(QStringLiteral("updatedAt"));
    if (!message.isString() || !email.isString() || !include.isBool() || !updatedAt.isString()) {
        return std::nullopt;
    }
    const auto date = json::parseDateFlexible(updatedAt.toString());
    if (!date) {
        return std::nullopt;
    }
    return FeedbackDraft{message.toString(), email.toString(), include.toBool(), *date};
}

} // namespace velka
