#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pellum::test {

// What the proxy does to one request.
enum class ProxyFault {
    none, // passed on, the answer passed back
    refuse, // the connection is reset before anything is passed on
    cutRequest, // the server gets only part of the request, then both ends are closed
    dropAnswer, // the server handles the request; the client gets part of the answer, then a reset
    delayApplied, // held until the client gives up waiting, then passed on when released
    delayDropped, // held until the client gives up waiting, then forgotten when released
    restart, // the listener closes (the client is reset) and stays closed until reopened
};

const char *proxyFaultName(ProxyFault fault);

// One request as the proxy read it.
struct ProxiedRequest {
    std::string method;
    std::string target; // path and query, as sent
    std::string path; // before any '?'
    std::string body;
};

// A TCP proxy on 127.0.0.1 in front of a test server that damages requests
// the way networks and servers do: refused and reset connections, requests
// cut short, answers lost after the server acted on them, answers held past
// the client's time-out, a listener that goes away and comes back on the
// same port. It reads one HTTP/1.1 request per connection (the test server
// closes each connection after its answer).
//
// What happens to each request is asked of the decider, in the order the
// requests arrive, so a client that sends one request at a time meets the
// same faults on every run. Nothing is timed: held requests wait for the
// client to hang up and for the test to release them.
class FaultProxy {
public:
    using Decider = std::function<ProxyFault(const ProxiedRequest &)>;

    explicit FaultProxy(int targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    int port() const { return port_; }
    std::string baseURL() const; // "http://127.0.0.1:<port>"

    // Without a decider every request passes.
    void setDecider(Decider decider);

    // The n-th request from now (1: the next) waits before the decider is
    // asked, until resume(); a request already waiting stays so.
    void pauseAt(int n);
    void cancelPause();
    bool isPaused() const;
    void resume();

    // Completes every held request once its client has hung up: passed on
    // (its answer thrown away) or forgotten, as decided. Returns when all
    // are done, or after `guard` seconds (then false).
    bool releaseDelayed(int guardSeconds = 60);
    std::size_t delayedCount() const;

    // After a restart fault the listener stays closed until this.
    bool isListening() const;
    void reopen();

    std::size_t requestCount() const;
    std::size_t faultCount() const;

private:
    void acceptLoop();
    void serve(int client);
    void listen();
    void closeListener();
    void wake();
    bool forward(const std::string &request, std::string *answer, std::size_t sendBytes);
    bool waitForHangUp(int client);
    void track(int fd);
    void untrack(int fd);

    int targetPort_;
    int port_ = 0;
    int listenFd_ = -1;
    bool listenerOpen_ = false;
    int wakePipe_[2] = { -1, -1 };
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    Decider decider_;
    int pauseCountdown_ = 0; // 0: no pause asked for
    bool paused_ = false;
    bool resumed_ = false;
    std::size_t delayed_ = 0; // held delayed requests not yet completed
    bool releasing_ = false;
    std::size_t requests_ = 0;
    std::size_t faults_ = 0;
    std::set<int> open_; // sockets of connections in progress
    std::vector<int> workers_; // client sockets of the workers still running
};

} // namespace pellum::test
