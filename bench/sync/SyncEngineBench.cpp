// The sync engine against the loopback test server: the first sync of a
// 10 000-item account into an empty vault file, and the push of 1 000
// changed items in a 10 000-item vault. Every page and every push answer
// writes the whole vault file; the time spent in those writes is measured
// on its own. The pull is compared with curl fetching the same 20 pages from
// the same server in the same run.
#include "BenchSupport.h"

#include "sync/APIClient.h"
#include "sync/SyncEngine.h"
#include "vault/NotePayload.h"
#include "vault/Sealing.h"

#include "support/TestServer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace pellum {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kItems = 10'000;
constexpr int kChanged = 1'000;
const std::string kEmail = "bench@example.org";

// Counts the atomic writes of the vault file and times their file-system
// steps (writing, syncing, renaming the temporary file).
class TimingFileSystem : public VaultFileSystem {
public:
    double milliseconds = 0;
    int writes = 0;

protected:
    void writeAll(int fd, QByteArrayView bytes) override
    {
        timed([&] { VaultFileSystem::writeAll(fd, bytes); });
    }
    void syncFile(int fd) override
    {
        timed([&] { VaultFileSystem::syncFile(fd); });
    }
    void renameFile(const QByteArray &from, const QByteArray &to) override
    {
        ++writes;
        timed([&] { VaultFileSystem::renameFile(from, to); });
    }

private:
    template <typename F> void timed(F step)
    {
        const auto start = Clock::now();
        step();
        milliseconds += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
};

struct Fixture {
    Fixture()
    {
        test::TestServer::Options options;
        options.keepAlive = true;
        options.itemQuotaBytes = 1LL << 32;
        server = std::make_unique<test::TestServer>(options);
        server->createAccount(kEmail, "a1b2", "v1.d3JhcHBlZA==");
        issued = server->issueSession(kEmail);
        for (int i = 0; i < kItems; ++i) {
            const QString id = QStringLiteral("note-%1").arg(i, 5, 10, QLatin1Char('0'));
            server->putItem(kEmail, id.toStdString(), "note", sealedNote(id, i).toStdString());
        }
    }

    QString sealedNote(const QString &id, int n) const
    {
        NotePayload payload;
        payload.title = QStringLiteral("Not %1").arg(n);
        payload.body = QStringLiteral("Bir paragraf metin, biraz uzunca; ").repeated(8);
        payload.createdAt = Date::fromSecondsSince1970(1'700'000'000 + n);
        payload.modifiedAt = payload.createdAt;
        return seal(payload.encode(), dek, itemAssociatedData(id, kinds::note));
    }

    std::shared_ptr<APIClient> client()
    {
        auto sessions = std::make_shared<InMemorySessionStore>(
            AuthSession { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
                issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } });
        return std::make_shared<APIClient>(QUrl(QString::fromStdString(server->baseURL())), &network, sessions);
    }

    SymmetricKey dek = randomDataKey();
    std::unique_ptr<test::TestServer> server;
    test::IssuedSession issued;
    QNetworkAccessManager network;
};

Fixture *fixture = nullptr;
double pullSaveMs = 0, pushSaveMs = 0;
int pullWrites = 0, pushWrites = 0;
double directSaveMs = 0; // one whole save of the 10 000-item file, encoding included

void runSync(SyncEngine &engine)
{
    const auto summary = QCoro::waitFor(engine.sync());
    if (!summary)
        std::abort();
}

void BM_SyncPull10k(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        TimingFileSystem fs;
        LocalStore store(dir.filePath(QStringLiteral("vault.json")), fs);
        auto engine = SyncEngine::create(store, fixture->client(), fixture->dek);
        state.ResumeTiming();
        runSync(*engine);
        state.PauseTiming();
        if (store.file.items.size() != kItems)
            std::abort();
        pullSaveMs = fs.milliseconds;
        pullWrites = fs.writes;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_SyncPush1k(benchmark::State &state)
{
    QTemporaryDir dir;
    TimingFileSystem fs;
    LocalStore store(dir.filePath(QStringLiteral("vault.json")), fs);
    auto engine = SyncEngine::create(store, fixture->client(), fixture->dek);
    runSync(*engine); // the first sync
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kChanged; ++i) {
            StoredItem item = store.file.items[static_cast<std::size_t>(i * (kItems / kChanged))];
            item.payload = fixture->sealedNote(item.id, i + 1);
            item.dirty = true;
            store.upsert(item);
        }
        fs.milliseconds = 0;
        fs.writes = 0;
        state.ResumeTiming();
        runSync(*engine);
        state.PauseTiming();
        if (store.dirtyCount() != 0)
            std::abort();
        pushSaveMs = fs.milliseconds;
        pushWrites = fs.writes;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kChanged);

    // After the timed loop.
    const auto start = Clock::now();
    for (int i = 0; i < 5; ++i)
        store.save();
    directSaveMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 5;
}

// The same 20 pages through the REST client alone, to tell the engine's
// share from the client's.
void BM_ClientPull20Pages(benchmark::State &state)
{
    auto client = fixture->client();
    for (auto _ : state) {
        for (int page = 0; page < kItems / 500; ++page) {
            const PullResponse response = QCoro::waitFor(client->pull(page * 500, 500));
            if (response.items.size() != 500)
                std::abort();
        }
    }
}

BENCHMARK(BM_ClientPull20Pages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SyncPull10k)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SyncPush1k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// curl fetching the same 20 pages over one connection; the best of five.
double curlPull()
{
    std::string command = "curl -sf -H 'Authorization: Bearer " + fixture->issued.accessToken + "'";
    for (int page = 0; page < kItems / 500; ++page) {
        command += " -o /dev/null '" + fixture->server->baseURL() + "/api/items?since=" + std::to_string(page * 500)
            + "&limit=500'";
    }
    double best = -1;
    for (int i = 0; i < 5; ++i) {
        const double ms = bench::timeCommand(command);
        if (ms >= 0 && (best < 0 || ms < best))
            best = ms;
    }
    return best;
}

} // namespace
} // namespace pellum

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    pellum::Fixture fixture;
    pellum::fixture = &fixture;
    auto results = pellum::bench::runAll(argc, argv);
    const double curl = pellum::curlPull();

    const double pull = results["BM_SyncPull10k/iterations:5/real_time"];
    const double push = results["BM_SyncPush1k/iterations:3/real_time"];
    std::printf(
        "pull 10k: %.1f ms, %.0f items/s; %d vault-file writes, %.1f ms of them (%.0f%%); curl 20 pages %.1f ms\n",
        pull, 10'000 / (pull / 1000), pellum::pullWrites, pellum::pullSaveMs, 100 * pellum::pullSaveMs / pull, curl);
    std::printf("push 1k in a 10k vault: %.1f ms, %.0f items/s; %d vault-file writes, %.1f ms of them (%.0f%%)\n", push,
        1'000 / (push / 1000), pellum::pushWrites, pellum::pushSaveMs, 100 * pellum::pushSaveMs / push);
    std::printf("one whole save of the 10k file: %.2f ms; %d saves of the push would take %.0f ms (%.0f%% of it)\n",
        pellum::directSaveMs, pellum::pushWrites, pellum::pushWrites * pellum::directSaveMs,
        100 * pellum::pushWrites * pellum::directSaveMs / push);
    pellum::bench::printRatio("sync-pull-10k", pull, curl);
    pellum::bench::printMs("sync-push-1k", push);
    return 0;
}
