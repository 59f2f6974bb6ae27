#include "app/SingleInstance.h"

#include "app/AppModel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace velka {

namespace {
const QByteArray kRevealMessage = "reveal\n";
const QByteArray kHistoryMessage = "history\n";
} // namespace

SingleInstanceGuard::SingleInstanceGuard(QString runtimeDir, QObject* parent)
    : QObject(parent), m_runtimeDir(runtimeDir.isEmpty() ? defaultRuntimeDir() : std::move(runtimeDir))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_server) {
        m_server->close();
    }
}

QString SingleInstanceGuard::defaultRuntimeDir()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()) {
        return QString::fromLocal8Bit(runtime);
    }
    const QString fallback = QDir::tempPath() + QStringLiteral("/velka-") + QString::number(::getuid());
    QDir().mkpath(fallback);
    QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return fallback;
}

QString SingleInstanceGuard::lockPath() const { return m_runtimeDir + QStringLiteral("/com.velka.Velka.lock"); }
QString SingleInstanceGuard::socketPath() const { return m_runtimeDir + QStringLiteral("/com.velka.Velka.socket"); }

bool SingleInstanceGuard::acquire()
{
    m_lock = std::make_unique<QLockFile>(lockPath());
    // A lock left by a process that died is taken over; a live holder keeps it.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        qCWarning(lcAppModel).noquote() << "[App] cannot listen for later launches:" << m_server->errorString();
        return true;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                const QByteArray line = socket->readLine(64);
                if (line == kRevealMessage) {
                    qCInfo(lcAppModel) << "[App] another launch asked for the main window";
                    emit revealRequested();
                } else if (line == kHistoryMessage) {
                    qCInfo(lcAppModel) << "[App] another launch asked for the History window";
                    emit historyWindowRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

bool SingleInstanceGuard::notifyRunningInstance(int timeoutMs, LaunchRequest request) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(request == LaunchRequest::openHistoryWindow ? kHistoryMessage : kRevealMessage);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    socket.waitForDisconnected(timeoutMs);
    return true;
}

bool waitForProcessExit(qint64 pid, int timeoutMs)
{
    if (pid <= 0) {
        return true;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
}

} // namespace velka
