/*
 * Checks LocalStore, which holds one vault document in memory and writes it to a file, and the
 * encoding of that document. Most tests follow one path: put bytes or a change on disk, build a
 * store on that path, act on it, then compare the memory, the bytes on disk and the entries of the
 * folder. Disk failures come from a file system passed into the store, and time for retries from a
 * clock moved by hand. Background writes run on another thread, so a test waits for them before it
 * reads the disk, and runs the event loop before it reads the write state.
 */
#include "VaultTestSupport.h"

#include "platform/ThreadPools.h"
#include "support/ManualClock.h"
#include "vault/JSONValue.h"
#include "vault/StoreSnapshot.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QThreadPool>

#include <array>
#include <functional>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// A complete document with an account, a wrapped key and one item. Its id is "N1" in upper case,
// which lets a later lookup of "n1" show that ids are found without regard to case.
const QByteArray kValid
    = R"({"version":1,"account":{"mode":"remote","email":"a@b.c","normEmail":"a@b.c","userId":"u1"},)"
      R"("wrappedDek":"v1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","cursor":42,"items":[{"id":"N1","kind":"note","payload":"v1.p","deleted":false,)"
      R"("rev":3,"dirty":true}],"lastSyncAt":700000000.5,"sealedShares":"v1.s"})";

// Lists hidden entries as well, because the temporaries of a save begin with a dot; without that
// flag one left behind would go unnoticed.
QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Decodes the file afresh instead of asking the store, so it tells what really reached the disk.
// An absent or undecodable file gives -1, which none of the tests saves as a cursor.
qint64 onDiskCursor(const QString &path)
{
    auto f = VaultFile::decode(readBytes(path));
    return f ? f->cursor : -1;
}

// Keeps the permission bits and drops the file type. If stat fails, the zeroed struct gives 0,
// which matches no expected mode.
mode_t modeOf(const QString &path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

// Gives each test an empty folder of its own and a file system that works normally until a fault
// is set.
class LocalStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FaultyFileSystem fs;
    // The Pellum folder does not exist at first; a save or the helper that writes bytes has to
    // create it.
    QString path() const { return dir.path() + QStringLiteral("/Pellum/vault.json"); }
};

} // namespace

TEST_F(LocalStoreTest, LoadTable)
{
    struct Case {
        const char *name;
        QByteArray bytes; // empty with directory false: no file at all
        bool directory;
        // None means the file was loaded or absent. That alone does not make a vault, which is why
        // hasVault is listed separately.
        std::optional<VaultLoadProblem> problem;
        bool hasVault;
    };
    const QByteArray noDek
        = R"({"version":1,"account":{"mode":"local","email":"","normEmail":"local"},"cursor":0,"items":[]})";
    // The rows separate three outcomes: nothing to load, a readable file with or without a vault,
    // and a file that is refused. A newer version number and unknown keys are accepted, while a
    // missing or wrongly typed field is not. In the UTF-8 row the lead byte C3 is followed by 28,
    // which is "(" and not a second byte.
    const std::vector<Case> cases = {
        { "missing file", {}, false, std::nullopt, false },
        { "account without wrapped key", noDek, false, std::nullopt, false },
        { "complete vault", kValid, false, std::nullopt, true },
        { "unknown keys are ignored", R"({"version":2,"cursor":0,"items":[],"future":{"x":[1,2]}})", false,
            std::nullopt, false },
        { "not JSON", "this is not json", false, VaultLoadProblem::undecodable, false },
        { "trailing garbage", R"({"version":1,"cursor":0,"items":[]} x)", false, VaultLoadProblem::undecodable, false },
        { "no version", R"({"cursor":0,"items":[]})", false, VaultLoadProblem::undecodable, false },
        { "no cursor", R"({"version":1,"items":[]})", false, VaultLoadProblem::undecodable, false },
        { "no items", R"({"version":1,"cursor":0})", false, VaultLoadProblem::undecodable, false },
        { "item without dirty",
            R"({"version":1,"cursor":0,"items":[{"id":"a","kind":"note","payload":"","deleted":true,"rev":1}]})", false,
            VaultLoadProblem::undecodable, false },
        { "versions sent without their base revision",
            R"({"version":1,"cursor":0,"items":[{"id":"a","kind":"note","payload":"","deleted":true,"rev":1,"dirty":true,"sent":["00"]}]})",
            false, VaultLoadProblem::undecodable, false },
        { "revision as text",
            R"({"version":1,"cursor":0,"items":[{"id":"a","kind":"note","payload":"","deleted":true,"rev":"1","dirty":false}]})",
            false, VaultLoadProblem::undecodable, false },
        { "fractional cursor", R"({"version":1,"cursor":1.5,"items":[]})", false, VaultLoadProblem::undecodable,
            false },
        { "unknown mode",
            R"({"version":1,"account":{"mode":"cloud","email":"","normEmail":"local"},"cursor":0,"items":[]})", false,
            VaultLoadProblem::undecodable, false },
        { "invalid UTF-8", QByteArray(R"({"version":1,"cursor":0,"items":[],"sealedShares":")") + "\xC3\x28\"}", false,
            VaultLoadProblem::undecodable, false },
        { "directory at the path", {}, true, VaultLoadProblem::folderAtPath, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, so what one row leaves behind, a directory at the path for
        // instance, cannot affect the next.
        QTemporaryDir d;
        const QString p = d.path() + QStringLiteral("/Pellum/vault.json");
        if (c.directory)
            ASSERT_TRUE(QDir().mkpath(p));
        else if (!c.bytes.isEmpty())
            writeBytes(p, c.bytes);
        LocalStore store(p, fs);
        EXPECT_EQ(store.loadProblem(), c.problem);
        EXPECT_EQ(store.hasVault(), c.hasVault);
        if (!c.problem)
            continue;
        // A refused file leaves the default document in memory, with no fields from a partial
        // read.
        EXPECT_EQ(store.file, VaultFile {});
        // Gives the store a change worth saving, so a write that slipped through would alter the
        // file.
        store.file.cursor = 9;
        // Goes through the ways of writing: a save, a reset and both forms of purge. Each has to
        // throw at the call itself, the background one too, instead of reporting through its
        // callback.
        for (auto action : { 0, 1, 2, 3 }) {
            try {
                if (action == 0)
                    store.save();
                else if (action == 1)
                    store.reset();
                else if (action == 2)
                    store.purge({ QStringLiteral("a") });
                else
                    store.purgeInBackground({ QStringLiteral("a") }, nullptr);
                ADD_FAILURE() << "action " << action << " was not refused";
            } catch (const LocalStoreException &e) {
                EXPECT_EQ(e.error(), LocalStoreError::fileUnavailable);
                EXPECT_EQ(e.text(), QStringLiteral("Kasa dosyası okunamadı. Dosya olduğu gibi bırakıldı."));
            }
        }
        // The refused reset did not count as a generation either, so whoever watches the number
        // sees no change.
        EXPECT_EQ(store.generation(), 0);
        if (c.directory) {
            EXPECT_TRUE(QFileInfo(p).isDir());
            ASSERT_TRUE(QDir(p).removeRecursively());
        } else {
            EXPECT_EQ(readBytes(p), c.bytes); // untouched
        }
        // Stands for a file repaired from outside while the store is still open.
        writeBytes(p, kValid);
        // Loading again lifts the refusal on the same store object. The save at the end then has
        // to succeed, so the store must also have taken the new file as the one it may replace.
        EXPECT_TRUE(store.retryLoad());
        EXPECT_FALSE(store.loadProblem());
        EXPECT_TRUE(store.hasVault());
        ASSERT_TRUE(store.item(QStringLiteral("n1")));
        store.save();
    }
}

TEST_F(LocalStoreTest, EncodesInFieldOrderAndReadsBackEqual)
{
    VaultFile f;
    f.account = AccountInfo::localVault();
    // The revision is 2^53 + 1, which a double would round to 9007199254740992; reading it back
    // unchanged shows that revisions stay integers throughout.
    f.items.push_back({ QStringLiteral("a/b"), kinds::note, QByteArray("v1.+/="), false, 9007199254740993, true });
    f.items.push_back({ QStringLiteral("çé\"\\\n\x01"), kinds::setting, QByteArray(), true, 0, false });
    // The file format fixes the order of the fields and escapes slashes, unlike
    // JSONValue::serialize. Absent optional fields such as the wrapped key are left out and not
    // written as null.
    EXPECT_EQ(f.encode(),
        QByteArray(
            R"({"version":1,"account":{"mode":"local","email":"","normEmail":"local"},"cursor":0,"items":[)"
            R"({"id":"a\/b","kind":"note","payload":"v1.+\/=","deleted":false,"rev":9007199254740993,"dirty":true},)"
            R"({"id":")")
            + "\xC3\xA7\xC3\xA9"
            + R"(\"\\\n\u0001","kind":"setting","payload":"","deleted":true,"rev":0,"dirty":false}]})");
    EXPECT_EQ(VaultFile::decode(f.encode()), f);

    // What this device sent and its copy mark follow the other fields, and
    // only when there are any: files without them read as before.
    StoredItem marked { QStringLiteral("c"), kinds::note, QByteArray("v1.c"), false, 0, true };
    // The number is the revision the sent versions were based on, and the texts are their digests.
    // They are written as two keys, sent and sentRev, and a file with the first but not the second
    // is refused on loading.
    marked.sent = SentVersions { 2, { QByteArray("00ff"), QByteArray("a1b2") } };
    marked.conflictCopy = true;
    VaultFile withMarks;
    withMarks.items.push_back(marked);
    EXPECT_EQ(withMarks.encode(),
        QByteArray(R"({"version":1,"cursor":0,"items":[{"id":"c","kind":"note","payload":"v1.c","deleted":false,)"
                   R"("rev":0,"dirty":true,"sent":["00ff","a1b2"],"sentRev":2,"copy":true}]})"));
    EXPECT_EQ(VaultFile::decode(withMarks.encode()), withMarks);

    auto full = VaultFile::decode(kValid);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->account->userId, QStringLiteral("u1"));
    EXPECT_DOUBLE_EQ(full->lastSyncAt->referenceSeconds(), 700000000.5);
    EXPECT_FALSE(full->sealedNotebooks);
    // An absent field stays absent through decoding and encoding: it does not come back as an
    // empty text or a null.
    EXPECT_EQ(VaultFile::decode(full->encode()), full);
    EXPECT_FALSE(full->encode().contains("sealedNotebooks"));

    // A lone surrogate cannot be written.
    VaultFile bad;
    // The encoder throws instead of putting another character in its place, which would change the
    // stored value without a word.
    bad.wrappedDek = QString(QChar(0xD800));
    EXPECT_THROW(bad.encode(), JSONWriteError);
}

