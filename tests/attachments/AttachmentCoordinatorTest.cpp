/*
 * Tests the coordinator that joins the open vault, the local attachment store and the server:
 * importing, uploading in background passes, loading with repair, exporting, halting and wiping.
 * The fixture supplies the hooks through which the coordinator asks for the current vault and the
 * sync state and reports notices and expired sessions; the tests change flags and read the
 * recorded calls. Imports put a file into the store and a descriptor into the note, and a kick
 * starts the pass that uploads what is pending. Several tests slow down one server reply, wait for
 * its request to arrive and only then change the state, which puts the change in the middle of an
 * operation.
 */
#include "AttachmentTestSupport.h"

#include "attachments/AttachmentCoordinator.h"
#include "attachments/AttachmentsTestAccess.h"
#include "attachments/ImageViewerController.h"
#include "attachments/NoteLimits.h"
#include "sync/SyncTestAccess.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace pellum;
using namespace pellum::test;

namespace {

constexpr qint64 kMiB = 1'048'576;

// The coordinator takes the manager over from the rig, so rig.manager is empty once the
// constructor has run; the tests go through manager() instead.
class AttachmentCoordinatorTest : public ::testing::Test {
protected:
    AttachmentCoordinatorTest()
    {
        store = std::make_unique<LocalStore>(rig.dir.filePath(QStringLiteral("vault.json")));
        unlock();
        AttachmentCoordinator::Hooks hooks;
        // Asked anew at each call, so a test can lock or exchange the vault while an operation is
        // under way.
        hooks.currentVault = [this] { return locked ? nullptr : vault.get(); };
        hooks.isTextSyncRunning = [this] { return syncing; };
        hooks.onSessionExpired = [this] { ++sessionExpiries; };
        hooks.onNotice = [this](std::optional<QString> text) { notices.push_back(text); };
        coordinator = std::make_unique<AttachmentCoordinator>(std::move(rig.manager), hooks);
    }

    // Opens a new Vault on the same store and key. The new object is built before the old one is
    // freed, so its address is sure to differ, and an operation that remembers the earlier vault
    // can notice the change. Pointers to the old vault are invalid afterwards unless a test has
    // moved it out first.
    void unlock()
    {
        vault = std::make_unique<Vault>(*store, key, [this] { return rig.clock; });
        locked = false;
    }
    QString newNote(const QString &body = QStringLiteral("içerik"))
    {
        return vault->createNote(QStringLiteral("Not"), body).id;
    }
    AttachmentManager &manager() { return coordinator->manager(); }
    std::vector<QString> pending() { return awaitTask(AttachmentsTestAccess::index(manager())).pending; }
    // Runs one whole upload pass. A kick marks the pass as running before it returns, so the wait
    // cannot end too early; a kick that is ignored makes the wait end at once. The assertion
    // leaves only this helper, so a test continues after a timeout.
    void pass()
    {
        coordinator->kick();
        ASSERT_TRUE(waitUntil([&] { return !AttachmentsTestAccess::isPassRunning(coordinator); }));
    }
    // Imports without image details, so the rules for plain files apply, whatever the bytes are.
    AttachmentMeta attachBytes(const QString &note, const QByteArray &bytes)
    {
        return awaitTask(coordinator->attachImportedFile(note, AttachmentCoordinator::Content::ofBytes(bytes),
            QStringLiteral("belge.txt"), QStringLiteral("text/plain"), std::nullopt));
    }
    // Turns a task that is expected to fail into its error code, so that it can be compared in one
    // line.
    template <typename T> AttachmentError failure(QCoro::Task<T> task) { return attachmentErrorOf(std::move(task)); }

    // Comes first because the store, the vault's clock and the coordinator all use it, and members
    // are destroyed in reverse order.
    StoreRig rig;
    SymmetricKey key = testDataKey();
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    // Makes the hook answer that no vault is open, while the vault object itself lives on and can
    // be shown again.
    bool locked = false;
    bool syncing = false;
    int sessionExpiries = 0;
    // One entry for each call of the hook. A nullopt entry means that a pass ended with nothing to
    // tell the user, which differs from no call at all.
    std::vector<std::optional<QString>> notices;
    // Declared last and so destroyed first, while the vault, the store and the flags its hooks
    // read still exist.
    std::unique_ptr<AttachmentCoordinator> coordinator;
};

} // namespace

