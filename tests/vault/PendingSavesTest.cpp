/*
 * Checks how password saves waiting as files in a folder are merged into the vault.
 * PendingSaveStore claims files by moving them from .pending to .taken, decidePendingSave()
 * compares a save with the stored entry and with the base it was made from, and
 * replayPendingSaves() applies the decisions and clears the claimed files. Content that cannot be
 * decoded or opened is put back, while a failed vault save leaves its file claimed for the next
 * run. The tests look at the folder, the stored items and the change counters after each replay.
 */
#include "VaultTestSupport.h"

#include "vault/PendingSaveStore.h"
#include "vault/VaultTestAccess.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace pellum;
using namespace pellum::test;

namespace {

// The id is bound in as associated data, so the content opens only under the same id and kind.
// Tests pass the lowercase id even when the save itself is named in capitals. A key other than
// testKey() gives content that does not open.
QString sealPassword(const QString &id, const PasswordPayload &p, const SymmetricKey &key = testKey())
{
    return seal(p.encode(), key, itemAssociatedData(id, kinds::password));
}

// The payload expected when a save is kept as a copy: flagged for review without a reason, so
// reviewText() has to choose its text from the content.
PasswordPayload marked(PasswordPayload p)
{
    p.needsReview = true;
    p.reviewReason.reset();
    return p;
}

class PendingSaves : public VaultTest {
protected:
    QString folder() const { return dir.path() + QStringLiteral("/pending"); }
    // Built before SetUp() makes the folder, so the cleanup in its constructor finds nothing.
    // Files that tests leave later are first seen when they are listed or taken.
    PendingSaveStore pending { folder() };

    void SetUp() override
    {
        VaultTest::SetUp();
        QDir().mkpath(folder());
    }

    void leave(const QString &file, const PendingSave &save)
    {
        writeBytes(folder() + QLatin1Char('/') + file, save.encode());
    }

    QStringList files() const
    {
        // Hidden files are included because the temporaries of unfinished writes start with a dot.
        QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }
};

} // namespace