TEST_F(LocalStoreTest, StringsAreEscapedTheSameWhereverTheSpecialCharacterFalls)
{
    // The reference: one character at a time.
    auto reference = [](const QString &s) {
        // Handles just the characters this test uses. A quote gets its backslash from the first
        // condition and is then added by the last branch. A control other than line feed and 0x01
        // would be dropped, so a new special character may need a branch of its own.
        QByteArray out = "\"";
        for (qsizetype i = 0; i < s.size(); ++i) {
            const char16_t c = s.at(i).unicode();
            if (c == u'"' || c == u'\\' || c == u'/')
                out += '\\';
            if (c == u'\n')
                out += "\\n";
            else if (c == 0x01)
                out += "\\u0001";
            else if (c >= 0x80)
                out += QString(s.at(i)).toUtf8();
            else if (c == 0x7F || c >= 0x20)
                out += static_cast<char>(c);
        }
        return out + "\"";
    };
    const QString specials = QStringLiteral("\"\\/\n\x01\x7fçğ");
    // Up to 40 letters with the special one at each position puts it first, last, alone and on
    // both sides of block edges.
    for (qsizetype length = 1; length <= 40; ++length)
        for (qsizetype at = 0; at < length; ++at)
            for (QChar special : specials) {
                QString s(length, QLatin1Char('a'));
                s[at] = special;
                ASSERT_EQ(encodeJSONString(s), reference(s)) << length << " " << at;
                ASSERT_EQ(JSONValue::parse(encodeJSONString(s))->string(), s) << length << " " << at;
            }
    // The pair follows 40 plain letters and must come out as one four-byte letter: writing its
    // halves separately would give two encoded surrogates, which are not UTF-8.
    const QString pair = QString(40, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("y");
    EXPECT_EQ(encodeJSONString(pair), "\"" + pair.toUtf8() + "\"");
    EXPECT_THROW(encodeJSONString(QString(20, QLatin1Char('x')) + QChar(0xDC00)), JSONWriteError);
}

TEST_F(LocalStoreTest, FirstSaveCreatesPrivateFolderAndFile)
{
    LocalStore store(path(), fs);
    EXPECT_FALSE(store.loadProblem());
    EXPECT_FALSE(store.hasVault());
    // Opening a store on a path without a file creates nothing; the first save does.
    EXPECT_FALSE(QFileInfo::exists(path()));
    store.file.account = AccountInfo::localVault();
    store.save();
    // The folder is open to its owner alone and so is the file, and the list of entries shows that
    // no temporary stayed beside it.
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/Pellum")), 0700u);
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(folderEntries(dir.path() + QStringLiteral("/Pellum")), QStringList { QStringLiteral("vault.json") });
    LocalStore again(path(), fs);
    // A second store reads the file independently, which shows that what was saved is the whole
    // document.
    EXPECT_EQ(again.file, store.file);
}

TEST_F(LocalStoreTest, FailedSaveLeavesOldFileAndNoTemporary)
{
    // The three faults stop a save at successive steps: while the bytes are written, while they
    // are synced, and when the finished file is moved into place.
    for (auto fault :
        { FaultyFileSystem::Fault::write, FaultyFileSystem::Fault::sync, FaultyFileSystem::Fault::rename }) {
        SCOPED_TRACE(static_cast<int>(fault));
        LocalStore store(path(), fs);
        store.file.cursor = 1;
        // The store needs one good save first, so that there is an old file whose survival can be
        // checked.
        fs.fault = FaultyFileSystem::Fault::none;
        store.save();
        const QByteArray before = readBytes(path());
        store.file.cursor = 2;
        // Makes the new document clearly longer than the old one, so a partial overwrite would
        // show in the bytes.
        store.upsert({ QStringLiteral("x"), kinds::note, QByteArray(1000, 'p'), false, 0, true });
        fs.fault = fault;
        EXPECT_THROW(store.save(), FileSystemError);
        EXPECT_EQ(readBytes(path()), before);
        EXPECT_EQ(folderEntries(dir.path() + QStringLiteral("/Pellum")), QStringList { QStringLiteral("vault.json") });
        EXPECT_EQ(store.file.cursor, 2); // the caller's change stays in memory
        fs.fault = FaultyFileSystem::Fault::none;
        // The same store saves again once the fault is gone; a failed attempt leaves it usable.
        store.save();
        EXPECT_EQ(onDiskCursor(path()), 2);
    }
    // The encoder fails after most of the file is written.
    LocalStore store(path(), fs);
    const QByteArray before = readBytes(path());
    // These items make about 400,000 bytes of payload, and the item whose id cannot be encoded
    // comes behind them. The encoder therefore fails late, when earlier parts of the document may
    // have been handed on already.
    for (int i = 0; i < 200; ++i)
        store.upsert({ QStringLiteral("item%1").arg(i), kinds::note, QByteArray(2000, 'p'), false, 0, true });
    store.upsert({ QString(QChar(0xD800)), kinds::note, QByteArray(), false, 0, true });
    EXPECT_THROW(store.save(), JSONWriteError);
    EXPECT_EQ(readBytes(path()), before);
    EXPECT_EQ(folderEntries(dir.path() + QStringLiteral("/Pellum")), QStringList { QStringLiteral("vault.json") });
}

TEST_F(LocalStoreTest, SavesLeaveNoDescriptorOpenWhetherTheySucceedOrFail)
{
    // Waits for the thread pool first, since a job still running could hold a descriptor. Listing
    // the folder opens one itself, which affects both counts alike.
    const auto openDescriptors = [] {
        platform::jobPool()->waitForDone();
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    };
    LocalStore store(path(), fs);
    store.save();
    // Counted after one save, so a descriptor the store might keep for its lifetime is in both
    // numbers.
    const qsizetype before = openDescriptors();
    // Twelve rounds run each of the four outcomes three times, so a leak in one of them grows to
    // three descriptors.
    for (int i = 0; i < 12; ++i) {
        const auto fault = std::array { FaultyFileSystem::Fault::none, FaultyFileSystem::Fault::write,
            FaultyFileSystem::Fault::sync, FaultyFileSystem::Fault::rename }[static_cast<std::size_t>(i % 4)];
        fs.fault = fault;
        store.file.cursor = i;
        if (fault == FaultyFileSystem::Fault::none)
            store.save();
        else
            EXPECT_THROW(store.save(), FileSystemError);
    }
    EXPECT_EQ(openDescriptors(), before);
    fs.fault = FaultyFileSystem::Fault::none;
    // Rounds 0, 4 and 8 succeed and 9 to 11 fail, so the last cursor on disk is 8.
    EXPECT_EQ(onDiskCursor(path()), 8);
    EXPECT_EQ(folderEntries(dir.path() + QStringLiteral("/Pellum")), QStringList { QStringLiteral("vault.json") });
}

TEST_F(LocalStoreTest, ParentThatIsAFileReadsAsMissingAndRefusesToSave)
{
    writeBytes(dir.path() + QStringLiteral("/Pellum"), "not a folder");
    LocalStore store(path(), fs);
    EXPECT_FALSE(store.loadProblem()); // ENOTDIR counts as not found
    try {
        store.save();
        FAIL() << "save succeeded";
    } catch (const FileSystemError &e) {
        // Loading treats the path as having no file, but a save cannot create a folder there, and
        // the caller gets the system's own reason.
        EXPECT_EQ(e.code(), ENOTDIR);
    }
    // The folder's place is taken, so resetting has nothing to delete.
    EXPECT_NO_THROW(store.reset());
}

TEST_F(LocalStoreTest, ItemOperations)
{
    // Without a path the store lives in memory alone, which lets the item rules be checked apart
    // from the disk.
    LocalStore store(std::nullopt, fs);
    store.upsert({ QStringLiteral("Abc"), kinds::note, QByteArray("v1.a"), false, 3, false });
    store.upsert({ QStringLiteral("def"), kinds::password, QByteArray("v1.d"), false, 0, true });
    store.upsert({ QStringLiteral("ghi"), kinds::note, QByteArray(), true, 4, true });

    // A case variant replaces the record in place, spelling included.
    store.upsert({ QStringLiteral("aBC"), kinds::note, QByteArray("v1.b"), true, 3, true });
    // Still three records, with the replaced one at its old place, so a change in the case of an
    // id neither adds an item nor reorders the list.
    ASSERT_EQ(store.file.items.size(), 3u);
    EXPECT_EQ(store.file.items[0].id, QStringLiteral("aBC"));
    EXPECT_EQ(store.item(QStringLiteral("ABC"))->payload, QByteArray("v1.b"));

    store.removeIfUnsynced(QStringLiteral("abc")); // rev 3 stays
    EXPECT_TRUE(store.item(QStringLiteral("abc")));
    StoredItem sent { QStringLiteral("sent"), kinds::note, QByteArray("v1.s"), false, 0, true };
    // Marks the item as having been sent. Its revision is 0 because no answer came back, yet the
    // server may have stored it, so removing it here without a trace could let it return.
    sent.sent = SentVersions { 0, { sentDigest(sent.payload, false) } };
    store.upsert(sent);
    store.removeIfUnsynced(QStringLiteral("sent")); // rev 0 but sent: the server may hold it
    EXPECT_TRUE(store.item(QStringLiteral("sent")));
    // Replacing the record drops the sent mark along with the old fields, and the next call may
    // then remove it.
    store.upsert({ QStringLiteral("sent"), kinds::note, QByteArray(), true, 0, false });
    store.removeIfUnsynced(QStringLiteral("sent"));
    store.removeIfUnsynced(QStringLiteral("DEF")); // rev 0 goes
    EXPECT_FALSE(store.item(QStringLiteral("def")));
    EXPECT_TRUE(store.item(QStringLiteral("ghi")));
    EXPECT_EQ(store.file.items.size(), 2u);

    // Two items remain, "aBC" and "ghi", and both are dirty. They are returned in the order of the
    // list, so "ghi" comes second.
    const auto dirty = store.dirtyItems(); // trashed items and tombstones too
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(dirty[1].id, QStringLiteral("ghi"));
    EXPECT_EQ(store.dirtyCount(), 2);

    store.file.cursor = 77;
    // Makes the store look as if it had not met a server yet: items go back to revision 0 and are
    // dirty, and the cursor starts again from 0.
    store.markAllForUpload();
    for (const auto &i : store.file.items) {
        EXPECT_TRUE(i.dirty);
        EXPECT_EQ(i.rev, 0);
    }
    EXPECT_EQ(store.file.cursor, 0);
    // Without a location nothing reaches the disk.
    EXPECT_NO_THROW(store.save());
    EXPECT_NO_THROW(store.reset());
    // The generation counts resets of the document, so it moves even when there is no file to
    // delete.
    EXPECT_EQ(store.generation(), 1);
    EXPECT_EQ(fs.saves, 0);
}

// A batch written through a snapshot and taken back: the store holds
// exactly what it held, whatever the batch repeated or replaced, and the
// lookups find the same places.
TEST_F(LocalStoreTest, ABatchTakenBackLeavesTheStoreAsItWas)
{
    LocalStore store(std::nullopt, fs);
    store.upsert({ QStringLiteral("Abc"), kinds::note, QByteArray("v1.a"), false, 3, false });
    store.upsert({ QStringLiteral("def"), kinds::password, QByteArray("v1.d"), false, 0, true });
    // A full copy of the list, so the comparison after the restore covers order, spelling and
    // fields as well as the number of items.
    const StoredItems before = store.file.items;

    StoreSnapshot snapshot(store);
    // The batch replaces "Abc", adds "new", repeats that new id in another case and replaces "Abc"
    // a second time. The last version of each id wins, and the list grows by one, from two items
    // to three.
    snapshot.upsert(std::vector<StoredItem> {
        { QStringLiteral("aBC"), kinds::note, QByteArray("v1.b"), false, 3, true },
        { QStringLiteral("new"), kinds::password, QByteArray("v1.n"), false, 0, true },
        { QStringLiteral("NEW"), kinds::password, QByteArray("v1.m"), false, 0, true },
        { QStringLiteral("abc"), kinds::note, QByteArray("v1.c"), true, 3, true },
    });
    ASSERT_EQ(store.file.items.size(), 3u);
    EXPECT_EQ(store.item(QStringLiteral("ABC"))->payload, QByteArray("v1.c"));
    EXPECT_EQ(store.item(QStringLiteral("new"))->payload, QByteArray("v1.m"));
    EXPECT_EQ(store.item(QStringLiteral("def"))->payload, QByteArray("v1.d"));

    // Has to bring back the version from before the batch, v1.a, and not v1.b, which the batch
    // itself had put in between.
    snapshot.restore();
    EXPECT_EQ(store.file.items, before);
    EXPECT_FALSE(store.item(QStringLiteral("new")));
    EXPECT_EQ(store.item(QStringLiteral("abc"))->payload, QByteArray("v1.a"));

    // Batches of one, as every single save writes, keep the places right.
    for (int i = 0; i < 100; ++i)
        StoreSnapshot(store).upsert(std::vector<StoredItem> {
            { QStringLiteral("id%1").arg(i), kinds::note, QByteArray("v1.x"), false, 0, true } });
    // The 2 items from the start and 100 added ones. Each snapshot ends without a restore, which
    // keeps its batch.
    ASSERT_EQ(store.file.items.size(), 102u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(store.item(QStringLiteral("ID%1").arg(i))->id, QStringLiteral("id%1").arg(i));
}

TEST_F(LocalStoreTest, PurgeIsAllOrNothing)
{
    LocalStore store(path(), fs);
    // The four items cover the cases of a purge: "a" was not sent and can go completely, "B" has
    // revision 5 and is known to the server, "z" is not named in the purge, and "s" below may be
    // known to the server.
    const StoredItem a { QStringLiteral("a"), kinds::note, QByteArray("v1.a"), true, 0, true };
    const StoredItem b { QStringLiteral("B"), kinds::password, QByteArray("v1.b"), true, 5, false };
    const StoredItem z { QStringLiteral("z"), kinds::note, QByteArray("v1.z"), false, 1, false };
    // Sent once, its answer lost: never accepted here, maybe there.
    StoredItem s { QStringLiteral("s"), kinds::note, QByteArray("v1.s"), true, 0, true };
    s.sent = SentVersions { 0, { sentDigest(QByteArray("v1.s"), false) } };
    for (const auto &i : { a, b, z, s })
        store.upsert(i);
    store.save();
    const VaultFile before = store.file;
    const QByteArray bytesBefore = readBytes(path());

    // The fault hits the last step of the save, when memory has to be put back and the old file
    // has to be still in place.
    fs.fault = FaultyFileSystem::Fault::rename;
    EXPECT_THROW(store.purge({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }), FileSystemError);
    EXPECT_EQ(store.file, before);
    EXPECT_EQ(readBytes(path()), bytesBefore);
    // The lookup by id must be rolled back together with the list, or the item would be there but
    // not be found.
    EXPECT_TRUE(store.item(QStringLiteral("a")));

    fs.fault = FaultyFileSystem::Fault::none;
    // "b" finds the item spelled "B", and "c" exists nowhere and is passed over without an error.
    store.purge({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("s") });
    EXPECT_FALSE(store.item(QStringLiteral("a")));
    // The payload goes but the id, the revision and the record of what was sent stay, because the
    // deletion still has to reach the server.
    StoredItem tombstone = s;
    tombstone.payload.clear();
    EXPECT_EQ(*store.item(QStringLiteral("s")), tombstone);
    // This item was clean before the purge. It turns dirty, so the deletion is uploaded.
    EXPECT_EQ(*store.item(QStringLiteral("b")),
        (StoredItem { QStringLiteral("B"), kinds::password, QByteArray(), true, 5, true }));
    EXPECT_EQ(*store.item(QStringLiteral("z")), z);
    EXPECT_EQ(VaultFile::decode(readBytes(path())), store.file);
}

// Many ids in one purge, as the trash expiry gives them: the items the
// server cannot hold go, wherever they stand, the others become tombstones,
// the rest keep their order and are found by id; the write runs in the
// background, and a failed one leaves the purge in memory for the next.
TEST_F(LocalStoreTest, PurgeInBackgroundTakesManyItemsInOnePass)
{
    LocalStore store(path(), fs);
    QStringList kept;
    std::vector<QString> purged;
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("n%1").arg(i);
        // Every third item was accepted by the server (rev 2), the others never.
        const qint64 rev = i % 3 == 0 ? 2 : 0;
        store.upsert({ id, kinds::note, QByteArray("v1.") + id.toLatin1(), true, rev, rev == 0 });
        // One id is given in upper case, so the purge has to match "N4" to the item "n4".
        if (i % 2 == 0)
            purged.push_back(i == 4 ? id.toUpper() : id);
        // Kept are the odd items, which were not purged, and the purged ones with a revision, n0
        // and n6: n0, n1, n3, n5, n6, n7, n9 and n11.
        if (i % 2 == 1 || rev != 0)
            kept.append(id);
    }
    purged.push_back(QStringLiteral("missing"));
    store.save();

    fs.fault = FaultyFileSystem::Fault::rename;
    bool answered = false;
    // The callback sets a plain bool and runs when the write has ended, so answered is read after
    // waitForWrites and not before.
    store.purgeInBackground(purged, [&](std::exception_ptr error) { answered = error != nullptr; });
    // At once in memory, the write not awaited.
    QStringList left;
    for (const StoredItem &item : store.file.items)
        left.append(item.id);
    // Checked before waiting: the purge is done in memory when the call returns, and the remaining
    // items are in their old order.
    EXPECT_EQ(left, kept);
    for (const QString &id : kept) {
        ASSERT_TRUE(store.item(id)) << id.toStdString();
        EXPECT_EQ(store.item(id)->id, id);
        const bool tombstone = id == QStringLiteral("n0") || id == QStringLiteral("n6");
        EXPECT_EQ(store.item(id)->payload.isEmpty(), tombstone) << id.toStdString();
        // Tombstones are dirty. The others keep the mark they were created with, dirty unless the
        // number in their id is divisible by three.
        EXPECT_EQ(store.item(id)->dirty, tombstone || id.mid(1).toInt() % 3 != 0) << id.toStdString();
    }
    EXPECT_FALSE(store.item(QStringLiteral("n2")));
    store.waitForWrites();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(store.lastWriteFailure());
    // A failed background purge differs from the failed purge in front: memory keeps the change,
    // and disk and memory disagree until a later write succeeds.
    EXPECT_NE(VaultFile::decode(readBytes(path())), store.file);
    EXPECT_EQ(left.size(), qsizetype(store.file.items.size()));

    fs.fault = FaultyFileSystem::Fault::none;
    // An ordinary save is enough to carry the purge to disk, as it writes the whole document.
    store.saveInBackground(nullptr);
    store.waitForWrites();
    EXPECT_FALSE(store.lastWriteFailure());
    EXPECT_EQ(VaultFile::decode(readBytes(path())), store.file);
}

TEST_F(LocalStoreTest, ResetDeletesTheFileAndCountsGenerations)
{
    LocalStore store(path(), fs);
    // A reset without a file is no error and still counts as a new generation.
    store.reset(); // no file yet
    EXPECT_EQ(store.generation(), 1);
    store.file.account = AccountInfo::localVault();
    store.upsert({ QStringLiteral("a"), kinds::note, QByteArray("v1.a"), false, 0, true });
    store.save();
    store.reset();
    EXPECT_EQ(store.generation(), 2);
    EXPECT_FALSE(QFileInfo::exists(path()));
    // The document is back to its default, and the lookup below shows that the index of ids was
    // emptied with it.
    EXPECT_EQ(store.file, VaultFile {});
    EXPECT_FALSE(store.item(QStringLiteral("a")));
}

// ---- Hostile and damaged files ----------------------------------------------

namespace {

// Every way a damaged file is refused: the problem is recorded, nothing can
// be written over it, and its bytes stay exactly as they were.
void expectRefusedAndUntouched(LocalStore &store, const QString &path, const QByteArray &bytes)
{
    // Fields that were read before the damage was found must not remain, as they would look like a
    // smaller but valid vault.
    EXPECT_EQ(store.file, VaultFile {});
    EXPECT_THROW(store.save(), LocalStoreException);
    EXPECT_THROW(store.reset(), LocalStoreException);
    // Read after the refused save and reset, so it covers both of them as well as the loading.
    EXPECT_EQ(readBytes(path), bytes);
}

const QByteArray kKey = "v1.AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";

// The surrounding document loads when the key has the right form, so a refusal can be put down to
// the key. The key is inserted unescaped and must not contain a quote or a backslash.
QByteArray vaultWith(const QByteArray &wrappedDek)
{
    return R"({"version":1,"account":{"mode":"local","email":"","normEmail":"local"},"wrappedDek":")" + wrappedDek
        + R"(","cursor":0,"items":[{"id":"a","kind":"note","payload":"v1.p","deleted":false,"rev":0,"dirty":true}]})";
}

} // namespace

