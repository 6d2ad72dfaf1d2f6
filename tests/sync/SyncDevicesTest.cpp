// Two devices of one account, each with its own vault file and client, kept
// in step through the loopback test server.
#include "sync/APIClient.h"
#include "sync/SyncEngine.h"
#include "vault/Vault.h"
#include "vault/VaultTestAccess.h"

#include "support/AsyncTest.h"
#include "support/FaultProxy.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>

namespace pellum {
namespace {

using test::awaitTask;
using test::capture;
using test::FaultProxy;
using test::ProxyFault;
using test::ScriptedReply;
using test::TestServer;

const std::string kEmail = "ada@example.org";
const std::string kPush = "/api/items/push";

// Writes of the vault file stop reaching the disk while `lost` says so, as
// when the application is killed: the call returns, the file keeps its bytes.
class KillableFileSystem : public VaultFileSystem {
public:
    std::function<bool()> lost;

protected:
    void renameFile(const QByteArray &from, const QByteArray &to) override
    {
        if (lost && lost()) {
            QFile::remove(QString::fromLocal8Bit(from));
            return;
        }
        VaultFileSystem::renameFile(from, to);
    }
};

struct Device {
    // Without a base address the device talks to the server directly.
    Device(TestServer &server, QNetworkAccessManager &network, const SymmetricKey &dataKey, std::string baseURL = {})
        : dek(dataKey)
    {
        if (baseURL.empty())
            baseURL = server.baseURL();
        const test::IssuedSession issued = server.issueSession(kEmail);
        auto sessions = std::make_shared<InMemorySessionStore>(
            AuthSession { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
                issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } });
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(baseURL)), &network, sessions);
        restart();
    }

    // The application starts again from its vault file: whatever was only
    // in memory is gone.
    void restart()
    {
        engine.reset();
        vault.reset();
        store.reset();
        store = std::make_unique<LocalStore>(dir.filePath(QStringLiteral("vault.json")), fileSystem);
        vault = std::make_unique<Vault>(*store, dek);
        engine = SyncEngine::create(*store, client, dek);
    }

    // A run, then the vault's lists are read again from the store, as the
    // application does after every run.
    SyncEngine::RunSummary sync()
    {
        const auto summary = awaitTask(engine->sync());
        vault->reload();
        return summary.value_or(SyncEngine::RunSummary {});
    }

    // A run that fails (its connection drops), then the same reload.
    void syncFailing()
    {
        EXPECT_TRUE(QCoro::waitFor(capture(engine->sync())).error);
        vault->reload();
    }

    std::optional<QString> body(const QString &id) const
    {
        const std::optional<Note> note = vault->note(id);
        return note ? std::optional(note->payload.body) : std::nullopt;
    }

    QStringList titles() const
    {
        QStringList result;
        for (const Note &note : vault->activeNotes())
            result.append(note.payload.title);
        std::sort(result.begin(), result.end());
        return result;
    }

    SymmetricKey dek;
    QTemporaryDir dir;
    KillableFileSystem fileSystem;
    std::unique_ptr<LocalStore> store;
    std::shared_ptr<APIClient> client;
    std::unique_ptr<Vault> vault;
    std::shared_ptr<SyncEngine> engine;
};