TEST(PendingSaveDecisions, Table)
{
    const SymmetricKey key = testKey();
    // The save carries this mixed-case id while its contents are sealed under the lowercase one,
    // so the decision has to lowercase the id before it can open them.
    const QString id = QStringLiteral("Entry-1");
    const QString lower = QStringLiteral("entry-1");
    PasswordPayload localPayload = passwordPayload(QStringLiteral("Site"), QStringLiteral("local"));
    localPayload.notes = QStringLiteral("yerel not");
    PasswordPayload incoming
        = passwordPayload(QStringLiteral("Site2"), QStringLiteral("incoming"), at("2024-05-09T00:00:00Z"));
    // Two bases for the same update: sameBase holds the password the entry has now, olderBase one
    // it no longer has, which means the entry changed in the meantime.
    PasswordPayload sameBase = localPayload;
    PasswordPayload olderBase = localPayload;
    olderBase.password = QStringLiteral("older");
    PasswordPayload samePassword = incoming;
    samePassword.password = QStringLiteral("local");

    const StoredItem local = passwordItem(lower, localPayload, false, 4);
    StoredItem trashed = local;
    trashed.deleted = true;
    // Has no content left to compare, unlike the trashed item above, which keeps its payload.
    const StoredItem tombstone { lower, kinds::password, QByteArray(), true, 4, true };
    const StoredItem foreign { lower, kinds::password, sealPassword(lower, localPayload, testKey(50)).toLatin1(), false, 4,
        false };

    // A clean update takes over the password and the date. The title Site and the note stay,
    // although the incoming payload says Site2.
    PasswordPayload written = localPayload;
    written.password = incoming.password;
    written.modifiedAt = incoming.modifiedAt;

    using Kind = PendingSaveDecision::Kind;
    struct Case {
        const char *name;
        std::optional<StoredItem> local;
        QString payload;
        std::optional<QString> base;
        PendingSaveDecision expected;
    };
    // An entry is overwritten only if its password still equals the one in the base. In the last
    // row both are local, so incoming is written; with a base of older the save becomes a marked
    // copy. An equal incoming password ends the matter even without a base. An entry that is not
    // here is created when there is no base, but a save with a base becomes a copy.
    const std::vector<Case> cases = {
        { "new entry", std::nullopt, sealPassword(lower, incoming), std::nullopt, { Kind::write, incoming } },
        { "base for an entry not here", std::nullopt, sealPassword(lower, incoming), sealPassword(lower, sameBase),
            { Kind::copy, marked(incoming) } },
        { "content does not open", local, sealPassword(lower, incoming, testKey(50)), std::nullopt,
            { Kind::unreadable, {} } },
        { "local is a tombstone", tombstone, sealPassword(lower, incoming), sealPassword(lower, sameBase),
            { Kind::copy, marked(incoming) } },
        { "local does not open", foreign, sealPassword(lower, incoming), sealPassword(lower, sameBase),
            { Kind::copy, marked(incoming) } },
        { "local in the trash", trashed, sealPassword(lower, incoming), sealPassword(lower, sameBase),
            { Kind::copy, marked(incoming) } },
        { "same password", local, sealPassword(lower, samePassword), std::nullopt, { Kind::nothing, {} } },
        { "no base", local, sealPassword(lower, incoming), std::nullopt, { Kind::copy, marked(incoming) } },
        { "base does not open", local, sealPassword(lower, incoming), QStringLiteral("v1.AAAA"),
            { Kind::copy, marked(incoming) } },
        { "password changed here since", local, sealPassword(lower, incoming), sealPassword(lower, olderBase),
            { Kind::copy, marked(incoming) } },
        { "clean update", local, sealPassword(lower, incoming), sealPassword(lower, sameBase),
            { Kind::write, written } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const PendingSave save { 1, id, c.payload, c.base };
        EXPECT_TRUE(decidePendingSave(c.local, save, key) == c.expected);
    }
}

TEST(PendingSaveFiles, DecodeAndEncode)
{
    const PendingSave save { 3, QStringLiteral("A"), QStringLiteral("v1.x/y"), std::nullopt };
    // An absent base is left out rather than written as null, though decoding accepts null too.
    // The slash is escaped here, unlike in NotePayload::encode().
    EXPECT_EQ(save.encode(), QByteArray(R"({"version":3,"id":"A","payload":"v1.x\/y"})"));
    EXPECT_EQ(PendingSave::decode(save.encode()), save);
    EXPECT_EQ(PendingSave::decode(R"({"version":1,"id":"a","payload":"p","base":null,"extra":1})")->base, std::nullopt);
    // version, id and payload are required, a fractional version is refused, and so is a base that
    // is a number. An unknown key is no error.
    for (const char *bad : { R"({"id":"a","payload":"p"})", R"({"version":1,"payload":"p"})",
             R"({"version":1,"id":"a"})", R"({"version":1.5,"id":"a","payload":"p"})",
             R"({"version":1,"id":"a","payload":"p","base":2})", "[]", "nope" })
        EXPECT_FALSE(PendingSave::decode(QByteArray(bad))) << bad;
}

TEST_F(PendingSaves, NoFolderDoesNothing)
{
    open();
    const int saves = fs.saves;
    const PendingSaveStore none;
    // A default store has no folder, so there is nothing to apply; the counts below prove that the
    // vault is not even saved.
    vault->replayPendingSaves(none);
    none.removeAll();
    EXPECT_TRUE(none.takeAll().empty());
    EXPECT_EQ(fs.saves, saves);
    EXPECT_EQ(changes, 0);
    // A folder that is a regular file lists nothing either.
    writeBytes(dir.path() + QStringLiteral("/flat"), "x");
    EXPECT_TRUE(PendingSaveStore(dir.path() + QStringLiteral("/flat")).takeAll().empty());
}

TEST_F(PendingSaves, MergesIntoTheVault)
{
    PasswordPayload here = passwordPayload(QStringLiteral("Bank"), QStringLiteral("old"));
    seed({ passwordItem(QStringLiteral("bank"), here, false, 7),
        passwordItem(QStringLiteral("trash"), passwordPayload(QStringLiteral("T"), QStringLiteral("t")), true, 2) });
    open();
    PasswordPayload changed = here;
    changed.password = QStringLiteral("new");
    changed.title = QStringLiteral("ignored title");
    changed.modifiedAt = at("2024-05-20T00:00:00Z");
    const PasswordPayload fresh = passwordPayload(QStringLiteral("Yeni"), QStringLiteral("n"));
    const PasswordPayload stray = passwordPayload(QStringLiteral("Stray"), QStringLiteral("s"));
    leave(QStringLiteral("1.pending"),
        { 1, QStringLiteral("BANK"), sealPassword(QStringLiteral("bank"), changed),
            sealPassword(QStringLiteral("bank"), here) });
    leave(QStringLiteral("2.pending"),
        { 1, QStringLiteral("NEW-ID"), sealPassword(QStringLiteral("new-id"), fresh), std::nullopt });
    // Has a base but no matching entry, so it is not created under its own id and becomes a marked
    // copy with a new one. The save for trash below is copied as well, and the trashed entry is
    // not revived.
    leave(QStringLiteral("3.pending"),
        { 1, QStringLiteral("elsewhere"), sealPassword(QStringLiteral("elsewhere"), stray),
            sealPassword(QStringLiteral("elsewhere"), stray) });
    leave(QStringLiteral("4.pending"),
        { 1, QStringLiteral("trash"), sealPassword(QStringLiteral("trash"), fresh), std::nullopt });
    writeBytes(folder() + QStringLiteral("/5.pending"), "not json");
    writeBytes(folder() + QStringLiteral("/notes.txt"), "left alone");

    vault->replayPendingSaves(pending);
    // The four merged files are gone. The one that is not JSON is back under its .pending name,
    // and notes.txt was not claimed because of its suffix.
    EXPECT_EQ(files(), (QStringList { QStringLiteral("5.pending"), QStringLiteral("notes.txt") }));
    // A clean update replaces the password and the date only, keeping rev.
    const auto bank = storedPassword(QStringLiteral("bank"));
    EXPECT_EQ(bank->password, QStringLiteral("new"));
    EXPECT_EQ(bank->title, QStringLiteral("Bank"));
    EXPECT_EQ(bank->modifiedAt, changed.modifiedAt);
    EXPECT_EQ(store->item(QStringLiteral("bank"))->rev, 7);
    EXPECT_TRUE(store->item(QStringLiteral("bank"))->dirty);
    // A new entry keeps the save's id in lowercase.
    const auto created = store->item(QStringLiteral("new-id"));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->id, QStringLiteral("new-id"));
    EXPECT_EQ(created->rev, 0);
    EXPECT_TRUE(created->dirty);
    // The other two became separate entries marked for review.
    int reviewed = 0;
    for (const auto &e : vault->passwords())
        if (e.payload.needsReview) {
            ++reviewed;
            EXPECT_NE(e.id, QStringLiteral("elsewhere"));
            EXPECT_NE(e.id, QStringLiteral("trash"));
        }
    EXPECT_EQ(reviewed, 2);
    EXPECT_TRUE(vault->password(QStringLiteral("trash"))->deleted);
    EXPECT_EQ(vault->password(QStringLiteral("bank"))->payload, *bank);
    // Four merged saves give one change notice, since they are applied as one batch.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(onDisk(), store->file);

    // The undecodable file is back after every merge.
    vault->replayPendingSaves(pending);
    EXPECT_EQ(files(), (QStringList { QStringLiteral("5.pending"), QStringLiteral("notes.txt") }));
    EXPECT_EQ(changes, 1);

    pending.removeAll();
    EXPECT_EQ(files(), QStringList { QStringLiteral("notes.txt") });
}