TEST_F(LocalStoreTest, DuplicateKeysAreUndecodableAndTheFileIsNeverOverwritten)
{
    const QByteArray item = R"({"id":"a","kind":"note","payload":"v1.p","deleted":false,"rev":1,"dirty":false})";
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        // The second list would win and the next save would drop the first.
        { "items twice", R"({"version":1,"cursor":0,"items":[)" + item + R"(],"items":[]})" },
        { "cursor twice", R"({"version":1,"cursor":0,"items":[],"cursor":7})" },
        { "wrapped key twice",
            R"({"version":1,"wrappedDek":")" + kKey + R"(","cursor":0,"items":[],"wrappedDek":null})" },
        { "account twice",
            R"({"version":1,"account":{"mode":"local","email":"","normEmail":"local"},"account":null,"cursor":0,"items":[]})" },
        { "account key twice",
            R"({"version":1,"account":{"mode":"local","email":"a","email":"b","normEmail":"local"},"cursor":0,"items":[]})" },
        { "item key twice",
            R"({"version":1,"cursor":0,"items":[{"id":"a","kind":"note","payload":"v1.p","payload":"","deleted":false,"rev":1,"dirty":false}]})" },
        { "unknown key twice", R"({"version":1,"cursor":0,"items":[],"x":1,"x":2})" },
        // The same key once written with an escape.
        { "escaped key twice", R"({"version":1,"cursor":0,"items":[],"\u0063ursor":7})" },
        { "escaped unknown key twice", R"({"version":1,"cursor":0,"items":[],"x":1,"\u0078":2})" },
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Written past the store and before it is opened, so the store meets the damage on loading
        // and not as a change behind its back.
        writeBytes(path(), bytes);
        LocalStore store(path(), fs);
        EXPECT_EQ(store.loadProblem(), VaultLoadProblem::undecodable);
        expectRefusedAndUntouched(store, path(), bytes);
    }
}

