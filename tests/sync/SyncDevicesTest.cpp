// Two devices of one account, each with its own vault file and client, kept
// in step through the loopback test server.
#include "sync/APIClient.h"
#include "sync/SyncEngine.h"
#include "vault/Vault.h"

#include "support/AsyncTest.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>

namespace pellum {
namespace {

using test::awaitTask;
using test::TestServer;

const std::string kEmail = "ada@example.org";

struct Device {
    Device(TestServer &server, QNetworkAccessManager &network, const SymmetricKey &dek)
        : store(dir.filePath(QStringLiteral("vault.json")))
    {
        const test::IssuedSession issued = server.issueSession(kEmail);
        auto sessions = std::make_shared<InMemorySessionStore>(
            AuthSession { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
                issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(issued.email) } });
        client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL())), &network, sessions);
        vault = std::make_unique<Vault>(store, dek);
        engine = SyncEngine::create(store, client, dek);
    }

    // A run, then the vault's lists are read again from the store, as the
    // application does after every run.
    SyncEngine::RunSummary sync()
    {
        const auto summary = awaitTask(engine->sync());
        vault->reload();
        return summary.value_or(SyncEngine::RunSummary {});
    }

    QStringList titles() const
    {
        QStringList result;
        for (const Note &note : vault->activeNotes())
            result.append(note.payload.title);
        std::sort(result.begin(), result.end());
        return result;
    }

    QTemporaryDir dir;
    LocalStore store;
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
    EXPECT_EQ(laptop.store.dirtyCount(), 0);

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
    EXPECT_EQ(laptop.store.dirtyCount(), 0);
    EXPECT_EQ(desktop.store.dirtyCount(), 0);
}

} // namespace
} // namespace pellum
