// When the model syncs and what a run's outcome does to it.
#include "app/model/AppModelPrivate.h"
#include "app/model/AppModelTestAccess.h"
#include "app/model/AppModelTestSupport.h"
#include "sync/CancellationError.h"
#include "sync/SyncTestAccess.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pellum::test {
namespace {

using Phase = AppModel::Phase;

const QString kSessionExpired = QStringLiteral("Oturumun sona erdi. Devam etmek için ana parolanı gir.");

class AppModelSyncTest : public AppModelFixture {
protected:
    void SetUp() override { startAccountVault(); }

    std::size_t pulls() const { return server.count("GET", "/api/items"); }

    PasswordEntry addPassword(const QString &title)
    {
        PasswordPayload payload;
        payload.title = title;
        payload.password = QStringLiteral("gizli");
        return model->vault()->addPassword(payload);
    }
};

TEST_F(AppModelSyncTest, RequestsDuringARunGiveExactlyOneMoreRun)
{
    const std::size_t before = pulls();
    server.script("GET", "/api/items", ScriptedReply { .delay = std::chrono::milliseconds(300) });
    QCoro::Task<Outcome<void>> first = capture(model->syncNow());
    EXPECT_EQ(model->syncStatus(), SyncStatus::syncing());
    QCoro::Task<Outcome<void>> second = capture(model->syncNow());
    QCoro::Task<Outcome<void>> third = capture(model->syncNow());
    EXPECT_FALSE(QCoro::waitFor(second).error);
    EXPECT_FALSE(QCoro::waitFor(third).error);
    EXPECT_FALSE(QCoro::waitFor(first).error);
    EXPECT_EQ(pulls(), before + 2);
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());
}

TEST_F(AppModelSyncTest, StatusOfARun)
{
    struct Case {
        const char *name;
        ScriptedReply reply;
        SyncStatus expected;
    };
    const std::string failure = R"({"error":"server_error","message":"Bakımdayız."})";
    const std::vector<Case> cases = {
        { "network", ScriptedReply { .status = 200, .dropConnection = true }, SyncStatus::offline() },
        { "server", ScriptedReply { .status = 500, .body = failure },
            SyncStatus::error(APIError::fromResponse(500, QByteArray::fromStdString(failure)).errorDescription()) },
        { "ok again", ScriptedReply { .delay = std::chrono::milliseconds(1) }, SyncStatus::idle() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.script("GET", "/api/items", c.reply);
        awaitTask(model->syncNow());
        EXPECT_EQ(model->syncStatus(), c.expected);
        EXPECT_EQ(model->phase(), Phase::unlocked);
    }
}

// A failure of a kind the status has no words for still says that the
// sync failed: an error status with no text shows only its symbol.
TEST(SyncStatusOfFailureTest, EveryFailureShowsAText)
{
    struct Case {
        const char *name;
        std::exception_ptr failure;
        SyncStatus expected;
    };
    const std::vector<Case> cases = {
        { "not a std::exception", std::make_exception_ptr(7),
            SyncStatus::error(QStringLiteral("Senkronize edilemedi.")) },
        { "cancelled", std::make_exception_ptr(CancellationError()), SyncStatus::idle() },
        { "network", std::make_exception_ptr(APIException(APIError::network(QStringLiteral("kopuk")))),
            SyncStatus::offline() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(syncStatusOfFailure(c.failure), c.expected);
    }
}

// A server that fails run after run (a drip ended by the deadline, a cut
// connection): the runs the model starts itself leave the failure shown
// while they wait; a run the user asks for says it is syncing.
TEST_F(AppModelSyncTest, RetriesAfterAFailureKeepShowingIt)
{
    const ScriptedReply cut { .status = 200, .dropConnection = true };
    const ScriptedReply slowAnswer { .delay = std::chrono::milliseconds(300) };
    server.script("GET", "/api/items", cut);
    awaitTask(model->syncNow());
    ASSERT_EQ(model->syncStatus(), SyncStatus::offline());

    std::size_t before = pulls();
    server.script("GET", "/api/items", slowAnswer);
    advance(std::chrono::seconds(20));
    ASSERT_TRUE(waitUntil([&] { return pulls() == before + 1; }));
    EXPECT_EQ(model->syncStatus(), SyncStatus::offline());
    waitIdle();
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());

    server.script("GET", "/api/items", cut);
    awaitTask(model->syncNow());
    ASSERT_EQ(model->syncStatus(), SyncStatus::offline());
    server.script("GET", "/api/items", slowAnswer);
    QCoro::Task<Outcome<void>> asked = capture(model->syncNow());
    EXPECT_EQ(model->syncStatus(), SyncStatus::syncing());
    EXPECT_FALSE(QCoro::waitFor(asked).error);
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());
}