TEST_F(LocalStoreTest, ADamagedWrappedKeyIsADamagedFileNotAWrongPassword)
{
    // 59 and 61 bytes are both refused, which leaves 60. Comparing text lengths would not be
    // enough, as 59 bytes with padding and 60 bytes without both make 80 base64 characters. The
    // row that is not base64 replaces four characters with four, so its length stays right.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        { "another prefix", "v2." + kKey.mid(3) },
        { "no prefix", kKey.mid(3) },
        { "one byte short", "v1." + QByteArray(59, '\0').toBase64() },
        { "one byte long", "v1." + QByteArray(61, '\0').toBase64() },
        { "not base64", "v1.!!!!" + kKey.mid(7) },
        { "empty", "" },
    };
    for (const auto &[name, key] : cases) {
        SCOPED_TRACE(name);
        const QByteArray bytes = vaultWith(key);
        writeBytes(path(), bytes);
        LocalStore store(path(), fs);
        // Reported as damage on loading, before a password is asked for; otherwise a broken key
        // would look like a mistyped password.
        EXPECT_EQ(store.loadProblem(), VaultLoadProblem::undecodable);
        expectRefusedAndUntouched(store, path(), bytes);
    }
    // A key of the right form loads; whether it opens is the unlock's business.
    writeBytes(path(), vaultWith(kKey));
    LocalStore store(path(), fs);
    EXPECT_FALSE(store.loadProblem());
    EXPECT_TRUE(store.hasVault());
}

