// The share manager against the loopback test server: two (or three)
// accounts, each a device with its own vault file, vault and client.

#include "sharing/ShareManager.h"
#include "SharingDevice.h"
#include "SharingTestSupport.h"
#include "sharing/ShareCacheFile.h"
#include "sharing/ShareError.h"
#include "sharing/SharingTestAccess.h"
#include "support/AsyncTest.h"
#include "support/FaultProxy.h"
#include "support/TestServer.h"
#include "sync/APIClient.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "sync/SessionStore.h"
#include "vault/PurposeLabels.h"
#include "vault/VaultTestSupport.h"

#include <QCoro/QCoroFuture>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#define GOLDEN_CACHE                                                                                             \
    "v1.AwMDAwMDAwMDAwMDlLZsolDSrRZ7KODVmw03UT3CLTEZk88b0ZjueG9mX7gIyGnNsdNcqJxXTGWRpIoMFCJHSoffx9Pnj0/E61cQCFtz65udDOmNtF9REAuRaQWu9Suop8TAkR4Yz4gRUL7zJ6AHqn1mJvUG+Frk"

namespace pellum::sharing {
namespace {

using test::awaitTask;
using test::FaultyFileSystem;
using test::ScriptedReply;
using test::TestServer;
using test::wait;
using namespace std::chrono_literals;

// The sentence the user would see for the failure of f.
template <typename F> QString failureOf(F f)
{
    try {
        f();
    } catch (...) {
        return shareFailureText(std::current_exception());
    }
    // Matches none of the sentences the tests expect, so a call that should have failed and did
    // not shows up in the comparison.
    return QStringLiteral("(no failure)");
}

// True only for a CancellationError. A normal end and a different exception both give false, so a
// test cannot mistake another failure for a lock.
bool isCancellation(const std::function<void()> &f)
{
    try {
        f();
    } catch (const CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
    return false;
}

using Device = test::SharingDevice;

// One loopback server, one network manager and two accounts that have already refreshed once.
// Server and network are declared before the devices because members are destroyed in reverse
// order and the devices use both. Further devices are made by the tests and belong to them.
class Sharing : public ::testing::Test {
protected:
    TestServer server;
    QNetworkAccessManager network;
    std::unique_ptr<Device> alice;
    std::unique_ptr<Device> bob;

    void SetUp() override
    {
        alice = std::make_unique<Device>(server, network, "alice@example.org", test::testKey(1));
        bob = std::make_unique<Device>(server, network, "bob@example.org", test::testKey(2));
        // The first refresh makes each account's key pair and publishes it. Alice needs hers to
        // share, and Bob's must be on the server before a lookup can return it.
        alice->refresh();
        bob->refresh();
    }
    void TearDown() override
    {
        // Devices go first: their managers hold the stores.
        alice.reset();
        bob.reset();
    }

    std::unique_ptr<Device> device(const std::string &mail, std::uint8_t seed)
    {
        // For accounts that may start out ready. Tests that watch the first contact with the
        // server build a Device directly and refresh it themselves.
        auto d = std::make_unique<Device>(server, network, mail, test::testKey(seed));
        d->refresh();
        return d;
    }

    // Carol on a device of her own, added by Alice as a writer (pending).
    std::unique_ptr<Device> addCarol(const QString &id)
    {
        // Carol has refreshed before she is added, so her own cache knows nothing of the share
        // yet. A test that needs her as a working member refreshes her again and lets her accept.
        auto carol = device("carol@example.org", 3);
        const ShareManager::Person person = alice->lookup(QStringLiteral("carol@example.org"));
        // The queued lambda refers to locals of this function; that holds because wait() does not
        // return before the operation has ended.
        wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, person, ShareRole::write); }));
        return carol;
    }

    // Alice shares a note with Bob, who accepts it.
    QString sharedWithBob(ShareRole role = ShareRole::write)
    {
        // Leaves the share at revision 1, so the first save on it yields 2. Alice is not refreshed
        // after Bob accepts: her cache still shows him as pending. Each call makes a new note and
        // a new share with the same text.
        const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt, ekmek"));
        const QString id = alice->share(noteID, alice->lookup(QStringLiteral("bob@example.org")), role);
        bob->refresh();
        wait(bob->shares->enqueue([&]() { return bob->shares->accept(id); }));
        return id;
    }
};

TEST_F(Sharing, NewAccountsMakeAndPublishTheirKeyPair)
{
    for (Device *d : { alice.get(), bob.get() }) {
        EXPECT_TRUE(d->shares->state().available);
        ASSERT_TRUE(SharingTestAccess::cache(d->shares)->publicKey);
        // Compares the key the server hands out with the one in the device's cache; a pair that
        // was made but not uploaded, or uploaded differently, would fail here.
        EXPECT_EQ(
            server.sharingPublicKey(d->userId.toStdString()), SharingTestAccess::cache(d->shares)->publicKey->toStdString());
    }
    // The pair comes back from the vault file without the server.
    alice->lock();
    // Forgets the key requests of SetUp, so that the count at the end covers only the reopening
    // and the refresh after it.
    server.clearRequests();
    alice->open();
    EXPECT_TRUE(alice->shares->state().available);
    alice->refresh();
    EXPECT_EQ(server.count("GET", "/api/keys"), 0U);
}

TEST_F(Sharing, ASecondDeviceAdoptsTheFirstDevicesPair)
{
    // Both devices of Carol start without a pair; the second upload meets
    // "key_exists" and takes the server's pair.
    auto first = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
    auto second = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
    server.clearRequests();
    first->refresh();
    // Scripted after the first device's refresh, so that this answer goes to the second one. It
    // makes the second device believe there is no pair yet, and it uploads its own although the
    // server already holds one.
    server.script("GET", "/api/keys", ScriptedReply { 404, R"({"error":"not_found"})" });
    second->refresh();
    EXPECT_TRUE(second->shares->state().available);
    EXPECT_EQ(SharingTestAccess::cache(second->shares)->publicKey, SharingTestAccess::cache(first->shares)->publicKey);
    // One upload from each device: the first was taken, the second was refused and ended in the
    // adoption checked above.
    EXPECT_EQ(server.count("PUT", "/api/keys"), 2U);
}

TEST_F(Sharing, APairThatDoesNotMatchIsNotAdopted)
{
    auto carol = std::make_unique<Device>(server, network, "carol@example.org", test::testKey(3));
    // Alice's public key next to a private scalar that belongs to another pair. The private half
    // is sealed under Carol's own data key with the right label, so it opens; only comparing the
    // two halves can reveal the mismatch.
    const ShareKeyPair mismatched { *SharingTestAccess::cache(alice->shares)->publicKey,
        seal(QByteArray(32, '\x05'), carol->dek, QString::fromLatin1(labels::kSharePrivate)) };
    server.script("GET", "/api/keys",
        ScriptedReply { 200, QJsonDocument(toJSON(mismatched)).toJson(QJsonDocument::Compact).toStdString() });
    // The refresh itself does not throw. The trouble goes into the state, and operations that need
    // the pair, such as the lookup below, fail with the same sentence.
    EXPECT_NO_THROW(carol->refresh());
    EXPECT_FALSE(carol->shares->state().available);
    EXPECT_EQ(carol->shares->state().problem, QStringLiteral("Paylaşım anahtarın okunamadı."));
    EXPECT_EQ(failureOf([&] { carol->lookup(QStringLiteral("alice@example.org")); }),
        QStringLiteral("Paylaşım anahtarın okunamadı."));
}

TEST_F(Sharing, AnIdleRefreshSendsOneRequestAndNotifiesNothing)
{
    sharedWithBob();
    // Takes in what the acceptance left to fetch, so that the refresh measured below has nothing
    // new to find.
    bob->refresh();
    int notified = 0;
    QObject::connect(bob->shares.get(), &ShareManager::notesChanged, [&] { ++notified; });
    QObject::connect(bob->shares.get(), &ShareManager::stateChanged, [&] { ++notified; });
    server.clearRequests();
    bob->refresh();
    // The list alone is enough to see that nothing changed: no fetch per share and no key request,
    // and neither signal is emitted.
    ASSERT_EQ(server.requests().size(), 1U);
    EXPECT_EQ(server.requests()[0].path, "/api/shares");
    EXPECT_EQ(notified, 0);
}

TEST_F(Sharing, ForeignOrUnreadableCachesAreReplaced)
{
    sharedWithBob();
    ASSERT_EQ(SharingTestAccess::cache(bob->shares)->shares.size(), 1U);
    // Another account on the same vault file, and another data key.
    bob->shares->unlock(bob->dek, QStringLiteral("someone-else"));
    // The data key is right here, so the cache can be opened; it is dropped because the account
    // stored in it is another one. The next unlock has the right account and a key that does not
    // open it.
    EXPECT_TRUE(SharingTestAccess::cache(bob->shares)->shares.empty());
    EXPECT_FALSE(SharingTestAccess::cache(bob->shares)->publicKey);
    bob->shares->unlock(test::testKey(9), bob->userId);
    EXPECT_TRUE(SharingTestAccess::cache(bob->shares)->shares.empty());
    // The real cache is still in the file.
    bob->shares->unlock(bob->dek, bob->userId);
    EXPECT_EQ(SharingTestAccess::cache(bob->shares)->shares.size(), 1U);
    const qint64 epoch = SharingTestAccess::epoch(bob->shares);
    bob->shares->close();
    // close() moves the epoch on by exactly one, publishes an empty list and leaves the state with
    // the sentence for a missing account.
    EXPECT_EQ(SharingTestAccess::epoch(bob->shares), epoch + 1);
    EXPECT_TRUE(bob->shares->notes().empty());
    EXPECT_EQ(bob->shares->state().problem, QStringLiteral("Paylaşmak için Pellum hesabı gerekir."));
}