TEST_F(AppModelSyncTest, AnExpiredSessionDuringARunSignsOutAndLocks)
{
    server.advanceClock(std::chrono::hours(24 * 40)); // both tokens are past their lifetime
    awaitTask(model->syncNow());
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::locked; }));
    EXPECT_EQ(model->syncStatus(), SyncStatus::signedOut());
    EXPECT_EQ(model->lockMessage(), kSessionExpired);
    EXPECT_FALSE(model->api()->hasSession());
}

// The server spends a refresh token at once; when its answer to a refresh
// is lost, the next run meets the spent token and the device is signed
// out. Signing in again on that device keeps every edit made here and not
// yet on the server and pushes it: each one reaches the server, and none
// comes back as a conflict copy of our own text.
TEST_F(AppModelSyncTest, SigningInAgainAfterALostRefreshAnswerKeepsAndPushesEveryEdit)
{
    const QString first = model->vault()->createNote(QStringLiteral("Bir"), QStringLiteral("ilk")).id;
    awaitTask(model->syncNow());
    ASSERT_EQ(server.itemCount("ada@example.org"), 1u);
    model->vault()->updateNote(first, [](NotePayload &note) { note.body += QStringLiteral(" ve ikinci"); });
    const QString second = model->vault()->createNote(QStringLiteral("İki"), QStringLiteral("yeni")).id;

    // The access token runs out; the server takes the refresh, its answer
    // is lost on the way.
    server.advanceClock(std::chrono::seconds(901));
    server.script("POST", "/api/auth/refresh", ScriptedReply { .dropAfterHandling = true });
    awaitTask(model->syncNow());
    EXPECT_EQ(model->syncStatus(), SyncStatus::offline());
    model->vault()->updateNote(second, [](NotePayload &note) { note.body += QStringLiteral(" ve çevrimdışı"); });
    const QString third = model->vault()->createNote(QStringLiteral("Üç"), QStringLiteral("son")).id;

    // The next run offers the spent token: signed out.
    awaitTask(model->syncNow());
    ASSERT_TRUE(waitUntil([&] { return model->phase() == Phase::locked; }));
    EXPECT_EQ(model->lockMessage(), kSessionExpired);

    awaitTask(model->unlock(QStringLiteral("hesap parolası")));
    ASSERT_EQ(model->phase(), Phase::unlocked);
    ASSERT_TRUE(waitUntil([&] { return store->dirtyCount() == 0; }));
    waitIdle();
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());

    const IssuedSession issued = server.issueSession("ada@example.org");
    auto sessions = std::make_shared<InMemorySessionStore>(
        AuthSession { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
            issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } });
    APIClient reader(QUrl(QString::fromStdString(server.baseURL())), &network, sessions);
    const std::vector<RemoteItem> onServer = awaitTask(reader.pull(0, 500)).items;
    ASSERT_EQ(onServer.size(), 3u);
    for (const RemoteItem &remote : onServer)
        EXPECT_EQ(remote.payload, store->item(remote.id)->payload);
    ASSERT_EQ(model->vault()->notes().size(), 3u);
    const auto body = [&](const QString &id) { return model->vault()->note(id)->payload.body; };
    EXPECT_EQ(body(first), QStringLiteral("ilk ve ikinci"));
    EXPECT_EQ(body(second), QStringLiteral("yeni ve çevrimdışı"));
    EXPECT_EQ(body(third), QStringLiteral("son"));
}

