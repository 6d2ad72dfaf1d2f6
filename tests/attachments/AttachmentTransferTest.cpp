/*
 * Exercises the paths between the local store and the server: upload passes, downloads, and
 * exports of decrypted content. Uploads send the stored bytes as they are, so many tests use
 * arbitrary bytes, while tests that decrypt make real encrypted data. The test server records
 * requests and can be told how to answer a given one, which lets the tests count chunks, break
 * connections and delay replies. After a failure or a cancellation the tests look at the pending
 * list and the folder, since a later pass depends on both.
 */
#include "AttachmentTestSupport.h"

#include "attachments/AttachmentsTestAccess.h"
#include "sync/APIError.h"
#include "vault/ISODate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace {

constexpr qint64 kMiB = 1'048'576;
// 1'048'604 bytes, the length of a stored chunk that holds a full MiB of plain content. Upload
// chunks and encrypted chunks therefore have the same boundaries.
constexpr qint64 kServerChunk = kMiB + 28;

// Chunks are counted from 0, so the second chunk of a file ends in /chunks/1.
std::string chunkPath(const QString &id, int index)
{
    return "/api/attachments/" + id.toStdString() + "/chunks/" + std::to_string(index);
}

std::string completePath(const QString &id)
{
    return "/api/attachments/" + id.toStdString() + "/complete";
}

// Adds to the rig a manager whose reads can be paused. The reading object is declared before the
// rig and so is destroyed after it, because the manager may use it until its own end.
class AttachmentTransferTest : public ::testing::Test {
protected:
    ~AttachmentTransferTest() override
    {
        // A held read is let go so the manager's worker can end.
        if (held)
            held->go.release(1000);
        // Ended here, after the release above, while everything it refers to still exists.
        rig.manager.reset();
    }

    // The manager again, over files whose reads of the stored `id` are held
    // after `chunks` sealed chunks.
    HeldReads &holdReads(const QString &id, qint64 chunks)
    {
        // The manager has to go before the next line, which may destroy the reading object it
        // still refers to.
        rig.manager.reset();
        held = std::make_unique<HeldReads>(rig.file(id), chunks);
        // This manager always gets the client, so rig.offline has no effect on it. Calling
        // rig.reopen() would replace it with one that reads without being held.
        rig.manager = std::make_unique<AttachmentManager>(
            rig.folder, [this]() -> std::shared_ptr<AttachmentAPI> { return rig.client; },
            [this] { return rig.clock; }, VaultFileSystem::standard(), *held);
        return *held;
    }

    std::unique_ptr<HeldReads> held;
    StoreRig rig;
    AttachmentManager &manager() { return *rig.manager; }
    SymmetricKey key = testDataKey();

    // A stored file of the given raw bytes, recorded pending.
    void storeRaw(const QString &id, const QByteArray &bytes)
    {
        // The file is written before the id is marked. The bytes need not be decryptable, since an
        // upload doesn't look into them.
        QDir().mkpath(rig.folder);
        writeAll(rig.file(id), bytes);
        awaitTask(manager().markPending(id, rig.file(id)));
    }
    std::vector<QString> pending() { return awaitTask(AttachmentsTestAccess::index(manager())).pending; }
    // Body lengths of the PUT requests in recorded order, counted since the requests were last
    // cleared.
    std::vector<std::size_t> putSizes()
    {
        std::vector<std::size_t> sizes;
        for (const RecordedRequest &r : rig.server.requests()) {
            if (r.method == "PUT")
                sizes.push_back(r.body.size());
        }
        return sizes;
    }
    // The size is that of the plain content. The stored file is longer by 28 bytes for each chunk.
    AttachmentMeta meta(const QString &id, qint64 size)
    {
        AttachmentMeta m;
        m.id = id;
        m.name = QStringLiteral("belge.pdf");
        m.mime = QStringLiteral("application/pdf");
        m.size = size;
        return m;
    }
    // The encrypted form of `plain` as the server holds it.
    std::string sealed(const QString &id, const QByteArray &plain)
    {
        // Written outside the store folder, so that it doesn't appear when a test lists the
        // folder's entries.
        const QString file = rig.dir.filePath(QStringLiteral("sealed-") + id);
        encryptAttachmentData(key, id, plain, file);
        return readAll(file).toStdString();
    }
};

} // namespace

