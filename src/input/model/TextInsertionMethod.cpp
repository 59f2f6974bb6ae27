#include "input/model/TextInsertionMethod.h"

#include "core/runtime/Json.h"

#include <QJsonObject>

namespace velka {

QByteArray encodeInsertionProfiles(const TextInsertionProfiles& profiles)
{
    QJsonObject object;
    for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
        object.insert(it.key(), rawValue(it.value()));
    }
    return json::compact(object);
}

std::optional<TextInsertionProfiles> decodeInsertionProfiles(const QByteArray& data)
{
    const auto object = json::parseObject(data);
    if (!object) {
        return std::nullopt;
    }
    TextInsertionProfiles profiles;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        if (!it.value().isString()) {
            return std::nullopt;
        }
        const auto method = enumFromRaw<TextInsertionMethod>(it.value().toString());
        if (!method) {
            return std::nullopt;
        }
        profiles.insert(it.key(), *method);
    }
    return profiles;
}

const TextInsertionProfiles& defaultInsertionProfiles()
{
    static const TextInsertionProfiles profiles{
        {QStringLiteral("md.obsidian.Obsidian"), TextInsertionMethod::paste},
        {QStringLiteral("obsidian"), TextInsertionMethod::paste},
    };
    return profiles;
}

} // namespace velka
