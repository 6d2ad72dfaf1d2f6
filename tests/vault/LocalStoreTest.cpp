#include "VaultTestSupport.h"

#include "vault/JSONValue.h"

#include <QDirIterator>

#include <sys/stat.h>

using namespace pellum;
using namespace pellum::test;

namespace {

const QByteArray kValid
    = R"({"version":1,"account":{"mode":"remote","email":"a@b.c","normEmail":"a@b.c","userId":"u1"},)"
      R"("wrappedDek":"v1.x","cursor":42,"items":[{"id":"N1","kind":"note","payload":"v1.p","deleted":false,)"
      R"("rev":3,"dirty":true}],"lastSyncAt":700000000.5,"sealedShares":"v1.s"})";

QStringList folderEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

qint64 onDiskCursor(const QString &path)
{
    auto f = VaultFile::decode(readBytes(path));
    return f ? f->cursor : -1;
}

mode_t modeOf(const QString &path)
{
    struct stat st { };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

class LocalStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FaultyFileSystem fs;
    QString path() const { return dir.path() + QStringLiteral("/Pellum/vault.json"); }
};

} // namespace

TEST_F(LocalStoreTest, LoadTable)
{
    struct Case {
        const char *name;
        QByteArray bytes; // empty with directory false: no file at all
        bool directory;
        std::optional<VaultLoadProblem> problem;
        bool hasVault;
    };
    const QByteArray noDek
        = R"({"version":1,"account":{"mode":"local","email":"","normEmail":"local"},"cursor":0,"items":[]})";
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
        { "directory at the path", {}, true, VaultLoadProblem::unreadable, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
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
        EXPECT_EQ(store.file, VaultFile {});
        store.file.cursor = 9;
        for (auto action : { 0, 1, 2 }) {
            try {
                if (action == 0)
                    store.save();
                else if (action == 1)
                    store.reset();
                else
                    store.purge({ QStringLiteral("a") });
                ADD_FAILURE() << "action " << action << " was not refused";
            } catch (const LocalStoreException &e) {
                EXPECT_EQ(e.error(), LocalStoreError::fileUnavailable);
                EXPECT_EQ(e.text(), QStringLiteral("Kasa dosyası okunamadı. Dosya olduğu gibi bırakıldı."));
            }
        }
        EXPECT_EQ(store.generation(), 0);
        if (c.directory) {
            EXPECT_TRUE(QFileInfo(p).isDir());
            ASSERT_TRUE(QDir(p).removeRecursively());
        } else {
            EXPECT_EQ(readBytes(p), c.bytes); // untouched
        }
        writeBytes(p, kValid);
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
    f.items.push_back({ QStringLiteral("a/b"), kinds::note, QStringLiteral("v1.+/="), false, 9007199254740993, true });
    f.items.push_back({ QStringLiteral("çé\"\\\n\x01"), kinds::setting, QString(), true, 0, false });
    EXPECT_EQ(f.encode(),
        QByteArray(
            R"({"version":1,"account":{"mode":"local","email":"","normEmail":"local"},"cursor":0,"items":[)"
            R"({"id":"a\/b","kind":"note","payload":"v1.+\/=","deleted":false,"rev":9007199254740993,"dirty":true},)"
            R"({"id":")")
            + "\xC3\xA7\xC3\xA9"
            + R"(\"\\\n\u0001","kind":"setting","payload":"","deleted":true,"rev":0,"dirty":false}]})");
    EXPECT_EQ(VaultFile::decode(f.encode()), f);

    auto full = VaultFile::decode(kValid);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->account->userId, QStringLiteral("u1"));
    EXPECT_DOUBLE_EQ(full->lastSyncAt->referenceSeconds(), 700000000.5);
    EXPECT_FALSE(full->sealedNotebooks);
    EXPECT_EQ(VaultFile::decode(full->encode()), full);
    EXPECT_FALSE(full->encode().contains("sealedNotebooks"));

    // A lone surrogate cannot be written.
    VaultFile bad;
    bad.wrappedDek = QString(QChar(0xD800));
    EXPECT_THROW(bad.encode(), JSONWriteError);
}