TEST_F(PendingSaves, SamePasswordIsDroppedWithoutReload)
{
    const PasswordPayload here = passwordPayload(QStringLiteral("A"), QStringLiteral("same"));
    seed({ passwordItem(QStringLiteral("a"), here, false, 1) });
    open();
    PasswordPayload other = here;
    // The password decides alone, so these notes are dropped with the save and the stored entry
    // stays as it is.
    other.notes = QStringLiteral("different notes");
    leave(QStringLiteral("x.pending"),
        { 1, QStringLiteral("a"), sealPassword(QStringLiteral("a"), other), std::nullopt });
    int reloads = 0;
    QObject::connect(vault.get(), &Vault::passwordsChanged, [&] { ++reloads; });
    const int saves = fs.saves;
    vault->replayPendingSaves(pending);
    EXPECT_TRUE(files().isEmpty());
    // The vault is still saved once although no entry changed, but neither change counter moves.
    EXPECT_EQ(fs.saves, saves + 1);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(*storedPassword(QStringLiteral("a")), here);
}

TEST_F(PendingSaves, LeftoverTakenFileGoesFirstAndANewerPendingWaits)
{
    open();
    const PasswordPayload first = passwordPayload(QStringLiteral("First"), QStringLiteral("1"));
    const PasswordPayload second = passwordPayload(QStringLiteral("Second"), QStringLiteral("2"));
    // A .taken name marks a save that was claimed but not finished. It is handled first, and
    // s.pending cannot be claimed while that name is in use, so it needs a second replay.
    leave(QStringLiteral("s.taken"),
        { 1, QStringLiteral("one"), sealPassword(QStringLiteral("one"), first), std::nullopt });
    leave(QStringLiteral("s.pending"),
        { 1, QStringLiteral("two"), sealPassword(QStringLiteral("two"), second), std::nullopt });
    vault->replayPendingSaves(pending);
    EXPECT_TRUE(store->item(QStringLiteral("one")));
    EXPECT_FALSE(store->item(QStringLiteral("two")));
    EXPECT_EQ(files(), QStringList { QStringLiteral("s.pending") });
    vault->replayPendingSaves(pending);
    EXPECT_TRUE(store->item(QStringLiteral("two")));
    EXPECT_TRUE(files().isEmpty());

    // Putting back a taken file when a newer one of its name waits drops it.
    leave(QStringLiteral("r.taken"), { 1, QStringLiteral("x"), QStringLiteral("v1.bad"), std::nullopt });
    leave(QStringLiteral("r.pending"), { 1, QStringLiteral("y"), QStringLiteral("v1.bad"), std::nullopt });
    vault->replayPendingSaves(pending); // the taken one does not open
    EXPECT_EQ(files(), QStringList { QStringLiteral("r.pending") });
}

