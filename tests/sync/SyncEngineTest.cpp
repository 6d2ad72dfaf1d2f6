// The sync engine through the real REST client against the loopback test
// server; scripted replies stand in for the answers the server would not give
// by itself (conflicts of our choosing, refusals, pages that do not move).
#include "sync/APIClient.h"
#include "sync/CancellationError.h"
#include "sync/SyncEngine.h"
#include "vault/ISODate.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"

#include "support/AsyncTest.h"
#include "support/TestServer.h"
#include "sync/SyncTestAccess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

namespace pellum {
namespace {

using test::awaitTask;
using test::capture;
using test::Outcome;
using test::ScriptedReply;
using test::TestServer;
using test::waitUntil;
using namespace std::chrono_literals;

const std::string kEmail = "ada@example.org";
const std::string kPull = "/api/items";
const std::string kPush = "/api/items/push";

// Counts the atomic writes of the vault file (one rename each). After
// `durableWrites` writes, further ones are lost as in a crash: the call
// returns, the file keeps its bytes.
// While `holding`, a write waits before its rename until the test lets it
// go (at most two seconds; `heldTooLong` then says so).
class CountingFileSystem : public VaultFileSystem {
public:
    int writes = 0;
    std::optional<int> durableWrites;
    std::atomic<bool> holding { false };
    std::atomic<int> held { 0 };
    std::atomic<bool> heldTooLong { false };

protected:
    void renameFile(const QByteArray &from, const QByteArray &to) override
    {
        if (holding) {
            ++held;
            const auto until = std::chrono::steady_clock::now() + 2s;
            while (holding && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            heldTooLong = holding.load();
        }
        ++writes;
        if (durableWrites && *durableWrites <= 0) {
            QFile::remove(QString::fromLocal8Bit(from));
            return;
        }
        if (durableWrites)
            --*durableWrites;
        VaultFileSystem::renameFile(from, to);
    }
};

AuthSession toSession(const test::IssuedSession &issued)
{
    return { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken), issued.expiresIn,
        { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } };
}

std::string pageBody(const std::vector<RemoteItem> &items, bool hasMore, std::optional<QString> serverTime)
{
    QJsonArray array;
    for (const RemoteItem &item : items) {
        array.append(QJsonObject { { QStringLiteral("id"), item.id }, { QStringLiteral("kind"), item.kind },
            { QStringLiteral("payload"), QString::fromUtf8(item.payload) }, { QStringLiteral("deleted"), item.deleted },
            { QStringLiteral("rev"), item.rev }, { QStringLiteral("seq"), item.seq } });
    }
    QJsonObject object { { QStringLiteral("items"), array }, { QStringLiteral("hasMore"), hasMore } };
    if (serverTime)
        object.insert(QStringLiteral("serverTime"), *serverTime);
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

ScriptedReply page(const std::vector<RemoteItem> &items, bool hasMore, std::optional<QString> serverTime = {})
{
    return ScriptedReply { 200, pageBody(items, hasMore, std::move(serverTime)) };
}

ScriptedReply failure(int status, const std::string &code)
{
    return ScriptedReply { status, "{\"error\":\"" + code + "\"}" };
}

// Lets the request through after a pause, so a test can act meanwhile.
ScriptedReply slow()
{
    return ScriptedReply { std::nullopt, {}, "application/json", {}, 300ms };
}

std::optional<APIError> apiError(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const APIException &e) {
        return e.error();
    } catch (...) { }
    return std::nullopt;
}

class SyncEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.createAccount(kEmail, "a1b2", "v1.d3JhcHBlZA==");
        client = makeClient();
        store = std::make_unique<LocalStore>(path(), fileSystem);
        engine = SyncEngine::create(*store, client, dek, [this] { return clock; });
    }

