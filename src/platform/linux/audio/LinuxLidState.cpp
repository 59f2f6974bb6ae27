#include "platform/linux/audio/LinuxLidState.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>

namespace velka {

LinuxLidStateReader::LinuxLidStateReader(QString acpiLidRoot, bool useLogind)
    : m_acpiRoot(std::move(acpiLidRoot)), m_useLogind(useLogind)
{
}

std::optional<bool> LinuxLidStateReader::lidClosed()
{
    if (m_useLogind) {
        if (auto closed = fromLogind()) {
            return closed;
        }
    }
    return fromAcpi(m_acpiRoot);
}

std::optional<bool> LinuxLidStateReader::fromLogind()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    auto get = [&](const char* name) -> std::optional<bool> {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        message << QStringLiteral("org.freedesktop.login1.Manager") << QString::fromLatin1(name);
        const QDBusMessage reply = bus.call(message, QDBus::Block, 500);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            return std::nullopt;
        }
        const QVariant value = reply.arguments().first().value<QDBusVariant>().variant();
        if (!value.canConvert<bool>()) {
            return std::nullopt;
        }
        return value.toBool();
    };
    // Without a lid (a desktop) logind answers false, which is the right answer anyway.
    return get("LidClosed");
}

std::optional<bool> LinuxLidStateReader::parseAcpiLidState(const QString& text)
{
    const QString line = text.trimmed();
    if (!line.startsWith(u"state:")) {
        return std::nullopt;
    }
    const QString state = line.mid(6).trimmed().toLower();
    if (state == u"closed") {
        return true;
    }
    if (state == u"open") {
        return false;
    }
    return std::nullopt;
}

std::optional<bool> LinuxLidStateReader::fromAcpi(const QString& root)
{
    const QDir dir(root);
    for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile file(dir.filePath(entry + QStringLiteral("/state")));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        if (auto closed = parseAcpiLidState(QString::fromUtf8(file.read(256)))) {
            return closed;
        }
    }
    return std::nullopt;
}

} // namespace velka