TEST(AttachmentNotice, FirstRefusalDecides)
{
    using R = UploadReport::Refusal;
    // Only the first refusal picks the sentence: a file that is too large wins over the full quota
    // listed after it. A code without a sentence of its own, such as size_mismatch, gets the
    // general one, even when a quota refusal follows.
    const struct {
        std::vector<R> refused;
        std::optional<QString> text;
    } cases[] = {
        { {}, std::nullopt },
        { { R { kIDA, QStringLiteral("quota_exceeded") } }, QStringLiteral("Ek alanın doldu, bazı dosyalar yüklenemedi.") },
        { { R { kIDA, QStringLiteral("attachment_too_large") }, R { kIDB, QStringLiteral("quota_exceeded") } },
            QStringLiteral("Bir dosya çok büyük olduğu için yüklenemedi.") },
        { { R { kIDA, QStringLiteral("size_mismatch") }, R { kIDB, QStringLiteral("quota_exceeded") } },
            QStringLiteral("Bazı ek dosyalar şu anda yüklenemiyor.") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(attachmentNoticeText(c.refused), c.text);
}

TEST_F(AttachmentCoordinatorTest, ImportedBytesAreStoredAttachedAndUploadedByThePass)
{
    const QString note = newNote();
    const AttachmentMeta meta = attachBytes(note, "ek içerik");
    EXPECT_EQ(vault->attachment(note, meta.id), meta);
    // The size counts plain bytes, not characters: the text has 9 characters, but ç takes two
    // bytes in UTF-8, which makes 10.
    EXPECT_EQ(meta.size, QByteArray("ek içerik").size());
    EXPECT_TRUE(isCanonicalAttachmentID(meta.id));
    EXPECT_EQ(pending(), std::vector<QString> { meta.id });

    pass();
    EXPECT_TRUE(rig.server.hasAttachment(rig.email, meta.id.toStdString()));
    EXPECT_TRUE(pending().empty());
    // A pass without refusals still calls the hook once, with nullopt, so an earlier notice can be
    // cleared.
    EXPECT_EQ(notices, (std::vector<std::optional<QString>> { std::nullopt }));
    EXPECT_EQ(awaitTask(coordinator->loadData(note, meta.id)), QByteArray("ek içerik"));
}

TEST_F(AttachmentCoordinatorTest, OneKickOnePassAndAFullQuotaIsNoticed)
{
    const QString note = newNote();
    attachBytes(note, "a");
    rig.server.setAttachmentLimits(5, 1000);
    coordinator->kick();
    // The second kick arrives while the pass is running and must not start another, hence the
    // single POST below.
    coordinator->kick();
    ASSERT_TRUE(waitUntil([&] { return !AttachmentsTestAccess::isPassRunning(coordinator); }));
    EXPECT_EQ(rig.server.count("POST", "/api/attachments"), 1u);
    EXPECT_EQ(notices, (std::vector<std::optional<QString>> { QStringLiteral("Ek alanın doldu, bazı dosyalar yüklenemedi.") }));
    pass();
    // A refused file stays pending, and the next pass tries it again.
    EXPECT_EQ(rig.server.count("POST", "/api/attachments"), 2u);
}

TEST_F(AttachmentCoordinatorTest, HaltDropsThePassUntilAWipe)
{
    const QString note = newNote();
    const AttachmentMeta meta = attachBytes(note, "a");
    ScriptedReply slow;
    // The answer takes 300 ms, which leaves time to halt while the upload is in flight.
    slow.delay = std::chrono::milliseconds(300);
    rig.server.script("POST", "/api/attachments", slow);
    coordinator->kick();
    ASSERT_TRUE(waitUntil([&] { return rig.server.count("POST", "/api/attachments") == 1; }));
    coordinator->halt();
    // The pass counts as stopped at once, although its request is still open.
    EXPECT_FALSE(AttachmentsTestAccess::isPassRunning(coordinator));
    // Let the request end: the pass finds its epoch moved.
    ASSERT_TRUE(waitUntil([&] { return awaitTask(manager().generation()) == 1; }));
    // Nothing to wait for but the slow answer: the pass must stay silent.
    waitUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_TRUE(notices.empty());
    coordinator->kick();
    EXPECT_FALSE(AttachmentsTestAccess::isPassRunning(coordinator));
    // The vault itself is still open; it is the halt that makes the import fail as locked.
    EXPECT_EQ(failure(coordinator->attachImportedFile(note, AttachmentCoordinator::Content::ofBytes("b"),
                  QStringLiteral("b"), QStringLiteral("text/plain"), std::nullopt)),
        AttachmentError::locked);
    // Halting deletes nothing: the first file keeps its place in the queue, and the refused import
    // has added none.
    EXPECT_EQ(pending(), std::vector<QString> { meta.id });

    // Wiping empties the store and lifts the halt as well, so the pass further down runs and
    // reports again.
    awaitTask(coordinator->wipe());
    EXPECT_FALSE(AttachmentsTestAccess::isHalted(coordinator));
    EXPECT_FALSE(QFile::exists(rig.folder));
    EXPECT_EQ(awaitTask(coordinator->pendingCount(std::nullopt)), 0);
    pass();
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(AttachmentCoordinatorTest, ExpiredSessionIsReportedOnceAndOtherErrorsStaySilent)
{
    attachBytes(newNote(), "a");
    ScriptedReply broken;
    broken.status = 500;
    // A server error is neither an expired session nor a refusal, so neither hook is called and
    // the file waits for a later pass.
    rig.server.script("POST", "/api/attachments", broken);
    pass();
    EXPECT_EQ(sessionExpiries, 0);
    EXPECT_TRUE(notices.empty());

    // The client now has no session at all, which the pass reports as expired. The file is still
    // pending from the failed pass, so there is something to upload.
    SyncTestAccess::setSession(rig.client, std::nullopt);
    pass();
    EXPECT_EQ(sessionExpiries, 1);
    EXPECT_TRUE(notices.empty());
}

TEST_F(AttachmentCoordinatorTest, DailyCleanUpRunsOnceAndOnlyWhenTheVaultIsQuiet)
{
    const QString stale = QStringLiteral("0a1b2c3d-0000-4000-8000-0000000000c1");
    // No note refers to this item, and 90,000 seconds are past the one-day limit of 86,400.
    rig.server.seedAttachment(rig.email, stale.toStdString(), std::string(40, 'x'), 90'000);

    // A running text sync puts off the clean-up only. The pass itself runs to its end without
    // asking for the list.
    syncing = true;
    pass();
    EXPECT_EQ(rig.server.count("GET", "/api/attachments"), 0u);
    syncing = false;
    pass();
    EXPECT_FALSE(rig.server.hasAttachment(rig.email, stale.toStdString()));
    // The clock has not moved since the last clean-up, so this pass must not ask for the list
    // again.
    pass();
    EXPECT_EQ(rig.server.count("GET", "/api/attachments"), 1u);

    // Unsynced changes keep the clean-up away, even when it is due.
    rig.clock = rig.clock.addingSeconds(86'400);
    // The first note of this test. Until here the vault had no unsynced change that could hold the
    // clean-up back.
    newNote();
    pass();
    EXPECT_EQ(rig.server.count("GET", "/api/attachments"), 1u);
}

TEST_F(AttachmentCoordinatorTest, LoadingRefusesOversizedDescriptorsBeforeAnyFile)
{
    const QString note = newNote();
    // 50 * 1024 * 1024 = 52,428,800 bytes is the largest size accepted. The descriptors go
    // straight into the vault, without files behind them, so the size they claim is all there is
    // to judge.
    AttachmentMeta largest;
    largest.id = kIDA;
    largest.name = QStringLiteral("büyük");
    largest.mime = QStringLiteral("image/jpeg");
    largest.size = 52'428'800;
    vault->addAttachment(note, largest);
    AttachmentMeta over = largest;
    over.id = kIDB;
    over.size = 52'428'801;
    vault->addAttachment(note, over);

    // Cleared so that the empty list below speaks for this one load.
    rig.server.clearRequests();
    EXPECT_EQ(failure(coordinator->loadData(note, kIDB)), AttachmentError::tampered);
    EXPECT_TRUE(rig.server.requests().empty());
    // Exactly 50 MiB goes on to fetch it (the server has none).
    EXPECT_EQ(failure(coordinator->loadData(note, kIDA)), AttachmentError::unavailable);
    // kIDC has no descriptor in the note, which is a different error from a descriptor whose file
    // cannot be had.
    EXPECT_EQ(failure(coordinator->loadData(note, kIDC)), AttachmentError::notFound);
    locked = true;
    EXPECT_EQ(failure(coordinator->loadData(note, kIDA)), AttachmentError::locked);
}

TEST_F(AttachmentCoordinatorTest, AlteredCopyIsDownloadedAgainOnce)
{
    const QString note = newNote();
    const AttachmentMeta meta = attachBytes(note, pattern(3000));
    // Uploads the file first, so that the server holds an intact copy for the repair.
    pass();
    const QString file = rig.folder + u'/' + meta.id;
    QByteArray bytes = readAll(file);
    // Flips a single bit of the stored, encrypted file. Decryption must then fail instead of
    // returning changed content.
    bytes[40] = char(bytes[40] ^ 1);
    writeAll(file, bytes);
    rig.server.clearRequests();
    EXPECT_TRUE(awaitTask(coordinator->loadData(note, meta.id)) == pattern(3000));
    // 3000 bytes fit into one chunk, so one request for chunk 0 means exactly one download.
    EXPECT_EQ(rig.server.count("GET", "/api/attachments/" + meta.id.toStdString() + "/chunks/0"), 1u);

    // The server's copy is damaged too: tampered, after one download.
    writeAll(file, bytes);
    // The bytes still carry the flipped bit, so the local file and the server copy are now damaged
    // alike. The load must give up after one repair attempt and not download in a loop.
    rig.server.seedAttachment(rig.email, meta.id.toStdString(), bytes.toStdString());
    rig.server.clearRequests();
    EXPECT_EQ(failure(coordinator->loadData(note, meta.id)), AttachmentError::tampered);
    EXPECT_EQ(rig.server.count("GET", "/api/attachments/" + meta.id.toStdString() + "/chunks/0"), 1u);
}

TEST_F(AttachmentCoordinatorTest, AlteredCopyNeverUploadedIsTampered)
{
    const QString note = newNote();
    const AttachmentMeta meta = attachBytes(note, pattern(100));
    const QString file = rig.folder + u'/' + meta.id;
    QByteArray bytes = readAll(file);
    bytes[30] = char(bytes[30] ^ 1);
    writeAll(file, bytes);
    EXPECT_EQ(failure(coordinator->loadData(note, meta.id)), AttachmentError::tampered);
    // No pass has run, so the server has no copy to repair from, and the load must not ask for
    // one.
    EXPECT_TRUE(rig.server.requests("GET", "/api/attachments/" + meta.id.toStdString() + "/chunks/0").empty());
}

TEST_F(AttachmentCoordinatorTest, RelockDuringTheDownloadEndsLocked)
{
    const QString note = newNote();
    const AttachmentMeta meta = attachBytes(note, pattern(100));
    pass();
    // Without the local file, the load has to go to the server, where the slow reply holds it.
    QFile::remove(rig.folder + u'/' + meta.id);
    ScriptedReply slow;
    slow.delay = std::chrono::milliseconds(300);
    const std::string chunk = "/api/attachments/" + meta.id.toStdString() + "/chunks/0";
    rig.server.script("GET", chunk, slow);
    auto load = capture(coordinator->loadData(note, meta.id));
    // The load has to be under way with the first vault before that vault is exchanged.
    ASSERT_TRUE(waitUntil([&] { return rig.server.count("GET", chunk) == 1; }));
    unlock(); // locked and unlocked again: another vault object
    const auto outcome = awaitTask(std::move(load));
    ASSERT_TRUE(outcome.error);
    // An exception of another type is not caught here and fails the test.
    try {
        std::rethrow_exception(outcome.error);
    } catch (const AttachmentException &e) {
        EXPECT_EQ(e.error(), AttachmentError::locked);
    }
}

TEST_F(AttachmentCoordinatorTest, TheImageViewerSaysWhatWentWrongWithTheDownload)
{
    using namespace std::chrono_literals;
    const QString note = newNote();
    // Two server chunks, so that the download can fail after its first one.
    const AttachmentMeta meta = attachBytes(note, pattern(kMiB + 100));
    pass();
    ASSERT_TRUE(rig.server.hasAttachment(rig.email, meta.id.toStdString()));
    const QString file = rig.folder + u'/' + meta.id;
    // The intact encrypted file, from which the altered copies are made and which is put back
    // after each case.
    const QByteArray stored = readAll(file);
    const std::string chunk0 = "/api/attachments/" + meta.id.toStdString() + "/chunks/0";
    const std::string chunk1 = "/api/attachments/" + meta.id.toStdString() + "/chunks/1";

    // A client whose exchanges end after a deadline far shorter than a drip
    // of 200 bytes, one every 50 ms, takes.
    const std::shared_ptr<APIClient> usual = rig.client;
    // The second client gets a session and a session store of its own, so its sign-in state stays
    // apart from the usual client's.
    const IssuedSession issued = rig.server.issueSession(rig.email);
    const AuthSession session { QString::fromStdString(issued.accessToken), QString::fromStdString(issued.refreshToken),
        issued.expiresIn, { QString::fromStdString(issued.userId), QString::fromStdString(rig.email) } };
    // The drip takes 200 * 50 ms = 10 seconds, ten times the deadline of 1 second. As bytes keep
    // arriving, it is the overall deadline that has to end the exchange.
    const auto hasty = std::make_shared<APIClient>(QUrl(QString::fromStdString(rig.server.baseURL() + "/")),
        &rig.network, std::make_shared<InMemorySessionStore>(session),
        APITimeouts { .json = 30s, .chunk = 120s, .deadline = 1s });

    ImageViewerController viewer([this](QString noteID, QString id) { return coordinator->loadData(noteID, id); });
    // Two ways to force a download: without a file the load fetches it for the first time, with an
    // altered one it fetches a replacement. The viewer's message must be right on both paths.
    const auto missing = [&] { QFile::remove(file); };
    const auto altered = [&] {
        QByteArray bytes = stored;
        bytes[40] = char(bytes[40] ^ 1);
        writeAll(file, bytes);
    };
    // Begins as a success and then loses the connection, so the status alone does not reveal the
    // failure.
    ScriptedReply cut;
    cut.status = 200;
    cut.dropConnection = true;
    ScriptedReply gone;
    gone.status = 404;
    gone.body = R"({"error":"not_found"})";
    const QString unreachable = QStringLiteral("Sunucuya ulaşılamadı. Bağlantını kontrol et.");
    // The same 404 has two meanings. On chunk 0 the server has nothing yet, so the image is not
    // uploaded; on chunk 1 the first part was there, so the server's copy is incomplete. Broken
    // connections give the network message, also when the download was meant to repair a damaged
    // file.
    const struct {
        const char *name;
        std::function<void()> prepare;
        QString text;
    } cases[] = {
        { "the stream is cut", [&] { missing(); rig.server.script("GET", chunk0, cut); }, unreachable },
        { "a drip ended by the deadline",
            [&] {
                missing();
                rig.client = hasty;
                rig.server.hostile("GET", chunk0,
                    { .mode = HostileReply::Mode::dripping, .body = std::string(200, 'x'), .interval = 50ms });
            },
            unreachable },
        { "the repair download is cut", [&] { altered(); rig.server.script("GET", chunk0, cut); }, unreachable },
        { "gone after its first chunk", [&] { missing(); rig.server.script("GET", chunk1, gone); },
            QStringLiteral("Bu ekin sunucudaki kopyası eksik; ek indirilemedi.") },
        { "not on the server", [&] { missing(); rig.server.script("GET", chunk0, gone); },
            QStringLiteral("Bu görsel henüz yüklenmedi") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        viewer.open(note, meta);
        // open() only starts the load, so the result is read once the viewer has left its loading
        // state.
        ASSERT_TRUE(waitUntil([&] { return viewer.content().state != ImageViewerController::Content::State::loading; }));
        EXPECT_EQ(viewer.content().state, ImageViewerController::Content::State::failed);
        EXPECT_EQ(viewer.content().failure, c.text);
        // Unused scripts, the hasty client and a missing or altered file would otherwise leak into
        // the next case.
        rig.server.clearScripts();
        rig.client = usual;
        writeAll(file, stored);
    }
}

TEST_F(AttachmentCoordinatorTest, ExportFollowsTheOpenVault)
{
    const QString note = newNote();
    const AttachmentMeta meta = attachBytes(note, pattern(5000));
    const QString destination = rig.dir.filePath(QStringLiteral("kopya.bin"));
    const QString work = rig.dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    awaitTask(coordinator->exportPlain(vault.get(), meta, destination, work));
    EXPECT_TRUE(readAll(destination) == pattern(5000));
    // Keeps the first vault alive under another owner, so the pointer passed below is still valid
    // and the refusal can come only from its no longer being the open vault.
    const std::unique_ptr<Vault> old = std::move(vault);
    unlock(); // another vault object is open now
    EXPECT_EQ(failure(coordinator->exportPlain(old.get(), meta, destination, work)), AttachmentError::locked);
}

TEST_F(AttachmentCoordinatorTest, AttachmentsThatDoNotFitLeaveNothingBehind)
{
    // A note whose payload is close to the sealed limit.
    const QString full = newNote(QStringLiteral("x"));
    // The measured payload already includes the one-character body. Replacing it with 786,401 -
    // base - 40 letters gives base - 1 + 786,361 - base = 786,360 bytes, 40 short of 786,400.
    const qint64 base = vault->note(full)->payload.encode().size();
    // 40 bytes below the longest payload that seals within the limit: no
    // descriptor fits any more.
    vault->updateNote(full, [&](NotePayload &p) { p.body = QString(786'401 - base - 40, u'x'); });
    ASSERT_TRUE(sealedItemLength(vault->note(full)->payload.encode().size()) <= kMaxSealedNoteLength);
    // A copy, for proving later that none of the refused imports changed the note.
    const NotePayload before = vault->note(full)->payload;
    const QString source = rig.dir.filePath(QStringLiteral("source.pdf"));
    writeAll(source, pattern(2000));

    EXPECT_EQ(failure(coordinator->attachImportedFile(full, AttachmentCoordinator::Content::ofBytes("abc"),
                  QStringLiteral("a.txt"), QStringLiteral("text/plain"), std::nullopt)),
        AttachmentError::noteFull);
    // Given as a file and without image details: the same limit holds.
    EXPECT_EQ(failure(coordinator->attachImportedFile(full, AttachmentCoordinator::Content::ofFile(source),
                  QStringLiteral("a.pdf"), QStringLiteral("application/pdf"), std::nullopt)),
        AttachmentError::noteFull);
    // With image details the image rule answers.
    AttachmentCoordinator::ImageDetails image { 10, 10, QStringLiteral("AAAA") };
    EXPECT_EQ(failure(coordinator->attachImportedFile(full, AttachmentCoordinator::Content::ofFile(source),
                  QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"), image)),
        AttachmentError::imageLimit);
    EXPECT_EQ(vault->note(full)->payload, before);
    // The refused imports must leave neither a queue entry nor a stored file; the index is the
    // only thing in the folder.
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(entries(rig.folder), QStringList { QStringLiteral("index.json") });

    // The fiftieth image fits; the fifty-first does not.
    const QString gallery = newNote();
    // The first 49 images are bare descriptors with ids ending in 100 to 148, padded to twelve
    // digits. Only the fiftieth goes through the real import, which has to count those already in
    // the note.
    for (int i = 0; i < 50; ++i) {
        AttachmentMeta jpeg;
        jpeg.id = QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(i + 100, 12, 10, QLatin1Char('0'));
        jpeg.name = QStringLiteral("r.jpg");
        jpeg.mime = QStringLiteral("image/jpeg");
        jpeg.size = 1;
        if (i == 49) {
            const AttachmentMeta fiftieth = awaitTask(coordinator->attachImportedFile(gallery,
                AttachmentCoordinator::Content::ofFile(source), QStringLiteral("r.jpg"), QStringLiteral("image/jpeg"), image));
            EXPECT_EQ(fiftieth.width, 10);
            EXPECT_EQ(fiftieth.thumb, QStringLiteral("AAAA"));
        } else {
            vault->addAttachment(gallery, jpeg);
        }
    }
    // This note is small, so it is the number of images that stops the import here, while the full
    // note above gave the same error for lack of room.
    EXPECT_EQ(failure(coordinator->attachImportedFile(gallery, AttachmentCoordinator::Content::ofFile(source),
                  QStringLiteral("r.jpg"), QStringLiteral("image/jpeg"), image)),
        AttachmentError::imageLimit);
    // Only the fiftieth image was queued: descriptors added directly do not enter the queue, and
    // the refused one left no entry.
    EXPECT_EQ(pending().size(), 1u);
}

TEST_F(AttachmentCoordinatorTest, ImportNeedsAnOpenVaultAndTheNote)
{
    // The vault is open here, so the unknown note id is what makes the import fail.
    EXPECT_EQ(failure(coordinator->attachImportedFile(QStringLiteral("yok"), AttachmentCoordinator::Content::ofBytes("a"),
                  QStringLiteral("a"), QStringLiteral("text/plain"), std::nullopt)),
        AttachmentError::notFound);
    const QString note = newNote();
    // The note exists this time, so the lock alone is the reason.
    locked = true;
    EXPECT_EQ(failure(coordinator->attachImportedFile(note, AttachmentCoordinator::Content::ofBytes("a"),
                  QStringLiteral("a"), QStringLiteral("text/plain"), std::nullopt)),
        AttachmentError::locked);
    // Both refusals come before anything is stored: not even the attachment folder has been
    // created.
    EXPECT_FALSE(QFile::exists(rig.folder));
}