TEST_F(Sharing, CreateAcceptEditAndRefreshEndToEnd)
{
    const QString noteID = alice->newNote(QStringLiteral("Liste"), QStringLiteral("süt, ekmek"));
    // Typed with spaces, capitals and a line break on purpose. The request body checked below
    // carries the address trimmed and in lower case, and it still finds Bob.
    const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("  Bob@Example.org\n"));
    EXPECT_EQ(bobPerson.userId, bob->userId);
    EXPECT_FALSE(bobPerson.verified);
    EXPECT_EQ(bobPerson.safetyCode,
        safetyCode(*SharingTestAccess::cache(alice->shares)->publicKey, *SharingTestAccess::cache(bob->shares)->publicKey));
    const std::string body = server.requests("POST", "/api/shares/lookup").back().body;
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(body)).object().value(QStringLiteral("email")),
        QStringLiteral("bob@example.org"));

    const QString id = alice->share(noteID, bobPerson);
    // Sharing moves the note: it leaves the vault once the share exists, so that there are not two
    // texts to edit.
    EXPECT_FALSE(alice->vault->note(noteID));
    EXPECT_EQ(alice->note(id).title, QStringLiteral("Liste"));
    ASSERT_TRUE(alice->note(id).members);
    EXPECT_EQ(alice->note(id).members->size(), 2U);
    // The first member is Alice herself, the owner; there is nobody to compare a code with. The
    // second is Bob, and his code equals the one shown at the lookup.
    EXPECT_FALSE(alice->shares->safetyCodeOf(alice->note(id).members->at(0)));
    EXPECT_EQ(alice->shares->safetyCodeOf(alice->note(id).members->at(1)), bobPerson.safetyCode);

    bob->refresh();
    ShareManager::SharedNote invitation = bob->note(id);
    // A pending invitation can already be read, but it is read-only even for a writer and carries
    // no member list. Saving is refused until it is accepted.
    EXPECT_EQ(invitation.status, ShareStatus::pending);
    EXPECT_TRUE(invitation.readOnly);
    EXPECT_EQ(invitation.body, QStringLiteral("süt, ekmek"));
    EXPECT_FALSE(invitation.members);
    EXPECT_EQ(bob->shares->pendingCount(), 1);
    EXPECT_EQ(failureOf([&] { bob->save(id, QStringLiteral("x"), QStringLiteral("y")); }),
        QStringLiteral("Bu notu düzenleme iznin yok."));

    wait(bob->shares->enqueue([&]() { return bob->shares->accept(id); }));
    EXPECT_EQ(bob->shares->acceptedCount(), 1);
    const ShareManager::SaveOutcome saved = bob->save(id, QStringLiteral("Liste"), QStringLiteral("süt, ekmek, çay"));
    // Creation gave revision 1, so the first save makes 2, and Bob's own cache moves on without a
    // refresh.
    EXPECT_EQ(saved, ShareManager::SaveOutcome::saved(2));
    EXPECT_EQ(bob->note(id).rev, 2);

    alice->refresh();
    EXPECT_EQ(alice->note(id).body, QStringLiteral("süt, ekmek, çay"));
    // Alice learns of the acceptance only with this refresh.
    EXPECT_EQ(alice->note(id).members->at(1).status, ShareStatus::accepted);
}

TEST_F(Sharing, AnOldBaseRevisionBecomesAConflictCopy)
{
    const QString id = sharedWithBob();
    // Read before Bob's save, so it is the revision an editor of Alice's would still be working
    // from.
    const qint64 base = alice->note(id).rev;
    bob->save(id, QStringLiteral("Liste"), QStringLiteral("Bob'un metni"));
    // Alice has not refreshed: the server answers "conflict".
    const ShareManager::SaveOutcome outcome = wait(alice->shares->save(id, QString(), QStringLiteral("Alice"), base));
    ASSERT_EQ(outcome.kind, ShareManager::SaveOutcome::Kind::copied);
    ASSERT_TRUE(outcome.noteID);
    const std::optional<Note> copy = alice->vault->note(*outcome.noteID);
    ASSERT_TRUE(copy);
    // The title passed in was empty, so the copy is named by the suffix alone, without a space in
    // front. A save titled Liste would give "Liste (çakışan kopya)".
    EXPECT_EQ(copy->payload.title, QStringLiteral("(çakışan kopya)"));
    EXPECT_EQ(copy->payload.body, QStringLiteral("Alice"));
    // No refresh was asked for: handling the conflict has already brought Bob's text into Alice's
    // cache.
    EXPECT_EQ(alice->note(id).body, QStringLiteral("Bob'un metni"));
    // Now the cached revision is newer than the editor's: nothing is sent.
    server.clearRequests();
    const ShareManager::SaveOutcome again = wait(alice->shares->save(id, QStringLiteral("T"), QStringLiteral("x"), base));
    EXPECT_EQ(again.kind, ShareManager::SaveOutcome::Kind::copied);
    // The cache holds revision 2 and the editor names 1, so the conflict is certain and the copy
    // is made without asking the server.
    EXPECT_EQ(server.count("POST", "/api/shares/" + id.toStdString() + "/push"), 0U);
}

TEST_F(Sharing, ASaveWhoseAnswerWasLostMeetsItsOwnTextAndMakesNoCopy)
{
    // Bob speaks through a proxy that loses the answer of his first push
    // after the server applied it. He pushes again on the old revision: the
    // same text is a success, another one a copy.
    struct Case {
        const char *name;
        QString again;
        bool copied;
    };
    const Case cases[] = {
        { "the same text", QStringLiteral("yanıtı kaybolan metin"), false },
        { "a newer text", QStringLiteral("yanıtı kaybolan metin, ve dahası"), true },
    };
    test::FaultProxy proxy(server.port());
    // Replaces the fixture's Bob by a device of the same account and data key that goes through
    // the proxy. It has a cache of its own and needs the refresh below to adopt the pair on the
    // server.
    bob = std::make_unique<Device>(
        server, network, "bob@example.org", test::testKey(2), test::SharingDeviceChoices { .via = proxy.baseURL() });
    bob->refresh();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = sharedWithBob();
        const std::string push = "/api/shares/" + id.toStdString() + "/push";
        const qint64 base = bob->note(id).rev;
        const std::size_t notes = bob->vault->notes().size();
        // Asked on the proxy's threads.
        const auto dropped = std::make_shared<std::atomic<bool>>(false);
        proxy.setDecider([push, dropped](const test::ProxiedRequest &request) {
            // The path is tested first, so other requests do not use up the fault. exchange()
            // returns the old value: the first push sees false and loses its answer, later ones
            // see true and pass.
            if (request.path != push || dropped->exchange(true))
                return test::ProxyFault::none;
            return test::ProxyFault::dropAnswer;
        });
        // Passing an object with the save makes it a save somebody waits for. That is why no
        // copyKept signal is expected at the end of the round, even when a copy is made.
        QObject editor;
        QSignalSpy told(bob->shares.get(), &ShareManager::copyKept);
        const QString text = QStringLiteral("yanıtı kaybolan metin");
        try {
            // Qt may send it again by itself and meet the conflict: saved.
            EXPECT_EQ(wait(bob->shares->save(id, QStringLiteral("Liste"), text, base, &editor)).kind,
                ShareManager::SaveOutcome::Kind::saved);
        } catch (const APIException &) {
            // The answer is lost: the editor keeps the text and sends it again.
        }
        // Without a dropped answer the rest of the round would prove nothing about a lost one.
        ASSERT_TRUE(*dropped);
        // Still names the old base although the server is one revision ahead. The manager has to
        // tell its own text, already on the server, from somebody else's change.
        const ShareManager::SaveOutcome again
            = wait(bob->shares->save(id, QStringLiteral("Liste"), c.again, base, &editor));
        alice->refresh();
        EXPECT_EQ(alice->note(id).body, text);
        // One step above base, not two: the first push was applied once, and the second one added
        // no revision, whether it repeated the text or became a copy.
        EXPECT_EQ(alice->note(id).rev, base + 1);
        if (c.copied) {
            ASSERT_EQ(again.kind, ShareManager::SaveOutcome::Kind::copied);
            ASSERT_EQ(bob->vault->notes().size(), notes + 1);
            EXPECT_EQ(bob->vault->notes().back().payload.body, c.again);
        } else {
            EXPECT_EQ(again, ShareManager::SaveOutcome::saved(base + 1));
            EXPECT_EQ(bob->vault->notes().size(), notes);
        }
        // The editor that waits tells the user itself.
        EXPECT_EQ(told.count(), 0);
    }
}

