/*
 * Runs an attachment store against a temporary folder and a local test server, and checks what
 * reaches the disk, above all the index file with its list of ids waiting for upload. The fixture
 * stores data through the manager and then looks from two sides: at the index the manager holds,
 * and at the raw JSON and files in the folder. Reopening the rig puts a new manager over the same
 * folder, which is how the tests see what survived on disk. Calls that store or mark several ids
 * carry a generation number, read beforehand, and are cancelled if it has since gone stale.
 */
#include "AttachmentTestSupport.h"
#include "attachments/AttachmentsTestAccess.h"

#include "platform/FileCalls.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace pellum;
using namespace pellum::test;

namespace {

class AttachmentStoreTest : public ::testing::Test {
protected:
    StoreRig rig;
    AttachmentManager &manager() { return *rig.manager; }
    SymmetricKey key = testDataKey();

    // Reads the generation right before storing, so the call is accepted even after a wipe or a
    // cancel has raised the number. The result is the length of the plain content, not of the
    // encrypted file.
    qint64 store(const QString &id, const QByteArray &plain)
    {
        const qint64 g = awaitTask(manager().generation());
        return awaitTask(manager().storeData(plain, id, key, g));
    }
    std::vector<QString> pending() { return awaitTask(AttachmentsTestAccess::index(manager())).pending; }
    QJsonObject indexJSON() { return QJsonDocument::fromJson(readAll(rig.indexPath())).object(); }
};

} // namespace

TEST_F(AttachmentStoreTest, DefaultFolderIsUnderTheDataLocation)
{
    EXPECT_TRUE(AttachmentManager::defaultDirectory().endsWith(QStringLiteral("/Pellum/attachments")));
}