TEST_F(AppModelSyncTest, AnExpiryReportedByAReplacedClientChangesNothing)
{
    const std::shared_ptr<APIClient> old = model->api();
    model->configureAPIClient();
    ASSERT_NE(model->api(), old);
    EXPECT_TRUE(SyncTestAccess::isRetired(old));
    AppModelTestAccess::handleSessionExpired(model, old.get());
    EXPECT_EQ(model->phase(), Phase::unlocked);
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());

    AppModelTestAccess::handleSessionExpired(model, model->api().get());
    EXPECT_EQ(model->phase(), Phase::locked);
    EXPECT_EQ(model->syncStatus(), SyncStatus::signedOut());
    EXPECT_EQ(model->lockMessage(), kSessionExpired);

    // While locked only the status changes.
    AppModelTestAccess::postNotice(model, QStringLiteral("Ek."), AppModel::NoticeField::image);
    const std::optional<QString> message = model->lockMessage();
    AppModelTestAccess::handleSessionExpired(model, model->api().get());
    EXPECT_EQ(model->lockMessage(), message);
    EXPECT_EQ(model->phase(), Phase::locked);
}

TEST_F(AppModelSyncTest, ALockDuringARunLeavesTheRunsResultsUnapplied)
{
    model->vault()->createNote(QStringLiteral("Not"), QStringLiteral("gövde"));
    server.script("POST", "/api/items/push", ScriptedReply { .status = 400, .body = R"({"error":"too_large"})" });
    server.script("GET", "/api/items", ScriptedReply { .delay = std::chrono::milliseconds(300) });
    QCoro::Task<Outcome<void>> running = capture(model->syncNow());
    ASSERT_EQ(model->syncStatus(), SyncStatus::syncing());
    model->lock();
    EXPECT_FALSE(QCoro::waitFor(running).error);
    EXPECT_EQ(model->syncStatus(), SyncStatus::syncing()); // as the lock left it
    EXPECT_TRUE(AppModelTestAccess::rejectedPushes(model).empty());
    EXPECT_EQ(model->phase(), Phase::locked);
    EXPECT_FALSE(AppModelTestAccess::periodicSyncRunning(model));
}

// What a run pulled reaches the lists, and an edit saved while its pull
// was out stays: the other device's version of the note does not replace
// it unseen, it is kept as a copy the editor is told of.
TEST_F(AppModelSyncTest, ARunListsWhatItPulledAndKeepsAnEditSavedDuringIt)
{
    Vault *vault = model->vault();
    const Note mine = vault->createNote(QStringLiteral("Plan"), QStringLiteral("ilk"));
    ASSERT_EQ(model->pendingChangeCount(), 1);
    // A run that only pushed changes no item of the lists, but the count.
    awaitTask(model->syncNow());
    ASSERT_FALSE(store->item(mine.id)->dirty);
    EXPECT_EQ(model->pendingChangeCount(), 0);

    const auto sealedNote = [&](const QString &id, const QString &title, const QString &body) {
        NotePayload p;
        p.title = title;
        p.body = body;
        p.createdAt = vault->now();
        p.modifiedAt = vault->now();
        return sealBytes(p.encode(), vault->dek(), itemAssociatedData(id, kinds::note)).toStdString();
    };
    const std::string email = "ada@example.org";
    server.putItem(email, mine.id.toStdString(), "note", sealedNote(mine.id, QStringLiteral("Plan"), QStringLiteral("öteki cihaz")), false);
    const QString theirs = QStringLiteral("0b7c7f52-5d2e-4a57-9a43-3f1f6f0e2a11");
    server.putItem(email, theirs.toStdString(), "note", sealedNote(theirs, QStringLiteral("Gelen"), QStringLiteral("x")), false);

    int copies = 0;
    QObject::connect(model.get(), &AppModel::noteConflictCopied, [&] { ++copies; });
    server.script("GET", "/api/items", ScriptedReply { .delay = std::chrono::milliseconds(300) });
    QCoro::Task<Outcome<void>> running = capture(model->syncNow());
    vault->updateNote(mine.id, [](NotePayload &p) { p.body = QStringLiteral("çalışırken yazılan"); });
    EXPECT_FALSE(QCoro::waitFor(running).error);

    ASSERT_TRUE(vault->note(theirs));
    EXPECT_EQ(vault->note(theirs)->payload.title, QStringLiteral("Gelen"));
    EXPECT_EQ(vault->note(mine.id)->payload.body, QStringLiteral("öteki cihaz"));
    const auto typed = std::find_if(vault->notes().begin(), vault->notes().end(),
        [](const Note &n) { return n.payload.body == QStringLiteral("çalışırken yazılan"); });
    ASSERT_NE(typed, vault->notes().end());
    EXPECT_NE(typed->id, mine.id);
    EXPECT_EQ(copies, 1);
    // Nothing else of the lists moved away from what the store holds.
    const Vault fresh(*store, vault->dek());
    EXPECT_EQ(vault->notes(), fresh.notes());
    EXPECT_EQ(vault->pendingCount(), fresh.pendingCount());
}

