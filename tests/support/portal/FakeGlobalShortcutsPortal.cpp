#include "support/portal/FakeGlobalShortcutsPortal.h"

#include "platform/linux/input/GlobalShortcutsPortal.h"
#include "support/HelperProcess.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace velka::test {

using namespace velka::linux_input;

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
} // namespace

class FakePortalService : public QDBusVirtualObject {
public:
    FakePortalService(QString address, FakeGlobalShortcutsPortal::Options options)
        : m_address(std::move(address)), m_options(options)
    {
    }

    ~FakePortalService() override
    {
        if (m_connection) {
            m_connection->unregisterObject(portal::objectPath, QDBusConnection::UnregisterTree);
            m_connection->unregisterService(portal::service);
            QDBusConnection::disconnectFromBus(m_connectionName);
        }
    }

    // On the service's thread.
    bool open()
    {
        registerPortalTypes();
        m_connectionName = QStringLiteral("fake-portal-%1").arg(quintptr(this));
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_connectionName));
        if (!m_connection->isConnected()) {
            return false;
        }
        return m_connection->registerVirtualObject(portal::objectPath, this, QDBusConnection::SubPath)
            && m_connection->registerService(portal::service);
    }

    QString introspect(const QString& path) const override
    {
        if (path != portal::objectPath) {
            return {};
        }
        return QStringLiteral("<interface name=\"org.freedesktop.portal.GlobalShortcuts\">"
                              "<property name=\"version\" type=\"u\" access=\"read\"/></interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.interface() + QLatin1Char('.') + message.member();
        {
            std::lock_guard lock(mutex);
            calls << member;
        }
        if (message.interface() == kPropertiesInterface && message.path() == portal::objectPath) {
            return handleProperties(message, connection);
        }
        if (message.interface() == kSessionInterface && message.member() == QStringLiteral("Close")) {
            {
                std::lock_guard lock(mutex);
                sessions.removeAll(message.path());
            }
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() != portal::globalShortcuts || message.path() != portal::objectPath) {
            return false; // unknown here, as at a portal without that interface
        }
        const QString sender = senderElement(message.service());
        const QString method = message.member();
        const QString expected = method == QStringLiteral("CreateSession") ? QStringLiteral("a{sv}")
            : method == QStringLiteral("BindShortcuts")                    ? QStringLiteral("oa(sa{sv})sa{sv}")
            : method == QStringLiteral("ListShortcuts")                    ? QStringLiteral("oa{sv}")
            : method == QStringLiteral("ConfigureShortcuts")               ? QStringLiteral("osa{sv}")
                                                                           : QString();
        if (expected.isEmpty()) {
            return false;
        }
        if (message.signature() != expected) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                     QStringLiteral("signature %1, expected %2")
                                                         .arg(message.signature(), expected)));
            return true;
        }
        const QVariantMap options = mapOf(message.arguments().constLast());
        if (method == QStringLiteral("ConfigureShortcuts")) {
            const bool known = isOpen(pathOf(message.arguments().at(0)));
            {
                std::lock_guard lock(mutex);
                configureCalls += known ? 1 : 0;
            }
            connection.send(known ? message.createReply()
                                  : message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such session")));
            return true;
        }
        const QString requestPath = portal::objectPath + QStringLiteral("/request/") + sender + QLatin1Char('/')
            + options.value(QStringLiteral("handle_token"), QStringLiteral("t%1").arg(++m_counter)).toString();
        uint response = 0;
        QVariantMap results;
        if (method == QStringLiteral("CreateSession")) {
            const QString session = portal::objectPath + QStringLiteral("/session/") + sender + QLatin1Char('/')
                + options.value(QStringLiteral("session_handle_token"), QStringLiteral("s%1").arg(++m_counter)).toString();
            std::lock_guard lock(mutex);
            if (m_options.refuseSession) {
                response = 2;
            } else {
                sessions << session;
                ++sessionsCreated;
                results.insert(QStringLiteral("session_handle"), session); // a string, as the portal sends it
            }
        } else {
            const QString session = pathOf(message.arguments().at(0));
            if (!isOpen(session)) {
                connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such session")));
                return true;
            }
            std::lock_guard lock(mutex);
            if (method == QStringLiteral("BindShortcuts")) {
                ++bindCalls;
                if (m_options.refuseBind) {
                    response = 1;
                } else {
                    bound.clear();
                    for (const PortalShortcut& asked : portalShortcutsFromVariant(message.arguments().at(1))) {
                        FakeGlobalShortcutsPortal::Shortcut shortcut;
                        shortcut.id = asked.id;
                        shortcut.description = asked.properties.value(QStringLiteral("description")).toString();
                        shortcut.preferredTrigger = asked.properties.value(QStringLiteral("preferred_trigger")).toString();
                        shortcut.trigger = m_options.assignTriggers ? shortcut.preferredTrigger : QString();
                        bound << shortcut;
                    }
                    results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(listOfBound()));
                }
            } else { // ListShortcuts
                results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(listOfBound()));
            }
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(requestPath))));
        // The outcome follows the reply, as the portal's does.
        QDBusConnection bus = connection;
        QTimer::singleShot(5, this, [bus, requestPath, response, results]() mutable {
            QDBusMessage signal = QDBusMessage::createSignal(requestPath, kRequestInterface, QStringLiteral("Response"));
            signal << response << results;
            bus.send(signal);
        });
        return true;
    }

    bool emitShortcutSignal(const QString& name, const QString& id)
    {
        QString session;
        {
            std::lock_guard lock(mutex);
            if (sessions.isEmpty()) {
                return false;
            }
            session = sessions.constLast();
        }
        QDBusMessage signal = QDBusMessage::createSignal(portal::objectPath, portal::globalShortcuts, name);
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id
               << qulonglong(QDateTime::currentMSecsSinceEpoch()) << QVariantMap();
        return m_connection->send(signal);
    }

    bool closeNewestSession()
    {
        QString session;
        {
            std::lock_guard lock(mutex);
            if (sessions.isEmpty()) {
                return false;
            }
            session = sessions.takeLast();
        }
        QDBusMessage signal = QDBusMessage::createSignal(session, kSessionInterface, QStringLiteral("Closed"));
        signal << QVariantMap();
        return m_connection->send(signal);
    }

    void setOptions(const FakeGlobalShortcutsPortal::Options& options)
    {
        std::lock_guard lock(mutex);
        m_options = options;
    }

    mutable std::mutex mutex;
    QList<FakeGlobalShortcutsPortal::Shortcut> bound;
    QStringList sessions;
    QStringList calls;
    int sessionsCreated = 0;
    int bindCalls = 0;
    int configureCalls = 0;