TEST_F(PendingSaves, FailedVaultSaveIsDecidedAgainCleanly)
{
    const PasswordPayload here = passwordPayload(QStringLiteral("A"), QStringLiteral("mine"));
    seed({ passwordItem(QStringLiteral("a"), here, false, 1) });
    open();
    const PasswordPayload theirs = passwordPayload(QStringLiteral("A"), QStringLiteral("theirs"));
    // No base: kept as a separate entry.
    leave(QStringLiteral("c.pending"),
        { 1, QStringLiteral("a"), sealPassword(QStringLiteral("a"), theirs), std::nullopt });
    const VaultFile before = store->file;
    failSaves();
    vault->replayPendingSaves(pending);
    EXPECT_EQ(store->file, before); // nothing half-applied stays in memory
    // Kept under its claimed name, so the next replay finds it as a leftover and decides it again
    // against the unchanged vault. The retry then ends with two items, the original and one copy.
    EXPECT_EQ(files(), QStringList { QStringLiteral("c.taken") });
    EXPECT_EQ(changes, 0);

    healSaves();
    vault->replayPendingSaves(pending);
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(store->file.items.size(), 2u); // one copy, not two
    EXPECT_EQ(vault->passwords().size(), 2u);
    EXPECT_EQ(changes, 1);
}

TEST_F(PendingSaves, FilesAreHandledInNameOrder)
{
    // A listed name needs something in front of .pending: c.pending.tmp ends differently, .pending
    // has an empty stem, and a.taken carries the other suffix. The é sorts after b by its code
    // value.
    for (const char *name : { "b.pending", "a.pending", "\xC3\xA9.pending", "c.pending.tmp", ".pending", "a.taken" })
        writeBytes(folder() + QLatin1Char('/') + QString::fromUtf8(name), "x");
    QStringList names;
    for (const auto &url : VaultTestAccess::files(pending, QStringLiteral("pending")))
        names.append(url.mid(folder().size() + 1));
    EXPECT_EQ(
        names, (QStringList { QStringLiteral("a.pending"), QStringLiteral("b.pending"), QStringLiteral("é.pending") }));
    // The pending "a" waits while its taken name is in use.
    const auto taken = pending.takeAll();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_TRUE(taken[0].url.endsWith(QStringLiteral("/a.taken")));
    // The content x does not decode, yet the file is returned with an empty save, so the caller
    // still knows which file to put back.
    EXPECT_FALSE(taken[0].save);
    EXPECT_TRUE(QFileInfo::exists(folder() + QStringLiteral("/a.pending")));
}

TEST_F(PendingSaves, StaleTemporariesOfKilledWritersAreRemovedAtStart)
{
    // Hides the date helper of the same name that other tests use; here it gives a path in the
    // folder.
    const auto at = [this](const char *name) { return folder() + QLatin1Char('/') + QLatin1String(name); };
    const auto age = [](const QString &file) {
        // Access and modification time, both a billion seconds after the epoch, so the file counts
        // as old without any waiting.
        const struct timespec times[2] = { { 1'000'000'000, 0 }, { 1'000'000'000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // The first two are old unfinished writes of .pending and .taken files and must go. .z.json
    // has the same shape but another suffix, and w.pending is a complete save, so age alone must
    // not remove either.
    for (const char *name : { ".x.pending.Ab12Cd", ".y.taken.Zz99Yy", ".z.json.Qw12Er", "w.pending" }) {
        writeBytes(at(name), "x");
        age(at(name));
    }
    writeBytes(at(".v.pending.Fresh1"), "a write in progress");

    // The cleanup runs in the constructor, so a new store is built once the files exist; the
    // fixture's own store was made too early to see them.
    const PendingSaveStore started { folder() };
    EXPECT_EQ(files(),
        (QStringList { QStringLiteral(".v.pending.Fresh1"), QStringLiteral(".z.json.Qw12Er"),
            QStringLiteral("w.pending") }));
}