TEST_F(Sharing, ACopyNobodyWaitsForIsToldWithItsNote)
{
    // A save nobody waits for meets Alice's newer text: pushed at once, and
    // held over a lock while the server could not be reached.
    for (const bool heldOverLock : { false, true }) {
        SCOPED_TRACE(heldOverLock ? "held over a lock" : "no waiter");
        // Each round makes a share of its own and counts the notes anew, since the copy from the
        // first round stays in Bob's vault.
        const QString id = sharedWithBob();
        const std::string push = "/api/shares/" + id.toStdString() + "/push";
        const qint64 base = bob->note(id).rev;
        const std::size_t notes = bob->vault->notes().size();
        // Moves the share past base while Bob's cache still holds base, so his push can only end
        // in a conflict.
        alice->save(id, QStringLiteral("Liste"), QStringLiteral("Alice'in metni"));
        QSignalSpy told(bob->shares.get(), &ShareManager::copyKept);
        if (heldOverLock) {
            // A reply without a status leaves the answer to the server and only delays it, here by
            // 300 ms. That is the time in which the lock has to fall.
            server.script("POST", push, ScriptedReply { std::nullopt, {}, "application/json", {}, 300ms });
            QFuture<ShareManager::SaveOutcome> save
                = bob->shares->save(id, QStringLiteral("Liste"), QStringLiteral("Bob'un metni"), base);
            // Locking is worth testing only once the push is on its way; before that the save
            // would still be queued.
            ASSERT_TRUE(test::waitUntil([&] { return server.count("POST", push) >= 1; }, 2s));
            server.clearRequests();
            bob->lock();
            EXPECT_TRUE(isCancellation([&] { wait(save); }));
            // The lock cancels the waiting future, but nothing has been decided about the text: no
            // copy yet, and nothing to tell. Opening the vault sends the held save again, and that
            // attempt meets the conflict.
            EXPECT_EQ(told.count(), 0);
            bob->open();
        } else {
            QFuture<ShareManager::SaveOutcome> save
                = bob->shares->save(id, QStringLiteral("Liste"), QStringLiteral("Bob'un metni"), base);
            EXPECT_EQ(wait(save).kind, ShareManager::SaveOutcome::Kind::copied);
        }
        ASSERT_TRUE(test::waitUntil([&] { return told.count() == 1; }));
        ASSERT_EQ(bob->vault->notes().size(), notes + 1);
        const Note copy = bob->vault->notes().back();
        // The signal carries the id of the new note, so the user can be led to it.
        EXPECT_EQ(told.front().front().toString(), copy.id);
        EXPECT_EQ(copy.payload.title, QStringLiteral("Liste (çakışan kopya)"));
        EXPECT_EQ(copy.payload.body, QStringLiteral("Bob'un metni"));
        EXPECT_EQ(bob->note(id).body, QStringLiteral("Alice'in metni"));
    }
}

TEST_F(Sharing, AnUnattendedTextTheVaultCannotStoreIsHeldAndTold)
{
    // A save nobody waits for ends in a copy (Alice moved on, or the server
    // refuses it for good) while Bob's disk takes no note: the text stays
    // held and the user is told, once however often it is tried; the copy
    // is made when the disk takes it again.
    struct Case {
        const char *name;
        bool refused;
    };
    for (const Case &c : { Case { "a conflict", false }, Case { "refused for good", true } }) {
        SCOPED_TRACE(c.name);
        const QString id = sharedWithBob();
        const std::string push = "/api/shares/" + id.toStdString() + "/push";
        const qint64 base = bob->note(id).rev;
        const std::size_t notes = bob->vault->notes().size();
        // Three refusals are enough for this round: the save itself sends one push, and each of
        // the two refreshes below sends the held one again.
        if (c.refused)
            server.script("POST", push, ScriptedReply { 403, R"({"error":"forbidden"})" }, 3);
        else
            alice->save(id, QStringLiteral("Liste"), QStringLiteral("Alice'in metni"));
        QSignalSpy told(bob->shares.get(), &ShareManager::copyKept);
        QSignalSpy unstored(bob->shares.get(), &ShareManager::copyNotStored);
        // Set only now, after the share and the counts are in place, so that the copy is the first
        // note Bob's disk refuses.
        bob->fs.fault = FaultyFileSystem::Fault::write;
        QFuture<ShareManager::SaveOutcome> save
            = bob->shares->save(id, QStringLiteral("Liste"), QStringLiteral("Bob'un metni"), base);
        // The two ends differ for the caller: a final refusal is thrown, a conflict reports a copy
        // with no note id, because there is no note.
        if (c.refused)
            EXPECT_THROW(wait(save), APIException);
        else
            EXPECT_EQ(wait(save), ShareManager::SaveOutcome::copied(std::nullopt));
        ASSERT_EQ(unstored.count(), 1);
        EXPECT_EQ(unstored.front().front().toString(), id);
        EXPECT_EQ(told.count(), 0);
        EXPECT_EQ(bob->vault->notes().size(), notes);
        // Neither the share nor the vault has the text at this point; the held save in the cache
        // is its only home.
        ASSERT_EQ(SharingTestAccess::cache(bob->shares)->heldSaves.size(), 1U);

        // Tried again at the next refresh, the disk still full: held, and
        // not told again.
        server.clearRequests();
        bob->refresh();
        // The push is counted when it arrives, before its answer has been handled. Waiting for the
        // manager to be idle as well keeps the checks below from looking too early.
        ASSERT_TRUE(test::waitUntil(
            [&] { return server.count("POST", push) == 1U && !SharingTestAccess::busy(bob->shares); }));
        EXPECT_EQ(unstored.count(), 1);
        EXPECT_EQ(SharingTestAccess::cache(bob->shares)->heldSaves.size(), 1U);

        // The disk takes it again: the copy, told with its note.
        bob->fs.fault = FaultyFileSystem::Fault::none;
        bob->refresh();
        ASSERT_TRUE(test::waitUntil([&] { return told.count() == 1; }));
        ASSERT_EQ(bob->vault->notes().size(), notes + 1);
        const Note copy = bob->vault->notes().back();
        EXPECT_EQ(told.front().front().toString(), copy.id);
        EXPECT_EQ(copy.payload.title, QStringLiteral("Liste (çakışan kopya)"));
        EXPECT_EQ(copy.payload.body, QStringLiteral("Bob'un metni"));
        // The held save goes away only together with a stored copy, and copyNotStored was emitted
        // once over all three attempts.
        EXPECT_TRUE(SharingTestAccess::cache(bob->shares)->heldSaves.empty());
        EXPECT_EQ(unstored.count(), 1);
    }
}

TEST_F(Sharing, QuittingEndsTheRequestsOnTheirWayAndKeepsTheSave)
{
    // A save and a refresh wait for a server that does not answer when the
    // program quits: the client ends its requests, the manager waits for
    // its operations to end (freeing everything they hold) and keeps the
    // save for the next start.
    const QString id = sharedWithBob();
    const std::string push = "/api/shares/" + id.toStdString() + "/push";
    // 60 seconds is far more than the test waits anywhere, so the requests can end only by being
    // aborted.
    const ScriptedReply silent { std::nullopt, {}, "application/json", {}, 60s };
    server.script("POST", push, silent);
    server.script("GET", "/api/shares", silent);
    server.clearRequests();
    QObject editor;
    QFuture<ShareManager::SaveOutcome> save
        = bob->shares->save(id, QStringLiteral("Liste"), QStringLiteral("çıkarken"), bob->note(id).rev, &editor);
    QCoro::Task<void> refresh = bob->shares->refresh();
    // Both requests must be under way together; this also relies on a refresh not holding up a
    // save.
    ASSERT_TRUE(test::waitUntil(
        [&] { return server.count("POST", push) == 1U && server.count("GET", "/api/shares") == 1U; }, 5s));
    QElapsedTimer took;
    took.start();
    // The client goes first: its requests end, and the operations waiting for them can finish.
    // Called the other way round, quit() would wait for answers that do not come, up to its limit.
    bob->client->retire();
    bob->shares->quit();
    EXPECT_LT(took.elapsed(), ShareManager::kQuitWaitMilliseconds);
    // Checked before wait(), which would hide a future that was still open when quit() returned.
    ASSERT_TRUE(save.isFinished());
    EXPECT_TRUE(isCancellation([&] { wait(save); }));
    EXPECT_TRUE(refresh.isReady());
    // The save is held, not turned into a conflict copy.
    EXPECT_EQ(bob->vault->notes().size(), 0U);

    // The next start pushes the kept save.
    const test::IssuedSession issued = server.issueSession("bob@example.org");
    bob->client = std::make_shared<APIClient>(QUrl(QString::fromStdString(server.baseURL() + "/")), &network,
        std::make_shared<InMemorySessionStore>(AuthSession { QString::fromStdString(issued.accessToken),
            QString::fromStdString(issued.refreshToken), issued.expiresIn, { bob->userId, bob->email } }));
    bob->open();
    // The count includes the push that was cut off: requests were last cleared before it.
    ASSERT_TRUE(test::waitUntil([&] { return server.count("POST", push) == 2U; }, 5s));
    // The push is counted on arrival, possibly before it is applied, so Alice refreshes until the
    // text is there.
    ASSERT_TRUE(test::waitUntil([&] {
        alice->refresh();
        return alice->note(id).body == QStringLiteral("çıkarken");
    }));
}

