// The soak's fault layer in front of the test server: what each fault does
// to a real push of the REST client, and whether the server acted on it.
#include "sync/APIClient.h"
#include "sync/APIError.h"

#include "support/AsyncTest.h"
#include "support/FaultProxy.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace pellum {
namespace {

using test::awaitTask;
using test::FaultProxy;
using test::ProxyFault;
using test::TestServer;

const std::string kEmail = "ada@example.org";

struct Fixture {
    // Short: a held answer outlasts it.
    explicit Fixture(std::chrono::milliseconds timeout = std::chrono::milliseconds(300))
        : proxy(server.port())
    {
        server.createAccount(kEmail, "a1b2", "v1.d3JhcHBlZA==");
        const test::IssuedSession issued = server.issueSession(kEmail);
        auto sessions = std::make_shared<InMemorySessionStore>(
            AuthSession { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
                issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } });
        APITimeouts timeouts;
        timeouts.json = timeout;
        client
            = std::make_shared<APIClient>(QUrl(QString::fromStdString(proxy.baseURL())), &network, sessions, timeouts);
    }

    // A push of a new item; true when it was answered.
    bool push(const QString &id)
    {
        try {
            awaitTask(client->push(PushRequest { id, QStringLiteral("note"), "v1.c2VhbGVk", false, 0 }));
            return true;
        } catch (const APIException &e) {
            EXPECT_EQ(e.error().kind(), APIError::Kind::network) << e.error().errorDescription().toStdString();
            return false;
        }
    }

    TestServer server;
    FaultProxy proxy;
    QNetworkAccessManager network;
    std::shared_ptr<APIClient> client;
};

TEST(FaultProxy, EachFaultFailsThePushAndAppliesItOnlyWhenItShould)
{
    struct Case {
        ProxyFault fault;
        bool answered;
        bool applied;
    };
    const Case cases[] = {
        { ProxyFault::none, true, true },
        { ProxyFault::refuse, false, false },
        { ProxyFault::cutRequest, false, false },
        { ProxyFault::dropAnswer, false, true },
        { ProxyFault::delayApplied, false, true },
        { ProxyFault::delayDropped, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(test::proxyFaultName(c.fault));
        Fixture f;
        // The client sends a request again by itself when the connection
        // ends before any answer: the fault holds for each of its tries.
        std::size_t tries = 0;
        f.proxy.setDecider([&tries, &c](const test::ProxiedRequest &request) {
            EXPECT_EQ(request.method, "POST");
            EXPECT_EQ(request.path, "/api/items/push");
            const bool first = request.body.find("\"id\":\"a\"") != std::string::npos;
            tries += first ? 1 : 0;
            return first ? c.fault : ProxyFault::none;
        });
        EXPECT_EQ(f.push(QStringLiteral("a")), c.answered);
        // A held request goes on only when released, after its client left.
        EXPECT_EQ(f.server.itemCount(kEmail), 0u + (c.applied && c.fault != ProxyFault::delayApplied ? 1 : 0));
        EXPECT_TRUE(f.proxy.releaseDelayed());
        EXPECT_EQ(f.server.itemCount(kEmail), c.applied ? 1u : 0u);
        EXPECT_EQ(f.proxy.faultCount(), c.fault == ProxyFault::none ? 0u : tries);
        // The next request passes.
        EXPECT_TRUE(f.push(QStringLiteral("b")));
    }
}

TEST(FaultProxy, RestartedListenerRefusesUntilReopenedOnTheSamePort)
{
    Fixture f;
    int seen = 0;
    f.proxy.setDecider(
        [&seen](const test::ProxiedRequest &) { return seen++ == 0 ? ProxyFault::restart : ProxyFault::none; });
    const int port = f.proxy.port();
    EXPECT_FALSE(f.push(QStringLiteral("a")));
    EXPECT_FALSE(f.proxy.isListening());
    EXPECT_FALSE(f.push(QStringLiteral("b")));
    EXPECT_EQ(seen, 1); // refused by the system: the proxy never saw it
    f.proxy.reopen();
    EXPECT_TRUE(f.proxy.isListening());
    EXPECT_EQ(f.proxy.port(), port);
    EXPECT_TRUE(f.push(QStringLiteral("c")));
    EXPECT_EQ(f.server.itemCount(kEmail), 1u);
}

TEST(FaultProxy, PausedRequestWaitsUntilResumed)
{
    Fixture f(std::chrono::seconds(60));
    f.proxy.pauseAt(2);
    EXPECT_TRUE(f.push(QStringLiteral("a")));
    bool done = false;
    auto pushing = [](Fixture &fixture, bool &flag) -> QCoro::Task<void> {
        auto push = fixture.client->push(
            PushRequest { QStringLiteral("b"), QStringLiteral("note"), "v1.c2VhbGVk", false, 0 });
        co_await push;
        flag = true;
    }(f, done);
    ASSERT_TRUE(test::waitUntil([&] { return f.proxy.isPaused(); }));
    EXPECT_EQ(f.server.itemCount(kEmail), 1u);
    EXPECT_FALSE(done);
    f.proxy.resume();
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    EXPECT_EQ(f.server.itemCount(kEmail), 2u);
}

} // namespace
} // namespace pellum