TEST_F(LocalStoreTest, StringsAreEscapedTheSameWhereverTheSpecialCharacterFalls)
{
    // The reference: one character at a time.
    auto reference = [](const QString &s) {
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
    for (qsizetype length = 1; length <= 40; ++length)
        for (qsizetype at = 0; at < length; ++at)
            for (QChar special : specials) {
                QString s(length, QLatin1Char('a'));
                s[at] = special;
                ASSERT_EQ(encodeJSONString(s), reference(s)) << length << " " << at;
                ASSERT_EQ(JSONValue::parse(encodeJSONString(s))->string(), s) << length << " " << at;
            }
    const QString pair = QString(40, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("y");
    EXPECT_EQ(encodeJSONString(pair), "\"" + pair.toUtf8() + "\"");
    EXPECT_THROW(encodeJSONString(QString(20, QLatin1Char('x')) + QChar(0xDC00)), JSONWriteError);
}

TEST_F(LocalStoreTest, FirstSaveCreatesPrivateFolderAndFile)
{
    LocalStore store(path(), fs);
    EXPECT_FALSE(store.loadProblem());
    EXPECT_FALSE(store.hasVault());
    EXPECT_FALSE(QFileInfo::exists(path()));
    store.file.account = AccountInfo::localVault();
    store.save();
    EXPECT_EQ(modeOf(dir.path() + QStringLiteral("/Pellum")), 0700u);
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_EQ(folderEntries(dir.path() + QStringLiteral("/Pellum")), QStringList { QStringLiteral("vault.json") });
    LocalStore again(path(), fs);
    EXPECT_EQ(again.file, store.file);
}

TEST_F(LocalStoreTest, FailedSaveLeavesOldFileAndNoTemporary)
{
    for (auto fault :
        { FaultyFileSystem::Fault::write, FaultyFileSystem::Fault::sync, FaultyFileSystem::Fault::rename }) {
        SCOPED_TRACE(static_cast<int>(fault));
        LocalStore store(path(), fs);
        store.file.cursor = 1;
        fs.fault = FaultyFileSystem::Fault::none;
        store.save();
        const QByteArray before = readBytes(path());
        store.file.cursor = 2;
        store.upsert({ QStringLiteral("x"), kinds::note, QString(1000, QLatin1Char('p')), false, 0, true });
        fs.fault = fault;
        EXPECT_THROW(store.save(), FileSystemError);
        EXPECT_EQ(readBytes(path()), before);
        EXPECT_EQ(folderEntries(dir.path() + QStringLiteral("/Pellum")), QStringList { QStringLiteral("vault.json") });
        EXPECT_EQ(store.file.cursor, 2); // the caller's change stays in memory
        fs.fault = FaultyFileSystem::Fault::none;
        store.save();
        EXPECT_EQ(onDiskCursor(path()), 2);
    }
    // The encoder fails after most of the file is written.
    LocalStore store(path(), fs);
    const QByteArray before = readBytes(path());
    for (int i = 0; i < 200; ++i)
        store.upsert({ QStringLiteral("item%1").arg(i), kinds::note, QString(2000, QLatin1Char('p')), false, 0, true });
    store.upsert({ QString(QChar(0xD800)), kinds::note, QString(), false, 0, true });
    EXPECT_THROW(store.save(), JSONWriteError);
    EXPECT_EQ(readBytes(path()), before);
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
        EXPECT_EQ(e.code(), ENOTDIR);
    }
    // The folder's place is taken, so resetting has nothing to delete.
    EXPECT_NO_THROW(store.reset());
}

TEST_F(LocalStoreTest, ItemOperations)
{
    LocalStore store(std::nullopt, fs);
    store.upsert({ QStringLiteral("Abc"), kinds::note, QStringLiteral("v1.a"), false, 3, false });
    store.upsert({ QStringLiteral("def"), kinds::password, QStringLiteral("v1.d"), false, 0, true });
    store.upsert({ QStringLiteral("ghi"), kinds::note, QString(), true, 4, true });

    // A case variant replaces the record in place, spelling included.
    store.upsert({ QStringLiteral("aBC"), kinds::note, QStringLiteral("v1.b"), true, 3, true });
    ASSERT_EQ(store.file.items.size(), 3u);
    EXPECT_EQ(store.file.items[0].id, QStringLiteral("aBC"));
    EXPECT_EQ(store.item(QStringLiteral("ABC"))->payload, QStringLiteral("v1.b"));

    store.removeIfUnsynced(QStringLiteral("abc")); // rev 3 stays
    EXPECT_TRUE(store.item(QStringLiteral("abc")));
    store.removeIfUnsynced(QStringLiteral("DEF")); // rev 0 goes
    EXPECT_FALSE(store.item(QStringLiteral("def")));
    EXPECT_TRUE(store.item(QStringLiteral("ghi")));
    EXPECT_EQ(store.file.items.size(), 2u);

    const auto dirty = store.dirtyItems(); // trashed items and tombstones too
    ASSERT_EQ(dirty.size(), 2u);
    EXPECT_EQ(dirty[1].id, QStringLiteral("ghi"));
    EXPECT_EQ(store.dirtyCount(), 2);

    store.file.cursor = 77;
    store.markAllForUpload();
    for (const auto &i : store.file.items) {
        EXPECT_TRUE(i.dirty);
        EXPECT_EQ(i.rev, 0);
    }
    EXPECT_EQ(store.file.cursor, 0);
    // Without a location nothing reaches the disk.
    EXPECT_NO_THROW(store.save());
    EXPECT_NO_THROW(store.reset());
    EXPECT_EQ(store.generation(), 1);
    EXPECT_EQ(fs.saves, 0);
}

TEST_F(LocalStoreTest, PurgeIsAllOrNothing)
{
    LocalStore store(path(), fs);
    const StoredItem a { QStringLiteral("a"), kinds::note, QStringLiteral("v1.a"), true, 0, true };
    const StoredItem b { QStringLiteral("B"), kinds::password, QStringLiteral("v1.b"), true, 5, false };
    const StoredItem z { QStringLiteral("z"), kinds::note, QStringLiteral("v1.z"), false, 1, false };
    for (const auto &i : { a, b, z })
        store.upsert(i);
    store.save();
    const VaultFile before = store.file;
    const QByteArray bytesBefore = readBytes(path());

    fs.fault = FaultyFileSystem::Fault::rename;
    EXPECT_THROW(store.purge({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }), FileSystemError);
    EXPECT_EQ(store.file, before);
    EXPECT_EQ(readBytes(path()), bytesBefore);
    EXPECT_TRUE(store.item(QStringLiteral("a")));

    fs.fault = FaultyFileSystem::Fault::none;
    store.purge({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") });
    EXPECT_FALSE(store.item(QStringLiteral("a")));
    EXPECT_EQ(*store.item(QStringLiteral("b")),
        (StoredItem { QStringLiteral("B"), kinds::password, QString(), true, 5, true }));
    EXPECT_EQ(*store.item(QStringLiteral("z")), z);
    EXPECT_EQ(VaultFile::decode(readBytes(path())), store.file);
}

TEST_F(LocalStoreTest, ResetDeletesTheFileAndCountsGenerations)
{
    LocalStore store(path(), fs);
    store.reset(); // no file yet
    EXPECT_EQ(store.generation(), 1);
    store.file.account = AccountInfo::localVault();
    store.upsert({ QStringLiteral("a"), kinds::note, QStringLiteral("v1.a"), false, 0, true });
    store.save();
    store.reset();
    EXPECT_EQ(store.generation(), 2);
    EXPECT_FALSE(QFileInfo::exists(path()));
    EXPECT_EQ(store.file, VaultFile {});
    EXPECT_FALSE(store.item(QStringLiteral("a")));
}
