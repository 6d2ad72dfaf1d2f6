/*
 * Holds the shared network manager and switches on prompt sending for open connections to one
 * server. As the sockets are out of reach through Qt, sendPromptlyOnConnectionsTo walks the
 * process's descriptors in /proc, lets isConnectionTo pick the matching ones and sets the option
 * on them. Connections opened later are not covered until it is called again.
 */
#include "sync/NetworkAccess.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace pellum {

QNetworkAccessManager *sharedNetworkAccessManager()
{
    // The application object deletes the manager as its child; QPointer then turns null, so a
    // later call makes a new one where a plain pointer would dangle.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
    return manager;
}

namespace {

// Whether the descriptor is a TCP connection to the port (and address,
// when one is given).
bool isConnectionTo(int fd, int port, const QHostAddress &address)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
        return false;
    int type = 0;
    int protocol = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return false;
    // getsockopt overwrites the length with the size it returned, so it is set anew for each call.
    length = sizeof protocol;
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_TCP)
        return false;
    sockaddr_storage peer {};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLength) != 0)
        return false;
    // No port equals -1, so a peer of another address family never matches.
    int peerPort = -1;
    if (peer.ss_family == AF_INET)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in *>(&peer)->sin_port);
    else if (peer.ss_family == AF_INET6)
        peerPort = ntohs(reinterpret_cast<const sockaddr_in6 *>(&peer)->sin6_port);
    if (peerPort != port)
        return false;
    if (address.isNull())
        return true;
    const QHostAddress peerAddress(reinterpret_cast<const sockaddr *>(&peer));
    return peerAddress.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

} // namespace

int sendPromptlyOnConnectionsTo(const QUrl &url)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    // A host name is not resolved and leaves this null; the port alone then decides.
    const QHostAddress address(url.host());
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    const int own = ::dirfd(folder);
    int switched = 0;
    // The descriptors belong to Qt's network thread, which may close one
    // meanwhile; a number reused in between is at worst another socket
    // that is told to send promptly, or no socket and the call fails.
    while (const dirent *entry = ::readdir(folder)) {
        char *end = nullptr;
        errno = 0;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", which have no digits, and the descriptor of this listing itself.
        if (errno != 0 || end == entry->d_name || *end != '\0' || number < 0 || number == own)
            continue;
        const int fd = static_cast<int>(number);
        if (!isConnectionTo(fd, port, address))
            continue;
        int on = 0;
        socklen_t length = sizeof on;
        // Connections already switched are not counted, so a second call over the same ones
        // returns 0.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0)
            continue;
        on = 1;
        if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
            ++switched;
    }
    ::closedir(folder);
    return switched;
}

} // namespace pellum