    std::shared_ptr<APIClient> makeClient()
    {
        auto sessions = std::make_shared<InMemorySessionStore>(toSession(server.issueSession(kEmail)));
        return std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL())), &network, sessions);
    }

    QString path() const { return dir.filePath(QStringLiteral("vault.json")); }

    QByteArray sealed(const QString &id, const QString &kind, const QByteArray &json) const
    {
        return sealBytes(json, dek, itemAssociatedData(id, kind));
    }

    StoredItem note(const QString &id, const QString &title, qint64 rev, bool dirty, bool deleted = false,
        Date modified = Date::fromSecondsSince1970(1'700'000'000)) const
    {
        NotePayload payload;
        payload.title = title;
        payload.body = QStringLiteral("gövde");
        payload.createdAt = modified;
        payload.modifiedAt = modified;
        return StoredItem { id, kinds::note, sealed(id, kinds::note, payload.encode()), deleted, rev, dirty };
    }

    NotePayload openNote(const StoredItem &item) const
    {
        return *NotePayload::decode(unseal(item.payload, dek, itemAssociatedData(item.id, item.kind)));
    }

    // What the server holds now, read through a client of its own.
    std::vector<RemoteItem> serverItems()
    {
        auto reader = makeClient();
        return awaitTask(reader->pull(0, 1000)).items;
    }

    std::optional<RemoteItem> serverItem(const QString &id)
    {
        for (const RemoteItem &item : serverItems()) {
            if (item.id.compare(id, Qt::CaseInsensitive) == 0)
                return item;
        }
        return std::nullopt;
    }

    std::int64_t putOnServer(const StoredItem &item)
    {
        return server.putItem(
            kEmail, item.id.toStdString(), item.kind.toStdString(), item.payload.toStdString(), item.deleted);
    }

    Outcome<std::optional<SyncEngine::RunSummary>> run() { return QCoro::waitFor(capture(engine->sync())); }

    SyncEngine::RunSummary runOK()
    {
        auto outcome = run();
        if (outcome.error) {
            ADD_FAILURE() << "the run failed";
            return {};
        }
        EXPECT_TRUE(outcome.value && *outcome.value);
        return outcome.value && *outcome.value ? **outcome.value : SyncEngine::RunSummary {};
    }

    // Starts a run and returns once the server has received `requests`
    // requests on the path.
    QCoro::Task<Outcome<std::optional<SyncEngine::RunSummary>>> startRun(const std::string &path, std::size_t requests)
    {
        auto task = capture(engine->sync());
        EXPECT_TRUE(waitUntil([&] { return server.count("POST", path) + server.count("GET", path) >= requests; }));
        return task;
    }

    TestServer server;
    QNetworkAccessManager network;
    QTemporaryDir dir;
    CountingFileSystem fileSystem;
    SymmetricKey dek = randomDataKey();
    Date clock = Date::fromSecondsSince1970(1'800'000'000);
    std::shared_ptr<APIClient> client;
    std::unique_ptr<LocalStore> store;
    std::shared_ptr<SyncEngine> engine;
};

// ---- Pull -----------------------------------------------------------------

TEST_F(SyncEngineTest, PullMergesServerItemsAndKeepsDirtyOnes)
{
    // Local: a clean "abc" (the server spells it "ABC"), a dirty "dirty".
    store->upsert(note(QStringLiteral("abc"), QStringLiteral("eski"), 1, false));
    store->upsert(note(QStringLiteral("dirty"), QStringLiteral("yerel"), 1, true));
    putOnServer(note(QStringLiteral("dirty"), QStringLiteral("ilk"), 0, false));

    putOnServer(note(QStringLiteral("new"), QStringLiteral("yeni"), 0, false));
    putOnServer(note(QStringLiteral("ABC"), QStringLiteral("sunucu"), 0, false));
    putOnServer(StoredItem { QStringLiteral("gone"), kinds::note, QByteArray(), true, 0, false });
    putOnServer(StoredItem { QStringLiteral("odd"), QStringLiteral("widget"), QByteArray("x"), false, 0, false });
    // The server's latest change is to the dirty item: it is skipped, and its
    // sequence number still becomes the cursor.
    const std::int64_t last = putOnServer(note(QStringLiteral("dirty"), QStringLiteral("sunucu 2"), 0, false));
    server.script("POST", kPush, failure(400, "bad_request")); // keep the dirty item local

    const auto summary = runOK();
    EXPECT_EQ(summary.pulled, 4);
    EXPECT_EQ(store->file.cursor, last);
    // The vault's lists take what changed: the pulled items, not the
    // dirty one the pull left alone.
    EXPECT_EQ(engine->takeTouched(),
        (std::vector<QString> { QStringLiteral("new"), QStringLiteral("ABC"), QStringLiteral("gone"),
            QStringLiteral("odd") }));
    EXPECT_TRUE(engine->takeTouched().empty());

    const auto abc = store->item(QStringLiteral("abc"));
    ASSERT_TRUE(abc);
    EXPECT_EQ(abc->id, QStringLiteral("ABC"));
    EXPECT_EQ(openNote(*abc).title, QStringLiteral("sunucu"));
    EXPECT_FALSE(abc->dirty);
    EXPECT_EQ(abc->rev, 1);

    EXPECT_EQ(openNote(*store->item(QStringLiteral("dirty"))).title, QStringLiteral("yerel"));
    EXPECT_TRUE(store->item(QStringLiteral("dirty"))->dirty);
    EXPECT_EQ(*store->item(QStringLiteral("gone")),
        (StoredItem { QStringLiteral("gone"), kinds::note, QByteArray(), true, 1, false }));
    EXPECT_EQ(store->item(QStringLiteral("odd"))->kind, QStringLiteral("widget"));
    EXPECT_TRUE(store->item(QStringLiteral("new")));

    const auto pulls = server.requests("GET", kPull);
    ASSERT_EQ(pulls.size(), 1u);
    EXPECT_EQ(pulls[0].query, "since=0&limit=500");
    EXPECT_EQ(LocalStore::loadFile(path(), fileSystem).file.cursor, last);
}

TEST_F(SyncEngineTest, PullReadsPageAfterPageAndSavesOncePerSecond)
{
    for (int i = 0; i < 1100; ++i)
        server.putItem(kEmail, "item-" + std::to_string(i), "note", "v1.eA==");
    int writesBefore = fileSystem.writes;
    const auto summary = runOK();
    EXPECT_EQ(summary.pulled, 1100);
    const auto pulls = server.requests("GET", kPull);
    ASSERT_EQ(pulls.size(), 3u);
    EXPECT_EQ(pulls[1].query, "since=500&limit=500");
    EXPECT_EQ(pulls[2].query, "since=1000&limit=500");
    // Within a second of the clock: written once, at the end of the run.
    EXPECT_EQ(fileSystem.writes - writesBefore, 1);

    // A clock that moves on by a second whenever it is read: every page is
    // written with its cursor.
    for (int i = 0; i < 600; ++i)
        server.putItem(kEmail, "tick-" + std::to_string(i), "note", "v1.eA==");
    engine = SyncEngine::create(*store, client, dek, [this] {
        clock = clock.addingSeconds(1);
        return clock;
    });
    writesBefore = fileSystem.writes;
    runOK();
    EXPECT_EQ(fileSystem.writes - writesBefore, 3); // two pages and the end of the run
    engine = SyncEngine::create(*store, client, dek, [this] { return clock; });

    // A failed page leaves the pages before it merged and saved.
    for (int i = 0; i < 600; ++i)
        server.putItem(kEmail, "more-" + std::to_string(i), "note", "v1.eA==");
    server.script("GET", kPull, ScriptedReply {});
    server.script("GET", kPull, failure(500, "boom"));
    const auto outcome = run();
    ASSERT_TRUE(apiError(outcome.error));
    EXPECT_EQ(apiError(outcome.error)->status(), 500);
    EXPECT_FALSE(engine->isSyncing());
    const auto saved = LocalStore::loadFile(path(), fileSystem).file;
    EXPECT_EQ(saved.items.size(), 2200u);
    EXPECT_EQ(saved.cursor, 2200);
}

TEST_F(SyncEngineTest, PullEndsOnPagesThatCannotMoveOn)
{
    store->file.cursor = 10;
    // An empty page that claims more ends the pull.
    server.script("GET", kPull, page({}, true));
    runOK();
    EXPECT_EQ(server.count("GET", kPull), 1u);

    // So does a page whose numbers never raise the cursor; the cursor keeps
    // its value and the items are still merged.
    server.clearRequests();
    const RemoteItem old { QStringLiteral("old"), kinds::note, QByteArray("v1.eA=="), false, 3, 4 };
    server.script("GET", kPull, page({ old }, true), 5);
    const auto summary = runOK();
    server.clearScripts();
    EXPECT_EQ(server.count("GET", kPull), 1u);
    EXPECT_EQ(summary.pulled, 1);
    EXPECT_EQ(store->file.cursor, 10);
}

// ---- Push -----------------------------------------------------------------

TEST_F(SyncEngineTest, PushTakesRevisionsAndKeepsEditsMadeMeanwhile)
{
    store->upsert(note(QStringLiteral("a"), QStringLiteral("A"), 0, true));
    store->upsert(note(QStringLiteral("b"), QStringLiteral("B"), 0, true));
    store->upsert(note(QStringLiteral("c"), QStringLiteral("C"), 0, false));

    server.script("POST", kPush, slow());
    auto task = startRun(kPush, 1);
    // "a" is edited while its push is under way.
    StoredItem edited = note(QStringLiteral("a"), QStringLiteral("A2"), 0, true);
    store->upsert(edited);
    const auto outcome = QCoro::waitFor(std::move(task));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ((*outcome.value)->pushed, 2);

    const auto pushes = server.requests("POST", kPush);
    ASSERT_EQ(pushes.size(), 2u); // "a" was not sent again
    const auto a = *store->item(QStringLiteral("a"));
    EXPECT_EQ(a.rev, 1);
    EXPECT_TRUE(a.dirty);
    EXPECT_EQ(a.payload, edited.payload);
    EXPECT_EQ(*store->item(QStringLiteral("b")),
        (StoredItem { QStringLiteral("b"), kinds::note, store->item(QStringLiteral("b"))->payload, false, 1, false }));
    const auto body = QJsonDocument::fromJson(QByteArray::fromStdString(pushes[1].body)).object();
    EXPECT_EQ(body.value(QStringLiteral("id")).toString(), QStringLiteral("b"));
    EXPECT_EQ(body.value(QStringLiteral("baseRev")).toInteger(), 0);
    ASSERT_TRUE(store->file.lastSyncAt);
    EXPECT_EQ(*store->file.lastSyncAt, clock);

    // The next run sends the edit on top of revision 1.
    runOK();
    EXPECT_FALSE(store->item(QStringLiteral("a"))->dirty);
    EXPECT_EQ(store->item(QStringLiteral("a"))->rev, 2);
    EXPECT_EQ(serverItem(QStringLiteral("a"))->payload, edited.payload);
}

TEST_F(SyncEngineTest, PushWritesTheFileOncePerBatch)
{
    for (int i = 0; i < 450; ++i)
        store->upsert(note(QStringLiteral("b-%1").arg(i), QStringLiteral("B"), 0, true));
    const int writesBefore = fileSystem.writes;
    const auto summary = runOK();
    EXPECT_EQ(summary.pushed, 450);
    // Before the first push (the versions about to go out are marked as
    // sent), after 200 and 400 answers, and at the end of the run.
    EXPECT_EQ(fileSystem.writes - writesBefore, 4);
    const auto saved = LocalStore::loadFile(path(), fileSystem).file;
    EXPECT_TRUE(std::none_of(saved.items.begin(), saved.items.end(), [](const StoredItem &i) { return i.dirty; }));

    // A run that fails writes what it had before passing the failure on.
    for (int i = 0; i < 50; ++i)
        store->upsert(note(QStringLiteral("c-%1").arg(i), QStringLiteral("C"), 0, true));
    for (int i = 0; i < 10; ++i)
        server.script("POST", kPush, ScriptedReply {});
    server.script("POST", kPush, failure(500, "boom"));
    ASSERT_TRUE(apiError(run().error));
    server.clearScripts();
    const auto afterFailure = LocalStore::loadFile(path(), fileSystem).file;
    EXPECT_EQ(std::count_if(afterFailure.items.begin(), afterFailure.items.end(),
                  [](const StoredItem &i) { return i.dirty; }),
        40);
}

// The run's writes go to the store's writer thread: while one is under way
// the event loop keeps turning, and the push it comes before waits for it.
TEST_F(SyncEngineTest, WritesLeaveTheEventLoopFreeAndLandBeforeTheirPush)
{
    store->upsert(note(QStringLiteral("a"), QStringLiteral("A"), 0, true));
    fileSystem.holding = true;
    auto task = capture(engine->sync());
    // The mark of the version about to go out is being written.
    ASSERT_TRUE(waitUntil([&] { return fileSystem.held > 0; }));
    EXPECT_TRUE(engine->isSyncing());
    EXPECT_EQ(server.count("POST", kPush), 0u);
    // Let go from the event loop, which a waiting GUI thread would not run.
    QTimer::singleShot(50, [&] { fileSystem.holding = false; });
    const auto outcome = QCoro::waitFor(std::move(task));
    EXPECT_FALSE(fileSystem.heldTooLong);
    ASSERT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.value && *outcome.value);
    EXPECT_EQ((*outcome.value)->pushed, 1);
    EXPECT_EQ(server.count("POST", kPush), 1u);
    const auto saved = LocalStore::loadFile(path(), fileSystem).file;
    ASSERT_EQ(saved.items.size(), 1u);
    EXPECT_FALSE(saved.items[0].dirty);
    EXPECT_EQ(saved.items[0].rev, 1);

    // A write that fails ends the run with its error, and the window learns
    // of it from the store.
    store->upsert(note(QStringLiteral("b"), QStringLiteral("B"), 0, true));
    QFile::remove(path());
    ASSERT_TRUE(QDir().mkpath(path()));
    const auto failed = run();
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(server.count("POST", kPush), 1u);
    store->waitForWrites();
    EXPECT_TRUE(store->lastWriteFailure());
}

TEST_F(SyncEngineTest, APushWhoseAnswerWasLostIsTakenAsOursNextTime)
{
    const StoredItem local = note(QStringLiteral("a"), QStringLiteral("A"), 0, true);
    store->upsert(local);
    putOnServer(note(QStringLiteral("t"), QStringLiteral("T"), 0, false));
    store->upsert(StoredItem { QStringLiteral("t"), kinds::note, QByteArray(), true, 1, true });
    ScriptedReply lost;
    lost.dropAfterHandling = true;

    // The server applies the push of the new note, then the connection drops.
    server.script("POST", kPush, lost);
    ASSERT_TRUE(apiError(run().error));
    EXPECT_EQ(serverItem(QStringLiteral("a"))->payload, local.payload);
    EXPECT_TRUE(store->item(QStringLiteral("a"))->dirty);

    // The next run's pull meets our own write and takes it as accepted: it
    // is not sent again, and no copy is made. The deletion that follows is
    // lost the same way, and taken by the run after.
    server.clearRequests();
    server.script("POST", kPush, lost);
    ASSERT_TRUE(apiError(run().error));
    EXPECT_EQ(server.count("POST", kPush), 1u);
    EXPECT_EQ(*store->item(QStringLiteral("a")),
        (StoredItem { QStringLiteral("a"), kinds::note, local.payload, false, 1, false }));
    EXPECT_TRUE(serverItem(QStringLiteral("t"))->deleted);

    server.clearRequests();
    const auto summary = runOK();
    EXPECT_TRUE(summary.conflictCopies.empty());
    EXPECT_EQ(server.count("POST", kPush), 0u);
    EXPECT_EQ(*store->item(QStringLiteral("t")),
        (StoredItem { QStringLiteral("t"), kinds::note, QByteArray(), true, 2, false }));
    EXPECT_EQ(store->file.items.size(), 2u);
    EXPECT_EQ(serverItem(QStringLiteral("a"))->rev, 1);
    EXPECT_EQ(serverItem(QStringLiteral("t"))->rev, 2);

    // A conflict with another payload still makes the copy.
    store->upsert(note(QStringLiteral("a"), QStringLiteral("yerel"), 1, true));
    putOnServer(note(QStringLiteral("a"), QStringLiteral("başka"), 0, false));
    EXPECT_EQ(runOK().conflictCopies.size(), 1u);
}

// The run dies at several points (the server drops the connection after
// taking a page or a push, and no later write of the vault file reaches the
// disk); the next run, from the file as it was left, loses no edit and makes
// no conflict copy.
TEST_F(SyncEngineTest, ARunKilledAnywhereLosesNothingAndCopiesNothing)
{
    struct Case {
        const char *name;
        std::string path; // where the connection drops
        int passing; // requests of that path let through first
        int durableWrites; // writes of the file that reach the disk
    };
    const std::vector<Case> cases = {
        { "second page", kPull, 1, 0 },
        { "first push", kPush, 0, 0 },
        { "an edit of a synced item", kPush, 2, 0 },
        { "mid batch", kPush, 150, 0 },
        { "last push of a batch", kPush, 199, 0 },
        { "after a written batch", kPush, 230, 1 },
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string email = "kill" + std::to_string(round++) + "@example.org";
        server.createAccount(email, "a1b2", "v1.d3JhcHBlZA==");
        const auto clientFor = [&] {
            auto sessions = std::make_shared<InMemorySessionStore>(toSession(server.issueSession(email)));
            return std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL())), &network, sessions);
        };
        const QString file = dir.filePath(QString::fromStdString(email + ".json"));

        // Another device's 600 items, this device's edits of three synced
        // items (one deleted) and 250 new notes.
        for (int i = 0; i < 600; ++i)
            server.putItem(email, "other-" + std::to_string(round) + "-" + std::to_string(i), "note", "v1.eA==");
        std::vector<StoredItem> edits;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("synced-%1-%2").arg(round).arg(i);
            const StoredItem before = note(id, QStringLiteral("önce"), 0, false);
            server.putItem(email, id.toStdString(), "note", before.payload.toStdString());
            edits.push_back(i == 2 ? StoredItem { id, kinds::note, QByteArray(), true, 1, true }
                                   : note(id, QStringLiteral("sonra"), 1, true));
        }
        for (int i = 0; i < 250; ++i)
            edits.push_back(note(QStringLiteral("new-%1-%2").arg(round).arg(i), QStringLiteral("yeni"), 0, true));
        {
            LocalStore before(file, fileSystem);
            for (const StoredItem &item : edits)
                before.upsert(item);
            before.save();
        }

        // The run that dies.
        {
            LocalStore dying(file, fileSystem);
            auto engineThatDies = SyncEngine::create(dying, clientFor(), dek, [this] { return clock; });
            for (int i = 0; i < c.passing; ++i)
                server.script(c.path == kPull ? "GET" : "POST", c.path, ScriptedReply {});
            ScriptedReply lost;
            lost.dropAfterHandling = true;
            server.script(c.path == kPull ? "GET" : "POST", c.path, lost);
            fileSystem.durableWrites = c.durableWrites;
            EXPECT_TRUE(apiError(QCoro::waitFor(capture(engineThatDies->sync())).error));
            fileSystem.durableWrites.reset();
            server.clearScripts();
        } // dropped without saving

        // The next run, from the file.
        LocalStore next(file, fileSystem);
        auto nextEngine = SyncEngine::create(next, clientFor(), dek, [this] { return clock; });
        const auto outcome = QCoro::waitFor(capture(nextEngine->sync()));
        ASSERT_FALSE(outcome.error);
        ASSERT_TRUE(outcome.value && *outcome.value);
        EXPECT_TRUE((*outcome.value)->conflictCopies.empty());
        EXPECT_EQ(next.dirtyCount(), 0);
        EXPECT_EQ(next.file.items.size(), 853u);
        const auto reader = clientFor();
        std::map<QString, RemoteItem> onServer;
        for (const RemoteItem &item : awaitTask(reader->pull(0, 1000)).items)
            onServer[item.id] = item;
        EXPECT_EQ(onServer.size(), 853u);
        for (const StoredItem &edit : edits) {
            SCOPED_TRACE(edit.id.toStdString());
            ASSERT_TRUE(next.item(edit.id));
            EXPECT_EQ(next.item(edit.id)->payload, edit.payload);
            EXPECT_EQ(next.item(edit.id)->deleted, edit.deleted);
            EXPECT_EQ(onServer[edit.id].payload, edit.payload);
            EXPECT_EQ(onServer[edit.id].deleted, edit.deleted);
            EXPECT_EQ(next.item(edit.id)->rev, onServer[edit.id].rev);
        }
        const auto saved = LocalStore::loadFile(file, fileSystem).file;
        EXPECT_EQ(saved.items.size(), 853u);
        EXPECT_EQ(saved.cursor, next.file.cursor);
    }
}