TEST_F(AttachmentTransferTest, UploadSendsTheStoredFileInServerChunks)
{
    // The three lengths lie around the chunk limit: one short chunk, exactly one full chunk with
    // no empty one after it, and one byte more, which makes a second chunk of a single byte.
    const struct {
        qint64 length;
        std::vector<std::size_t> puts;
    } cases[] = {
        { 28, { 28 } },
        { 1'048'604, { 1'048'604 } },
        { 1'048'605, { 1'048'604, 1 } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        rig.server.clearRequests();
        // Gives each case an id of its own by padding the length to twelve digits: 28 ends in
        // 000000000028. With a shared id, the server would already hold an attachment from the
        // case before.
        const QString id = QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(c.length, 12, 10, QLatin1Char('0'));
        const QByteArray bytes = pattern(c.length);
        storeRaw(id, bytes);
        const UploadReport report = awaitTask(manager().uploadPending({ id }));
        EXPECT_EQ(report, (UploadReport { 1, {} }));
        EXPECT_EQ(putSizes(), c.puts);
        EXPECT_EQ(rig.server.attachmentBytes(rig.email, id.toStdString()), bytes.toStdString());
        EXPECT_TRUE(pending().empty());
    }
}

TEST_F(AttachmentTransferTest, InterruptedUploadResumesWithTheMissingChunks)
{
    // One byte over a full chunk, so the file has chunks 0 and 1 and the break hits the last.
    const QByteArray bytes = pattern(kServerChunk + 1);
    storeRaw(kIDA, bytes);
    ScriptedReply drop;
    drop.status = 200;
    drop.dropConnection = true;
    rig.server.script("PUT", chunkPath(kIDA, 1), drop);
    // A broken connection ends the pass with an error, and the id stays pending for another try.
    EXPECT_THROW(awaitTask(manager().uploadPending({ kIDA })), APIException);
    EXPECT_EQ(pending(), std::vector<QString> { kIDA });

    rig.server.clearRequests();
    EXPECT_EQ(awaitTask(manager().uploadPending({ kIDA })).uploaded, 1);
    // The server held chunk 0 ("chunks": [0]): only chunk 1 went again.
    EXPECT_EQ(putSizes(), std::vector<std::size_t> { 1 });
    EXPECT_EQ(rig.server.attachmentBytes(rig.email, kIDA.toStdString()), bytes.toStdString());
}

// Covers an index that is behind the server. The id counts as uploaded and leaves the list, though
// neither a chunk nor the closing request is sent.
TEST_F(AttachmentTransferTest, CompleteOnTheServerSendsNoChunk)
{
    const QByteArray bytes = pattern(100);
    rig.server.seedAttachment(rig.email, kIDA.toStdString(), bytes.toStdString());
    storeRaw(kIDA, bytes);
    EXPECT_EQ(awaitTask(manager().uploadPending({ kIDA })).uploaded, 1);
    EXPECT_TRUE(putSizes().empty());
    EXPECT_EQ(rig.server.count("POST", completePath(kIDA)), 0u);
    EXPECT_TRUE(pending().empty());
}

// Tells two kinds of failure apart. A refusal concerns one attachment, so it is reported and the
// pass goes on, while a server error ends the pass with an exception.
TEST_F(AttachmentTransferTest, RefusalsGoOnAndOtherErrorsEndThePass)
{
    storeRaw(kIDA, pattern(40));
    storeRaw(kIDB, pattern(50));
    storeRaw(kIDC, pattern(60));
    const QString unreferenced = QStringLiteral("0a1b2c3d-0000-4000-8000-0000000000ff");
    storeRaw(unreferenced, pattern(70));
    const QString missing = QStringLiteral("0a1b2c3d-0000-4000-8000-0000000000ee");
    // Marked without a file behind it, so there is nothing to send.
    awaitTask(manager().markPending(missing, rig.file(missing)));
    const QString later = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000000d");
    // The last id is not pending yet in the first pass. Being referenced alone doesn't cause an
    // upload or an error.
    const std::set<QString> referenced { kIDA, kIDB, kIDC, missing, later };

    ScriptedReply tooLarge;
    tooLarge.status = 413;
    tooLarge.body = R"({"error":"attachment_too_large"})";
    // The scripted answer goes to the first announcement, which is A's because the pass follows
    // the order of the pending list.
    rig.server.script("POST", "/api/attachments", tooLarge);
    const UploadReport report = awaitTask(manager().uploadPending(referenced));
    // Of the five referenced ids only B and C are sent: A is refused, one has no file and one
    // isn't pending yet.
    EXPECT_EQ(report.uploaded, 2);
    ASSERT_EQ(report.refused.size(), 1u);
    EXPECT_EQ(report.refused[0], (UploadReport::Refusal { kIDA, QStringLiteral("attachment_too_large") }));
    // The refused one waits for the next pass; the unreferenced one is
    // neither sent nor reported; the one without a file is forgotten.
    EXPECT_EQ(pending(), (std::vector<QString> { kIDA, unreferenced }));
    EXPECT_FALSE(rig.server.hasAttachment(rig.email, unreferenced.toStdString()));

    storeRaw(later, pattern(51));
    ScriptedReply broken;
    broken.status = 500;
    broken.body = R"({"error":"internal"})";
    rig.server.script("POST", "/api/attachments", broken);
    // The error meets A, the first in the list, so the id added last isn't tried and all three
    // entries remain.
    EXPECT_THROW(awaitTask(manager().uploadPending(referenced)), APIException);
    EXPECT_EQ(pending(), (std::vector<QString> { kIDA, unreferenced, later }));

    // The server's own refusal: the quota.
    rig.server.setAttachmentLimits(10, 1000);
    const UploadReport full = awaitTask(manager().uploadPending(referenced));
    // Asserted because the second entry is read next. It belongs to the id added last, after A.
    ASSERT_EQ(full.refused.size(), 2u);
    EXPECT_EQ(full.refused[1].code, QStringLiteral("quota_exceeded"));
}

TEST_F(AttachmentTransferTest, CallsDuringAPassJoinIt)
{
    storeRaw(kIDA, pattern(40));
    storeRaw(kIDB, pattern(40));
    auto first = capture(manager().uploadPending({ kIDA, kIDB }));
    // On its own, an empty set would send nothing. Getting the first call's report of 2 proves
    // that this call joined the running pass.
    auto second = capture(manager().uploadPending({}));
    const auto a = awaitTask(std::move(first));
    const auto b = awaitTask(std::move(second));
    ASSERT_TRUE(a.value && b.value);
    EXPECT_EQ(*a.value, (UploadReport { 2, {} }));
    EXPECT_EQ(*b.value, *a.value);
    // One announcement for each attachment; two separate passes could have made more.
    EXPECT_EQ(rig.server.count("POST", "/api/attachments"), 2u);
    // A later call starts a pass of its own.
    storeRaw(kIDC, pattern(40));
    EXPECT_EQ(awaitTask(manager().uploadPending({ kIDC })).uploaded, 1);
}

TEST_F(AttachmentTransferTest, CancellingDuringAChunkStopsThePass)
{
    storeRaw(kIDA, pattern(2 * kServerChunk));
    storeRaw(kIDB, pattern(40));
    ScriptedReply slow;
    // The delay keeps the first chunk's request open long enough for the cancellation to arrive
    // during it.
    slow.delay = std::chrono::milliseconds(2000);
    rig.server.script("PUT", chunkPath(kIDA, 0), slow);
    auto pass = capture(manager().uploadPending({ kIDA, kIDB }));
    // Waits until the server has seen the request, as cancelling earlier would test a pass that
    // had sent no chunk.
    ASSERT_TRUE(waitUntil([&] { return rig.server.count("PUT", chunkPath(kIDA, 0)) == 1; }));
    awaitTask(manager().cancelUploads());
    const auto outcome = awaitTask(std::move(pass));
    // Has to hold before the next line, since rethrowing an empty exception pointer is undefined.
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), CancellationError);
    EXPECT_EQ(rig.server.count("PUT", chunkPath(kIDA, 1)), 0u);
    // Both stay: A because it is incomplete, B because the pass stopped before reaching it.
    EXPECT_EQ(pending(), (std::vector<QString> { kIDA, kIDB }));
    // The next pass starts afresh.
    EXPECT_EQ(awaitTask(manager().uploadPending({ kIDA, kIDB })).uploaded, 2);
}