TEST_F(AppModelSyncTest, RefusedItemsSummary)
{
    for (const QString &title : { QStringLiteral("Bir"), QString(), QStringLiteral("Üç"), QStringLiteral("Dört") })
        model->vault()->createNote(title, QStringLiteral("gövde"));
    addPassword(QStringLiteral("Banka"));
    addPassword(QStringLiteral("Posta"));
    server.script(
        "POST", "/api/items/push", ScriptedReply { .status = 413, .body = R"({"error":"quota_exceeded"})" }, 1);
    server.script("POST", "/api/items/push", ScriptedReply { .status = 400, .body = R"({"error":"too_large"})" }, 5);
    awaitTask(model->syncNow());
    ASSERT_EQ(AppModelTestAccess::rejectedPushes(model).size(), 6u);
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());

    // Password titles stay hidden while the gate would ask.
    EXPECT_EQ(model->rejectedPushSummary(),
        rejectedPushMessage({ QStringLiteral("Bir"), QStringLiteral("Adsız not"), QStringLiteral("Üç"),
                                QStringLiteral("Dört") },
            2, true));
    passGate();
    ASSERT_EQ(model->passwordGate().requirement(), PasswordGate::Requirement::none());
    EXPECT_EQ(model->rejectedPushSummary(),
        rejectedPushMessage({ QStringLiteral("Bir"), QStringLiteral("Adsız not"), QStringLiteral("Üç"),
                                QStringLiteral("Dört"), QStringLiteral("Banka"), QStringLiteral("Posta") },
            0, true));

    // A run that refuses nothing clears the text.
    awaitTask(model->syncNow());
    EXPECT_TRUE(AppModelTestAccess::rejectedPushes(model).empty());
    EXPECT_EQ(model->rejectedPushSummary(), std::nullopt);
    EXPECT_EQ(server.itemCount("ada@example.org"), 6u);
}

TEST_F(AppModelSyncTest, ALocalChangeSyncsAfterTheDelay)
{
    const std::size_t before = pulls();
    model->vault()->createNote(QStringLiteral("Not"), QStringLiteral("gövde"));
    EXPECT_TRUE(SyncTestAccess::isWaiting(model->debouncer()));
    advance(std::chrono::milliseconds(1499));
    EXPECT_EQ(pulls(), before);
    advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return server.itemCount("ada@example.org") == 1; }));
    waitIdle();
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());
    EXPECT_EQ(model->lastSyncAt(), store->file.lastSyncAt);
    EXPECT_TRUE(model->lastSyncAt());
}

TEST_F(AppModelSyncTest, PeriodicSyncEveryTwentySecondsInTheForeground)
{
    ASSERT_TRUE(AppModelTestAccess::periodicSyncRunning(model));
    const std::size_t before = pulls();
    advance(std::chrono::seconds(19));
    EXPECT_EQ(pulls(), before);
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return pulls() == before + 1; }));
    waitIdle();
    advance(std::chrono::seconds(20));
    ASSERT_TRUE(waitUntil([&] { return pulls() == before + 2; }));
    waitIdle();

    // The background ends the loop during its sleep; no run starts.
    model->scenePhaseChanged(ForegroundPhase::background);
    EXPECT_FALSE(AppModelTestAccess::periodicSyncRunning(model));
    advance(std::chrono::seconds(40));
    EXPECT_EQ(pulls(), before + 2);
}

class FakeShares final : public ShareManagerFeature {
public:
    void unlock(const platform::SecretBytes &, const QString &userID) override { unlockedFor = userID; }
    void close() override
    {
        ++closes;
        unlockedFor.reset();
    }
    QCoro::Task<void> refresh() override
    {
        ++refreshes;
        if (failRefresh)
            throw APIException(APIError::network(QStringLiteral("down")));
        co_return;
    }
    void quit() override
    {
        if (duringQuit)
            duringQuit();
        ++quits;
    }
    bool available() const override { return unlockedFor.has_value(); }
    std::optional<QString> refreshProblem() const override { return refused; }