TEST_F(Sharing, RotationLocksTheRemovedMemberOutAndAPendingSaveRetries)
{
    const QString id = sharedWithBob();
    auto carol = addCarol(id);
    carol->refresh();
    wait(carol->shares->enqueue([&]() { return carol->shares->accept(id); }));
    // Taken before the removal below, which must raise it by exactly one.
    const qint64 oldVersion = SharingTestAccess::cache(alice->shares)->shares.front().head.keyVersion;

    // Carol's edit is prepared under the old key; the rotation happens
    // before it is sent.
    const ShareManager::SharedNote before = carol->note(id);
    // Bob's copy as it was before his removal, with the share key still wrapped for him. It is
    // used at the end to try the old key on the new content.
    const ShareManager::Cached bobsCopy = bob->shares->cachedShare(id);
    wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, bob->userId); }));
    const ShareManager::Cached rotated = alice->shares->cachedShare(id);
    EXPECT_EQ(rotated.head.keyVersion, oldVersion + 1);
    // Three members before, two after: Alice and Carol.
    EXPECT_EQ(rotated.head.members->size(), 2U);

    const ShareManager::SaveOutcome outcome
        = wait(carol->shares->save(id, before.title, QStringLiteral("Carol yazdı"), before.rev));
    EXPECT_EQ(outcome.kind, ShareManager::SaveOutcome::Kind::saved);
    const auto pushes = server.requests("POST", "/api/shares/" + id.toStdString() + "/push");
    // At least two pushes: one under the old key, which the server refuses, and one sealed anew.
    // Only the last one has to name the new key version.
    ASSERT_GE(pushes.size(), 2U);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(pushes.back().body))
                  .object()
                  .value(QStringLiteral("keyVersion"))
                  .toInteger(),
        oldVersion + 1);

    // Bob is out: the share leaves his list, and his old key does not open
    // the new content.
    bob->refresh();
    EXPECT_FALSE(bob->shares->note(id));
    alice->refresh();
    const ShareManager::Cached now = alice->shares->cachedShare(id);
    const SymmetricKey bobsKey = bob->shares->shareKey(bobsCopy);
    // Opened with the current key version, not Bob's old one, so that version matches what the
    // content was sealed with and the key itself is what fails.
    EXPECT_ANY_THROW(openSharedContent(now.payload, bobsKey, id, now.head.keyVersion));
    EXPECT_EQ(alice->note(id).body, QStringLiteral("Carol yazdı"));
}

TEST_F(Sharing, MemberRulesAndRoleChanges)
{
    const QString id = sharedWithBob();
    const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("bob@example.org"));
    // These refusals come from the manager. Bob is already a member in both addMember calls, and
    // the second still reports the role: the role is checked before the membership.
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, bobPerson, ShareRole::read); })); }),
        QStringLiteral("Bu kişi zaten paylaşımda."));
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->addMember(id, bobPerson, ShareRole::owner); })); }),
        QStringLiteral("Geçersiz yetki."));
    // The owner's entry does not count as a member that can be changed, so Alice's own id is
    // answered like a stranger's, here and in the removal below.
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->changeRole(id, alice->userId, ShareRole::read); })); }),
        QStringLiteral("Bu kişi paylaşımda değil."));
    // Bob is the only other member. Taking him out would leave a share with nobody, and the
    // sentence points to ending it instead.
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, bob->userId); })); }),
        QStringLiteral("Son kişiyi çıkarmak yerine paylaşımı bitir."));
    // The own owner entry can never be removed.
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, alice->userId); })); }),
        QStringLiteral("Bu kişi paylaşımda değil."));
    EXPECT_EQ(failureOf([&] { wait(bob->shares->enqueue([&]() { return bob->shares->changeRole(id, bob->userId, ShareRole::read); })); }),
        QStringLiteral("Üyeleri yalnız notun sahibi değiştirebilir."));

    // A conflict is reloaded and sent once more.
    server.script("PUT", "/api/shares/" + id.toStdString() + "/members", ScriptedReply { 409, R"({"error":"conflict"})" });
    wait(alice->shares->enqueue([&]() { return alice->shares->changeRole(id, bob->userId, ShareRole::read); }));
    // The requests were not cleared in this test, so exactly two also means that none of the
    // refused calls above sent a member change.
    EXPECT_EQ(server.count("PUT", "/api/shares/" + id.toStdString() + "/members"), 2U);
    bob->refresh();
    EXPECT_EQ(bob->note(id).role, ShareRole::read);
    EXPECT_TRUE(bob->note(id).readOnly);
}

TEST_F(Sharing, TheConfirmedPersonIsTheOneWrappedFor)
{
    const QString noteID = alice->newNote(QStringLiteral("Gizli"), QStringLiteral("metin"));
    const ShareManager::Person confirmed = alice->lookup(QStringLiteral("bob@example.org"));
    auto mallory = device("mallory@example.org", 4);
    // The server now answers Bob's address with Mallory's key.
    server.swapLookupKey("bob@example.org", SharingTestAccess::cache(mallory->shares)->publicKey->toStdString());
    EXPECT_EQ(failureOf([&] { alice->share(noteID, confirmed); }),
        QStringLiteral("Kişinin anahtarı değişti. Güvenlik kodunu yeniden karşılaştır."));
    // Refused before anything was created, so the note has not left the vault either.
    EXPECT_EQ(server.shareCount(), 0U);
    EXPECT_TRUE(alice->vault->note(noteID));

    ShareManager::Person self = confirmed;
    // Only the user id is changed; the address and key are still Bob's. The check against sharing
    // with oneself goes by the id.
    self.userId = alice->userId;
    EXPECT_EQ(failureOf([&] { alice->share(noteID, self); }), QStringLiteral("Kendinle paylaşamazsın."));
}

TEST_F(Sharing, AChangedMemberKeyIsFlaggedAndStopsRotation)
{
    const QString id = sharedWithBob();
    auto carol = addCarol(id);
    // Alice compared Bob's code; the address is stored normalised and read
    // back whatever the spelling.
    const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("bob@example.org"));
    // The mark belongs to an address and a key together. It is stored under the lower-case
    // address, so it is found again under another spelling.
    awaitTask(alice->shares->setVerified(QStringLiteral("BOB@example.org"), bobPerson.publicKey, true));
    EXPECT_TRUE(
        SharingTestAccess::contactTrust(alice->shares, QStringLiteral("Bob@Example.ORG"), bobPerson.publicKey).verified);
    // A mark without a key would confirm nothing, so an empty key is refused with a sentence of
    // its own.
    EXPECT_EQ(failureOf([&] { awaitTask(alice->shares->setVerified(QStringLiteral("bob@example.org"), QString(), true)); }),
        QStringLiteral("Güvenlik kodu gösterilmeden işaretlenemez."));

    // A hostile server lists another key for Bob.
    auto mallory = device("mallory@example.org", 4);
    server.swapListedKey(bob->userId.toStdString(), SharingTestAccess::cache(mallory->shares)->publicKey->toStdString());
    alice->refresh();
    const std::vector<ShareManager::Member> rows = *alice->note(id).members;
    const auto bobRow = std::find_if(rows.begin(), rows.end(), [&](const auto &m) { return m.userId == bob->userId; });
    ASSERT_NE(bobRow, rows.end());
    // The mark does not carry over to the new key: the row is no longer verified, and it is
    // flagged as changed.
    EXPECT_FALSE(bobRow->verified);
    EXPECT_TRUE(bobRow->changed);
    server.clearRequests();
    // Removing Carol means a new share key wrapped for those who stay, Bob among them. Wrapping it
    // for the swapped key would hand it to somebody else, so the removal stops before a request is
    // sent.
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, carol->userId); })); }),
        QStringLiteral("Bir üyenin anahtarı değişti. Önce güvenlik kodunu karşılaştır."));
    EXPECT_EQ(server.count("PUT", "/api/shares/" + id.toStdString() + "/members"), 0U);
}

TEST_F(Sharing, AFailedMarkIsReportedAndNotKept)
{
    const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("bob@example.org"));
    // The write fails, so the call throws, and the mark must be gone from memory as well.
    // Otherwise it would show as verified until the next start and then vanish.
    alice->fs.fault = FaultyFileSystem::Fault::rename;
    EXPECT_ANY_THROW(awaitTask(alice->shares->setVerified(bobPerson.email, bobPerson.publicKey, true)));
    EXPECT_FALSE(SharingTestAccess::contactTrust(alice->shares, bobPerson.email, bobPerson.publicKey).verified);
    alice->fs.fault = FaultyFileSystem::Fault::none;
    awaitTask(alice->shares->setVerified(bobPerson.email, bobPerson.publicKey, true));
    // Locked and opened again so that the mark has to come from the file.
    alice->lock();
    alice->open();
    EXPECT_TRUE(alice->lookup(QStringLiteral("bob@example.org")).verified);
}