TEST(SyncDevices, EditsConflictsAndDeletionsConverge)
{
    TestServer server;
    server.createAccount(kEmail, "a1b2", "v1.d3JhcHBlZA==");
    QNetworkAccessManager network;
    const SymmetricKey dek = randomDataKey();
    Device laptop(server, network, dek);
    Device desktop(server, network, dek);

    // An edit on one side reaches the other.
    const Note plan = laptop.vault->createNote(QStringLiteral("Plan"), QStringLiteral("ilk"));
    laptop.vault->createNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    EXPECT_EQ(laptop.sync().pushed, 2);
    EXPECT_EQ(desktop.sync().pulled, 2);
    EXPECT_EQ(desktop.titles(), (QStringList { QStringLiteral("Liste"), QStringLiteral("Plan") }));

    desktop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("ikinci"); });
    desktop.sync();
    laptop.sync();
    EXPECT_EQ(laptop.vault->note(plan.id)->payload.body, QStringLiteral("ikinci"));
    EXPECT_EQ(laptop.store->dirtyCount(), 0);

    // Both edit the same note offline: the second to sync keeps its edit as
    // one conflict copy, and the copy reaches the first.
    laptop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("dizüstü"); });
    desktop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("masaüstü"); });
    laptop.sync();
    const auto summary = desktop.sync();
    ASSERT_EQ(summary.conflictCopies.size(), 1u);
    EXPECT_EQ(summary.conflictCopies[0].sourceID, plan.id);
    EXPECT_EQ(summary.conflictCopies[0].kind, kinds::note);
    laptop.sync();
    const QStringList expected { QStringLiteral("Liste"), QStringLiteral("Plan"),
        QStringLiteral("Plan (çakışan kopya)") };
    EXPECT_EQ(laptop.titles(), expected);
    EXPECT_EQ(desktop.titles(), expected);
    EXPECT_EQ(desktop.vault->note(plan.id)->payload.body, QStringLiteral("dizüstü"));
    EXPECT_EQ(laptop.vault->note(summary.conflictCopies[0].copyID)->payload.body, QStringLiteral("masaüstü"));

    // A deletion propagates.
    laptop.vault->deleteForever(plan.id);
    laptop.sync();
    desktop.sync();
    EXPECT_FALSE(desktop.vault->note(plan.id));
    EXPECT_EQ(desktop.titles(), (QStringList { QStringLiteral("Liste"), QStringLiteral("Plan (çakışan kopya)") }));
    EXPECT_EQ(laptop.store->dirtyCount(), 0);
    EXPECT_EQ(desktop.store->dirtyCount(), 0);
}

// Pushes whose answers never arrive and a device killed before its results
// were written: a note deleted for good stays deleted everywhere, and no
// conflict copy appears that no other edit caused.
class SyncDevicesLosingAnswers : public ::testing::Test {
protected:
    // The server applies the next push, then the connection drops.
    void loseNextPushAnswer() { server.script("POST", kPush, ScriptedReply { .dropAfterHandling = true }); }

    struct Account {
        explicit Account(TestServer &server) { server.createAccount(kEmail, "a1b2", "v1.d3JhcHBlZA=="); }
    };

    TestServer server;
    Account account { server };
    QNetworkAccessManager network;
    const SymmetricKey dek = randomDataKey();
    Device laptop { server, network, dek };
    Device desktop { server, network, dek };
};

TEST_F(SyncDevicesLosingAnswers, APurgeReachesTheServer)
{
    // The first push of a new note is applied and its answer lost: here it
    // was never accepted, there it exists. Then it is trashed and deleted.
    const Note unanswered = laptop.vault->createNote(QStringLiteral("Cevapsız"), QStringLiteral("gövde"));
    loseNextPushAnswer();
    laptop.syncFailing();
    laptop.vault->setDeleted(unanswered.id, true);
    laptop.vault->deleteForever(unanswered.id);

    // A synced note is trashed, the trash is applied and its answer lost;
    // then it is deleted for good.
    const Note trashed = laptop.vault->createNote(QStringLiteral("Çöpte"), QStringLiteral("gövde"));
    laptop.sync();
    desktop.sync();
    laptop.vault->setDeleted(trashed.id, true);
    loseNextPushAnswer();
    laptop.syncFailing();
    laptop.vault->deleteForever(trashed.id);

    EXPECT_TRUE(laptop.sync().conflictCopies.empty());
    desktop.sync();
    laptop.sync();
    for (Device *device : { &laptop, &desktop }) {
        for (const QString &id : { unanswered.id, trashed.id }) {
            SCOPED_TRACE(id.toStdString());
            EXPECT_FALSE(device->vault->note(id));
            ASSERT_TRUE(device->store->item(id));
            EXPECT_TRUE(device->store->item(id)->payload.isEmpty());
        }
        EXPECT_TRUE(device->vault->notes().empty());
        EXPECT_EQ(device->store->dirtyCount(), 0);
    }
}

