// How fast the REST client gives up a call the server never answers: the
// time from retire() to the end of a call the server is holding, and the
// time a silent server takes to end a call through a 150 ms inactivity
// time-out. Both against the loopback test server.

#include "BenchSupport.h"

#include "support/AsyncTest.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

using namespace pellum;
using namespace std::chrono_literals;

namespace {

// Longer than any measured ending, short enough that the server's threads
// held by the abandoned requests come free soon (few iterations each).
constexpr auto kHold = 2s;

// One server, network manager and session store serve both benchmarks; only the clients are made
// anew. Clients point at `network`, so none may outlive the fixture.
struct Fixture {
    test::TestServer server;
    QNetworkAccessManager network;
    std::shared_ptr<InMemorySessionStore> store;

    Fixture()
    {
        server.createAccount("bench@example.org", "k", "v1.w");
        const test::IssuedSession session = server.issueSession("bench@example.org");
        store = std::make_shared<InMemorySessionStore>(AuthSession { QString::fromStdString(session.accessToken),
            QString::fromStdString(session.refreshToken), session.expiresIn,
            { QString::fromStdString(session.userId), QStringLiteral("bench@example.org") } });
    }

    std::unique_ptr<APIClient> client(APITimeouts timeouts = {})
    {
        return std::make_unique<APIClient>(
            QUrl(QString::fromStdString(server.baseURL())), &network, store, timeouts);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Milliseconds on the steady clock, which changes to the system time do not move. SetIterationTime
// wants seconds, hence the division by 1000 at each call.
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_RetireEndsAHeldCall(benchmark::State &state)
{
    auto &f = fixture();
    for (auto _ : state) {
        f.server.script("GET", "/api/items", test::ScriptedReply { .status = 200, .delay = kHold });
        // A new client for each pass, because the pass ends by retiring it.
        auto client = f.client();
        // The server's count runs on across passes, so the wait compares with its value before
        // this call: if it was 2, the request has arrived once it reads 3.
        const std::size_t before = f.server.count("GET", "/api/items");
        auto call = test::capture(client->pull(0, 500));
        // Retiring before the server has the request would time a call that was never held. The
        // clock therefore starts only after this wait.
        if (!test::waitUntil([&] { return f.server.count("GET", "/api/items") > before; })) {
            state.SkipWithError("the request never reached the server");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        client->retire();
        const auto outcome = QCoro::waitFor(call);
        // Recorded before the outcome is examined, so rethrowing and catching the error is not
        // part of the time.
        state.SetIterationTime(msSince(start) / 1000.0);
        bool cancelled = false;
        try {
            // Rethrowing a null exception_ptr is undefined, hence the test. A call that ended
            // without an error leaves `cancelled` false and fails the benchmark.
            if (outcome.error)
                std::rethrow_exception(outcome.error);
        } catch (const CancellationError &) {
            cancelled = true;
        } catch (...) { }
        if (!cancelled) {
            state.SkipWithError("the call did not end as cancelled");
            break;
        }
        f.server.clearScripts();
    }
}
BENCHMARK(BM_RetireEndsAHeldCall)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_InactivityEndsASilentCall(benchmark::State &state)
{
    auto &f = fixture();
    // The limits are ordered around the hold: 150 ms of silence comes well before the reply at 2
    // s, and the other limit of 5 s lies beyond both, so it cannot be what ends the call.
    auto client = f.client(APITimeouts { 150ms, 5s });
    for (auto _ : state) {
        f.server.script("GET", "/api/items", test::ScriptedReply { .status = 200, .delay = kHold });
        // The clock starts before the call is made, so the figure holds the 150 ms wait plus
        // sending the request and delivering the error.
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = QCoro::waitFor(test::capture(client->pull(0, 500)));
        state.SetIterationTime(msSince(start) / 1000.0);
        bool network = false;
        try {
            if (outcome.error)
                std::rethrow_exception(outcome.error);
        } catch (const APIException &e) {
            // Only an APIException of the network kind counts; another kind, another exception or
            // a normal answer fails the benchmark.
            network = e.error().kind() == APIError::Kind::network;
        } catch (...) { }
        if (!network) {
            state.SkipWithError("the call did not end with a network error");
            break;
        }
        f.server.clearScripts();
    }
}
BENCHMARK(BM_InactivityEndsASilentCall)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    fixture();
    auto results = bench::runAll(argc, argv);
    // The library builds these names from the registration: Iterations(5) adds "/iterations:5" and
    // UseManualTime adds "/manual_time". Changing either there means changing the key here.
    bench::printMs("rest-retire-ends-held-call", results["BM_RetireEndsAHeldCall/iterations:5/manual_time"]);
    bench::printMs(
        "rest-inactivity-150ms-ends-silent-call", results["BM_InactivityEndsASilentCall/iterations:5/manual_time"]);
    return pellum::bench::finish();
}
