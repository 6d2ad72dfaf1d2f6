// 1 000 authorised GET api/items against the loopback test server, each
// answering a page of 20 sealed items: the REST client (request building,
// the exchange, reading the page) against curl doing the same requests over
// one kept-alive connection, in ten interleaved rounds of 100 each (curl's
// first two transfers of a round, its connection's set-up, not counted).
#include "BenchSupport.h"

#include "support/TestServer.h"
#include "sync/APIClient.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

using namespace pellum;

namespace {

// Split over kRounds in interleavedClientAndCurl by whole-number division (1000 / 10 = 100 per
// round), so it should stay a multiple of 10 or the remainder is never requested.
constexpr int kRequests = 1000;
constexpr int kItems = 20;

// The client holds a pointer to `network` and the server's address, so it is declared last and
// therefore destroyed first.
struct Fixture {
    // Built through a lambda because the options must be set before the server is constructed.
    // Keep-alive lets repeated requests reuse a connection; without it connection set-up would
    // enter the timings.
    test::TestServer server { [] {
        test::TestServer::Options options;
        options.keepAlive = true;
        return options;
    }() };
    QNetworkAccessManager network;
    test::IssuedSession session;
    std::unique_ptr<APIClient> client;

    Fixture()
    {
        server.createAccount("bench@example.org", "k", "v1.w");
        for (int i = 0; i < kItems; ++i) {
            // Each payload is "v1." and 800 copies of one letter, 803 characters in all: item-0 is
            // filled with 'A', item-19 with 'T'. A page thus carries about 16 KB of payload.
            server.putItem("bench@example.org", "item-" + std::to_string(i), "note",
                "v1." + std::string(800, static_cast<char>('A' + i % 26)));
        }
        session = server.issueSession("bench@example.org");
        const AuthSession auth { QString::fromStdString(session.accessToken),
            QString::fromStdString(session.refreshToken), session.expiresIn,
            { QString::fromStdString(session.userId), QStringLiteral("bench@example.org") } };
        client = std::make_unique<APIClient>(
            QUrl(QString::fromStdString(server.baseURL())), &network, std::make_shared<InMemorySessionStore>(auth));
    }
};

// Built on the first call. That call must come after QCoreApplication exists, because the fixture
// owns a QNetworkAccessManager; main makes it right after creating the application.
Fixture &fixture()
{
    static Fixture f;
    return f;
}

// Gives back only the item count, which callers compare with kItems to reject a short page. The
// client is a plain pointer and must outlive the task.
QCoro::Task<std::size_t> pullOnce(APIClient *client)
{
    const PullResponse page = co_await client->pull(0, 500);
    co_return page.items.size();
}

// The same request through the network access manager alone, without the
// client: what the transport itself costs.
std::vector<double> bareMs;

// Timed by hand: the clock covers sending, waiting and reading the body, and stops before the page
// is decoded. Decoding here only proves that the answer was whole.
void BM_BareGetItems(benchmark::State &state)
{
    auto &f = fixture();
    QNetworkRequest request(QUrl(QString::fromStdString(f.server.baseURL() + "/api/items?since=0&limit=500")));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(f.session.accessToken));
    // Starts afresh if the benchmark is run again, so that main's percentile covers a single run.
    bareMs.clear();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QNetworkReply *reply = f.network.get(request);
        QEventLoop loop;
        // The reply finishes from the event loop, so connecting after get() but before exec()
        // cannot miss the signal.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->error() == QNetworkReply::NoError
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
        const QByteArray body = reply->readAll();
        reply->deleteLater();
        const auto end = std::chrono::steady_clock::now();
        const std::optional<PullResponse> page = PullResponse::decode(body);
        if (!ok || !page || page->items.size() != kItems) {
            state.SkipWithError("bare reply failed or incomplete");
            // One bad reply discards the times gathered so far, so no percentile is taken from a
            // partial run.
            bareMs.clear();
            break;
        }
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        bareMs.push_back(ms);
        // The library expects seconds: 2.5 ms is passed as 0.0025.
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_BareGetItems)->Iterations(kRequests)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One request of each, in turn (client, bare, client, bare...), so that a
// load spike hits both; milliseconds of each side, per request.
bench::Interleaved interleavedClientAndBare(int rounds)
{
    auto &f = fixture();
    QNetworkRequest request(QUrl(QString::fromStdString(f.server.baseURL() + "/api/items?since=0&limit=500")));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(f.session.accessToken));
    // The second lambda holds the request by reference, so both sides must be run before this call
    // returns. Each gives its milliseconds, or -1.0 in place of a time when the answer was not
    // whole.
    return bench::interleave(
        "rest-get-items-bare-qnam", rounds,
        [&f] {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t items = QCoro::waitFor(pullOnce(f.client.get()));
            const double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            return items == kItems ? ms : -1.0;
        },
        [&f, &request] {
            const auto start = std::chrono::steady_clock::now();
            QNetworkReply *reply = f.network.get(request);
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            loop.exec();
            // A search for the "items" key stands in for decoding, so the cost of building the
            // record falls on the client's side only. Reading the body and this search are inside
            // the timed span.
            const bool ok = reply->error() == QNetworkReply::NoError
                && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200
                && reply->readAll().contains("\"items\"");
            reply->deleteLater();
            const double ms
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            return ok ? ms : -1.0;
        });
}