TEST_F(SyncDevicesLosingAnswers, OurOwnWritesMakeNoConflictCopies)
{
    const Note plan = laptop.vault->createNote(QStringLiteral("Plan"), QStringLiteral("bir"));
    const Note list = laptop.vault->createNote(QStringLiteral("Liste"), QStringLiteral("süt"));
    laptop.sync();
    desktop.sync();

    // An edit is applied, its answer lost; the next edit goes out on top.
    laptop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("iki"); });
    loseNextPushAnswer();
    laptop.syncFailing();
    laptop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("üç"); });
    EXPECT_TRUE(laptop.sync().conflictCopies.empty());

    // Two edits go out; the first is answered, the second applied and its
    // answer lost, and the device is killed: nothing written after the
    // pushes reached the server is on disk. It starts again from its file
    // and edits the first note once more.
    laptop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("dört"); });
    laptop.vault->updateNote(list.id, [](NotePayload &p) { p.body = QStringLiteral("ekmek"); });
    const std::size_t pushesBefore = server.count("POST", kPush);
    laptop.fileSystem.lost = [&] { return server.count("POST", kPush) > pushesBefore; };
    server.script("POST", kPush, ScriptedReply {});
    loseNextPushAnswer();
    laptop.syncFailing();
    laptop.fileSystem.lost = nullptr;
    laptop.restart();
    laptop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("beş"); });
    EXPECT_TRUE(laptop.sync().conflictCopies.empty());
    desktop.sync();

    for (Device *device : { &laptop, &desktop }) {
        EXPECT_EQ(device->titles(), (QStringList { QStringLiteral("Liste"), QStringLiteral("Plan") }));
        EXPECT_EQ(device->body(plan.id), QStringLiteral("beş"));
        EXPECT_EQ(device->body(list.id), QStringLiteral("ekmek"));
        EXPECT_EQ(device->store->dirtyCount(), 0);
    }
}

// An edit made before the note was trashed meets a newer version from the
// other device: the server's version wins, and the edit is kept as a copy
// in the trash, where the user put it.
TEST_F(SyncDevicesLosingAnswers, AnEditOfATrashedNoteIsKeptInTheTrash)
{
    const Note plan = laptop.vault->createNote(QStringLiteral("Plan"), QStringLiteral("ilk"));
    laptop.sync();
    desktop.sync();
    laptop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("dizüstü"); });
    laptop.vault->setDeleted(plan.id, true);
    desktop.vault->updateNote(plan.id, [](NotePayload &p) { p.body = QStringLiteral("masaüstü"); });
    desktop.sync();
    EXPECT_EQ(laptop.sync().conflictCopies.size(), 1u);
    desktop.sync();

    for (Device *device : { &laptop, &desktop }) {
        EXPECT_EQ(device->body(plan.id), QStringLiteral("masaüstü"));
        EXPECT_FALSE(device->vault->note(plan.id)->deleted);
        const std::vector<Note> trash = VaultTestAccess::trashedNotes(device->vault);
        ASSERT_EQ(trash.size(), 1u);
        EXPECT_EQ(trash[0].payload.title, QStringLiteral("Plan (çakışan kopya)"));
        EXPECT_EQ(trash[0].payload.body, QStringLiteral("dizüstü"));
    }

    // A trash that meets a trash of the same text keeps no copy.
    laptop.vault->setDeleted(plan.id, true);
    desktop.vault->setDeleted(plan.id, true);
    desktop.sync();
    EXPECT_TRUE(laptop.sync().conflictCopies.empty());
}

