// The sync engine against the loopback test server: the first sync of a
// 10 000-item account into an empty vault file against curl fetching the
// same 20 pages, and the push of 1 000 changed items in a 10 000-item vault
// against the same 1 000 pushes through the bare REST client with no store.
// Each pair runs interleaved (ours, baseline, ours, ...) and is compared by
// its medians; the time spent writing the vault file is shown on its own.
// Then a sync run with nothing to do in that synced vault (absolute time).
// Of the pull and the push also the longest stall of the event loop while
// they run ("ms sync-pull-10k-stall", "ms sync-push-1k-stall"), beside the
// longest single write of the vault file, which a run that waits for its
// writes on the GUI thread would stall it for.
#include "BenchSupport.h"
#include "QtBenchSupport.h"

#include "sync/APIClient.h"
#include "sync/SyncEngine.h"
#include "vault/NotePayload.h"
#include "vault/Sealing.h"

#include "support/TestServer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The whole of each save: encoding the document and the steps above.
    double saveMilliseconds = 0;
    // The longest of them.
    double longestSaveMilliseconds = 0;
    int writes = 0;

    using VaultFileSystem::writeAtomically;
    FileIdentity writeAtomically(const QString &path, const Producer &produce, const ReplaceGuard &guard) override
    {
        const auto start = Clock::now();
        const FileIdentity written = VaultFileSystem::writeAtomically(path, produce, guard);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        saveMilliseconds += ms;
        longestSaveMilliseconds = std::max(longestSaveMilliseconds, ms);
        return written;
    }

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

    QByteArray sealedNote(const QString &id, int n) const
    {
        NotePayload payload;
        payload.title = QStringLiteral("Not %1").arg(n);
        payload.body = QStringLiteral("Bir paragraf metin, biraz uzunca; ").repeated(8);
        payload.createdAt = Date::fromSecondsSince1970(1'700'000'000 + n);
        payload.modifiedAt = payload.createdAt;
        return sealBytes(payload.encode(), dek, itemAssociatedData(id, kinds::note));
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

QCoro::Task<std::optional<SyncEngine::RunSummary>> syncOnce(std::shared_ptr<SyncEngine> engine)
{
    auto run = engine->sync();
    co_return co_await run;
}

bool runSync(const std::shared_ptr<SyncEngine> &engine)
{
    const auto summary = QCoro::waitFor(syncOnce(engine));
    return summary.has_value();
}

// The first sync of the account into an empty vault file.
struct Stalls {
    std::vector<double> stalls;
    std::vector<double> longestSaves;
};

double syncPull10k(int &writes, double &saveMs, Stalls &stalls)
{
    QTemporaryDir dir;
    TimingFileSystem fs;
    LocalStore store(dir.filePath(QStringLiteral("vault.json")), fs);
    auto engine = SyncEngine::create(store, fixture->client(), fixture->dek);
    bench::StallMeter meter;
    meter.start();
    const double ms = bench::wallMs([&] { return runSync(engine); });
    stalls.stalls.push_back(meter.stop());
    stalls.longestSaves.push_back(fs.longestSaveMilliseconds);
    if (store.file.items.size() != kItems)
        return -1;
    writes = fs.writes;
    saveMs = fs.milliseconds;
    return ms;
}

// curl fetching the same 20 pages over one connection.
double curlPull()
{
    std::string command = "curl -sf -H 'Authorization: Bearer " + fixture->issued.accessToken + "'";
    for (int page = 0; page < kItems / 500; ++page) {
        command += " -o /dev/null '" + fixture->server->baseURL() + "/api/items?since=" + std::to_string(page * 500)
            + "&limit=500'";
    }
    return bench::timeCommand(command);
}

// A vault that has had its first sync; each round changes 1 000 of its
// items and syncs them out.
struct PushSide {
    QTemporaryDir dir;
    TimingFileSystem fs;
    std::unique_ptr<LocalStore> store;
    std::shared_ptr<SyncEngine> engine;
    int round = 0;
    int timedWrites = 0;
    double timedSaveMs = 0;
    double timedWholeSaveMs = 0;
    Stalls stalls;

    PushSide()
    {
        store = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")), fs);
        engine = SyncEngine::create(*store, fixture->client(), fixture->dek);
        runSync(engine);
    }

    double run()
    {
        ++round;
        for (int i = 0; i < kChanged; ++i) {
            StoredItem item = store->file.items[static_cast<std::size_t>(i * (kItems / kChanged))];
            item.payload = fixture->sealedNote(item.id, round * kChanged + i);
            item.dirty = true;
            store->upsert(item);
        }
        fs.milliseconds = 0;
        fs.saveMilliseconds = 0;
        fs.longestSaveMilliseconds = 0;
        fs.writes = 0;
        bench::StallMeter meter;
        meter.start();
        const double ms = bench::wallMs([&] { return runSync(engine); });
        stalls.stalls.push_back(meter.stop());
        stalls.longestSaves.push_back(fs.longestSaveMilliseconds);
        timedWrites = fs.writes;
        timedSaveMs = fs.milliseconds;
        timedWholeSaveMs = fs.saveMilliseconds;
        if (store->dirtyCount() != 0)
            return -1;
        // The pushes come back as changes: taken in before the next round,
        // so each round's pull has nothing to do, like the baseline.
        if (!runSync(engine))
            return -1;
        return ms;
    }
};

// The same 1 000 pushes, of an account of their own, through the REST
// client alone: no store, no file.
struct BarePushSide {
    std::shared_ptr<APIClient> client;
    std::vector<PushRequest> requests;
    int round = 0;

    BarePushSide()
    {
        const std::string email = "bare@example.org";
        fixture->server->createAccount(email, "a1b2", "v1.d3JhcHBlZA==");
        const test::IssuedSession issued = fixture->server->issueSession(email);
        auto sessions = std::make_shared<InMemorySessionStore>(
            AuthSession { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
                issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } });
        client = std::make_shared<APIClient>(
            QUrl(QString::fromStdString(fixture->server->baseURL())), &fixture->network, sessions);
        for (int i = 0; i < kChanged; ++i) {
            const QString id = QStringLiteral("bare-%1").arg(i, 5, 10, QLatin1Char('0'));
            requests.push_back(PushRequest { id, kinds::note, QByteArray(), false, 0 });
        }
    }

    double run()
    {
        ++round;
        for (int i = 0; i < kChanged; ++i)
            requests[static_cast<std::size_t>(i)].payload = fixture->sealedNote(requests[static_cast<std::size_t>(i)].id, round * kChanged + i);
        return bench::wallMs([&] {
            for (PushRequest &request : requests) {
                const PushResponse answer = QCoro::waitFor(client->push(request));
                if (answer.status != PushResponse::Status::ok)
                    return false;
                request.baseRev = answer.rev;
            }
            return true;
        });
    }
};

} // namespace
} // namespace pellum

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    pellum::Fixture fixture;
    pellum::fixture = &fixture;

    int pullWrites = 0;
    double pullSaveMs = 0;
    pellum::Stalls pullStalls;
    const auto pull = pellum::bench::interleave(
        "sync-pull-10k", 5, [&] { return pellum::syncPull10k(pullWrites, pullSaveMs, pullStalls); },
        [] { return pellum::curlPull(); });

    pellum::PushSide ours;
    pellum::BarePushSide bare;
    const auto push = pellum::bench::interleave(
        "sync-push-1k", 3, [&] { return ours.run(); }, [&] { return bare.run(); });

    // A sync run with nothing to do, in the same synced 10 000-item vault.
    std::vector<double> idle;
    int idleWrites = 0;
    for (int round = 0; round < 11; ++round) {
        ours.fs.writes = 0;
        const double ms = pellum::bench::wallMs([&] { return pellum::runSync(ours.engine); });
        idleWrites += ours.fs.writes;
        if (ms < 0 || ours.store->dirtyCount() != 0 || ours.store->file.items.size() != pellum::kItems) {
            pellum::bench::fail("sync-idle-10k: the idle sync failed or changed the vault");
            break;
        }
        idle.push_back(ms);
    }
    std::printf("idle sync of 10k: %d vault-file writes in %zu runs\n", idleWrites, idle.size());

    std::printf("pull 10k: %.1f ms; %d vault-file writes, %.1f ms of them; curl 20 pages %.1f ms\n", pull.ours,
        pullWrites, pullSaveMs, pull.baseline);
    std::printf("push 1k in a 10k vault: %.1f ms; %d vault-file writes, %.1f ms of them (%.1f ms with the encoding); "
                "bare client %.1f ms\n",
        push.ours, ours.timedWrites, ours.timedSaveMs, ours.timedWholeSaveMs, push.baseline);
    pellum::bench::printRatio("sync-pull-10k", pull);
    pellum::bench::printMs("sync-push-1k", push.ours);
    pellum::bench::printMs("sync-push-1k-bare-client", push.baseline);
    pellum::bench::printRatio("sync-push-1k", push);
    pellum::bench::printMs("sync-idle-10k", idle.size() == 11 ? pellum::bench::median(idle) : -1.0);
    for (const auto &[name, stalls] : { std::pair { "sync-pull-10k", &pullStalls }, std::pair { "sync-push-1k", &ours.stalls } }) {
        std::printf("%s: longest single vault-file write %.1f ms (median of the runs)\n", name,
            pellum::bench::median(stalls->longestSaves));
        pellum::bench::printMs((std::string(name) + "-stall").c_str(), pellum::bench::median(stalls->stalls));
    }
    return pellum::bench::finish();
}
