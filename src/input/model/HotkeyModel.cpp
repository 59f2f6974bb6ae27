#include "input/model/HotkeyModel.h"

#include "core/runtime/Json.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include <cmath>

namespace velka {

QString HotkeyModifierFlags::names() const
{
    QStringList parts;
    if (contains(control)) {
        parts << QStringLiteral("Ctrl");
    }
    if (contains(option)) {
        parts << QStringLiteral("Alt");
    }
    if (contains(shift)) {
        parts << QStringLiteral("Shift");
    }
    if (contains(command)) {
        parts << QStringLiteral("Super");
    }
    return parts.join(QLatin1Char('+'));
}

QString HotkeyShortcut::displayName() const
{
    QString key = keyEquivalent.trimmed();
    if (key.isEmpty()) {
        key = QStringLiteral("Key %1").arg(keyCode);
    }
    if (modifiers.isEmpty()) {
        return key;
    }
    return modifiers.names() + QLatin1Char('+') + key;
}

QJsonObject HotkeyShortcut::toJson() const
{
    return QJsonObject{
        {QStringLiteral("keyCode"), int(keyCode)},
        {QStringLiteral("keyEquivalent"), keyEquivalent},
        {QStringLiteral("modifiers"), modifiers.rawValue},
    };
}

namespace {
// A JSON number that is an exact integer in [lo, hi].
std::optional<qint64> integerIn(const QJsonValue& value, qint64 lo, qint64 hi)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < double(lo) || d > double(hi)) {
        return std::nullopt;
    }
    return static_cast<qint64>(d);
}
} // namespace

std::optional<HotkeyShortcut> HotkeyShortcut::fromJson(const QJsonObject& object)
{
    const auto keyCode = integerIn(object.value(QStringLiteral("keyCode")), 0, 65535);
    const QJsonValue equivalent = object.value(QStringLiteral("keyEquivalent"));
    const auto modifiers = integerIn(object.value(QStringLiteral("modifiers")), INT32_MIN, INT32_MAX);
    if (!keyCode || !equivalent.isString() || !modifiers) {
        return std::nullopt;
    }
    HotkeyShortcut shortcut;
    shortcut.keyCode = static_cast<quint16>(*keyCode);
    shortcut.keyEquivalent = equivalent.toString();
    shortcut.modifiers = HotkeyModifierFlags(static_cast<int>(*modifiers));
    return shortcut;
}

QByteArray HotkeyShortcut::encoded() const
{
    return json::compact(toJson());
}

std::optional<HotkeyShortcut> HotkeyShortcut::decode(const QByteArray& data)
{
    const auto object = json::parseObject(data);
    if (!object) {
        return std::nullopt;
    }
    return fromJson(*object);
}

} // namespace velka