// The answer of a push is lost on its way back through the proxy after the
// server applied it, and the other device changes the item on top before
// this one hears of it. Played against a server that says when a pushed
// version is one it took before, and against one that keeps no history.
class SyncDevicesBehindAProxy : public ::testing::TestWithParam<bool> {
protected:
    static TestServer::Options serverOptions()
    {
        TestServer::Options options;
        options.reportsAlreadyAccepted = GetParam();
        return options;
    }

    // The server applies the next push whose body holds `part`, then its
    // answer is lost.
    void loseNextPushAnswer(const std::string &part = "\"id\"")
    {
        proxy.setDecider([this, part](const test::ProxiedRequest &request) {
            if (request.path != kPush || request.body.find(part) == std::string::npos || dropped)
                return ProxyFault::none;
            dropped = true;
            return ProxyFault::dropAnswer;
        });
    }

    void edit(Device &device, const QString &id, const QString &body)
    {
        device.vault->updateNote(id, [&](NotePayload &p) { p.body = body; });
    }

    // Both devices make a note and then a conflict copy of it on the
    // desktop, whose first push is applied with its answer lost.
    QString copyWithLostAnswer()
    {
        plan = laptop.vault->createNote(QStringLiteral("Plan"), QStringLiteral("ilk")).id;
        laptop.sync();
        desktop.sync();
        edit(laptop, plan, QStringLiteral("dizüstü"));
        edit(desktop, plan, QStringLiteral("masaüstü"));
        laptop.sync();
        loseNextPushAnswer("\"baseRev\":0"); // the copy, a new item
        desktop.syncFailing();
        EXPECT_TRUE(dropped);
        const std::vector<Note> notes = desktop.vault->activeNotes();
        const auto copy = std::find_if(notes.begin(), notes.end(), [&](const Note &note) { return note.id != plan; });
        EXPECT_NE(copy, notes.end());
        return copy == notes.end() ? QString() : copy->id;
    }

    // Syncs until nothing moves, then both hold the same notes, all sent.
    void expectConverged(const std::map<QString, QString> &bodies)
    {
        for (int round = 0; round < 2; ++round) {
            desktop.sync();
            laptop.sync();
        }
        for (Device *device : { &laptop, &desktop }) {
            EXPECT_EQ(device->vault->activeNotes().size(), bodies.size());
            for (const auto &[id, body] : bodies) {
                SCOPED_TRACE(id.toStdString());
                EXPECT_EQ(device->body(id), body);
            }
            EXPECT_EQ(device->store->dirtyCount(), 0);
        }
    }

    struct Account {
        explicit Account(TestServer &server) { server.createAccount(kEmail, "a1b2", "v1.d3JhcHBlZA=="); }
    };

    TestServer server { serverOptions() };
    Account account { server };
    FaultProxy proxy { server.port() };
    bool dropped = false;
    QNetworkAccessManager network;
    const SymmetricKey dek = randomDataKey();
    Device laptop { server, network, dek, proxy.baseURL() };
    Device desktop { server, network, dek, proxy.baseURL() };
    QString plan;
};

// The copy's first push was taken; the laptop edits the copy, keeping its
// text. The desktop takes the laptop's version (it holds all of its own)
// and its own later edits leave the device again, also after a restart.
TEST_P(SyncDevicesBehindAProxy, ACopyChangedElsewhereAfterItsLostAnswerIsTaken)
{
    const QString copy = copyWithLostAnswer();
    ASSERT_FALSE(copy.isEmpty());
    laptop.sync();
    edit(laptop, copy, QStringLiteral("masaüstü dizüstünde düzeltildi"));
    laptop.sync();

    const SyncEngine::RunSummary summary = desktop.sync();
    EXPECT_TRUE(summary.conflictCopies.empty());
    EXPECT_TRUE(summary.rejected.empty());
    EXPECT_EQ(desktop.body(copy), QStringLiteral("masaüstü dizüstünde düzeltildi"));
    EXPECT_EQ(desktop.store->dirtyCount(), 0);

    desktop.restart();
    edit(desktop, copy, QStringLiteral("masaüstünde yeniden"));
    desktop.sync();
    expectConverged({ { plan, QStringLiteral("dizüstü") }, { copy, QStringLiteral("masaüstünde yeniden") } });
}