// Separates two kinds of damage. A non-canonical id is dropped and the rest of the list kept,
// while a field of the wrong type voids the whole index: a text as lastGCAt also costs the valid
// pending id beside it. The folder holds no attachment files here, so a voided index gives an
// empty list.
TEST_F(AttachmentStoreTest, IndexFileIsReadLeniently)
{
    const QString valid = kIDA;
    const struct {
        const char *name;
        // No value means that no index file is written at all, which differs from an empty object.
        std::optional<QByteArray> content;
        std::vector<QString> pending;
        std::optional<double> lastGCAt; // reference seconds
    } cases[] = {
        { "missing", std::nullopt, {}, std::nullopt },
        { "empty object", "{}", {}, std::nullopt },
        { "not JSON", "{pending", {}, std::nullopt },
        { "array", "[]", {}, std::nullopt },
        { "upper case dropped", R"({"pending":["0A1B2C3D-0000-4000-8000-00000000000A","0a1b2c3d-0000-4000-8000-00000000000a"]})",
            { valid }, std::nullopt },
        { "path dropped", R"({"pending":["../x","0a1b2c3d-0000-4000-8000-00000000000a"]})", { valid }, std::nullopt },
        { "repeats kept", R"({"pending":["0a1b2c3d-0000-4000-8000-00000000000a","0a1b2c3d-0000-4000-8000-00000000000a"]})",
            { valid, valid }, std::nullopt },
        { "number entry", R"({"pending":[1]})", {}, std::nullopt },
        { "pending not array", R"({"pending":"x","lastGCAt":5})", {}, std::nullopt },
        { "with date", R"({"lastGCAt":786000000.25,"pending":[]})", {}, 786000000.25 },
        { "date not number", R"({"pending":["0a1b2c3d-0000-4000-8000-00000000000a"],"lastGCAt":"x"})", {}, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied between cases, and the manager is rebuilt after the write so that
        // it reads this case's index.
        platform::removeQuietly(rig.folder);
        QDir().mkpath(rig.folder);
        if (c.content)
            writeAll(rig.indexPath(), *c.content);
        rig.reopen();
        const AttachmentManager::IndexFile index = awaitTask(AttachmentsTestAccess::index(manager()));
        EXPECT_EQ(index.pending, c.pending);
        // An assertion rather than an expectation, because the date is dereferenced below.
        ASSERT_EQ(index.lastGCAt.has_value(), c.lastGCAt.has_value());
        if (c.lastGCAt) {
            EXPECT_DOUBLE_EQ(index.lastGCAt->referenceSeconds(), *c.lastGCAt);
        }
        // Reading writes nothing.
        EXPECT_EQ(QFile::exists(rig.indexPath()), c.content.has_value());
        if (c.content) {
            EXPECT_EQ(readAll(rig.indexPath()), *c.content);
        }
    }
}

// Without a readable index the store can't tell what was uploaded, so it treats its attachment
// files as waiting. Sending one again costs little, while forgetting one would leave the only copy
// unsent.
TEST_F(AttachmentStoreTest, ADamagedIndexCountsEveryStoredFileAsWaiting)
{
    // A on the server already; B stored while the server was out of reach.
    store(kIDA, "yüklendi");
    EXPECT_EQ(awaitTask(manager().uploadPending({ kIDA })).uploaded, 1);
    rig.offline = true;
    store(kIDB, "bekliyor");
    EXPECT_EQ(pending(), std::vector<QString> { kIDB });
    // Neither a writer's leftover nor a foreign name is an attachment.
    writeAll(rig.folder + u'/' + kIDC + QStringLiteral(".0a1b2c3d-0000-4000-8000-0000000000ff.tmp"), "x");
    writeAll(rig.folder + QStringLiteral("/notlar.txt"), "x");
    // A folder with a canonical id as its name must not be counted either, since only a file can
    // be an attachment.
    QDir().mkpath(rig.folder + u'/' + kIDC);
    // Kept to show later that the server receives the encrypted bytes exactly as they were stored.
    const QByteArray sealedB = readAll(rig.file(kIDB));

    const struct {
        const char *name;
        std::function<void()> damage;
    } cases[] = {
        { "cut short", [&] { writeAll(rig.indexPath(), R"({"pending":["0a1b2c3d-00)"); } },
        { "empty", [&] { writeAll(rig.indexPath(), ""); } },
        { "no list", [&] { writeAll(rig.indexPath(), R"({"lastGCAt":786000000})"); } },
        { "a folder in its place",
            [&] {
                // The file has to go first, because a folder can't be made where a file of that
                // name exists.
                platform::removeQuietly(rig.indexPath());
                QDir().mkpath(rig.indexPath());
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        rig.reopen();
        const std::vector<QString> waiting = pending();
        // Compared as sets, so the order of the rebuilt list is left open. A is back in it
        // although the server has it.
        EXPECT_EQ(std::set<QString>(waiting.begin(), waiting.end()), (std::set<QString> { kIDA, kIDB }));
        // The sets above would hide a repeated id; the count of 2 rules that out.
        EXPECT_EQ(awaitTask(manager().pendingCount(std::nullopt)), 2);
        // Holds for the case with a valid date too: the date is not taken over from an index that
        // lacks its list.
        EXPECT_FALSE(awaitTask(AttachmentsTestAccess::index(manager())).lastGCAt);
    }

    // The store goes on: the next pass sends what the server lacks, and the
    // index is whole again.
    platform::removeQuietly(rig.indexPath());
    writeAll(rig.indexPath(), "{pending");
    rig.reopen();
    rig.offline = false;
    rig.server.clearRequests();
    // A counts as uploaded as well, although the server already had it, so the report says 2.
    EXPECT_EQ(awaitTask(manager().uploadPending({ kIDA, kIDB })), (UploadReport { 2, {} }));
    EXPECT_EQ(rig.server.attachmentBytes(rig.email, kIDB.toStdString()), sealedB.toStdString());
    EXPECT_TRUE(pending().empty());
    // A missing key would also read as an array of size 0, so the check for the key itself has to
    // follow.
    EXPECT_EQ(indexJSON().value(QStringLiteral("pending")).toArray().size(), 0);
    EXPECT_TRUE(indexJSON().contains(QStringLiteral("pending")));
}

TEST_F(AttachmentStoreTest, StoredAttachmentIsEncryptedAndPendingOnce)
{
    // The count is in bytes: the text has 12 characters, and ç takes two bytes in UTF-8, which
    // makes 13.
    EXPECT_EQ(store(kIDA, "gizli içerik"), QByteArray("gizli içerik").size());
    const QByteArray stored = readAll(rig.file(kIDA));
    EXPECT_FALSE(stored.contains("gizli"));
    EXPECT_TRUE(decryptAttachment(key, kIDA, QByteArray("gizli içerik").size(), rig.file(kIDA)) == "gizli içerik");
    // Storing has already recorded the id, so marking it again must leave a single entry.
    awaitTask(manager().markPending(kIDA, rig.file(kIDA)));
    EXPECT_EQ(pending(), std::vector<QString> { kIDA });

    // The index as written: the list, and no date until a clean-up ran.
    const QJsonObject json = indexJSON();
    EXPECT_EQ(json.value(QStringLiteral("pending")).toArray().size(), 1);
    EXPECT_FALSE(json.contains(QStringLiteral("lastGCAt")));

    // From a file, too.
    writeAll(rig.dir.filePath(QStringLiteral("plain")), pattern(3000));
    const qint64 g = awaitTask(manager().generation());
    EXPECT_EQ(awaitTask(manager().storeFile(rig.dir.filePath(QStringLiteral("plain")), kIDB, key, g)), 3000);
    EXPECT_EQ(pending(), (std::vector<QString> { kIDA, kIDB }));
}

// A stored file without an index entry would never be sent, so a failed index write has to undo
// the store as well.
TEST_F(AttachmentStoreTest, UnwritableIndexLeavesNoFileAndNothingPending)
{
    QDir().mkpath(rig.indexPath()); // a folder where the index belongs
    const qint64 g = awaitTask(manager().generation());
    EXPECT_THROW(awaitTask(manager().storeData("abc", kIDA, key, g)), FileSystemError);
    EXPECT_FALSE(QFile::exists(rig.file(kIDA)));
    EXPECT_TRUE(pending().empty());
    // Only the obstructing folder is left, so no temporary file stayed behind.
    EXPECT_EQ(entries(rig.folder), QStringList { QStringLiteral("index.json") });

    // Several ids: dropped again, files left to the caller.
    writeAll(rig.file(kIDB), "x");
    // The file was not written by this call, so the call may not delete it, unlike storeData
    // above.
    EXPECT_THROW(awaitTask(manager().markPending(std::vector<QString> { kIDB }, g)), FileSystemError);
    EXPECT_TRUE(pending().empty());
    EXPECT_TRUE(QFile::exists(rig.file(kIDB)));
}

// Ids become file names, so they are checked before a path is built or a request sent. The list
// holds a path out of the folder, an upper-case id, the name of the index itself and an empty id.
TEST_F(AttachmentStoreTest, IdsThatAreNotCanonicalNeverBecomePaths)
{
    const QString bad[] = { QStringLiteral("../x"), QStringLiteral("0A1B2C3D-0000-4000-8000-00000000000A"),
        QStringLiteral("index.json"), QString() };
    for (const QString &id : bad) {
        SCOPED_TRACE(id.toStdString());
        const qint64 g = awaitTask(manager().generation());
        EXPECT_EQ(attachmentErrorOf(manager().storeData("abc", id, key, g)), AttachmentError::invalidID);
        AttachmentMeta meta;
        meta.id = id;
        // A plausible size, so that the id is the only reason for the refusal.
        meta.size = 3;
        EXPECT_EQ(attachmentErrorOf(manager().ensureLocal(meta)), AttachmentError::invalidID);
        // Removing a bad id is silent: it neither throws nor touches a file.
        awaitTask(manager().removeLocal(id));
    }
    // This is where "../x" would land when joined to the store folder.
    EXPECT_FALSE(QFile::exists(rig.dir.filePath(QStringLiteral("x"))));
    EXPECT_FALSE(QFile::exists(rig.folder));
    EXPECT_EQ(rig.server.requests().size(), 0u);
}

TEST_F(AttachmentStoreTest, MarkingSeveralIdsHonoursTheGeneration)
{
    store(kIDA, "a");
    const qint64 old = awaitTask(manager().generation());
    // Cancelling uploads raises the generation, which makes the number read above stale.
    awaitTask(manager().cancelUploads());
    EXPECT_TRUE(cancels(manager().markPending(std::vector<QString> { kIDB }, old)));
    EXPECT_EQ(pending(), std::vector<QString> { kIDA });

    // Only ids already pending: nothing is written.
    QFile::remove(rig.indexPath());
    const qint64 g = awaitTask(manager().generation());
    awaitTask(manager().markPending(std::vector<QString> { kIDA }, g));
    EXPECT_FALSE(QFile::exists(rig.indexPath()));
    // A is already pending and B comes twice, so only one B is appended and the order stays A, B.
    awaitTask(manager().markPending(std::vector<QString> { kIDB, kIDA, kIDB }, g));
    EXPECT_EQ(pending(), (std::vector<QString> { kIDA, kIDB }));
}

TEST_F(AttachmentStoreTest, RemovingAndCounting)
{
    QDir().mkpath(rig.folder);
    // The list becomes A, B, A. B has no file and C has a file but no entry, so files and entries
    // can be told apart below.
    writeAll(rig.indexPath(),
        QStringLiteral(R"({"pending":["%1","%2","%1"]})").arg(kIDA, kIDB).toUtf8());
    writeAll(rig.file(kIDA), "a");
    writeAll(rig.file(kIDC), "c");
    rig.reopen();
    // Without a filter each entry counts, repeats included. An empty set is a filter that matches
    // nothing, and the set of A and C finds A twice.
    EXPECT_EQ(awaitTask(manager().pendingCount(std::nullopt)), 3);
    EXPECT_EQ(awaitTask(manager().pendingCount(std::set<QString> {})), 0);
    EXPECT_EQ(awaitTask(manager().pendingCount(std::set<QString> { kIDA, kIDC })), 2);

    // Not pending: the file goes, the index is not rewritten.
    const QByteArray before = readAll(rig.indexPath());
    awaitTask(manager().removeLocal(kIDC));
    EXPECT_FALSE(QFile::exists(rig.file(kIDC)));
    EXPECT_EQ(readAll(rig.indexPath()), before);
    // Pending: every occurrence goes.
    awaitTask(manager().removeLocal(kIDA));
    EXPECT_FALSE(QFile::exists(rig.file(kIDA)));
    EXPECT_EQ(pending(), std::vector<QString> { kIDB });
    // A second look through a new manager proves that the removal reached the disk.
    rig.reopen();
    EXPECT_EQ(pending(), std::vector<QString> { kIDB });
}

TEST_F(AttachmentStoreTest, WipeRemovesTheStoreAndRefusesStaleStores)
{
    store(kIDA, "a");
    const qint64 before = awaitTask(manager().generation());
    // Wiping deletes the folder and raises the generation by one, so a store begun before the wipe
    // can't bring data back afterwards.
    awaitTask(manager().removeAll());
    EXPECT_FALSE(QFile::exists(rig.folder));
    EXPECT_EQ(awaitTask(manager().pendingCount(std::nullopt)), 0);
    EXPECT_EQ(awaitTask(manager().generation()), before + 1);
    EXPECT_TRUE(cancels(manager().storeData("b", kIDB, key, before)));
    // The refused call must not even recreate the folder.
    EXPECT_FALSE(QFile::exists(rig.folder));
    store(kIDB, "b");
    EXPECT_TRUE(QFile::exists(rig.file(kIDB)));
    EXPECT_EQ(pending(), std::vector<QString> { kIDB });
}

// A leftover ending in .plain.tmp holds unencrypted text and is deleted as soon as a manager opens
// the folder. An encrypted leftover is not removed at that point.
TEST_F(AttachmentStoreTest, PlainLeftoversGoWhenTheStoreOpens)
{
    QDir().mkpath(rig.folder);
    const QString plain = kIDA + QStringLiteral(".0a1b2c3d-0000-4000-8000-000000000001.plain.tmp");
    const QString sealedTemp = kIDA + QStringLiteral(".0a1b2c3d-0000-4000-8000-000000000001.tmp");
    writeAll(rig.folder + u'/' + plain, "açık metin");
    writeAll(rig.folder + u'/' + sealedTemp, "x");
    writeAll(rig.file(kIDA), "x");
    // The rig's first manager opened before these files existed, so a new one is needed to trigger
    // the removal.
    rig.reopen();
    EXPECT_EQ(entries(rig.folder), (QStringList { kIDA, sealedTemp }));
}