    std::function<void()> duringQuit;
    int quits = 0;
    std::optional<QString> unlockedFor;
    std::optional<QString> refused;
    int closes = 0;
    int refreshes = 0;
    bool failRefresh = false;
};

class FakePolish final : public AIPolishFeature {
public:
    void refreshKeyHint() override { ++hintRefreshes; }
    void forgetKey() override { ++forgets; }
    void storeSharedFlag(bool) override { }
    QCoro::Task<void> syncSharedKey() override
    {
        ++keySyncs;
        if (duringKeySync)
            duringKeySync();
        co_return;
    }

    std::function<void()> duringKeySync;
    int hintRefreshes = 0;
    int forgets = 0;
    int keySyncs = 0;
};

class AppModelAfterSyncTest : public AppModelSyncTest {
protected:
    AppModelAfterSyncTest()
    {
        customize = [this](AppModel::Environment &env) {
            env.features.shares = [this](const FeatureContext &) {
                auto s = std::make_unique<FakeShares>();
                shares = s.get();
                return s;
            };
            env.features.aiPolish = [this](const FeatureContext &) {
                auto p = std::make_unique<FakePolish>();
                polish = p.get();
                return p;
            };
        };
    }

    FakeShares *shares = nullptr;
    FakePolish *polish = nullptr;
};

TEST_F(AppModelAfterSyncTest, ARunRefreshesTheKeyAndTheSharesOfTheVaultItStartedWith)
{
    ASSERT_NE(shares, nullptr);
    ASSERT_NE(polish, nullptr);
    EXPECT_TRUE(shares->unlockedFor);
    EXPECT_TRUE(model->canShare());
    EXPECT_EQ(polish->hintRefreshes, 1);
    const int refreshes = shares->refreshes;
    awaitTask(model->syncNow());
    QCoreApplication::processEvents();
    EXPECT_EQ(shares->refreshes, refreshes + 1);

    // A failed refresh changes nothing.
    shares->failRefresh = true;
    awaitTask(model->syncNow());
    QCoreApplication::processEvents();
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());

    // The vault locks while the AI-service key is synced: its shares are
    // not refreshed afterwards.
    shares->failRefresh = false;
    const int beforeLock = shares->refreshes;
    polish->duringKeySync = [this] { model->lock(); };
    awaitTask(model->syncNow());
    QCoreApplication::processEvents();
    EXPECT_EQ(model->phase(), Phase::locked);
    EXPECT_EQ(shares->refreshes, beforeLock);
    EXPECT_FALSE(shares->unlockedFor);
    EXPECT_FALSE(model->canShare());
}

TEST_F(AppModelAfterSyncTest, WhatARefreshRefusedIsTheStatusAfterTheRun)
{
    ASSERT_NE(shares, nullptr);
    const QString refused = QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi.");
    shares->refused = refused;
    awaitTask(model->syncNow());
    ASSERT_TRUE(waitUntil([&] { return model->syncStatus() == SyncStatus::error(refused); }));
    // A refresh that takes everything again: the next run is "Senkronize".
    shares->refused.reset();
    awaitTask(model->syncNow());
    QCoreApplication::processEvents();
    EXPECT_EQ(model->syncStatus(), SyncStatus::idle());
}

TEST_F(AppModelAfterSyncTest, TheModelsQuitEndsTheSharesWorkLastWhateverWasConnectedFirst)
{
    // The share manager waits at quit for the operations still running:
    // they end only once the client has ended its requests, and the saves
    // it keeps include the editors' hand-overs of the flush hooks. The
    // model's own quit step calls it, after both, once.
    ASSERT_NE(shares, nullptr);
    ASSERT_NE(model->api(), nullptr);
    std::vector<std::string> steps;
    model->addFlushHook([&](AppModel::FlushReason) { steps.push_back("flush"); });
    shares->duringQuit = [&] {
        steps.push_back(SyncTestAccess::isRetired(*model->api()) ? "quit, client retired" : "quit, client running");
    };
    AppModelTestAccess::applicationWillTerminate(model);
    EXPECT_EQ(steps, (std::vector<std::string> { "flush", "quit, client retired" }));
    EXPECT_EQ(shares->quits, 1);
}

} // namespace
} // namespace pellum::test