// An item on its way to the server may be there already: it can no longer
// be forgotten without a deletion, so nothing is left for a pull to bring
// back.
TEST_F(SyncEngineTest, AnItemOnItsWayIsNeverForgottenWithoutADeletion)
{
    const StoredItem blank = note(QStringLiteral("blank"), QString(), 0, true);
    store->upsert(blank);
    server.script("POST", kPush, slow());
    auto task = startRun(kPush, 1);
    store->removeIfUnsynced(QStringLiteral("blank")); // discarded while on its way: refused
    EXPECT_TRUE(store->item(QStringLiteral("blank")));
    ASSERT_FALSE(QCoro::waitFor(std::move(task)).error);
    EXPECT_EQ(*store->item(QStringLiteral("blank")),
        (StoredItem { QStringLiteral("blank"), kinds::note, blank.payload, false, 1, false }));

    // Deleted for good after a push whose answer was lost: a tombstone.
    store->upsert(note(QStringLiteral("lost"), QStringLiteral("L"), 0, true));
    server.script("POST", kPush, ScriptedReply { .dropAfterHandling = true });
    ASSERT_TRUE(apiError(run().error));
    EXPECT_EQ(store->item(QStringLiteral("lost"))->rev, 0);
    store->purge({ QStringLiteral("lost") });
    ASSERT_TRUE(store->item(QStringLiteral("lost")));
    runOK();
    EXPECT_TRUE(serverItem(QStringLiteral("lost"))->deleted);
    EXPECT_EQ(*store->item(QStringLiteral("lost")),
        (StoredItem { QStringLiteral("lost"), kinds::note, QByteArray(), true, 2, false }));
    // And it stays gone.
    runOK();
    EXPECT_TRUE(store->item(QStringLiteral("lost"))->deleted);
}