// Being offline is a normal state for an upload pass, which returns an empty report and keeps the
// list. A download can't do without the server and reports unavailable.
TEST_F(AttachmentTransferTest, NoClientMeansAnEmptyReportAndNoDownload)
{
    storeRaw(kIDA, pattern(40));
    rig.offline = true;
    EXPECT_EQ(awaitTask(manager().uploadPending({ kIDA })), UploadReport {});
    EXPECT_EQ(attachmentErrorOf(manager().ensureLocal(meta(kIDB, 5))), AttachmentError::unavailable);
    EXPECT_EQ(pending(), std::vector<QString> { kIDA });
}

TEST_F(AttachmentTransferTest, DownloadTakesOnlyChunksOfTheRightLength)
{
    const QByteArray plain = pattern(kMiB + 1);
    rig.server.seedAttachment(rig.email, kIDA.toStdString(), sealed(kIDA, plain));
    const QString file = awaitTask(manager().ensureLocal(meta(kIDA, kMiB + 1)));
    EXPECT_EQ(file, rig.file(kIDA));
    // Two chunks add 28 bytes each, so 1'048'577 plain bytes become 1'048'633 stored ones.
    EXPECT_EQ(QFileInfo(file).size(), kMiB + 1 + 56);
    EXPECT_EQ(rig.server.count("GET", chunkPath(kIDA, 0)), 1u);
    EXPECT_EQ(rig.server.count("GET", chunkPath(kIDA, 1)), 1u);
    EXPECT_TRUE(decryptAttachment(key, kIDA, kMiB + 1, file) == plain);
    // A downloaded file came from the server, so it must not be queued for upload.
    EXPECT_TRUE(pending().empty());

    // Complete and of the right length: nothing is fetched.
    rig.server.clearRequests();
    EXPECT_EQ(awaitTask(manager().ensureLocal(meta(kIDA, kMiB + 1))), file);
    EXPECT_TRUE(rig.server.requests().empty());

    // A size that wants a 30-byte last chunk gets 29: refused, the old
    // file stays.
    const QByteArray before = readAll(file);
    EXPECT_EQ(cryptoErrorOfTask(manager().ensureLocal(meta(kIDA, kMiB + 2))), CryptoError::decryptionFailed);
    EXPECT_TRUE(readAll(file) == before);
    // Neither a temporary file from the refused download nor an index is left in the folder.
    EXPECT_EQ(entries(rig.folder), QStringList { kIDA });
}