private:
    bool handleProperties(const QDBusMessage& message, const QDBusConnection& connection)
    {
        const QList<QVariant> arguments = message.arguments();
        const bool ours = !arguments.isEmpty() && arguments.at(0).toString() == portal::globalShortcuts;
        uint version = 0;
        {
            std::lock_guard lock(mutex);
            version = m_options.version;
        }
        if (message.member() == QStringLiteral("Get") && ours && arguments.size() == 2
            && arguments.at(1).toString() == QStringLiteral("version")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(version))));
        } else if (message.member() == QStringLiteral("GetAll") && ours) {
            connection.send(message.createReply(QVariantMap{{QStringLiteral("version"), version}}));
        } else {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
        }
        return true;
    }

    bool isOpen(const QString& session) const
    {
        std::lock_guard lock(mutex);
        return sessions.contains(session);
    }

    PortalShortcuts listOfBound() const
    {
        PortalShortcuts out;
        for (const auto& shortcut : bound) {
            out.append({shortcut.id, {{QStringLiteral("description"), shortcut.description},
                                      {QStringLiteral("trigger_description"), shortcut.trigger}}});
        }
        return out;
    }

    static QString senderElement(QString uniqueName)
    {
        return uniqueName.remove(0, 1).replace(QLatin1Char('.'), QLatin1Char('_'));
    }

    static QString pathOf(const QVariant& value) { return value.value<QDBusObjectPath>().path(); }

    static QVariantMap mapOf(const QVariant& value)
    {
        QVariantMap out;
        if (value.canConvert<QDBusArgument>()) {
            value.value<QDBusArgument>() >> out;
        } else {
            out = value.toMap();
        }
        return out;
    }

    QString m_address;
    FakeGlobalShortcutsPortal::Options m_options;
    QString m_connectionName;
    std::unique_ptr<QDBusConnection> m_connection;
    int m_counter = 0;
};

FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal(QString busAddress)
    : FakeGlobalShortcutsPortal(std::move(busAddress), Options{})
{
}

FakeGlobalShortcutsPortal::FakeGlobalShortcutsPortal(QString busAddress, Options options)
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("FakeGlobalShortcutsPortal"));
    m_service = new FakePortalService(std::move(busAddress), options);
    m_service->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::finished, m_service, &QObject::deleteLater);
    m_thread->start();
}

FakeGlobalShortcutsPortal::~FakeGlobalShortcutsPortal()
{
    m_thread->quit();
    m_thread->wait();
}

bool FakeGlobalShortcutsPortal::start()
{
    bool ok = false;
    QMetaObject::invokeMethod(m_service, [&] { ok = m_service->open(); }, Qt::BlockingQueuedConnection);
    return ok;
}

void FakeGlobalShortcutsPortal::setOptions(const Options& options)
{
    m_service->setOptions(options);
}

QList<FakeGlobalShortcutsPortal::Shortcut> FakeGlobalShortcutsPortal::boundShortcuts() const
{
    std::lock_guard lock(m_service->mutex);
    return m_service->bound;
}

int FakeGlobalShortcutsPortal::sessionsCreated() const
{
    std::lock_guard lock(m_service->mutex);
    return m_service->sessionsCreated;
}

int FakeGlobalShortcutsPortal::bindCalls() const
{
    std::lock_guard lock(m_service->mutex);
    return m_service->bindCalls;
}

int FakeGlobalShortcutsPortal::configureCalls() const
{
    std::lock_guard lock(m_service->mutex);
    return m_service->configureCalls;
}

QStringList FakeGlobalShortcutsPortal::openSessions() const
{
    std::lock_guard lock(m_service->mutex);
    return m_service->sessions;
}

QStringList FakeGlobalShortcutsPortal::calls() const
{
    std::lock_guard lock(m_service->mutex);
    return m_service->calls;
}

bool FakeGlobalShortcutsPortal::activate(const QString& id)
{
    bool ok = false;
    QMetaObject::invokeMethod(
        m_service, [&] { ok = m_service->emitShortcutSignal(QStringLiteral("Activated"), id); },
        Qt::BlockingQueuedConnection);
    return ok;
}

bool FakeGlobalShortcutsPortal::deactivate(const QString& id)
{
    bool ok = false;
    QMetaObject::invokeMethod(
        m_service, [&] { ok = m_service->emitShortcutSignal(QStringLiteral("Deactivated"), id); },
        Qt::BlockingQueuedConnection);
    return ok;
}

bool FakeGlobalShortcutsPortal::closeSession()
{
    bool ok = false;
    QMetaObject::invokeMethod(m_service, [&] { ok = m_service->closeNewestSession(); }, Qt::BlockingQueuedConnection);
    return ok;
}

struct PrivateSessionBus::Impl {
    QTemporaryDir dir;
    QProcess daemon;
};

PrivateSessionBus::PrivateSessionBus() : d(std::make_unique<Impl>())
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (program.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    // Its complaints go to a file: a pipe nobody reads could fill up and stall the bus.
    const QString log = d->dir.filePath(QStringLiteral("bus.log"));
    d->daemon.setProcessChannelMode(QProcess::SeparateChannels);
    d->daemon.setStandardErrorFile(log);
    startHelper(d->daemon, program,
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                 QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:path=") + d->dir.path() + QStringLiteral("/bus")});
    m_error = waitWhileRunning({d->daemon, QStringLiteral("dbus-daemon"), log}, QStringLiteral("to print its address"),
                               [&] { return d->daemon.canReadLine(); });
    if (m_error.isEmpty()) {
        m_address = QString::fromUtf8(d->daemon.readLine()).trimmed();
    }
}

PrivateSessionBus::~PrivateSessionBus()
{
    stopHelper(d->daemon);
}

} // namespace velka::test