TEST_F(SyncEngineTest, ConflictsKeepTheLocalVersionAsACopy)
{
    PasswordPayload entry;
    entry.title = QStringLiteral("Banka");
    entry.password = QStringLiteral("gizli");
    entry.modifiedAt = Date::fromSecondsSince1970(1'700'000'000);
    const StoredItem password { QStringLiteral("pw"), kinds::password,
        sealed(QStringLiteral("pw"), kinds::password, entry.encode()), false, 1, true };

    struct Case {
        const char *name;
        StoredItem local;
        std::optional<QString> copyTitle; // none: no copy
    };
    const std::vector<Case> cases = {
        { "titled note", note(QStringLiteral("N1"), QStringLiteral("Plan"), 1, true),
            QStringLiteral("Plan (çakışan kopya)") },
        { "untitled note", note(QStringLiteral("n2"), QString(), 1, true), QStringLiteral("(çakışan kopya)") },
        { "spaces", note(QStringLiteral("n3"), QStringLiteral("  "), 1, true), QStringLiteral("   (çakışan kopya)") },
        { "a copy's title", note(QStringLiteral("n5"), QStringLiteral("Plan (çakışan kopya)"), 1, true),
            QStringLiteral("Plan (çakışan kopya)") },
        { "trashed note", note(QStringLiteral("n6"), QStringLiteral("Çöp"), 1, true, true),
            QStringLiteral("Çöp (çakışan kopya)") },
        { "password", password, QStringLiteral("Banka") },
        { "note deleted for good", StoredItem { QStringLiteral("n4"), kinds::note, QByteArray(), true, 1, true }, std::nullopt },
        { "setting", StoredItem { QStringLiteral("s1"), kinds::setting, QByteArray("v1.eA=="), false, 1, true },
            std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The server moved on to revision 2 since this device last saw it.
        // The server's version is sealed like every authentic one (a setting
        // is left as opaque text).
        const StoredItem remote = c.local.kind == kinds::note ? note(c.local.id, QStringLiteral("sunucu"), 0, false)
            : c.local.kind == kinds::password
            ? StoredItem { c.local.id, c.local.kind, sealed(c.local.id, c.local.kind, "{\"title\":\"Sunucu\"}"), false,
                  0, false }
            : StoredItem { c.local.id, c.local.kind, QByteArray("v1.c2VydmVy"), false, 0, false };
        putOnServer(remote);
        putOnServer(remote);
        store->upsert(c.local);

        const auto summary = runOK();
        const auto own = *store->item(c.local.id);
        EXPECT_EQ(own, (StoredItem { c.local.id, c.local.kind, remote.payload, false, 2, false }));
        const std::vector<QString> touched = engine->takeTouched();
        if (!c.copyTitle) {
            EXPECT_TRUE(summary.conflictCopies.empty());
            EXPECT_EQ(touched, std::vector<QString> { c.local.id });
            continue;
        }
        ASSERT_EQ(summary.conflictCopies.size(), 1u);
        const QString copyID = summary.conflictCopies[0].copyID;
        // The server's version took the id, the copy is new: both changed.
        EXPECT_EQ(touched, (std::vector<QString> { copyID, c.local.id }));
        EXPECT_EQ(summary.conflictCopies[0].sourceID, c.local.id);
        EXPECT_EQ(summary.conflictCopies[0].kind, c.local.kind);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                        .match(copyID)
                        .hasMatch());
        // Pushed in the same run as a new item.
        const auto copy = *store->item(copyID);
        EXPECT_EQ(copy.rev, 1);
        EXPECT_FALSE(copy.dirty);
        EXPECT_EQ(copy.deleted, c.local.deleted); // a trashed edit stays in the trash
        ASSERT_TRUE(serverItem(copyID));
        const QByteArray plain = unseal(copy.payload, dek, itemAssociatedData(copyID, c.local.kind));
        if (c.local.kind == kinds::note) {
            const auto payload = *NotePayload::decode(plain);
            EXPECT_EQ(payload.title, *c.copyTitle);
            EXPECT_EQ(payload.body, QStringLiteral("gövde"));
            EXPECT_EQ(payload.modifiedAt, clock);
        } else {
            const auto payload = *PasswordPayload::decode(plain);
            EXPECT_EQ(payload.title, *c.copyTitle);
            EXPECT_EQ(payload.password, QStringLiteral("gizli"));
            EXPECT_TRUE(payload.needsReview);
            EXPECT_FALSE(payload.reviewReason);
        }
        const auto pushes = server.requests("POST", kPush);
        const auto last = QJsonDocument::fromJson(QByteArray::fromStdString(pushes.back().body)).object();
        EXPECT_EQ(last.value(QStringLiteral("id")).toString(), copyID);
        EXPECT_EQ(last.value(QStringLiteral("baseRev")).toInteger(), 0);
    }
}

TEST_F(SyncEngineTest, RefusalsAreRecordedOtherFailuresEndTheRun)
{
    struct Case {
        const char *name;
        ScriptedReply reply;
        std::optional<QString> recorded; // none: the run ends
    };
    ScriptedReply dropped { 200, {} };
    dropped.dropConnection = true;
    const std::vector<Case> cases = {
        { "400", failure(400, "bad_request"), QStringLiteral("bad_request") },
        { "404", failure(404, "not_found"), QStringLiteral("not_found") },
        { "413", failure(413, "quota_exceeded"), QStringLiteral("quota_exceeded") },
        { "413 unreadable", ScriptedReply { 413, "<html>" }, QStringLiteral("http_413") },
        { "409 id_taken", failure(409, "id_taken"), QStringLiteral("id_taken") },
        { "409 other", failure(409, "locked"), std::nullopt },
        { "500", failure(500, "oops"), std::nullopt },
        { "network", dropped, std::nullopt },
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString first = QStringLiteral("first-%1").arg(round);
        const QString second = QStringLiteral("second-%1").arg(round);
        ++round;
        store->upsert(note(first, QStringLiteral("1"), 0, true));
        store->upsert(note(second, QStringLiteral("2"), 0, true));
        server.clearRequests();
        server.script("POST", kPush, c.reply);
        const auto outcome = run();
        EXPECT_TRUE(store->item(first)->dirty);
        if (c.recorded) {
            ASSERT_FALSE(outcome.error);
            EXPECT_EQ((*outcome.value)->rejected,
                (std::vector<SyncEngine::RejectedPush> { { first, kinds::note, *c.recorded } }));
            EXPECT_FALSE(store->item(second)->dirty);
        } else {
            EXPECT_TRUE(apiError(outcome.error));
            EXPECT_EQ(server.count("POST", kPush), 1u);
            EXPECT_TRUE(store->item(second)->dirty);
        }
        EXPECT_FALSE(engine->isSyncing());
        // Clear the slate for the next case.
        store->upsert(StoredItem { first, kinds::note, QByteArray(), true, 0, false });
        store->upsert(StoredItem { second, kinds::note, QByteArray(), true, 0, false });
    }
}

// ---- Lock, stop, reset ------------------------------------------------------

TEST_F(SyncEngineTest, LockEndsTheRunBeforeItsNextRequestEvenWhenTheEngineIsDropped)
{
    store->upsert(note(QStringLiteral("a"), QStringLiteral("A"), 0, true));
    store->upsert(note(QStringLiteral("b"), QStringLiteral("B"), 0, true));
    server.script("POST", kPush, slow());
    auto task = startRun(kPush, 1);
    engine->lock();
    engine.reset(); // dropped on lock, the run goes on to its next check
    const auto outcome = QCoro::waitFor(std::move(task));
    EXPECT_TRUE(isCancellation(outcome.error));
    // The answer that arrived after the lock is kept; nothing more was sent.
    EXPECT_EQ(store->item(QStringLiteral("a"))->rev, 1);
    EXPECT_FALSE(store->item(QStringLiteral("a"))->dirty);
    EXPECT_EQ(LocalStore::loadFile(path(), fileSystem).file.items[0].rev, 1);
    EXPECT_EQ(server.count("POST", kPush), 1u);
    EXPECT_FALSE(store->file.lastSyncAt);
}

TEST_F(SyncEngineTest, ConflictAfterLockWritesNothing)
{
    const StoredItem local = note(QStringLiteral("a"), QStringLiteral("A"), 1, true);
    store->upsert(local);
    putOnServer(note(QStringLiteral("a"), QStringLiteral("S"), 0, false));
    putOnServer(note(QStringLiteral("a"), QStringLiteral("S"), 0, false));
    server.script("POST", kPush, slow());
    auto task = startRun(kPush, 1);
    engine->lock();
    EXPECT_TRUE(isCancellation(QCoro::waitFor(std::move(task)).error));
    // Nothing but the mark of what was sent.
    StoredItem sent = local;
    sent.sent = SentVersions { 1, { sentDigest(local.payload, false) } };
    EXPECT_EQ(*store->item(QStringLiteral("a")), sent);
    EXPECT_EQ(store->file.items.size(), 1u);
}

TEST_F(SyncEngineTest, StopOrResetEndsTheRunAfterTheResponse)
{
    putOnServer(note(QStringLiteral("s"), QStringLiteral("S"), 0, false));

    // The store is reset while a page is on its way: nothing of it is written.
    server.script("GET", kPull, slow());
    auto task = startRun(kPull, 1);
    store->reset();
    EXPECT_TRUE(isCancellation(QCoro::waitFor(std::move(task)).error));
    EXPECT_TRUE(store->file.items.empty());
    EXPECT_EQ(store->file.cursor, 0);
    EXPECT_FALSE(engine->isSyncing());
    EXPECT_TRUE(isCancellation(run().error)); // this engine belongs to the old file

    // Stopped while a push is refused: the refusal is not even recorded.
    engine = SyncEngine::create(*store, client, dek);
    store->upsert(note(QStringLiteral("a"), QStringLiteral("A"), 0, true));
    server.clearRequests();
    ScriptedReply refused = failure(400, "bad_request");
    refused.delay = 300ms;
    server.script("POST", kPush, refused);
    task = startRun(kPush, 1);
    engine->stop();
    EXPECT_TRUE(isCancellation(QCoro::waitFor(std::move(task)).error));
    EXPECT_TRUE(store->item(QStringLiteral("a"))->dirty);
}

TEST_F(SyncEngineTest, SyncDuringARunReturnsNothingAndSendsNothing)
{
    server.script("GET", kPull, slow());
    auto task = startRun(kPull, 1);
    EXPECT_TRUE(engine->isSyncing());
    const auto second = QCoro::waitFor(capture(engine->sync()));
    EXPECT_FALSE(second.error);
    ASSERT_TRUE(second.value);
    EXPECT_FALSE(*second.value);
    EXPECT_TRUE(engine->isSyncing());
    const auto first = QCoro::waitFor(std::move(task));
    EXPECT_TRUE(first.value && *first.value);
    EXPECT_EQ(server.count("GET", kPull), 1u);
    EXPECT_FALSE(engine->isSyncing());
}

// ---- Trash expiry -----------------------------------------------------------

TEST_F(SyncEngineTest, TrashExpiresByTheServersClock)
{
    const Date serverNow = Date::fromSecondsSince1970(1'750'000'000);
    const auto at = [&](double offset) { return formatISODate(serverNow.addingSeconds(offset)); };
    const Date old = serverNow.addingSeconds(-31 * 86'400.0);
    const auto trashed = [&](const QString &id, bool dirty) {
        return note(id, QStringLiteral("çöp"), dirty ? 0 : 1, dirty, true, old);
    };
    // Expired trash that the server knows; its tombstone goes out in the same run.
    putOnServer(trashed(QStringLiteral("t1"), false));
    store->upsert(trashed(QStringLiteral("t1"), false));
    store->upsert(trashed(QStringLiteral("unsent"), true));

    // No server time: nothing expires.
    server.script("GET", kPull, page({}, false));
    server.script("POST", kPush, failure(400, "bad_request")); // "unsent" stays
    runOK();
    EXPECT_FALSE(store->item(QStringLiteral("t1"))->payload.isEmpty());
    EXPECT_FALSE(SyncTestAccess::lastTrashExpiry(engine));

    struct Step {
        double offset;
        bool expires;
    };
    const std::vector<Step> steps = {
        { 0, true }, // first run of this engine
        { 86'399.999, false }, // not a day later
        { 86'400, true }, // a day of the server's clock
        { 86'000, true }, // the server's clock went back
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.offset);
        const auto before = SyncTestAccess::lastTrashExpiry(engine);
        store->upsert(trashed(QStringLiteral("t2"), false));
        server.clearScripts();
        server.script("GET", kPull, page({}, false, at(step.offset)));
        server.script("POST", kPush, failure(400, "bad_request"), 3);
        runOK();
        if (step.expires) {
            EXPECT_EQ(SyncTestAccess::lastTrashExpiry(engine), parseISODate(at(step.offset)));
            EXPECT_TRUE(store->item(QStringLiteral("t2"))->payload.isEmpty());
        } else {
            EXPECT_EQ(SyncTestAccess::lastTrashExpiry(engine), before);
            EXPECT_FALSE(store->item(QStringLiteral("t2"))->payload.isEmpty());
        }
        // The trashed item with unsent changes is never purged here.
        EXPECT_FALSE(store->item(QStringLiteral("unsent"))->payload.isEmpty());
    }
    server.clearScripts();

    // A new engine (the next unlock) expires on its first run.
    engine = SyncEngine::create(*store, client, dek);
    store->upsert(trashed(QStringLiteral("t3"), false));
    server.script("GET", kPull, page({}, false, at(86'001)));
    server.script("POST", kPush, failure(400, "bad_request"), 3);
    runOK();
    EXPECT_TRUE(store->item(QStringLiteral("t3"))->payload.isEmpty());
}

// ---- Small functions ------------------------------------------------------

TEST(SyncEngineTexts, RejectedPushMessage)
{
    const QString tail = QStringLiteral(" Bu cihazda duruyor, her senkronda yeniden denenir.");
    struct Case {
        QStringList titles;
        int hidden;
        bool quota;
        std::optional<QString> text;
    };
    const std::vector<Case> cases = {
        { {}, 0, true, std::nullopt },
        { { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E") },
            2, false,
            QStringLiteral(
                "Gönderilemedi: “A”, “B”, “C”, 2 öğe daha, 2 parola kaydı. Bu cihazda duruyor, her senkronda "
                "yeniden denenir.") },
        { { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") }, 0, false,
            QStringLiteral("Gönderilemedi: “A”, “B”, “C”.") + tail },
        { {}, 1, false, QStringLiteral("Gönderilemedi: 1 parola kaydı.") + tail },
        { { QStringLiteral("Adsız not") }, 0, true,
            QStringLiteral("Gönderilemedi: “Adsız not”. Öğe alanın doldu.") + tail },
    };
    for (const Case &c : cases)
        EXPECT_EQ(rejectedPushMessage(c.titles, c.hidden, c.quota), c.text);
}

TEST(SyncEngineTexts, RejectionCode)
{
    EXPECT_EQ(rejectionCode(APIError::http(404, QStringLiteral("x"))), QStringLiteral("x"));
    EXPECT_EQ(rejectionCode(APIError::http(409, QStringLiteral("id_taken"))), QStringLiteral("id_taken"));
    EXPECT_FALSE(rejectionCode(APIError::http(409, QStringLiteral("conflict"))));
    EXPECT_FALSE(rejectionCode(APIError::http(401, QStringLiteral("unauthorized"))));
    EXPECT_FALSE(rejectionCode(APIError::sessionExpired()));
    EXPECT_FALSE(rejectionCode(APIError::decoding()));
    EXPECT_FALSE(rejectionCode(APIError::network(QStringLiteral("reset"))));
}

} // namespace
} // namespace pellum

// ---- Hostile servers ----------------------------------------------------------

namespace pellum {
namespace {

using test::HostileReply;

TEST_F(SyncEngineTest, AServerVersionThatDoesNotOpenNeverReplacesOneThatDoes)
{
    const StoredItem plan = note(QStringLiteral("plan"), QStringLiteral("Plan"), 1, false);
    const StoredItem abc = note(QStringLiteral("abc"), QStringLiteral("Yerel"), 1, false);
    store->upsert(plan);
    store->upsert(abc);
    store->save();
    const SymmetricKey otherKey = randomDataKey();
    // Sealed with another key; sealed for another id; a case variant of a
    // local id carrying garbage.
    putOnServer(StoredItem { QStringLiteral("plan"), kinds::note,
        sealBytes(QByteArray(R"({"title":"Sahte"})"), otherKey, itemAssociatedData(QStringLiteral("plan"), kinds::note)),
        false, 0, false });
    putOnServer(StoredItem { QStringLiteral("ABC"), kinds::note, QByteArray("v1.c2FodGU="), false, 0, false });
    // A payload beyond ASCII over a local version that opens.
    const StoredItem pin = note(QStringLiteral("pin"), QStringLiteral("Yerel"), 1, false);
    store->upsert(pin);
    store->save();
    putOnServer(StoredItem { QStringLiteral("pin"), kinds::note, QStringLiteral("v1.çözülmez==").toUtf8(), false, 0,
        false });
    // A version that opens still replaces, and a new item is stored whatever
    // it holds.
    const StoredItem fine = note(QStringLiteral("fine"), QStringLiteral("Sunucu"), 0, false);
    store->upsert(note(QStringLiteral("fine"), QStringLiteral("Eski"), 1, false));
    putOnServer(fine);
    putOnServer(StoredItem { QStringLiteral("new"), kinds::note, QByteArray("v1.eA=="), false, 0, false });

    const auto summary = runOK();
    EXPECT_EQ(summary.refusedServerItems,
        (QStringList { QStringLiteral("plan"), QStringLiteral("ABC"), QStringLiteral("pin") }));
    EXPECT_EQ(*store->item(QStringLiteral("plan")), plan);
    EXPECT_EQ(*store->item(QStringLiteral("abc")), abc);
    EXPECT_EQ(*store->item(QStringLiteral("pin")), pin);
    EXPECT_EQ(openNote(*store->item(QStringLiteral("fine"))).title, QStringLiteral("Sunucu"));
    EXPECT_TRUE(store->item(QStringLiteral("new")));
    EXPECT_EQ(summary.pulled, 2);
    // The cursor still moves past the refused versions.
    EXPECT_EQ(store->file.cursor, 5);
}

TEST_F(SyncEngineTest, AConflictAnswerForAFreshCopyMakesNoFurtherCopy)
{
    // A server that answers every push with a conflict against another version.
    const std::string other = note(QStringLiteral("n1"), QStringLiteral("Sunucu"), 2, false).payload.toStdString();
    server.hostile("POST", kPush, { .mode = HostileReply::Mode::conflicting, .body = other }, 50);
    store->upsert(note(QStringLiteral("n1"), QStringLiteral("Plan"), 1, true));

    const auto summary = runOK();
    ASSERT_EQ(summary.conflictCopies.size(), 1u);
    const QString copyID = summary.conflictCopies[0].copyID;
    EXPECT_EQ(summary.conflictCopies[0].sourceID, QStringLiteral("n1"));
    EXPECT_EQ(summary.rejected,
        (std::vector<SyncEngine::RejectedPush> { { copyID, kinds::note, QStringLiteral("conflict") } }));
    EXPECT_EQ(store->file.items.size(), 2u);
    EXPECT_EQ(server.count("POST", kPush), 2u);
    // The copy stays here, unsent, with its one suffix.
    EXPECT_TRUE(store->item(copyID)->dirty);
    EXPECT_EQ(openNote(*store->item(copyID)).title, QStringLiteral("Plan (çakışan kopya)"));

    // Later runs of the engine make no copy of the copy either.
    const auto again = runOK();
    EXPECT_TRUE(again.conflictCopies.empty());
    EXPECT_EQ(store->file.items.size(), 2u);
}

// Each unlock makes a new engine on the same vault file: the server's answer
// for the copy is no version of the copy (it does not open under its id),
// so no engine lets it over the copy or copies the copy again.
TEST_F(SyncEngineTest, ACopyIsNeverCopiedAgainAcrossUnlocks)
{
    const std::string other = note(QStringLiteral("n1"), QStringLiteral("Sunucu"), 2, false).payload.toStdString();
    server.hostile("POST", kPush, { .mode = HostileReply::Mode::conflicting, .body = other }, 50);
    store->upsert(note(QStringLiteral("n1"), QStringLiteral("Plan"), 1, true));
    ASSERT_EQ(runOK().conflictCopies.size(), 1u);

    for (int unlock = 0; unlock < 3; ++unlock) {
        SCOPED_TRACE(unlock);
        engine.reset();
        store = std::make_unique<LocalStore>(path(), fileSystem);
        engine = SyncEngine::create(*store, client, dek, [this] { return clock; });
        EXPECT_TRUE(runOK().conflictCopies.empty());
        ASSERT_EQ(store->file.items.size(), 2u);
        EXPECT_EQ(openNote(store->file.items[1]).title, QStringLiteral("Plan (çakışan kopya)"));
    }
}

// A server that answers every push with our own version at a new revision
// (an answer that says "conflict" for a write it took): adopted, no copy,
// and the item is not sent again and again.
TEST_F(SyncEngineTest, AConflictHoldingOurOwnVersionIsAdopted)
{
    server.hostile("POST", kPush, { .mode = HostileReply::Mode::conflicting }, 10);
    const StoredItem local = note(QStringLiteral("a"), QStringLiteral("A"), 4, true);
    store->upsert(local);
    const auto summary = runOK();
    EXPECT_TRUE(summary.conflictCopies.empty());
    EXPECT_EQ(server.count("POST", kPush), 1u);
    EXPECT_EQ(*store->item(QStringLiteral("a")),
        (StoredItem { QStringLiteral("a"), kinds::note, local.payload, false, 5, false }));
}

TEST_F(SyncEngineTest, AbsurdRevisionsAndSequencesAreNeverStored)
{
    store->upsert(note(QStringLiteral("a"), QStringLiteral("A"), 1, false));
    store->save();
    const QByteArray before = LocalStore::loadFile(path(), fileSystem).file.encode();
    putOnServer(note(QStringLiteral("b"), QStringLiteral("B"), 0, false));
    for (const std::int64_t number : { std::numeric_limits<std::int64_t>::max(), std::int64_t(-1),
             (std::int64_t(1) << 53) + 1 }) {
        SCOPED_TRACE(number);
        server.hostile("GET", kPull, { .mode = HostileReply::Mode::wrongNumbers, .number = number });
        const auto outcome = run();
        const auto error = apiError(outcome.error);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), APIError::Kind::decoding);
        EXPECT_EQ(store->file.cursor, 0);
        EXPECT_FALSE(store->item(QStringLiteral("b")));
        EXPECT_EQ(LocalStore::loadFile(path(), fileSystem).file.encode(), before);
    }
    // A push answer with a negative revision is refused the same way.
    store->upsert(note(QStringLiteral("c"), QStringLiteral("C"), 0, true));
    server.hostile("POST", kPush, { .mode = HostileReply::Mode::wrongNumbers, .number = -7 });
    const auto error = apiError(run().error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), APIError::Kind::decoding);
    EXPECT_EQ(store->item(QStringLiteral("c"))->rev, 0);
    EXPECT_TRUE(store->item(QStringLiteral("c"))->dirty);
}

// Answers no honest server gives: a conflict at the very revision the push
// was based on (a conflict means the head moved on), and a revision below
// one this device has already seen, or at it, for an "ok". Each is refused
// like a version that does not open: counted, no copy made, the local edit
// kept and still to be sent, whether the server took the push or not. The
// next run, told the truth, settles the item on the edit.
TEST_F(SyncEngineTest, AnAnswerAtARevisionAlreadySeenIsRefused)
{
    struct Case {
        const char *name;
        std::optional<test::PushLie> lie; // none: the server's answer carries `revision`
        std::int64_t revision;
    };
    const Case cases[] = {
        { "a conflict at the revision pushed on, the push not taken", test::PushLie::conflictAtSentRevision, 0 },
        { "ok at a lower revision, the push taken", test::PushLie::lowerRevision, 0 },
        { "ok at the revision pushed on", std::nullopt, 2 },
        { "ok at revision 0", std::nullopt, 0 },
    };
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("n%1").arg(++number);
        // The server holds its version at revision 2, which this device has
        // seen; the edit here is based on it.
        putOnServer(note(id, QStringLiteral("Sunucu 1"), 0, false));
        store->file.cursor = putOnServer(note(id, QStringLiteral("Sunucu 2"), 0, false));
        const StoredItem edit = note(id, QStringLiteral("Yerel düzenleme"), 2, true);
        store->upsert(edit);
        store->save();
        auto lies = std::make_shared<std::optional<test::PushLie>>(c.lie);
        server.setPushLiar([lies](bool) { return std::exchange(*lies, std::nullopt).value_or(test::PushLie::none); });
        if (!c.lie)
            server.hostile("POST", kPush, { .mode = HostileReply::Mode::wrongNumbers, .number = c.revision });

        const std::size_t told = server.liesTold();
        const auto refused = runOK();
        if (c.lie) {
            EXPECT_EQ(server.liesTold(), told + 1);
        }
        EXPECT_EQ(refused.refusedServerItems, QStringList { id });
        EXPECT_TRUE(refused.conflictCopies.empty());
        EXPECT_EQ(refused.pushed, 0);
        const std::optional<StoredItem> kept = store->item(id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->payload, edit.payload);
        EXPECT_EQ(kept->rev, 2);
        EXPECT_TRUE(kept->dirty);
        EXPECT_EQ(LocalStore::loadFile(path(), fileSystem).file.items, store->file.items);

        const auto settled = runOK();
        EXPECT_TRUE(settled.refusedServerItems.isEmpty());
        EXPECT_TRUE(settled.conflictCopies.empty());
        EXPECT_EQ(store->item(id)->payload, edit.payload);
        EXPECT_FALSE(store->item(id)->dirty);
        EXPECT_EQ(store->item(id)->rev, 3);
        ASSERT_TRUE(serverItem(id));
        EXPECT_EQ(serverItem(id)->payload, edit.payload);
        EXPECT_EQ(serverItem(id)->rev, 3);
        EXPECT_EQ(store->file.items.size(), static_cast<std::size_t>(number));
    }
    server.setPushLiar({});
}

// A server that answers pushes with conflicts it makes up (an earlier
// authentic version, a later one made without ours, a deletion, the claim
// that the push was taken before) never makes the engine drop text it has
// not acknowledged: after every run the words typed here are in an item
// of the vault, in the trash when they were trashed. Only a version that
// shows it was made on ours (later, and holding all of it) is taken without
// a copy, and only when ours went out before the run.
TEST_F(SyncEngineTest, TheServersWordAloneNeverDiscardsUnacknowledgedText)
{
    const Date earlier = Date::fromSecondsSince1970(1'600'000'000);
    const Date typed = Date::fromSecondsSince1970(1'700'000'000);
    const Date later = Date::fromSecondsSince1970(1'750'000'000);
    const QString words = QStringLiteral("yazdığım satır");
    struct Case {
        const char *name;
        qint64 rev; // of the local edit; 0: a new note
        bool trashed;
        std::optional<std::pair<QString, Date>> server; // body and date of the answered version; none: a deletion
        bool alreadyAccepted;
        bool sentBefore; // the edit went out in an earlier run whose answer never arrived
        bool takenWithoutCopy;
    };
    const std::vector<Case> cases = {
        { "a new note, an earlier version", 0, false, std::pair(QStringLiteral("eski"), earlier), false, false, false },
        { "a new note, an earlier version said to be on ours", 0, false, std::pair(QStringLiteral("eski"), earlier),
            true, true, false },
        { "an edit, an earlier version said to be on ours", 1, false, std::pair(QStringLiteral("eski"), earlier),
            true, true, false },
        { "an edit, a later version without it said to be on ours", 1, false,
            std::pair(QStringLiteral("başka satır"), later), true, true, false },
        { "an edit, a deletion", 1, false, std::nullopt, false, false, false },
        { "an edit, a deletion said to be on ours", 1, false, std::nullopt, true, true, false },
        { "a trashed edit, a deletion", 1, true, std::nullopt, false, true, false },
        { "a trashed edit, a deletion said to be on ours", 1, true, std::nullopt, true, true, false },
        { "an edit first sent now, a later version holding it", 1, false,
            std::pair(words + QStringLiteral(" ve dahası"), later), true, false, false },
        { "an edit sent before, a later version holding it", 1, false,
            std::pair(words + QStringLiteral(" ve dahası"), later), true, true, true },
    };
    const auto noteWith = [&](const QString &id, const QString &body, qint64 rev, bool dirty, bool deleted, Date at) {
        NotePayload payload;
        payload.title = QStringLiteral("Plan");
        payload.body = body;
        payload.createdAt = earlier;
        payload.modifiedAt = at;
        return StoredItem { id, kinds::note, sealed(id, kinds::note, payload.encode()), deleted, rev, dirty };
    };
    // Where the typed words are: in the trash or not, none when nowhere.
    const auto wordsIn = [&]() -> std::vector<bool> {
        std::vector<bool> places;
        for (const StoredItem &item : store->file.items) {
            if (!item.payload.isEmpty() && openNote(item).body.contains(words))
                places.push_back(item.deleted);
        }
        return places;
    };
    int account = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A vault and an account of its own: the hostile answers come after
        // the server applied each push.
        const std::string email = "case" + std::to_string(++account) + "@example.org";
        server.createAccount(email, "a1b2", "v1.d3JhcHBlZA==");
        auto sessions = std::make_shared<InMemorySessionStore>(toSession(server.issueSession(email)));
        const auto caseClient
            = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL())), &network, sessions);
        QFile::remove(path());
        store = std::make_unique<LocalStore>(path(), fileSystem);
        engine = SyncEngine::create(*store, caseClient, dek, [this] { return clock; });
        const StoredItem local = noteWith(QStringLiteral("n1"), words, c.rev, true, c.trashed, typed);
        store->upsert(local);
        if (c.sentBefore) {
            server.script("POST", kPush, ScriptedReply { .status = 200, .body = "{}", .dropConnection = true });
            ASSERT_TRUE(apiError(run().error));
        }
        const std::string answered
            = c.server ? noteWith(local.id, c.server->first, 2, false, false, c.server->second).payload.toStdString()
                       : std::string();
        server.hostile("POST", kPush,
            { .mode = HostileReply::Mode::conflicting,
                .body = answered,
                .deletion = !c.server,
                .alreadyAccepted = c.alreadyAccepted },
            100);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            const auto summary = runOK();
            if (round == 0) {
                EXPECT_EQ(summary.conflictCopies.empty(), c.takenWithoutCopy);
            }
            const std::vector<bool> places = wordsIn();
            ASSERT_FALSE(places.empty()) << "the typed text is gone";
            for (const bool trashed : places)
                EXPECT_EQ(trashed, c.trashed);

        }
        if (c.takenWithoutCopy) {
            EXPECT_EQ(store->file.items.size(), 1u);
            EXPECT_EQ(store->item(local.id)->payload.toStdString(), answered);
            EXPECT_FALSE(store->item(local.id)->dirty);
        }
        server.clearScripts();
    }
}

} // namespace
} // namespace pellum
