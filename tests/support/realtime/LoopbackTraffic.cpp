#include "support/realtime/LoopbackTraffic.h"

#include <algorithm>
#include <cstdlib>

#include <dirent.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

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
    // Bytes or the peer's end not yet read, or bytes not yet handed to the peer (bytes handed
    // over but not yet acknowledged wait for a delayed acknowledgement only, not for us).
    int unsent = 0;
    return readable || (ioctl(fd, SIOCOUTQNSD, &unsent) == 0 && unsent > 0);
}

} // namespace

void LoopbackTraffic::rescan()
{
    m_sockets.clear();
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) {
        return;
    }
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        struct stat status {};
        if (end == entry->d_name || *end != '\0' || fd == own || fstat(static_cast<int>(fd), &status) != 0
            || !S_ISSOCK(status.st_mode) || !isTcp(static_cast<int>(fd))) {
            continue;
        }
        // Small frames leave at once: the kernel would otherwise hold them for the peer's delayed
        // acknowledgement, tens of milliseconds of real time.
        const int noDelay = 1;
        setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        m_sockets.push_back(static_cast<int>(fd));
    }
    closedir(fds);
}

// A socket closed since the scan fails the checks; one opened since is found by the next scan.
bool LoopbackTraffic::inFlight() const
{
    return std::any_of(m_sockets.begin(), m_sockets.end(), [](int fd) { return isTcp(fd) && busy(fd); });
}

} // namespace velka::test