TEST_F(Sharing, LeavingEndingAndCopying)
{
    const QString id = sharedWithBob();
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->leave(id); })); }),
        QStringLiteral("Sahip ayrılamaz; paylaşımı bitirebilir."));
    EXPECT_EQ(failureOf([&] { wait(bob->shares->endShare(id)); }),
        QStringLiteral("Üyeleri yalnız notun sahibi değiştirebilir."));
    // Each call makes a separate note; copying twice is not taken for a repetition.
    const QString first = bob->shares->copyToNotes(id);
    const QString second = bob->shares->copyToNotes(id);
    EXPECT_NE(first, second);
    EXPECT_EQ(bob->vault->note(first)->payload.body, QStringLiteral("süt, ekmek"));

    const QString noteID = wait(alice->shares->endShare(id));
    EXPECT_EQ(alice->vault->note(noteID)->payload.title, QStringLiteral("Liste"));
    // The restored note is dated by the device's clock at the time of ending, not by the note that
    // was once shared.
    EXPECT_EQ(alice->vault->note(noteID)->payload.createdAt, alice->clock);
    EXPECT_FALSE(alice->shares->note(id));
    EXPECT_EQ(server.shareCount(), 0U);
    // Bob's leave of a share the server no longer knows counts as left.
    wait(bob->shares->enqueue([&]() { return bob->shares->leave(id); }));
    // The server's answer that the share is unknown is treated as success: Bob wanted it gone from
    // his list, and it is.
    EXPECT_FALSE(bob->shares->note(id));
}

TEST_F(Sharing, EndingKeepsTheTextWheneverTheShareMayBeGone)
{
    const QString id = sharedWithBob();
    const std::string path = "/api/shares/" + id.toStdString();
    const auto notes = [&] { return alice->vault->notes().size(); };
    // Ending first writes the text back as a note and only then deletes the share, so the number
    // of notes shows at each step whether that note was kept.
    const std::size_t before = notes();

    // Refused: the share surely remains, the restored note goes again.
    server.script("DELETE", path, ScriptedReply { 403, R"({"error":"forbidden"})" });
    EXPECT_EQ(failureOf([&] { wait(alice->shares->endShare(id)); }), QStringLiteral("Bunun için iznin yok."));
    // With a definite refusal the restored note is removed again; left in place it would be a
    // second copy of a share that lives on.
    EXPECT_EQ(notes(), before);
    EXPECT_TRUE(alice->shares->note(id));

    // Unknown outcome: both stay, and a retry reuses the note.
    server.script("DELETE", path, ScriptedReply { 502, "" });
    EXPECT_EQ(failureOf([&] { wait(alice->shares->endShare(id)); }), QStringLiteral("Sunucu hatası (502)."));
    EXPECT_EQ(notes(), before + 1);
    EXPECT_TRUE(alice->shares->note(id));
    const QString noteID = wait(alice->shares->endShare(id));
    // Still one more than before, not two: the manager remembers the note it restored for this
    // share.
    EXPECT_EQ(notes(), before + 1);
    EXPECT_TRUE(alice->vault->note(noteID));

    // Gone already (404): the note stays, the share leaves the cache.
    const QString other = sharedWithBob();
    // A 404 means there is nothing left to end, so it counts as done.
    server.script("DELETE", "/api/shares/" + other.toStdString(), ScriptedReply { 404, R"({"error":"not_found"})" });
    const QString kept = wait(alice->shares->endShare(other));
    EXPECT_TRUE(alice->vault->note(kept));
    EXPECT_FALSE(alice->shares->note(other));
}

TEST_F(Sharing, ALockDuringARequestChangesNothing)
{
    const QString id = sharedWithBob();
    const std::string path = "/api/shares/" + id.toStdString() + "/accept";
    server.script("POST", path, ScriptedReply { std::nullopt, {}, "application/json", {}, 300ms });
    // A copy by value: the cache itself is replaced by the lock and the reopening.
    const ShareManager::CacheData before = *SharingTestAccess::cache(bob->shares);
    QFuture<void> accept = bob->shares->enqueue([&]() { return bob->shares->accept(id); });
    // The lock has to fall while the request is under way, within the 300 ms delay.
    ASSERT_TRUE(test::waitUntil([&] { return server.count("POST", path) == 1; }));
    bob->lock();
    EXPECT_TRUE(isCancellation([&] { wait(accept); }));
    EXPECT_EQ(shareFailureText(std::make_exception_ptr(CancellationError())), QStringLiteral("Kasa kilitlendi."));
    bob->open();
    // The late answer to the request from before the lock must not reach the cache that was opened
    // afterwards.
    EXPECT_EQ(*SharingTestAccess::cache(bob->shares), before);
}

TEST_F(Sharing, ASaveHandedOverAtLockIsPushedAfterUnlock)
{
    const QString id = sharedWithBob();
    // A slow operation holds the chain (a member change of the owner); the
    // save waits behind it.
    const std::string path = "/api/shares";
    const std::string members = path + "/" + id.toStdString() + "/members";
    // Delays the server's own answer by 300 ms. During that time the operation occupies the chain.
    server.script("PUT", members, ScriptedReply { std::nullopt, {}, "application/json", {}, 300ms });
    server.clearRequests();
    QFuture<void> slow
        = alice->shares->enqueue([&]() { return alice->shares->changeRole(id, bob->userId, ShareRole::write); });
    // The text after the stream operator is built only if the wait fails, and then lists the
    // requests that did arrive.
    ASSERT_TRUE(test::waitUntil([&] { return server.count("PUT", members) == 1; }, 2s)) << [&] {
        std::string all;
        for (const auto &r : server.requests())
            all += r.method + " " + r.path + "\n";
        return all;
    }();
    QFuture<ShareManager::SaveOutcome> save
        = alice->shares->save(id, QStringLiteral("Liste"), QStringLiteral("kilitten önce"), alice->note(id).rev);
    // At this moment the save is queued and has not started. The lock cancels its future but keeps
    // the text for the next opening.
    alice->lock();
    EXPECT_TRUE(isCancellation([&] { wait(save); }));
    EXPECT_ANY_THROW(wait(slow));
    // Zero shows that the save did wait behind the member change and was not sent on the way into
    // the lock.
    EXPECT_EQ(server.count("POST", path + "/" + id.toStdString() + "/push"), 0U);

    alice->open();
    ASSERT_TRUE(test::waitUntil([&] { return server.count("POST", path + "/" + id.toStdString() + "/push") == 1; }));
    alice->refresh();
    EXPECT_EQ(alice->note(id).body, QStringLiteral("kilitten önce"));
    // Once pushed, the save is no longer held; otherwise the next opening would push it again.
    EXPECT_TRUE(SharingTestAccess::cache(alice->shares)->heldSaves.empty());
    bob->refresh();
    EXPECT_EQ(bob->note(id).body, QStringLiteral("kilitten önce"));
}

TEST_F(Sharing, ASlowListHoldsNoSave)
{
    const QString id = sharedWithBob();
    // The list is answered three seconds late. A save that waited for it could not finish within
    // the 1500 ms allowed below.
    server.script("GET", "/api/shares", ScriptedReply { std::nullopt, {}, "application/json", {}, 3s });
    server.clearRequests();
    QCoro::Task<void> slow = bob->shares->refresh();
    ASSERT_TRUE(test::waitUntil([&] { return server.count("GET", "/api/shares") == 1; }, 2s));
    QElapsedTimer took;
    took.start();
    const ShareManager::SaveOutcome saved = bob->save(id, QStringLiteral("Liste"), QStringLiteral("beklemeden"));
    EXPECT_LT(took.elapsed(), 1500);
    EXPECT_EQ(saved, ShareManager::SaveOutcome::saved(2));
    // The list that was on its way when the save went out takes nothing
    // back: the cache keeps the saved revision and text.
    awaitTask(std::move(slow));
    // The list was requested before the save, so it may still name revision 1. Taking it over
    // would put the cache back and turn the next save into a conflict.
    EXPECT_EQ(bob->note(id).rev, 2);
    EXPECT_EQ(bob->note(id).body, QStringLiteral("beklemeden"));
    const ShareManager::SaveOutcome next = bob->save(id, QStringLiteral("Liste"), QStringLiteral("beklemeden, iki"));
    EXPECT_EQ(next, ShareManager::SaveOutcome::saved(3));
    // No conflict copies: both saves were built on the right revision.
    EXPECT_EQ(bob->vault->notes().size(), 0U);
}

TEST_F(Sharing, EndingReturnsAMembersEditTheOwnerHadNotPulled)
{
    const QString id = sharedWithBob();
    // Bob's edit is taken; Alice's device has not refreshed since.
    EXPECT_EQ(bob->save(id, QStringLiteral("Liste"), QStringLiteral("süt, ekmek, Bob'un eki")),
        ShareManager::SaveOutcome::saved(2));
    // Makes sure Alice really is behind. The text returned below must then come from a fetch
    // during the ending, not from her cache.
    ASSERT_EQ(alice->note(id).rev, 1);
    const QString noteID = wait(alice->shares->endShare(id));
    ASSERT_TRUE(alice->vault->note(noteID));
    EXPECT_EQ(alice->vault->note(noteID)->payload.body, QStringLiteral("süt, ekmek, Bob'un eki"));
    EXPECT_EQ(server.shareCount(), 0U);

    // A head older than the cached one is refused: the share is not ended
    // over an old text, and no note is made.
    const QString other = sharedWithBob();
    // Adding and removing Carol raises the key version, which gives the server an older state to
    // go back to.
    auto carol = addCarol(other);
    wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(other, carol->userId); }));
    server.rollBackShare(other.toStdString());
    const std::size_t notes = alice->vault->notes().size();
    // The fetched head is older than the cached one. Deleting on that basis could lose newer text,
    // so nothing is ended and no note is made.
    EXPECT_EQ(failureOf([&] { wait(alice->shares->endShare(other)); }),
        QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi."));
    EXPECT_EQ(alice->vault->notes().size(), notes);
    EXPECT_TRUE(alice->shares->note(other));
    EXPECT_EQ(server.shareCount(), 1U);
}