// Reading one such page into its record, alone.
void BM_DecodePage(benchmark::State &state)
{
    // The page is fetched once, ahead of the timed loop, and the same bytes are decoded on each
    // pass, so no network time enters the figure.
    auto &f = fixture();
    QNetworkRequest request(QUrl(QString::fromStdString(f.server.baseURL() + "/api/items?since=0&limit=500")));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + QByteArray::fromStdString(f.session.accessToken));
    QNetworkReply *reply = f.network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    for (auto _ : state)
        benchmark::DoNotOptimize(PullResponse::decode(body));
}
BENCHMARK(BM_DecodePage)->Unit(benchmark::kMillisecond);

// curl's own time of each of `count` transfers, in milliseconds, over one
// connection, after `warm` transfers that are not counted.
std::vector<double> curlMs(int count, int warm)
{
    // An empty result means failure; the caller checks for it. The config file lives in `dir` and
    // is removed with it on return, after curl has ended.
    auto &f = fixture();
    QTemporaryDir dir;
    const std::string config = dir.filePath(QStringLiteral("curl.conf")).toStdString();
    {
        // The inner scope closes the stream, so the whole config is on disk before curl reads it.
        std::ofstream out(config);
        // `fail` makes curl treat an HTTP error status as a failed transfer. `write-out` prints
        // one time per transfer on a line of its own.
        out << "silent\nshow-error\nfail\nheader = \"Accept: application/json\"\n"
            << "header = \"Authorization: Bearer " << f.session.accessToken << "\"\n"
            << "write-out = \"%{time_total}\\n\"\n";
        // Each url is paired with its own output. Sending the bodies to /dev/null leaves only the
        // times on standard output. With count 100 and warm 2 this writes 102 pairs.
        for (int i = 0; i < count + warm; ++i)
            out << "url = \"" << f.server.baseURL() << "/api/items?since=0&limit=500\"\noutput = \"/dev/null\"\n";
    }
    std::string output;
    if (bench::timeCommand("curl -K '" + config + "'", &output) < 0) {
        bench::fail("curl failed");
        return {};
    }
    std::vector<double> times;
    std::istringstream lines(output);
    // curl reports seconds, so 0.0012 becomes 1.2 ms. Reading stops at the first text that is not
    // a number, which the count check below then notices.
    for (double seconds; lines >> seconds;)
        times.push_back(seconds * 1000.0);
    if (times.size() != static_cast<std::size_t>(count + warm)) {
        bench::fail("curl made " + std::to_string(times.size()) + " transfers");
        return {};
    }
    // The times come in transfer order, so the uncounted ones are at the front. The size check
    // above guarantees that at least `warm` entries exist.
    times.erase(times.begin(), times.begin() + warm);
    return times;
}

// Ours and curl in turn, a round of 100 requests each: every request's time
// of either side.
struct ClientAndCurl {
    // Both lists are in milliseconds. A complete run has kRequests entries in each; a failed one
    // returns both empty.
    std::vector<double> ours;
    std::vector<double> curl;
};

ClientAndCurl interleavedClientAndCurl()
{
    auto &f = fixture();
    ClientAndCurl out;
    constexpr int kRounds = 10;
    constexpr int kPerRound = kRequests / kRounds;
    // These 20 pulls are not recorded; they keep the client's connection set-up out of the first
    // round, as the warm transfers do for curl.
    for (int i = 0; i < 20; ++i) // warm up the connection
        QCoro::waitFor(pullOnce(f.client.get()));
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const std::size_t items = QCoro::waitFor(pullOnce(f.client.get()));
            const auto end = std::chrono::steady_clock::now();
            if (items != kItems) {
                bench::fail("rest-get-items: a page came incomplete");
                // Everything gathered so far is dropped, so the two sides are never compared over
                // different numbers of requests.
                return {};
            }
            out.ours.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        // Each round starts a new curl process and so a new connection, which is why the two warm
        // transfers are needed every time and not just once.
        const std::vector<double> curl = curlMs(kPerRound, 2);
        if (curl.empty())
            return {};
        out.curl.insert(out.curl.end(), curl.begin(), curl.end());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Building the fixture here keeps account, items and server start-up out of the first
    // benchmark.
    fixture();
    auto results = bench::runAll(argc, argv);
    const ClientAndCurl run = interleavedClientAndCurl();
    const std::vector<double> &curl = run.curl;

    const double oursMedian = bench::percentile(run.ours, 0.5);
    const double curlMedian = bench::percentile(curl, 0.5);
    std::printf("%zu requests by the client, %zu by curl, in turn\n", run.ours.size(), curl.size());
    bench::printMs("rest-get-items-median", oursMedian);
    bench::printMs("rest-get-items-p99", bench::percentile(run.ours, 0.99));
    bench::printMs("curl-get-items-median", curlMedian);
    bench::printMs("curl-get-items-p99", bench::percentile(curl, 0.99));
    // bareMs is filled while runAll runs BM_BareGetItems, so this line has to come after it.
    bench::printMs("bare-qnam-get-items-median", bench::percentile(bareMs, 0.5));
    bench::printMs("rest-decode-page", results["BM_DecodePage"]);
    bench::printRatio("rest-get-items", oursMedian, curlMedian);
    // Ours against the bare transport, interleaved, ratio of the medians;
    // ours includes reading the page into its record (rest-decode-page).
    bench::printRatio("rest-get-items-bare-qnam", interleavedClientAndBare(kRequests));
    return pellum::bench::finish();
}