TEST_F(LocalStoreTest, FIFOsDevicesAndHugeFilesAreUnreadableWithoutWaitingOrReading)
{
    const QString folder = dir.path() + QStringLiteral("/Pellum");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray native = QFile::encodeName(path());
    struct Case {
        const char *name;
        // Creates the entry at the path. The assertions inside end just this function when they
        // fail, not the test around it.
        std::function<void()> make;
        VaultLoadProblem problem;
    };
    const std::vector<Case> cases = {
        // Opening a FIFO for reading would wait for a writer for good.
        { "FIFO", [&] { ASSERT_EQ(::mkfifo(native.constData(), 0600), 0); }, VaultLoadProblem::specialFileAtPath },
        { "link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", native.constData()), 0); },
            VaultLoadProblem::specialFileAtPath },
        { "link to /dev/urandom", [&] { ASSERT_EQ(::symlink("/dev/urandom", native.constData()), 0); },
            VaultLoadProblem::specialFileAtPath },
        // Sparse: takes no disk, but would take a gigabyte of memory.
        { "one byte beyond 1 GiB",
            [&] {
                // Extending an empty file to 2^30 + 1 = 1,073,741,825 bytes writes no data, so the
                // row is quick to set up, yet a reader sees the full size.
                const int fd = ::open(native.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
                ASSERT_GE(fd, 0);
                ASSERT_EQ(::ftruncate(fd, (off_t(1) << 30) + 1), 0);
                ::close(fd);
            },
            VaultLoadProblem::unreadable },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        struct stat before { };
        // lstat looks at the link itself. With stat the two device rows would compare the devices,
        // and a replaced link would go unnoticed.
        ASSERT_EQ(::lstat(native.constData(), &before), 0);
        LocalStore store(path(), fs);
        // A special file and one that is too large are told apart, so the user can be given the
        // matching reason.
        EXPECT_EQ(store.loadProblem(), c.problem);
        EXPECT_THROW(store.save(), LocalStoreException);
        EXPECT_THROW(store.reset(), LocalStoreException);
        struct stat after { };
        ASSERT_EQ(::lstat(native.constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino); // the same file, left as it is
        EXPECT_EQ(after.st_size, before.st_size);
        // Frees the path for the next row, as mkfifo and symlink fail where something already
        // exists.
        ASSERT_EQ(::unlink(native.constData()), 0);
    }
}