TEST_F(Sharing, AnEditThatLandsWhileTheEndIsOnItsWayComesBackInTheNote)
{
    const QString id = sharedWithBob();
    const std::string path = "/api/shares/" + id.toStdString();
    // The end reaches the server a second after Alice's device fetched the
    // share; meanwhile Bob's edit is taken.
    server.script("DELETE", path, ScriptedReply { std::nullopt, {}, "application/json", {}, 1000ms });
    QFuture<ShareManager::SaveOutcome> bobSaves;
    // Fires while wait() below runs the event loop. 300 ms falls after Alice's fetch and well
    // before the 1000 ms at which the server handles the deletion.
    QTimer::singleShot(300ms, qApp, [&] {
        bobSaves = bob->shares->save(id, QStringLiteral("Liste"), QStringLiteral("süt, ekmek, peynir"), 1, nullptr);
    });
    const QString noteID = wait(alice->shares->endShare(id));
    // result() would block on an unfinished future, so the end is checked first.
    ASSERT_TRUE(bobSaves.isFinished());
    EXPECT_EQ(bobSaves.result(), ShareManager::SaveOutcome::saved(2));
    ASSERT_TRUE(alice->vault->note(noteID));
    EXPECT_EQ(alice->vault->note(noteID)->payload.body, QStringLiteral("süt, ekmek, peynir"));
    EXPECT_EQ(server.shareCount(), 0U);
    // The first end named revision 1 and was refused; the second named 2.
    std::vector<std::string> ends;
    // The query string is part of target. It shows which revision each deletion named, and that
    // the second was sent after fetching Bob's text.
    for (const auto &request : server.requests())
        if (request.method == "DELETE")
            ends.push_back(request.target);
    EXPECT_EQ(ends, (std::vector<std::string> { path + "?rev=1", path + "?rev=2" }));
}

TEST_F(Sharing, ACreationNotTakenInLeavesTheNoteOnlyInTheVault)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString shown;
    };
    // In both rows the server makes the share, and Alice gets no answer she can use: once the id
    // is wrong, once the answer does not arrive.
    const Case cases[] = {
        { "answer for another share",
            [&] { server.misnameAnsweredHeads("00000000-0000-4000-8000-000000000000"); },
            QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi.") },
        { "answer lost after the server made it",
            [&] {
                server.script("POST", "/api/shares",
                    ScriptedReply { std::nullopt, {}, "application/json", {}, 0ms, false, true });
            },
            QStringLiteral("Sunucuya ulaşılamadı. Bağlantını kontrol et.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString noteID = alice->newNote(QStringLiteral("Kaynak"), QStringLiteral("metin"));
        const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("bob@example.org"));
        const std::size_t shares = server.shareCount();
        c.arrange();
        EXPECT_EQ(failureOf([&] { alice->share(noteID, bobPerson); }), c.shown);
        // The hooks go before the refreshes below; those must see honest answers to show what was
        // left behind.
        server.clearSharingHooks();
        // The count is back where it was, so the share nobody could take in has been removed from
        // the server.
        EXPECT_EQ(server.shareCount(), shares);
        alice->refresh();
        bob->refresh();
        EXPECT_TRUE(alice->vault->note(noteID));
        for (const auto &n : alice->shares->notes())
            EXPECT_NE(n.title, QStringLiteral("Kaynak"));
        // Nothing is left on the list of shares still to be removed.
        EXPECT_TRUE(SharingTestAccess::cache(alice->shares)->abandoned.empty());
        alice->vault->deleteForever(noteID);
    }
}

TEST_F(Sharing, OneRefusedShareIsRefusedAloneAndTold)
{
    // The first share goes back to its old key on the server; the second
    // one moves on. The refresh takes the second and keeps the first.
    const QString first = sharedWithBob();
    auto carol = addCarol(first);
    wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(first, carol->userId); }));
    // The state after the removal, with the higher key version. The refresh below must leave it
    // exactly like this.
    const ShareManager::Cached rotated = alice->shares->cachedShare(first);
    const QString second = sharedWithBob();
    bob->save(second, QStringLiteral("Liste"), QStringLiteral("Bob'un metni"));
    server.rollBackShare(first.toStdString());

    const QString unreadable = QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi.");
    EXPECT_FALSE(alice->shares->state().refused);
    // The refresh still reports the failure, but only after it has gone through the whole list;
    // the checks that follow find the second share updated.
    EXPECT_EQ(failureOf([&] { alice->refresh(); }), unreadable);
    EXPECT_EQ(alice->shares->cachedShare(first), rotated);
    // The refused share stays readable with its last good text instead of disappearing.
    EXPECT_EQ(alice->note(first).body, QStringLiteral("süt, ekmek"));
    EXPECT_EQ(alice->note(second).body, QStringLiteral("Bob'un metni"));
    // Named above the list, marked on its card, and told briefly where the
    // sync state shows.
    EXPECT_EQ(alice->shares->state().refused, QStringLiteral("\"Liste\" güncellenemedi: ") + unreadable);
    EXPECT_EQ(alice->shares->refreshProblem(), QStringLiteral("Paylaşım alınamadı"));
    EXPECT_TRUE(alice->note(first).refused);
    EXPECT_FALSE(alice->note(second).refused);
}

TEST_F(Sharing, TheChainRunsInOrderPastAFailure)
{
    std::vector<int> order;
    // The lambdas hold order by reference, which is fine because both futures are awaited before
    // the test ends.
    QFuture<void> first = alice->shares->enqueue([&]() -> QCoro::Task<void> {
        order.push_back(1);
        QCoro::Task<ShareManager::Person> look = alice->shares->lookup(QStringLiteral("nobody@example.org"));
        co_await look;
    });
    QFuture<QString> second = alice->shares->enqueue([&]() -> QCoro::Task<QString> {
        order.push_back(2);
        co_return QStringLiteral("ikinci");
    });
    EXPECT_EQ(failureOf([&] { wait(first); }), QStringLiteral("Bu e-postayla Pellum hesabı yok."));
    // The first operation ended in an exception, and the second runs all the same; a failure does
    // not break the chain.
    EXPECT_EQ(wait(second), QStringLiteral("ikinci"));
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
}

TEST_F(Sharing, BrokenNotesAreListedReadOnly)
{
    const QString id = sharedWithBob();
    ShareManager::CacheData data = *SharingTestAccess::cache(bob->shares);
    // A share whose content does not open: published broken, not dropped.
    data.shares.front().payload = QStringLiteral("v1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    data.shares.front().head.id = QStringLiteral("other");
    // Sealed with the right key and label, and for the right account, so it opens and belongs to
    // Bob. It is dropped only because the other required keys are missing.
    bob->store->file.sealedShares = seal(QJsonDocument(QJsonObject {
                                                           { QStringLiteral("userId"), bob->userId },
                                                       })
                                             .toJson(QJsonDocument::Compact),
        bob->dek, QString::fromLatin1(labels::kShareCache));
    bob->shares->unlock(bob->dek, bob->userId);
    // That cache lacked required keys: a fresh one.
    EXPECT_TRUE(SharingTestAccess::cache(bob->shares)->shares.empty());
    // The dropped cache costs nothing lasting: the share comes back from the server.
    bob->refresh();
    EXPECT_EQ(bob->shares->notes().size(), 1U);
    server.script("GET", "/api/shares/" + id.toStdString(),
        ScriptedReply { 404, R"({"error":"not_found"})" });
    EXPECT_FALSE(bob->note(id).broken);
    EXPECT_EQ(failureOf([&] { bob->shares->cachedShare(id.toUpper()); }), QStringLiteral("Bu paylaşım artık yok."));
    server.clearScripts();
}

TEST_F(Sharing, WhatCannotBeShared)
{
    const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("bob@example.org"));
    // Lengths are counted in UTF-16 units, title and body together. The emoji takes two units, so
    // 2 + (max - 2) is exactly the limit, and this note is shared at the end.
    const QString longest = alice->newNote(QStringLiteral("😀"), QString(ShareManager::kMaxNoteLength - 2, QLatin1Char('a')));
    const QString tooLong = alice->newNote(QStringLiteral("t"), QString(ShareManager::kMaxNoteLength, QLatin1Char('a')));
    // One unit too many: (max - 1) + 2. Counted in characters it would be exactly the limit, so
    // this note catches a count that takes the emoji as one.
    const QString surrogates = alice->newNote(QString(), QString(ShareManager::kMaxNoteLength - 1, QLatin1Char('a')) + QStringLiteral("😀"));
    const QString trashed = alice->newNote(QStringLiteral("çöp"), QStringLiteral("x"));
    alice->vault->setDeleted(trashed, true);
    const QString attached = alice->newNote(QStringLiteral("ekli"), QStringLiteral("x"));
    // An attachment entry that could not be read still counts as an attachment; sharing the note
    // without it would lose it silently.
    alice->vault->updateNote(attached, [](NotePayload &p) { p.invalidAttachments.push_back(JSONValue(QStringLiteral("?"))); });

    struct Case {
        QString noteID;
        ShareRole role;
        QString expected;
    } cases[] = {
        { tooLong, ShareRole::write, QStringLiteral("Bu not paylaşmak için çok uzun.") },
        { surrogates, ShareRole::write, QStringLiteral("Bu not paylaşmak için çok uzun.") },
        { trashed, ShareRole::read, QStringLiteral("Not bulunamadı.") },
        { QStringLiteral("no-such-note"), ShareRole::read, QStringLiteral("Not bulunamadı.") },
        { attached, ShareRole::read, QStringLiteral("Ekli notlar henüz paylaşılamaz.") },
        { attached, ShareRole::owner, QStringLiteral("Geçersiz yetki.") },
    };
    server.clearRequests();
    for (const Case &c : cases)
        EXPECT_EQ(failureOf([&] { alice->share(c.noteID, bobPerson, c.role); }), c.expected);
    // Each of these is decided on the device, before a lookup or a creation is sent.
    EXPECT_EQ(server.requests().size(), 0U);
    EXPECT_NO_THROW(alice->share(longest, bobPerson));
}

