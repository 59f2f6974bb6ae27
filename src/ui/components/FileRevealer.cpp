#include "ui/components/FileRevealer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

namespace velka::ui {

namespace {
Q_LOGGING_CATEGORY(lcReveal, "com.velka.Velka.UI")
constexpr auto kService = "org.freedesktop.FileManager1";
} // namespace

FileRevealer::~FileRevealer() = default;

void DesktopFileRevealer::reveal(const QList<QUrl>& files)
{
    if (files.isEmpty()) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QString::fromLatin1(kService))) {
        QStringList uris;
        for (const QUrl& file : files) {
            uris.append(file.toString(QUrl::FullyEncoded));
        }
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QString::fromLatin1(kService), QStringLiteral("ShowItems"));
        call << uris << QString();
        if (bus.send(call)) {
            return;
        }
    }
    qCInfo(lcReveal) << "[UI] no file manager service; opening the containing folder";
    const QString folder = QFileInfo(files.first().toLocalFile()).absolutePath();
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace velka::ui