// What a refused read says about the file (tests run as root, so the
// refusal comes from the file system's seam).
TEST_F(LocalStoreTest, ARefusedReadSaysWhy)
{
    // Replaces the reading and leaves the other operations as the base class has them. The error
    // is set for each row before the store is built, because the store reads in its constructor.
    struct RefusingFileSystem final : VaultFileSystem {
        int error = 0;
        ReadResult readFile(const QString &) override { return { ReadResult::Status::failed, {}, error, std::nullopt }; }
    };
    // Both permission errors give one answer, while an input error and an oversized file fall
    // under the general one.
    const std::vector<std::pair<int, VaultLoadProblem>> cases = {
        { EACCES, VaultLoadProblem::noPermission },
        { EPERM, VaultLoadProblem::noPermission },
        { EIO, VaultLoadProblem::unreadable },
        { EFBIG, VaultLoadProblem::unreadable },
    };
    for (const auto &[error, problem] : cases) {
        SCOPED_TRACE(error);
        RefusingFileSystem refusing;
        refusing.error = error;
        LocalStore store(path(), refusing);
        EXPECT_EQ(store.loadProblem(), problem);
        // The refusal comes from the store and not from the file system, whatever the error was: a
        // file that could not be read may hold a vault and must not be replaced.
        EXPECT_THROW(store.save(), LocalStoreException);
    }
}

TEST_F(LocalStoreTest, FarOffSyncTimesAreClampedOnReading)
{
    // 1e17 seconds are 1e20 milliseconds, beyond the 9.2e18 a signed 64-bit integer holds. The
    // value has to be limited while it is still a double, since converting it first would
    // overflow.
    const std::vector<std::tuple<const char *, const char *, double>> cases = {
        { "far future", "1e308", Date::kLatest },
        { "far past", "-1e308", Date::kEarliest },
        { "beyond 64-bit milliseconds", "1e17", Date::kLatest },
    };
    for (const auto &[name, number, expected] : cases) {
        SCOPED_TRACE(name);
        writeBytes(path(), QByteArray(R"({"version":1,"cursor":0,"items":[],"lastSyncAt":)") + number + "}");
        LocalStore store(path(), fs);
        // A time out of range is not treated as damage: the file loads, and just this field is
        // moved to the nearest limit.
        ASSERT_FALSE(store.loadProblem());
        ASSERT_TRUE(store.file.lastSyncAt);
        EXPECT_EQ(store.file.lastSyncAt->secondsSince1970, expected);
        // Within the range every date text can handle.
        EXPECT_FALSE(formatISODate(*store.file.lastSyncAt).isEmpty());
    }
}

TEST_F(LocalStoreTest, AFileWithItemsButNoVaultIsMovedAsideByAReset)
{
    // Readable, with sealed items, but without a wrapped key: it counts as
    // no vault, and setting up a new one resets the store.
    const QByteArray first = R"({"version":1,"account":{"mode":"local","email":"","normEmail":"local"},"cursor":0,)"
                             R"("items":[{"id":"a","kind":"note","payload":"v1.p","deleted":false,"rev":0,"dirty":true}]})";
    // A wrapped key of null counts as absent, so this file too is readable but holds no vault.
    const QByteArray second = R"({"version":1,"cursor":3,"wrappedDek":null,)"
                              R"("items":[{"id":"b","kind":"note","payload":"v1.q","deleted":false,"rev":2,"dirty":false}]})";
    const QString folder = dir.path() + QStringLiteral("/Pellum");
    // Finds the files that were moved aside by their name pattern, sorted so that the order does
    // not depend on the folder.
    const auto asides = [&] {
        return QDir(folder).entryList({ QStringLiteral("vault.json.*.bak") }, QDir::Files | QDir::Hidden, QDir::Name);
    };
    for (const QByteArray &bytes : { first, second }) {
        writeBytes(path(), bytes);
        LocalStore store(path(), fs);
        ASSERT_FALSE(store.loadProblem());
        ASSERT_FALSE(store.hasVault());
        // The path becomes free, but the sealed items are not thrown away: the file gets another
        // name in the same folder.
        store.reset();
        EXPECT_EQ(store.generation(), 1);
        EXPECT_FALSE(QFileInfo::exists(path()));
        store.file.account = AccountInfo::localVault();
        // Saving a new vault after each reset shows that the moved file no longer stands in the
        // way and is not touched by later writes.
        store.save(); // the new vault
    }
    // Both kept, neither over the other, private.
    const QStringList kept = asides();
    ASSERT_EQ(kept.size(), 2);
    QList<QByteArray> contents;
    for (const QString &name : kept) {
        // The name carries eight digits, a hyphen and six more. Both resets may give the same
        // digits, and the optional number behind them is what keeps the second file from replacing
        // the first.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^vault\\.json\\.\\d{8}-\\d{6}(-\\d+)?\\.bak$")).match(name).hasMatch())
            << name.toStdString();
        contents.append(readBytes(folder + QLatin1Char('/') + name));
        EXPECT_EQ(modeOf(folder + QLatin1Char('/') + name), 0600u);
    }
    EXPECT_TRUE(contents.contains(first));
    EXPECT_TRUE(contents.contains(second));

    // An empty file without a vault may go as before.
    writeBytes(path(), R"({"version":1,"cursor":0,"items":[]})");
    LocalStore empty(path(), fs);
    empty.reset();
    EXPECT_FALSE(QFileInfo::exists(path()));
    // The count stays at two, so a file without items was removed and not moved aside.
    EXPECT_EQ(asides().size(), 2);
}

