#include "support/FaultProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace pellum::test {

namespace {

constexpr std::size_t kMaxRequest = 64 * 1024 * 1024;

void resetAndClose(int fd)
{
    // A reset, not an orderly end: what a dead peer or a full backlog gives.
    linger hard { 1, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

bool sendAll(int fd, const char *data, std::size_t size)
{
    // send() may take fewer bytes than offered: of 10 it might take 4, and the loop goes on with
    // the other 6. MSG_NOSIGNAL turns a peer that has gone into a false result instead of a
    // SIGPIPE that would end the process.
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// One whole message (head and body by its Content-Length), or what came
// before the peer closed when it announced no length. Nothing when a
// request ends early.
std::optional<std::string> readMessage(int fd, bool untilClosed)
{
    std::string data;
    std::size_t headEnd = std::string::npos;
    std::size_t total = std::string::npos;
    char buffer[64 * 1024];
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                const std::string head = lowercased(data.substr(0, headEnd));
                // For 'POST / HTTP/1.1' followed by 'Content-Length: 5', the line break before the
                // header is at 15 and the value starts at 15 + 17 = 32. The head ends at 34, so
                // total is 34 + 4 + 5 = 43. After the last header find() gives npos, and substr()
                // simply stops at the end of the head.
                const std::size_t at = head.find("\r\ncontent-length:");
                if (at != std::string::npos)
                    total = headEnd + 4 + std::stoull(head.substr(at + 17, head.find("\r\n", at + 2) - at - 17));
                else if (!untilClosed)
                    total = headEnd + 4;
            }
        }
        if (total != std::string::npos && data.size() >= total)
            return data.substr(0, total);
        if (data.size() > kMaxRequest)
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return untilClosed ? std::optional<std::string>(data) : std::nullopt;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

ProxiedRequest describe(const std::string &request)
{
    // 'GET /notes?since=4 HTTP/1.1' has its spaces at 3 and 18: the target is the 14 characters
    // from 4, and the path is '/notes'. A line with fewer than two spaces leaves the fields at
    // their defaults, and the decider still gets the request.
    ProxiedRequest out;
    const std::size_t lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return out;
    out.method = line.substr(0, first);
    out.target = line.substr(first + 1, second - first - 1);
    out.path = out.target.substr(0, out.target.find('?'));
    const std::size_t headEnd = request.find("\r\n\r\n");
    if (headEnd != std::string::npos)
        out.body = request.substr(headEnd + 4);
    return out;
}

} // namespace

const char *proxyFaultName(ProxyFault fault)
{
    switch (fault) {
    case ProxyFault::none:
        return "none";
    case ProxyFault::refuse:
        return "refuse";
    case ProxyFault::cutRequest:
        return "cut-request";
    case ProxyFault::dropAnswer:
        return "drop-answer";
    case ProxyFault::delayApplied:
        return "delay-applied";
    case ProxyFault::delayDropped:
        return "delay-dropped";
    case ProxyFault::restart:
        return "restart";
    }
    return "?";
}

FaultProxy::FaultProxy(int targetPort)
    : targetPort_(targetPort)
{
    if (::pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("the fault proxy cannot make its pipe");
    std::unique_lock lock(mutex_);
    listen();
    lock.unlock();
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy()
{
    {
        // The order matters. stopping_ and the shutdowns release threads that wait on changed_ or
        // on a socket; joining the accept thread next means that no new worker can start, so the
        // wait for the last worker is final. The descriptors are closed last, when no thread uses
        // them.
        std::unique_lock lock(mutex_);
        stopping_ = true;
        for (int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
        changed_.notify_all();
    }
    wake();
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::unique_lock lock(mutex_);
    // Every connection ends once its sockets are shut: no worker outlives us.
    changed_.wait(lock, [this] { return workers_.empty() && open_.empty(); });
    lock.unlock();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

std::string FaultProxy::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

// serve() calls the decider with mutex_ held, one request at a time. It can keep its own counters
// without a lock, but must not call a method here that takes the mutex.
void FaultProxy::setDecider(Decider decider)
{
    std::lock_guard lock(mutex_);
    decider_ = std::move(decider);
}

// Counts whole requests from now on: 1 holds the next one, 3 lets two pass and holds the third. 0
// or less switches the pause off.
void FaultProxy::pauseAt(int n)
{
    std::lock_guard lock(mutex_);
    pauseCountdown_ = std::max(n, 0);
}

// Stops a countdown that is still running; a request already held needs resume().
void FaultProxy::cancelPause()
{
    std::lock_guard lock(mutex_);
    pauseCountdown_ = 0;
}

bool FaultProxy::isPaused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

void FaultProxy::resume()
{
    std::lock_guard lock(mutex_);
    // Cleared here, not by the waiting worker: a test that resumes and
    // then asks sees the request gone on at once.
    if (paused_) {
        paused_ = false;
        resumed_ = true;
    }
    changed_.notify_all();
}

// Lets the held requests go and waits until none is left, for at most guardSeconds. A delayed
// request first waits for its client to hang up, so a client that keeps its connection open makes
// this return false. Requests still waiting then stay held for the next call.
bool FaultProxy::releaseDelayed(int guardSeconds)
{
    std::unique_lock lock(mutex_);
    releasing_ = true;
    changed_.notify_all();
    const bool done
        = changed_.wait_for(lock, std::chrono::seconds(guardSeconds), [this] { return delayed_ == 0 || stopping_; });
    releasing_ = false;
    return done && delayed_ == 0;
}

std::size_t FaultProxy::delayedCount() const
{
    std::lock_guard lock(mutex_);
    return delayed_;
}

bool FaultProxy::isListening() const
{
    std::lock_guard lock(mutex_);
    return listenerOpen_;
}

std::size_t FaultProxy::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t FaultProxy::faultCount() const
{
    std::lock_guard lock(mutex_);
    return faults_;
}

void FaultProxy::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakePipe_[1], &byte, 1);
}

// With the lock held.
void FaultProxy::listen()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("the fault proxy cannot make a socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        throw std::runtime_error("the fault proxy cannot listen on 127.0.0.1");
    }
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    // Takes the port from the socket: when port_ was 0 the kernel has picked one, and the next
    // listen() binds the same number, so baseURL() stays valid across a restart.
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    listenerOpen_ = true;
}

void FaultProxy::reopen()
{
    std::unique_lock lock(mutex_);
    if (listenerOpen_ || stopping_)
        return;
    // The accept loop closes the old socket; the port is free after that.
    changed_.wait(lock, [this] { return listenFd_ < 0 || stopping_; });
    if (stopping_)
        return;
    listen();
    lock.unlock();
    // Without a listener the accept loop polls the pipe alone; this makes it take up the new
    // socket.
    wake();
}

// With the lock held: the listener stops taking connections at once; the
// accept loop closes its socket.
void FaultProxy::closeListener()
{
    if (!listenerOpen_ || listenFd_ < 0)
        return;
    // The descriptor is only shut down here: the accept loop may be polling it, and a number
    // closed under it could be given to another socket.
    listenerOpen_ = false;
    ::shutdown(listenFd_, SHUT_RDWR);
    wake();
}

void FaultProxy::acceptLoop()
{
    for (;;) {
        int fd;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            if (!listenerOpen_ && listenFd_ >= 0) {
                ::close(listenFd_);
                listenFd_ = -1;
                changed_.notify_all();
            }
            fd = listenFd_;
        }
        pollfd polled[2] = { { wakePipe_[0], POLLIN, 0 }, { fd, POLLIN, 0 } };
        const int ready = ::poll(polled, fd >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno != EINTR)
            return;
        if (polled[0].revents != 0) {
            char drain[64];
            while (::read(wakePipe_[0], drain, sizeof drain) > 0) { }
        }
        if (fd < 0 || (polled[1].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(mutex_);
        // The destructor may have gone through open_ since the last check; a socket added now
        // would not be shut by it.
        if (stopping_) {
            ::close(client);
            return;
        }
        open_.insert(client);
        // Detached: a long run makes thousands of connections. The
        // destructor waits until every worker has left.
        workers_.push_back(client);
        // workers_ may hold a number twice: a delayed request closes its client before its worker
        // leaves, and the kernel can reuse the number. find() removes a single entry, so the count
        // stays right. Notifying under the lock keeps the destructor from finishing while changed_
        // is still in use here.
        std::thread([this, client] {
            serve(client);
            std::lock_guard done(mutex_);
            workers_.erase(std::find(workers_.begin(), workers_.end(), client));
            changed_.notify_all();
        }).detach();
    }
}

void FaultProxy::track(int fd)
{
    std::lock_guard lock(mutex_);
    open_.insert(fd);
    if (stopping_)
        ::shutdown(fd, SHUT_RDWR);
}

// Called before ::close(): a number closed first could already belong to a new connection, and
// erasing it then would take that one out of open_.
void FaultProxy::untrack(int fd)
{
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    changed_.notify_all();
}

// Sends the first `sendBytes` of the request to the server; when that is
// all of it, reads the answer to its end.
bool FaultProxy::forward(const std::string &request, std::string *answer, std::size_t sendBytes)
{
    // True says that the bytes were sent, not that an answer came: a failed read leaves the answer
    // empty. An answer without Content-Length lasts until the server closes its end.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    track(fd);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    const std::size_t size = std::min(sendBytes, request.size());
    ok = ok && sendAll(fd, request.data(), size);
    if (ok && size == request.size() && answer)
        *answer = readMessage(fd, true).value_or(std::string());
    untrack(fd);
    ::close(fd);
    return ok;
}

bool FaultProxy::waitForHangUp(int client)
{
    char buffer[4096];
    for (;;) {
        pollfd polled { client, POLLIN, 0 };
        if (::poll(&polled, 1, -1) < 0 && errno != EINTR)
            return false;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
    }
}

void FaultProxy::serve(int client)
{
    const std::optional<std::string> request = readMessage(client, false);
    if (!request) {
        untrack(client);
        ::close(client);
        return;
    }
    const ProxiedRequest described = describe(*request);

    ProxyFault fault = ProxyFault::none;
    {
        std::unique_lock lock(mutex_);
        ++requests_;
        // The pause comes before the decider, so a test can change the decider while the request
        // is held. Waiting releases the mutex, and other connections go on meanwhile.
        if (pauseCountdown_ > 0 && --pauseCountdown_ == 0) {
            paused_ = true;
            resumed_ = false;
            changed_.notify_all();
            changed_.wait(lock, [this] { return resumed_ || stopping_; });
            paused_ = false;
            resumed_ = false;
        }
        if (decider_ && !stopping_)
            fault = decider_(described);
        if (fault != ProxyFault::none)
            ++faults_;
        // Counted under the same lock as the decision, so releaseDelayed() cannot overlook a
        // request already marked for delay.
        if (fault == ProxyFault::delayApplied || fault == ProxyFault::delayDropped)
            ++delayed_;
        if (fault == ProxyFault::restart)
            closeListener();
    }

    switch (fault) {
    case ProxyFault::none: {
        std::string answer;
        forward(*request, &answer, request->size());
        sendAll(client, answer.data(), answer.size());
        ::shutdown(client, SHUT_WR);
        untrack(client);
        ::close(client);
        return;
    }
    case ProxyFault::refuse:
    case ProxyFault::restart:
        untrack(client);
        resetAndClose(client);
        return;
    // With 200 bytes and a first line ending at 40, the server gets max(42, 100) = 100 bytes; with
    // 60 bytes in all it gets max(42, 30) = 42.
    case ProxyFault::cutRequest:
        // The request line and part of the rest: never a whole request.
        forward(*request, nullptr, std::max<std::size_t>(request->find("\r\n") + 2, request->size() / 2));
        untrack(client);
        resetAndClose(client);
        return;
    case ProxyFault::dropAnswer: {
        std::string answer;
        forward(*request, &answer, request->size());
        // The head and part of the body: the client knows it lost the
        // answer, and does not send the request again.
        const std::size_t headEnd = answer.find("\r\n\r\n");
        // For 300 bytes with the head ending at 196, this is 196 + 4 + 100 / 2 = 250.
        const std::size_t keep
            = headEnd == std::string::npos ? answer.size() / 2 : headEnd + 4 + (answer.size() - headEnd - 4) / 2;
        sendAll(client, answer.data(), keep);
        untrack(client);
        resetAndClose(client);
        return;
    }
    case ProxyFault::delayApplied:
    // The client has to give up first, so its request reaches the server only after the client has
    // taken it for lost, or, for delayDropped, never.
    case ProxyFault::delayDropped: {
        waitForHangUp(client);
        untrack(client);
        ::close(client);
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return releasing_ || stopping_; });
        }
        if (fault == ProxyFault::delayApplied) {
            std::string thrownAway;
            forward(*request, &thrownAway, request->size());
        }
        std::lock_guard lock(mutex_);
        // Lowered after forward() has returned, so a true result of releaseDelayed() means that
        // the delayed requests have had their run at the server.
        --delayed_;
        changed_.notify_all();
        return;
    }
    }
}

} // namespace pellum::test
