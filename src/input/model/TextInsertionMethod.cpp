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
    // Entries are read one by one: a value this version does not know loses only that entry, so
    // the user's other choices survive the next save.
    TextInsertionProfiles profiles;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        const auto method = it.value().isString() ? enumFromRaw<TextInsertionMethod>(it.value().toString())
                                                  : std::nullopt;
        if (method) {
            profiles.insert(it.key(), *method);
        }
    }
    return profiles;
}

const TextInsertionProfiles& defaultInsertionProfiles()
{
    static const TextInsertionProfiles profiles{
        {QStringLiteral("md.obsidian.Obsidian"), TextInsertionMethod::paste},
        {QStringLiteral("obsidian"), TextInsertionMethod::paste},
        {QStringLiteral("obsidian_obsidian"), TextInsertionMethod::paste},
    };
    return profiles;
}

} // namespace velka