TEST_F(LocalStoreTest, StaleTemporariesOfKilledSavesAreRemovedAtStart)
{
    const QString folder = dir.path() + QStringLiteral("/Pellum");
    writeBytes(path(), kValid);
    const QString outside = dir.path() + QStringLiteral("/outside.json");
    writeBytes(outside, "keep me");
    const auto at = [&](const char *name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    // Sets the times of a file to a fixed point long past. Links are not followed, so it is the
    // link that gets old and not the file it points to.
    const auto age = [](const QString &file) {
        const struct timespec times[2] = { { 1'000'000'000, 0 }, { 1'000'000'000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    writeBytes(at(".vault.json.Ab12Cd"), "stale half-written save");
    age(at(".vault.json.Ab12Cd"));
    // Matches the pattern but keeps its fresh time. Another process may be writing it at this
    // moment, so age is what tells an abandoned save from a running one.
    writeBytes(at(".vault.json.Zz99Yy"), "a save in progress elsewhere");
    // An old link with a matching name: following it would put a file outside the folder at risk,
    // so neither the link nor its target may be touched.
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(at(".vault.json.Li9nKk")).constData()), 0);
    age(at(".vault.json.Li9nKk"));
    ASSERT_TRUE(QDir().mkpath(at(".vault.json.Dir123")));
    writeBytes(at(".notes.json.Qw12Er"), "not ours");
    age(at(".notes.json.Qw12Er"));
    // Five characters follow the prefix where the temporaries have six, so the name does not match
    // although the file is old enough.
    writeBytes(at(".vault.json.short"), "not our pattern");
    age(at(".vault.json.short"));

    // The cleaning happens while the store is being opened; nothing else is called on it before
    // the folder is checked.
    LocalStore store(path(), fs);
    EXPECT_FALSE(store.loadProblem());
    EXPECT_FALSE(QFileInfo::exists(at(".vault.json.Ab12Cd")));
    EXPECT_TRUE(QFileInfo::exists(at(".vault.json.Zz99Yy")));
    EXPECT_TRUE(QFileInfo(at(".vault.json.Li9nKk")).isSymLink());
    EXPECT_EQ(readBytes(outside), "keep me");
    EXPECT_TRUE(QFileInfo(at(".vault.json.Dir123")).isDir());
    EXPECT_TRUE(QFileInfo::exists(at(".notes.json.Qw12Er")));
    EXPECT_TRUE(QFileInfo::exists(at(".vault.json.short")));
    EXPECT_EQ(readBytes(path()), kValid);
}

// ---- Another writer, and writes that fail -------------------------------------

namespace {

// The answers of background saves, as the writer thread gives them.
struct BackgroundAnswers {
    // Guards the list while answers arrive. The tests read the list without the lock, which they
    // may do because waitForWrites has returned by then.
    std::mutex mutex;
    // One entry for each finished save, in the order of the answers; a null pointer stands for a
    // save that succeeded.
    std::vector<std::exception_ptr> errors;

    // The returned function refers to this object, so the object has to exist until the last
    // answer has come.
    std::function<void(std::exception_ptr)> record()
    {
        return [this](std::exception_ptr error) {
            std::lock_guard lock(mutex);
            errors.push_back(error);
        };
    }
};

// True for one error alone. Another LocalStoreException gives false, and an exception of another
// type passes through and fails the test.
bool refusedAsChanged(const std::function<void()> &call)
{
    try {
        call();
    } catch (const LocalStoreException &e) {
        return e.error() == LocalStoreError::fileChanged;
    }
    return false;
}

// Replaces the file in one step, the way another program saving carefully would: the path gets a
// different file, and the helper file is gone after the rename, so it does not show in the folder
// list.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    writeBytes(path + QStringLiteral(".other"), bytes);
    ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".other")).constData(), QFile::encodeName(path).constData()),
        0);
}

// Lets this thread handle what the writer thread has queued for it. Several rounds are made
// because handling one event can queue another.
void deliverAnswers()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// Whatever another writer does to the vault file after the store read or
// wrote it, the store writes nothing over it: saves in front and in the
// background and a reset are refused as a changed file, the other writer's
// bytes stay, and the document stays in memory. Only a reset that is told
// to remove whatever is there removes it.
TEST_F(LocalStoreTest, AFileChangedBehindTheStoreIsNeverWrittenOver)
{
    const QByteArray theirs = R"({"version":1,"cursor":99,"items":[]})";
    struct Case {
        const char *name;
        bool fileFirst; // the store reads or writes a file before the change
        std::function<void(const QString &)> change;
        bool fileAfter;
    };
    // The rows change different marks of a file: a rename brings another file, writing in place
    // keeps the file but changes its content, and the third row changes nothing but the time. The
    // last two turn presence into absence and the reverse.
    const std::vector<Case> cases = {
        { "replaced by a rename", true, [&](const QString &p) { replaceFile(p, theirs); }, true },
        { "written in place",
            true,
            [&](const QString &p) {
                QFile f(p);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(theirs);
            },
            true },
        { "only its time changed",
            true,
            [](const QString &p) {
                const struct timespec times[2] = { { 1'000'000'000, 5 }, { 1'000'000'000, 5 } };
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(p).constData(), times, 0), 0);
            },
            true },
        { "removed", true, [](const QString &p) { ASSERT_TRUE(QFile::remove(p)); }, false },
        { "created where there was none", false, [&](const QString &p) { writeBytes(p, theirs); }, true },
    };
    int run = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, so the row that expects no file at the start really has none.
        const QString file = dir.path() + QStringLiteral("/%1/vault.json").arg(++run);
        LocalStore store(file, fs);
        if (c.fileFirst) {
            store.file.cursor = 1;
            store.save();
        }
        c.change(file);
        // Taken after the change and before the store acts, so it is the other writer's state that
        // has to survive.
        const QByteArray left = readBytes(file);
        store.file.cursor = 2;

        EXPECT_TRUE(refusedAsChanged([&] { store.save(); }));
        BackgroundAnswers answers;
        store.saveInBackground(answers.record());
        store.waitForWrites();
        ASSERT_EQ(answers.errors.size(), 1u);
        // A background save does not throw at the call; the error from its answer is thrown again
        // here so that the same check can be used.
        EXPECT_TRUE(refusedAsChanged([&] { std::rethrow_exception(answers.errors[0]); }));
        EXPECT_TRUE(refusedAsChanged([&] { store.reset(); }));
        EXPECT_EQ(QFileInfo::exists(file), c.fileAfter);
        EXPECT_EQ(readBytes(file), left);
        EXPECT_EQ(folderEntries(QFileInfo(file).path()),
            c.fileAfter ? QStringList { QStringLiteral("vault.json") } : QStringList {});
        EXPECT_EQ(store.file.cursor, 2);
        EXPECT_EQ(store.generation(), 0);

        // Said, and not tried again: the file stays changed.
        deliverAnswers();
        ASSERT_TRUE(store.writes().failure());
        EXPECT_EQ(store.writes().failure()->kind, SaveFailure::Kind::fileChanged);
        EXPECT_EQ(store.lastWriteFailure(), store.writes().failure());
        // Trying again later would meet the same changed file, so no retry is planned, unlike
        // after a failure of the disk.
        EXPECT_FALSE(store.retryPending());

        // The caller states that whatever is there may go. In the row where the file was already
        // removed, this has nothing to delete and must succeed all the same.
        store.reset(LocalStore::ChangedFile::remove);
        EXPECT_FALSE(QFileInfo::exists(file));
        EXPECT_EQ(store.file, VaultFile {});
        deliverAnswers();
        // The reset also ends the reported failure, since the state it described is gone.
        EXPECT_FALSE(store.writes().failure());
        // From "no file" on, the store writes again.
        store.file.cursor = 3;
        store.save();
        EXPECT_EQ(onDiskCursor(file), 3);
    }
}

