#include "support/realtime/LoopbackTraffic.h"

#include <QDir>
#include <QFileInfo>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace velka::test {

namespace {

bool isTcp(int fd)
{
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof(domain);
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) {
        return false;
    }
    length = sizeof(type);
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0) {
        return false;
    }
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

bool busy(int fd)
{
    int listening = 0;
    socklen_t length = sizeof(listening);
    getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length);
    pollfd ready{fd, POLLIN, 0};
    const bool readable = poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLHUP | POLLERR));
    if (listening) {
        return readable; // a connection waits to be accepted
    }
    // Bytes or the peer's end not yet read, or bytes the peer's kernel has not taken yet.
    int unsent = 0;
    return readable || (ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent > 0);
}

} // namespace

bool loopbackTrafficInFlight()
{
    const QStringList entries = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const int fd = entry.toInt(&number);
        if (!number || !QFileInfo(QStringLiteral("/proc/self/fd/") + entry).symLinkTarget().contains(QLatin1String("socket:"))) {
            continue;
        }
        if (isTcp(fd) && busy(fd)) {
            return true;
        }
    }
    return false;
}

} // namespace velka::test