TEST_F(Sharing, ASecondKeyChangeIsThrown)
{
    const QString id = sharedWithBob();
    const std::string path = "/api/shares/" + id.toStdString() + "/push";
    // Two scripted refusals cover the first push and its single repetition. A third attempt would
    // be taken by the server and the call would not fail.
    server.script("POST", path, ScriptedReply { 409, R"({"error":"key_changed"})" }, 2);
    EXPECT_EQ(failureOf([&] { bob->save(id, QStringLiteral("a"), QStringLiteral("b")); }),
        QStringLiteral("Sunucu hatası (409)."));
    EXPECT_EQ(server.count("POST", path), 2U);
    // The cache changes only when the server has taken a push.
    EXPECT_EQ(bob->note(id).body, QStringLiteral("süt, ekmek"));
}

TEST_F(Sharing, ALockDuringEachChangeLeavesTheCache)
{
    const QString id = sharedWithBob();
    const std::string share = "/api/shares/" + id.toStdString();
    struct Case {
        Device *device;
        std::string method;
        std::string path;
        std::function<QFuture<void>()> start;
    };
    const QString noteID = alice->newNote(QStringLiteral("yeni"), QStringLiteral("metin"));
    const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("bob@example.org"));
    // These references are used again after the devices have been locked and opened, so both steps
    // must keep the same manager object.
    ShareManager &a = *alice->shares;
    ShareManager &b = *bob->shares;
    const Case cases[] = {
        { alice.get(), "POST", "/api/shares",
            [&] { return a.enqueue([&]() -> QCoro::Task<void> {
                QCoro::Task<QString> create = a.createShare(noteID, bobPerson, ShareRole::read);
                co_await create;
            }); } },
        { alice.get(), "PUT", share + "/members",
            [&] { return a.enqueue([&]() { return a.changeRole(id, bob->userId, ShareRole::read); }); } },
        { bob.get(), "DELETE", share + "/membership", [&] { return b.enqueue([&]() { return b.leave(id); }); } },
    };
    for (const Case &c : cases) {
        server.script(c.method, c.path, ScriptedReply { std::nullopt, {}, "application/json", {}, 300ms });
        // Setting up the share has already sent a creation, so the wait below looks for one
        // request more than before instead of for the first.
        const std::size_t seen = server.count(c.method, c.path);
        const ShareManager::CacheData before = *SharingTestAccess::cache(c.device->shares);
        QFuture<void> running = c.start();
        ASSERT_TRUE(test::waitUntil([&] { return server.count(c.method, c.path) == seen + 1; }));
        c.device->lock();
        // The server may well have carried the change out. The device does not take the answer in
        // after the lock and learns of it with a later refresh.
        EXPECT_TRUE(isCancellation([&] { wait(running); })) << c.path;
        c.device->open();
        EXPECT_EQ(SharingTestAccess::cache(c.device->shares)->shares, before.shares) << c.path;
    }
    // The note whose share was created meanwhile stayed in the vault.
    EXPECT_TRUE(alice->vault->note(noteID));
}

TEST_F(Sharing, ARetriedEndReturnsTheTextSavedSinceTheFailedAttempt)
{
    const QString id = sharedWithBob();
    const std::string path = "/api/shares/" + id.toStdString();
    const auto endFailsUnknown = [&] {
        server.script("DELETE", path, ScriptedReply { 502, "" });
        EXPECT_EQ(failureOf([&] { wait(alice->shares->endShare(id)); }), QStringLiteral("Sunucu hatası (502)."));
    };
    endFailsUnknown();
    // Counted after the first failed end, so it includes the note restored then. The number must
    // not change again, however often the end is tried.
    const std::size_t notes = alice->vault->notes().size();
    // The share goes on being edited between the two attempts.
    alice->save(id, QStringLiteral("Liste"), QStringLiteral("süt, ekmek, peynir"));
    // Bob fetches Alice's text first, so his edit builds on it and is not a conflict; Alice then
    // refreshes to have his.
    bob->refresh();
    bob->save(id, QStringLiteral("Liste"), QStringLiteral("süt, ekmek, peynir, zeytin"));
    alice->refresh();
    endFailsUnknown();
    EXPECT_EQ(alice->vault->notes().size(), notes);
    const QString noteID = wait(alice->shares->endShare(id));
    EXPECT_EQ(alice->vault->notes().size(), notes);
    // The restored note is brought up to date at each attempt, so it ends with the last text and
    // not with that of the first try.
    EXPECT_EQ(alice->vault->note(noteID)->payload.body, QStringLiteral("süt, ekmek, peynir, zeytin"));

    // A restored note the user changed in between is left as it is; the
    // share's text comes back in a note of its own.
    const QString other = sharedWithBob();
    server.script("DELETE", "/api/shares/" + other.toStdString(), ScriptedReply { 502, "" });
    EXPECT_ANY_THROW(wait(alice->shares->endShare(other)));
    // endShare threw and gave no id, so the note is found by its text; noteID is left out as it
    // belongs to the first share.
    const auto restored = std::find_if(alice->vault->notes().begin(), alice->vault->notes().end(),
        [&](const Note &n) { return n.id != noteID && n.payload.body == QStringLiteral("süt, ekmek"); });
    ASSERT_NE(restored, alice->vault->notes().end());
    // The iterator points into the vault's list, so the id is copied before updateNote changes
    // that list.
    const QString restoredID = restored->id;
    alice->vault->updateNote(restoredID, [](NotePayload &p) { p.body = QStringLiteral("benim notum"); });
    alice->save(other, QStringLiteral("Liste"), QStringLiteral("paylaşılan son hali"));
    const QString again = wait(alice->shares->endShare(other));
    // Reusing the note would have overwritten the user's own words, so the manager must notice
    // that it no longer holds what was restored.
    EXPECT_NE(again, restoredID);
    EXPECT_EQ(alice->vault->note(restoredID)->payload.body, QStringLiteral("benim notum"));
    EXPECT_EQ(alice->vault->note(again)->payload.body, QStringLiteral("paylaşılan son hali"));
}

TEST_F(Sharing, AFailedVaultWriteNeverTurnsTheServersYesIntoAFailure)
{
    const QString id = sharedWithBob();
    bob->fs.fault = FaultyFileSystem::Fault::rename;
    // The server took the push: the save is saved, and the next edit builds
    // on the new revision instead of becoming a conflict copy.
    const ShareManager::SaveOutcome first = bob->save(id, QStringLiteral("Liste"), QStringLiteral("çay"));
    EXPECT_EQ(first, ShareManager::SaveOutcome::saved(2));
    // The new revision is in memory only for now, and the manager remembers that the file is
    // behind.
    EXPECT_TRUE(SharingTestAccess::cacheUnsaved(bob->shares));
    const ShareManager::SaveOutcome second = bob->save(id, QStringLiteral("Liste"), QStringLiteral("çay, şeker"));
    // Were the first save treated as failed, this one would name revision 1 and end as a conflict
    // copy.
    EXPECT_EQ(second, ShareManager::SaveOutcome::saved(3));
    EXPECT_EQ(bob->vault->notes().size(), 0U);

    // A new share the server made is the one share, found in the list.
    const QString noteID = alice->newNote(QStringLiteral("İkinci"), QStringLiteral("metin"));
    const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("bob@example.org"));
    alice->fs.fault = FaultyFileSystem::Fault::rename;
    const QString created = alice->share(noteID, bobPerson);
    // Bob's share and the new one. A creation reported as failed would invite a second try and
    // leave a duplicate on the server.
    EXPECT_EQ(server.shareCount(), 2U);
    EXPECT_EQ(alice->note(created).title, QStringLiteral("İkinci"));

    // Once the disk takes it again, the next write carries everything.
    bob->fs.fault = FaultyFileSystem::Fault::none;
    alice->fs.fault = FaultyFileSystem::Fault::none;
    bob->refresh();
    alice->refresh();
    EXPECT_FALSE(SharingTestAccess::cacheUnsaved(bob->shares));
    // Locking drops what is in memory, so the text and revision 3 below show that the later write
    // carried both of Bob's saves.
    bob->lock();
    server.clearRequests();
    bob->open();
    EXPECT_EQ(bob->note(id).body, QStringLiteral("çay, şeker"));
    EXPECT_EQ(bob->note(id).rev, 3);
    alice->lock();
    alice->open();
    EXPECT_TRUE(alice->shares->note(created));
}