TEST_F(AttachmentTransferTest, MissingOnTheServerKeepsTheOldFile)
{
    QDir().mkpath(rig.folder);
    writeAll(rig.file(kIDB), "short"); // the wrong length: a download is tried
    // Ten plain bytes need a file of 38, so the five bytes present don't count as a local copy.
    // The server has none, and the failed download must not cost the old file.
    EXPECT_EQ(attachmentErrorOf(manager().ensureLocal(meta(kIDB, 10))), AttachmentError::unavailable);
    EXPECT_EQ(readAll(rig.file(kIDB)), QByteArray("short"));
    EXPECT_EQ(entries(rig.folder), QStringList { kIDB });
    // A negative size can't describe any content and is refused as a decryption failure.
    EXPECT_EQ(cryptoErrorOfTask(manager().ensureLocal(meta(kIDB, -1))), CryptoError::decryptionFailed);
}

// The files hold only the letter z and would not decrypt, yet they are accepted without a request.
// Empty content still takes one chunk of 28 bytes, and one byte over a MiB takes two, hence 57
// extra bytes with that byte included.
TEST_F(AttachmentTransferTest, EnsureLocalJudgesByLengthAlone)
{
    const struct {
        qint64 size;
        qint64 stored;
    } cases[] = { { 0, 28 }, { kMiB, kMiB + 28 }, { kMiB + 1, kMiB + 57 } };
    QDir().mkpath(rig.folder);
    for (const auto &c : cases) {
        writeAll(rig.file(kIDC), QByteArray(c.stored, 'z'));
        EXPECT_EQ(awaitTask(manager().ensureLocal(meta(kIDC, c.size))), rig.file(kIDC));
    }
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST_F(AttachmentTransferTest, RedownloadReplacesADamagedCopyButNotAPendingOne)
{
    const QByteArray plain = pattern(500);
    rig.server.seedAttachment(rig.email, kIDA.toStdString(), sealed(kIDA, plain));
    QDir().mkpath(rig.folder);
    // 528 is the right length for 500 plain bytes, so ensureLocal would accept this copy.
    // Redownload has to fetch regardless of the length.
    writeAll(rig.file(kIDA), QByteArray(528, 'x'));
    awaitTask(manager().redownload(meta(kIDA, 500)));
    EXPECT_TRUE(decryptAttachment(key, kIDA, 500, rig.file(kIDA)) == plain);

    // A pending file may be the only copy there is, so it is neither replaced nor asked for, even
    // though it can't be decrypted.
    storeRaw(kIDB, QByteArray(528, 'x'));
    rig.server.clearRequests();
    EXPECT_EQ(cryptoErrorOfTask(manager().redownload(meta(kIDB, 500))), CryptoError::decryptionFailed);
    EXPECT_TRUE(rig.server.requests().empty());
}

TEST_F(AttachmentTransferTest, ExportReplacesTheDestinationOrLeavesIt)
{
    const QByteArray plain = pattern(2 * kMiB + 3);
    const qint64 g = awaitTask(manager().generation());
    awaitTask(manager().storeData(plain, kIDA, key, g));
    const QString work = rig.dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QString destination = rig.dir.filePath(QStringLiteral("out.bin"));
    writeAll(destination, "eski");

    // The wrong key makes decryption fail. The old destination has to survive that, and the
    // temporary file must be gone from the work folder.
    EXPECT_EQ(cryptoErrorOfTask(manager().exportPlain(testDataKey(9), meta(kIDA, plain.size()), destination, work)),
        CryptoError::decryptionFailed);
    EXPECT_EQ(readAll(destination), QByteArray("eski"));
    EXPECT_TRUE(entries(work).isEmpty());

    awaitTask(manager().exportPlain(key, meta(kIDA, plain.size()), destination, work));
    EXPECT_TRUE(readAll(destination) == plain);
    EXPECT_TRUE(entries(work).isEmpty());
    // Without a work folder the store folder holds the temporary file.
    awaitTask(manager().exportPlain(key, meta(kIDA, plain.size()), destination, std::nullopt));
    // The temporary file was removed from the store folder as well, leaving the attachment and the
    // index.
    EXPECT_EQ(entries(rig.folder), (QStringList { kIDA, QStringLiteral("index.json") }));
}

// The stop flag is looked at between chunks, so a chunk being read is finished and the next one is
// not begun. Holding the worker at a known read makes the number of bytes exact.
TEST_F(AttachmentTransferTest, AStoppedExportEndsBetweenChunksAndLeavesTheStoreWhole)
{
    const QByteArray plain = pattern(5 * kMiB + 7); // six chunks
    const qint64 g = awaitTask(manager().generation());
    awaitTask(manager().storeData(plain, kIDA, key, g));
    // Read directly by the test and before the switch to held reads, so it doesn't count towards
    // the bytes read.
    const QByteArray stored = readAll(rig.file(kIDA));
    const QString work = rig.dir.filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    const QString destination = rig.dir.filePath(QStringLiteral("out.m4a"));
    HeldReads &reads = holdReads(kIDA, 2);

    // Stopped before it starts: not a byte is read.
    const StopFlag early = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(cancels(manager().exportPlain(key, meta(kIDA, plain.size()), destination, work, early)));
    // As nothing was read, the single hold is still unused and takes effect in the next export.
    EXPECT_EQ(reads.bytesRead(), 0);

    // Stopped while the worker is held in the third chunk's read.
    const StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    auto run = capture(manager().exportPlain(key, meta(kIDA, plain.size()), destination, work, stop));
    // Only looks at the semaphore without taking from it. Once it is raised, two chunks have been
    // read and the worker waits before the third.
    ASSERT_TRUE(waitUntil([&] { return reads.reached.available() > 0; }, std::chrono::seconds(120)));
    // The flag must be set before the worker is let go; in the other order it could start on a
    // fourth chunk.
    stop->store(true);
    reads.go.release();
    const Outcome<void> outcome = awaitTask(std::move(run));
    ASSERT_TRUE(outcome.error);
    EXPECT_THROW(std::rethrow_exception(outcome.error), CancellationError);
    // Two chunks before the hold and the one in progress make 3'145'812 bytes, out of 5'243'055 in
    // the stored file.
    EXPECT_EQ(reads.bytesRead(), 3 * kServerChunk) << "no chunk is read after the stop";
    EXPECT_LT(reads.bytesRead(), stored.size());

    // Nothing half-written anywhere; the stored copy and its pending entry stay.
    EXPECT_FALSE(QFileInfo::exists(destination));
    EXPECT_TRUE(entries(work).isEmpty());
    EXPECT_EQ(entries(rig.folder), (QStringList { kIDA, QStringLiteral("index.json") }));
    EXPECT_TRUE(readAll(rig.file(kIDA)) == stored);
    EXPECT_EQ(pending(), std::vector<QString> { kIDA });

    // The next export reads it whole.
    awaitTask(manager().exportPlain(key, meta(kIDA, plain.size()), destination, work));
    EXPECT_TRUE(readAll(destination) == plain);
    EXPECT_TRUE(entries(work).isEmpty());
}