// A file replaced while the store writes its own, between its first look
// and its rename, stays: the new file goes, no temporary is left.
TEST_F(LocalStoreTest, AFileReplacedWhileTheStoreWritesStays)
{
    LocalStore store(path(), fs);
    store.file.cursor = 1;
    store.save();
    const QByteArray theirs = R"({"version":1,"cursor":99,"items":[]})";
    fs.whileWriting = [&] {
        fs.whileWriting = nullptr;
        replaceFile(path(), theirs);
    };
    store.file.cursor = 2;
    // One check before writing would miss this change, as the file was still the store's own at
    // that time.
    EXPECT_TRUE(refusedAsChanged([&] { store.save(); }));
    EXPECT_EQ(readBytes(path()), theirs);
    EXPECT_EQ(folderEntries(dir.path() + QStringLiteral("/Pellum")), QStringList { QStringLiteral("vault.json") });
}

// The store's own writes follow each other without a refusal, in front and
// in the background, also after a failed one and across a reset; a store
// that loads the file another store wrote writes after it as well.
TEST_F(LocalStoreTest, TheStoresOwnWritesAreNeverRefused)
{
    {
        // Ends before the next store opens the path, so the second store knows the file from
        // loading it and not from having written it.
        LocalStore first(path(), fs);
        first.file.cursor = 1;
        first.save();
    }
    LocalStore store(path(), fs);
    BackgroundAnswers answers;
    // Background saves at 2, 4 and 6 alternate with saves in front at 3 and 5. Each write has to
    // take the file left by the one before it as the store's own, even when that one ran on the
    // other thread.
    for (qint64 n = 2; n <= 6; ++n) {
        store.file.cursor = n;
        if (n % 2)
            store.save();
        else
            store.saveInBackground(answers.record());
    }
    store.waitForWrites();
    fs.fault = FaultyFileSystem::Fault::sync;
    store.file.cursor = 7;
    // The failed write did not replace the file, so the store must go on expecting the old one;
    // the save right after it would otherwise be refused as changed.
    EXPECT_THROW(store.save(), FileSystemError);
    fs.fault = FaultyFileSystem::Fault::none;
    store.save();
    for (const std::exception_ptr &error : answers.errors)
        EXPECT_FALSE(error);
    EXPECT_EQ(onDiskCursor(path()), 7);
    store.file.account = AccountInfo::localVault();
    store.file.wrappedDek = QStringLiteral("x");
    store.save();
    // After this the store has to expect no file at the path, and the next save creates one.
    store.reset();
    store.file.cursor = 8;
    store.save();
    EXPECT_EQ(onDiskCursor(path()), 8);
    deliverAnswers();
    EXPECT_FALSE(store.writes().failure());
}

// A write the disk refused is made again kRetrySeconds later, and again
// after each failure, from the document as it is then, until it lands;
// meanwhile the store's state says why, and the number of the last write
// on disk stays where it was.
TEST_F(LocalStoreTest, AFailedWriteIsMadeAgainUntilItLands)
{
    // Time stands still until the test advances it, so the retries happen at exact moments. The
    // clock is declared before the store, which keeps a pointer to it from outliving it.
    ManualContinuousClock clock;
    LocalStore store(path(), fs, &clock);
    store.file.cursor = 1;
    store.save();
    deliverAnswers();
    // With nothing outstanding, the number of the last write on disk equals the number of the last
    // one asked for.
    const quint64 written = store.writes().written();
    EXPECT_EQ(written, store.writes().asked());
    const auto seconds = [](double s) { return std::chrono::nanoseconds(static_cast<qint64>(s * 1e9)); };

    fs.fault = FaultyFileSystem::Fault::write;
    fs.code = ENOSPC;
    store.file.cursor = 2;
    store.saveInBackground(nullptr);
    // Two steps are needed before the state can be read: the writer thread has to end its attempt,
    // and this thread has to take in the answer.
    store.waitForWrites();
    deliverAnswers();
    ASSERT_TRUE(store.writes().failure());
    EXPECT_EQ(store.writes().failure()->kind, SaveFailure::Kind::diskFull);
    EXPECT_EQ(store.writes().written(), written);
    EXPECT_TRUE(store.retryPending());
    // Attempts are counted whether they succeed or not, so this number shows when a retry was
    // made.
    const int saves = fs.saves;

    // A tenth of a second too early: nothing may have been tried.
    clock.advance(seconds(LocalStore::kRetrySeconds - 0.1));
    deliverAnswers();
    EXPECT_EQ(fs.saves, saves);
    // Not yet: tried, refused again, waiting again. The document changed
    // meanwhile is what the retry writes.
    store.file.cursor = 3;
    // Completes the interval. The first run of events starts the retry, the wait lets it end, and
    // the second run brings its answer.
    clock.advance(seconds(0.1));
    deliverAnswers();
    store.waitForWrites();
    deliverAnswers();
    // Exactly one attempt for the interval that passed. It failed too, so the disk still holds
    // cursor 1 and another retry is waiting.
    EXPECT_EQ(fs.saves, saves + 1);
    EXPECT_EQ(onDiskCursor(path()), 1);
    EXPECT_TRUE(store.retryPending());
    // The folder turned read-only: the reason follows.
    fs.code = EROFS;
    clock.advance(seconds(LocalStore::kRetrySeconds));
    deliverAnswers();
    store.waitForWrites();
    deliverAnswers();
    // The reported reason is that of the latest attempt, no longer the full disk of the first one.
    EXPECT_EQ(store.writes().failure()->kind, SaveFailure::Kind::notWritable);

    fs.fault = FaultyFileSystem::Fault::none;
    clock.advance(seconds(LocalStore::kRetrySeconds));
    deliverAnswers();
    store.waitForWrites();
    deliverAnswers();
    // Cursor 3 reaches the disk although the save that failed first was asked for with 2: a retry
    // writes the document of its own moment.
    EXPECT_EQ(onDiskCursor(path()), 3);
    EXPECT_FALSE(store.writes().failure());
    EXPECT_FALSE(store.lastWriteFailure());
    EXPECT_EQ(store.writes().written(), store.writes().asked());
    EXPECT_FALSE(store.retryPending());
    // After the success no wait is left on the clock, so the retries have ended and no further
    // write will start by itself.
    EXPECT_EQ(clock.pendingWaits(), 0u);
}