TEST_F(Sharing, AHostileServerCannotMisnameAShareOrTurnItsKeyBack)
{
    const QString unreadable = QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi.");
    const QString id = sharedWithBob();
    auto carol = addCarol(id);
    carol->refresh();
    wait(carol->shares->enqueue([&]() { return carol->shares->accept(id); }));

    // Heads named for another share: the creation, a fetch, a member change.
    server.misnameAnsweredHeads("00000000-0000-4000-8000-000000000000");
    const QString noteID = alice->newNote(QStringLiteral("Kaynak"), QStringLiteral("metin"));
    EXPECT_EQ(failureOf([&] { alice->share(noteID, alice->lookup(QStringLiteral("bob@example.org"))); }), unreadable);
    EXPECT_TRUE(alice->vault->note(noteID));
    EXPECT_EQ(SharingTestAccess::cache(alice->shares)->shares.size(), 1U);
    // Gives Alice something to fetch. Without a change her refresh would find the list unchanged
    // and ask for no head.
    bob->save(id, QStringLiteral("Liste"), QStringLiteral("Bob"));
    const ShareManager::CacheData before = *SharingTestAccess::cache(alice->shares);
    EXPECT_EQ(failureOf([&] { alice->refresh(); }), unreadable);
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->changeRole(id, carol->userId, ShareRole::write); })); }),
        unreadable);
    // The failed fetch and the failed member change both leave the cached shares as they were.
    EXPECT_EQ(SharingTestAccess::cache(alice->shares)->shares, before.shares);
    server.clearSharingHooks();
    alice->refresh();

    // A removal answered with the head of the old key version is refused.
    const ShareManager::Cached old = alice->shares->cachedShare(id);
    // A success status with the head from before the removal: Bob is still in it and the key
    // version has not moved. Believing it would leave Alice with the old key while she thinks him
    // gone.
    server.script("PUT", "/api/shares/" + id.toStdString() + "/members",
        ScriptedReply { 200, QJsonDocument(toJSON(old.head)).toJson(QJsonDocument::Compact).toStdString() });
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, bob->userId); })); }),
        unreadable);
    EXPECT_EQ(alice->shares->cachedShare(id), old);

    // The server goes back to the key Bob holds after his removal: neither
    // the owner nor a writer takes it, and no edit is sealed under it.
    wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, bob->userId); }));
    carol->refresh();
    const qint64 rotated = carol->shares->cachedShare(id).head.keyVersion;
    // The scripted answer kept the earlier removal from the server, so this one is the first real
    // rotation: exactly one step up.
    ASSERT_EQ(rotated, old.head.keyVersion + 1);
    server.rollBackShare(id.toStdString());
    EXPECT_EQ(failureOf([&] { alice->refresh(); }), unreadable);
    EXPECT_EQ(failureOf([&] { carol->refresh(); }), unreadable);
    EXPECT_EQ(alice->shares->cachedShare(id).head.keyVersion, rotated);
    EXPECT_EQ(carol->shares->cachedShare(id).head.keyVersion, rotated);
    server.clearRequests();
    EXPECT_EQ(failureOf([&] { carol->save(id, QStringLiteral("Liste"), QStringLiteral("Carol")); }), unreadable);
    // If a push went out at all, it must name the rotated key. The server offering the old version
    // is no reason to seal under it.
    for (const auto &push : server.requests("POST", "/api/shares/" + id.toStdString() + "/push")) {
        EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(push.body)).object().value(QStringLiteral("keyVersion")).toInteger(),
            rotated);
    }
    EXPECT_EQ(carol->shares->cachedShare(id).head.keyVersion, rotated);
}

TEST_F(Sharing, TheKeyGuardOfARemovalFollowsTheUserIDNotTheListedAddress)
{
    const QString id = sharedWithBob();
    auto carol = addCarol(id);
    const ShareManager::Person bobPerson = alice->lookup(QStringLiteral("bob@example.org"));
    // The account id is given along with the address here, which lets the mark be found when the
    // server lists the same account under another address.
    awaitTask(alice->shares->setVerified(bobPerson.email, bobPerson.publicKey, true, bobPerson.userId));

    // Bob's entry now carries Mallory's key under an address never compared.
    auto mallory = device("mallory@example.org", 4);
    server.swapListedKey(bob->userId.toStdString(), SharingTestAccess::cache(mallory->shares)->publicKey->toStdString());
    server.swapListedEmail(bob->userId.toStdString(), "b0b@example.org");
    alice->refresh();
    const std::vector<ShareManager::Member> rows = *alice->note(id).members;
    const auto bobRow = std::find_if(rows.begin(), rows.end(), [&](const auto &m) { return m.userId == bob->userId; });
    ASSERT_NE(bobRow, rows.end());
    EXPECT_EQ(bobRow->email, QStringLiteral("b0b@example.org"));
    EXPECT_TRUE(bobRow->changed);
    server.clearRequests();
    EXPECT_EQ(failureOf([&] { wait(alice->shares->enqueue([&]() { return alice->shares->removeMember(id, carol->userId); })); }),
        QStringLiteral("Bir üyenin anahtarı değişti. Önce güvenlik kodunu karşılaştır."));
    EXPECT_EQ(server.count("PUT", "/api/shares/" + id.toStdString() + "/members"), 0U);

    // The account is kept with the mark across a restart of the cache.
    alice->lock();
    alice->open();
    // The contact stays under the address it was compared with, and the id in it survives the
    // reopening.
    EXPECT_EQ(SharingTestAccess::cache(alice->shares)->contacts.at(QStringLiteral("bob@example.org")).userId, bob->userId);
}

TEST_F(Sharing, AHeadWithAnInsaneMemberListIsRefused)
{
    const QString id = sharedWithBob();
    const std::string key = *server.sharingPublicKey(bob->userId.toStdString());
    server.padMemberLists(5000, key);
    const ShareManager::CacheData before = *SharingTestAccess::cache(alice->shares);
    EXPECT_EQ(failureOf([&] { alice->refresh(); }), QStringLiteral("Sunucudan beklenmeyen bir yanıt geldi."));
    // A refused head changes nothing, neither the members nor the text.
    EXPECT_EQ(SharingTestAccess::cache(alice->shares)->shares, before.shares);
    EXPECT_EQ(alice->shares->state().refused,
        QStringLiteral("\"Liste\" güncellenemedi: Sunucudan beklenmeyen bir yanıt geldi."));
    // Somewhat more than a server allows is still read.
    server.padMemberLists(kMostListedMembers - 2, key);
    alice->refresh();
    // Alice and Bob plus the padding: 2 + (kMostListedMembers - 2) is exactly the limit, which is
    // still accepted.
    EXPECT_EQ(alice->note(id).members->size(), std::size_t(kMostListedMembers));
    // A refresh that took everything clears the refusal and the mark.
    EXPECT_FALSE(alice->shares->state().refused);
    EXPECT_FALSE(alice->shares->refreshProblem());
    EXPECT_FALSE(alice->note(id).refused);
}

TEST(ShareCacheFormat, AGoldenCacheStillOpens)
{
    // Sealed once with the share-cache label; a changed label or format
    // would lose every stored cache.
    const QByteArray json = R"({"userId":"u1","shares":[],"contacts":{"bob@example.org":{"publicKey":"k","verified":true}}})";
    const Bytes nonce(12, 3);
    const QString sealed = pellum::detail::sealWithNonce(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(json.constData()), json.size()),
        test::testKey(1), QString::fromLatin1(labels::kShareCache), nonce);
    // Sealing the same text with the same key and nonce has to give the stored string again; only
    // then does opening it below test the format that is on users' disks.
    EXPECT_EQ(sealed, QStringLiteral(GOLDEN_CACHE));
    LocalStore store { std::nullopt };
    store.file.sealedShares = sealed;
    // The client factory returns null: opening a cache needs only the store, the key and the
    // account, not a server.
    ShareManager manager(store, [] { return std::shared_ptr<SharingAPI>(); });
    manager.unlock(test::testKey(1), QStringLiteral("u1"));
    ASSERT_TRUE(SharingTestAccess::cache(manager));
    // The stored contact has no user id, and it is read as nullopt instead of making the whole
    // cache unusable.
    EXPECT_EQ(SharingTestAccess::cache(manager)->contacts.at(QStringLiteral("bob@example.org")),
        (ShareManager::Contact { QStringLiteral("k"), true, std::nullopt }));
}

TEST(ShareManagerFactory, BuildsAManagerOnTheModelsStore)
{
    LocalStore store { std::nullopt };
    FeatureContext context;
    context.store = &store;
    context.sharingClient = [] { return std::shared_ptr<SharingAPI>(); };
    std::unique_ptr<ShareManagerFeature> feature = shareManagerFactory()(context);
    // The factory returns the interface; the cast checks that the real manager is behind it.
    ASSERT_TRUE(dynamic_cast<ShareManager *>(feature.get()));
    feature->unlock(test::testKey(1), QStringLiteral("u"));
    // Unlocked, but without a client there is no account to share through, so the feature reports
    // itself unavailable and names the reason.
    EXPECT_FALSE(feature->available());
    EXPECT_EQ(dynamic_cast<ShareManager *>(feature.get())->state().problem,
        QStringLiteral("Paylaşmak için Pellum hesabı gerekir."));
}

} // namespace
} // namespace pellum::sharing