// Both devices change the copy: the desktop's edit is kept as one more
// copy, with the one suffix, and everything settles.
TEST_P(SyncDevicesBehindAProxy, ACopyChangedOnBothSidesIsCopiedOnceAndSettles)
{
    const QString copy = copyWithLostAnswer();
    ASSERT_FALSE(copy.isEmpty());
    edit(desktop, copy, QStringLiteral("masaüstünde sonra"));
    laptop.sync();
    edit(laptop, copy, QStringLiteral("dizüstünde düzeltildi"));
    laptop.sync();

    const SyncEngine::RunSummary summary = desktop.sync();
    ASSERT_EQ(summary.conflictCopies.size(), 1u);
    EXPECT_EQ(summary.conflictCopies[0].sourceID, copy);
    const QString second = summary.conflictCopies[0].copyID;
    EXPECT_EQ(desktop.vault->note(second)->payload.title, QStringLiteral("Plan (çakışan kopya)"));
    expectConverged({ { plan, QStringLiteral("dizüstü") }, { copy, QStringLiteral("dizüstünde düzeltildi") },
        { second, QStringLiteral("masaüstünde sonra") } });
}

// An edit is taken with its answer lost, and the other device edits on top
// of it; the laptop syncs without a change of its own. A server that says
// it took the version before leaves nothing to copy when the newer version
// holds all of the laptop's text; without that word, or when the newer
// version lacks some of that text, the laptop cannot tell it from a
// concurrent one and keeps its own as a copy, so nothing is lost either way.
TEST_P(SyncDevicesBehindAProxy, AnEditTakenBeforeAndChangedElsewhereIsTaken)
{
    struct Case {
        const char *name;
        QString onTop; // the desktop's edit of the laptop's "iki"
        bool keepsOurs;
    };
    for (const Case &c : { Case { "adds to it", QStringLiteral("iki üç"), true },
             Case { "replaces it", QStringLiteral("üç"), false } }) {
        SCOPED_TRACE(c.name);
        plan = laptop.vault->createNote(QStringLiteral("Plan"), QStringLiteral("bir")).id;
        laptop.sync();
        desktop.sync();
        edit(laptop, plan, QStringLiteral("iki"));
        dropped = false;
        loseNextPushAnswer();
        laptop.syncFailing();
        EXPECT_TRUE(dropped);
        desktop.sync();
        EXPECT_EQ(desktop.body(plan), QStringLiteral("iki"));
        edit(desktop, plan, c.onTop);
        desktop.sync();

        const SyncEngine::RunSummary summary = laptop.sync();
        EXPECT_EQ(laptop.body(plan), c.onTop);
        std::map<QString, QString> bodies { { plan, c.onTop } };
        if (GetParam() && c.keepsOurs) {
            EXPECT_TRUE(summary.conflictCopies.empty());
        } else {
            ASSERT_EQ(summary.conflictCopies.size(), 1u);
            bodies[summary.conflictCopies[0].copyID] = QStringLiteral("iki");
        }
        expectConverged(bodies);
        // The next case starts from an empty vault.
        for (Device *device : { &laptop, &desktop }) {
            for (const Note &note : device->vault->activeNotes())
                device->vault->deleteForever(note.id);
        }
        laptop.sync();
        desktop.sync();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, SyncDevicesBehindAProxy, ::testing::Bool(), [](const ::testing::TestParamInfo<bool> &server) {
        return server.param ? "TellingTakenVersions" : "KeepingNoHistory";
    });

} // namespace
} // namespace pellum
