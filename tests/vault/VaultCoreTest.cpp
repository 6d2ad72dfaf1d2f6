/*
 * Drives a vault over a store whose file system can be made to fail, and checks that lists,
 * counts, signals and the file agree after each kind of change. The tests put sealed items into
 * the store, open the vault on it, change something through either of them and compare the
 * results. Where items are put into the store behind an open vault, reload() brings its lists up
 * to date. Background writes have to be waited for before the file is compared. The clock, the
 * file system and the count of announced changes are shared through the fixture.
 */
#include "VaultTestSupport.h"

#include "vault/PurposeLabels.h"
#include "vault/StoreSnapshot.h"
#include "vault/VaultTestAccess.h"

#include <QThreadPool>

#include <functional>
#include <string_view>
#include <thread>

using namespace pellum;
using namespace pellum::test;

namespace {

// The connected handlers keep the address of this object. It must stay in place after watch(), and
// the vault must not signal once it is gone.
struct SignalCounts {
    int notes = 0, passwords = 0, tampered = 0, pending = 0, notebooks = 0;
    void watch(Vault &v)
    {
        QObject::connect(&v, &Vault::notesChanged, [this] { ++notes; });
        QObject::connect(&v, &Vault::passwordsChanged, [this] { ++passwords; });
        QObject::connect(&v, &Vault::tamperedIDsChanged, [this] { ++tampered; });
        QObject::connect(&v, &Vault::pendingCountChanged, [this] { ++pending; });
        QObject::connect(&v, &Vault::customNotebooksChanged, [this] { ++notebooks; });
    }
};

// Keeps the order of the list, so comparing the result checks the order as well as the content.
QStringList ids(const std::vector<Note> &notes)
{
    QStringList out;
    for (const auto &n : notes)
        out.append(n.id);
    return out;
}

QStringList ids(const std::vector<PasswordEntry> &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out.append(e.id);
    return out;
}

// Only the id differs from one attachment to the next, so the tests tell them apart by it.
AttachmentMeta meta(const QString &id)
{
    AttachmentMeta m;
    m.id = id;
    m.name = QStringLiteral("a.jpg");
    m.mime = QStringLiteral("image/jpeg");
    m.size = 10;
    m.createdAt = QStringLiteral("2024-01-01T00:00:00.000Z");
    return m;
}

using Core = VaultTest;

} // namespace

TEST_F(Core, ReloadListsWhatOpensAndNamesWhatDoesNot)
{
    // Not the key the vault is opened with: w1 is sealed for the right id and kind and still does
    // not open.
    const auto other = testKey(99);
    // One item for each way an item can end up. The setting s1 and the empty tombstone t1 appear
    // neither in the lists nor among the damaged ids.
    seed({
        noteItem(QStringLiteral("N1"), notePayload(QStringLiteral("bir")), false, 0, true),
        passwordItem(QStringLiteral("p1"), passwordPayload(QStringLiteral("site"), QStringLiteral("pw")), false, 4),
        sealedItem(QStringLiteral("s1"), kinds::setting, "{}", false, 1),
        StoredItem { QStringLiteral("t1"), kinds::note, QByteArray(), true, 2, true },
        sealedItem(QStringLiteral("x1"), kinds::note, "not json"),
        sealedItem(QStringLiteral("d1"), kinds::note, R"({"title":"eski"})", true, 1),
        sealedItem(QStringLiteral("d2"), kinds::note, "[1]", true, 1),
        StoredItem { QStringLiteral("w1"), kinds::note,
            sealBytes(QByteArray("{}"), other, itemAssociatedData(QStringLiteral("w1"), kinds::note)), false, 0, false },
    });
    // An item sealed for another id or kind does not open under its own.
    auto moved = noteItem(QStringLiteral("elsewhere"), notePayload(QStringLiteral("x")));
    moved.id = QStringLiteral("x2");
    auto kindSwap = passwordItem(QStringLiteral("x3"), passwordPayload(QStringLiteral("t"), QStringLiteral("p")));
    kindSwap.kind = kinds::note;
    seed({ moved, kindSwap });
    open();

    EXPECT_EQ(ids(vault->notes()), (QStringList { QStringLiteral("N1"), QStringLiteral("d1") }));
    EXPECT_TRUE(vault->note(QStringLiteral("d1"))->deleted);
    EXPECT_FALSE(vault->note(QStringLiteral("n1"))); // lists compare exactly
    EXPECT_EQ(ids(vault->passwords()), QStringList { QStringLiteral("p1") });
    // Damaged ids come in the order of the store. "[1]" is valid JSON but not an object, so d2
    // counts as damaged just as the text that is no JSON does.
    EXPECT_EQ(vault->tamperedIDs(),
        (QStringList { QStringLiteral("x1"), QStringLiteral("d2"), QStringLiteral("w1"), QStringLiteral("x2"),
            QStringLiteral("x3") }));
    // d2 is here as well as among the damaged ids: it is trashed and has no date to be read. The
    // damaged items that are not trashed stay out.
    EXPECT_EQ(vault->undatedTrash(), (QSet<QString> { QStringLiteral("d1"), QStringLiteral("d2") }));
    // N1 and the tombstone t1: a deletion that is still to be sent counts like an edit.
    EXPECT_EQ(vault->pendingCount(), 2);
    EXPECT_FALSE(vault->referencedAttachmentIDs()); // failures make it unknowable
    // d1 is listed by notes() but trashed, which leaves N1.
    EXPECT_EQ(vault->activeNotes().size(), 1u);

    // An empty new note lives only in memory and survives a rebuild.
    const Note blank = vault->createNote();
    // Watching starts after the blank note is made, so the counts below belong to reload() alone.
    SignalCounts counts;
    counts.watch(*vault);
    vault->reload();
    EXPECT_EQ(vault->notes().back().id, blank.id);
    EXPECT_EQ(counts.notes + counts.passwords + counts.tampered + counts.pending, 0); // nothing changed
    EXPECT_EQ(changes, 0);
}

TEST_F(Core, NoItemOfASharedIDOpensAndNoneIsWrittenOver)
{
    // Forty days is past the window of thirty, so age alone would let the expiry below take both
    // t1 notes.
    const Date old = clock.addingSeconds(-40 * 86400.0);
    // A payload nested 200 000 deep, two notes of one id (spelled twice),
    // a note and a password under one id both ways round, two trashed
    // notes of one id long past the trash window, and what opens.
    const QByteArray deep
        = R"({"title":"derin","x":)" + QByteArray(200'000, '[') + QByteArray(200'000, ']') + QByteArrayLiteral("}");
    // "kalan" must stay first: it is the item edited later, and the comparison at the end skips
    // index 0 for that reason.
    const std::vector<StoredItem> items {
        noteItem(QStringLiteral("kalan"), notePayload(QStringLiteral("kalan"))),
        sealedItem(QStringLiteral("derin"), kinds::note, deep),
        noteItem(QStringLiteral("a1"), notePayload(QStringLiteral("ilk"))),
        passwordItem(QStringLiteral("p1"), passwordPayload(QStringLiteral("site"), QStringLiteral("pw"))),
        noteItem(QStringLiteral("A1"), notePayload(QStringLiteral("ikinci"))),
        passwordItem(QStringLiteral("b1"), passwordPayload(QStringLiteral("parola"), QStringLiteral("gizli"))),
        noteItem(QStringLiteral("b1"), notePayload(QStringLiteral("not"))),
        noteItem(QStringLiteral("c1"), notePayload(QStringLiteral("not"))),
        passwordItem(QStringLiteral("c1"), passwordPayload(QStringLiteral("parola"), QStringLiteral("gizli"))),
        noteItem(QStringLiteral("t1"), notePayload(QStringLiteral("çöp"), {}, old), true),
        noteItem(QStringLiteral("t1"), notePayload(QStringLiteral("çöp 2"), {}, old), true),
    };
    // Set directly, because upsert() would replace an item of the same id instead of adding a
    // second one beside it. The index then has to be rebuilt by hand.
    store->file.items = items;
    store->rebuildIndex();
    store->save();
    // Ids that differ only in case are shared too: "a1" and "A1" make one entry here.
    EXPECT_EQ(store->sharedIDs(),
        (QSet<QString> { QStringLiteral("a1"), QStringLiteral("b1"), QStringLiteral("c1"), QStringLiteral("t1") }));
    open();

    EXPECT_EQ(ids(vault->notes()), QStringList { QStringLiteral("kalan") });
    EXPECT_EQ(ids(vault->passwords()), QStringList { QStringLiteral("p1") });
    // Every item is named for itself, in its own spelling, so b1, c1 and t1 stand twice. Eight
    // items of shared ids and "derin" make the nine counted further down.
    EXPECT_EQ(vault->tamperedIDs(),
        (QStringList { QStringLiteral("derin"), QStringLiteral("a1"), QStringLiteral("A1"), QStringLiteral("b1"),
            QStringLiteral("b1"), QStringLiteral("c1"), QStringLiteral("c1"), QStringLiteral("t1"),
            QStringLiteral("t1") }));
    EXPECT_TRUE(vault->undatedTrash().isEmpty());
    for (const char *id : { "a1", "A1", "b1", "c1", "t1" }) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(vault->note(QString::fromLatin1(id)));
        EXPECT_FALSE(vault->password(QString::fromLatin1(id)));
    }
    EXPECT_EQ(ids(vault->storedPasswords()), QStringList { QStringLiteral("p1") });

    // Expiring the trash, changing what opens, adding to it and reopening
    // leave every one of them in the file as it was.
    vault->expireTrashIfDue();
    vault->updateNote(QStringLiteral("kalan"), [](NotePayload &p) { p.body = QStringLiteral("yeni"); });
    vault->createNote(QStringLiteral("yeni not"));
    vault->reload();
    EXPECT_EQ(vault->tamperedIDs().size(), 9);
    const StoredItems kept = onDisk().items;
    // The one item more is the new note. It is added behind the others, so the old items can still
    // be compared index by index.
    ASSERT_EQ(kept.size(), items.size() + 1);
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_EQ(kept[i], items[i]) << i;
    EXPECT_EQ(storedNote(QStringLiteral("kalan"))->body, QStringLiteral("yeni"));
}

TEST_F(Core, ReferencedAttachmentIDs)
{
    NotePayload withTwo = notePayload(QStringLiteral("a"));
    withTwo.attachments = { meta(QStringLiteral("11111111-1111-1111-1111-111111111111")),
        meta(QStringLiteral("22222222-2222-2222-2222-222222222222")) };
    NotePayload trashed = notePayload(QStringLiteral("b"));
    trashed.attachments = { meta(QStringLiteral("22222222-2222-2222-2222-222222222222")),
        meta(QStringLiteral("33333333-3333-3333-3333-333333333333")) };
    seed({ noteItem(QStringLiteral("a"), withTwo), noteItem(QStringLiteral("b"), trashed, true),
        StoredItem { QStringLiteral("s"), kinds::setting, QByteArray(), true, 1, false } });
    open();
    // The trashed note b counts as well, since it can still be restored. Two notes with two
    // attachments each give three ids, because one id is in both.
    EXPECT_EQ(vault->referencedAttachmentIDs(),
        (std::set<QString> { QStringLiteral("11111111-1111-1111-1111-111111111111"),
            QStringLiteral("22222222-2222-2222-2222-222222222222"),
            QStringLiteral("33333333-3333-3333-3333-333333333333") }));
    EXPECT_EQ(vault->allAttachments().size(), 3u);
    EXPECT_EQ(vault->attachment(QStringLiteral("b"), QStringLiteral("33333333-3333-3333-3333-333333333333"))->name,
        QStringLiteral("a.jpg"));

    struct Case {
        const char *name;
        StoredItem item;
    };
    NotePayload invalid = notePayload(QStringLiteral("c"));
    // An entry that could not be read may name any attachment, so the set of referenced ids is no
    // longer known. The result is then no set at all rather than an empty one, which would say
    // that nothing is referenced.
    invalid.invalidAttachments = { JSONValue(QStringLiteral("broken")) };
    NotePayload keptKey = notePayload(QStringLiteral("d"));
    keptKey.extra.emplace(QStringLiteral("attachments"), JSONValue(QStringLiteral("not a list")));
    const std::vector<Case> cases = {
        { "a setting with content", sealedItem(QStringLiteral("s"), kinds::setting, "{}") },
        { "invalid attachment entries", noteItem(QStringLiteral("c"), invalid) },
        { "an attachment list that did not decode", noteItem(QStringLiteral("d"), keptKey) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The whole file is put back after each case so that the cases do not add up. It is
        // assigned directly, hence the rebuilt index, and the last check shows that the ids are
        // known again.
        const VaultFile saved = store->file;
        store->upsert(c.item);
        vault->reload();
        EXPECT_FALSE(vault->referencedAttachmentIDs());
        store->file = saved;
        store->rebuildIndex();
        vault->reload();
        EXPECT_TRUE(vault->referencedAttachmentIDs());
    }
}

TEST_F(Core, StoreNoteBlankRules)
{
    // "written" is what storeNote() returns and "itemAfter" tells whether the store holds the item
    // afterwards. The two are separate because a call can take an item away without writing a
    // note.
    struct Case {
        const char *name;
        std::optional<qint64> storedRev; // none: not in the store
        bool deleted;
        bool written;
        bool itemAfter;
    };
    // A blank note that the server never had leaves nothing behind: with revision 0 the stored
    // item is removed. With revision 3 the blank text is stored and marked dirty, so that the
    // server learns of it. The deleted flag makes even a new blank note worth storing.
    const std::vector<Case> cases = {
        { "new blank, not stored", std::nullopt, false, false, false },
        { "new blank, stored but never synced", 0, false, false, false },
        { "new blank, known to the server", 3, false, true, true },
        { "blank with the deleted flag", std::nullopt, true, true, true },
    };
    open();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Note n = vault->createNote();
        if (c.storedRev)
            seed({ noteItem(n.id, notePayload(QStringLiteral("had text")), false, *c.storedRev, true) });
        // Read after the seeding, so that only what storeNote() does is counted.
        const int savesBefore = fs.saves;
        // The body is a space, a line break and a tab: for a note, line breaks are blank too.
        EXPECT_EQ(
            VaultTestAccess::storeNote(vault, n.id, notePayload(QString(), QStringLiteral(" \n\t")), c.deleted), c.written);
        EXPECT_EQ(store->item(n.id).has_value(), c.itemAfter);
        EXPECT_EQ(onDisk() == store->file, true);
        EXPECT_EQ(vault->pendingCount(), store->dirtyCount());
        // The case with revision 0 is left out: it returns false, but removing the stored item
        // still changes the file.
        if (!c.storedRev && !c.written) {
            EXPECT_EQ(fs.saves, savesBefore);
        }
        if (c.written) {
            // Storing keeps the revision the item had, 3 in the third case, and a new item starts
            // at 0.
            EXPECT_EQ(store->item(n.id)->rev, c.storedRev.value_or(0));
            EXPECT_TRUE(store->item(n.id)->dirty);
            EXPECT_EQ(store->item(n.id)->deleted, c.deleted);
        }
    }
    EXPECT_EQ(changes, 0); // the primitive never announces
}

TEST_F(Core, StoreNoteFailedSaveRestoresTheStore)
{
    // Trashed, clean and at revision 7. The write below would store it live and dirty, so an undo
    // that brought back only the payload would show.
    const StoredItem known = noteItem(QStringLiteral("k"), notePayload(QStringLiteral("eski")), true, 7, false);
    seed({ known });
    open();
    const Note fresh = vault->createNote();
    seed({ noteItem(fresh.id, notePayload(QStringLiteral("metin")), false, 0, true) });
    const VaultFile before = store->file;
    const auto pending = vault->pendingCount();
    failSaves();
    // The three calls need three kinds of undo: this one would add an item, the next replaces k
    // under the spelling "K", and the last removes one. The store is compared once after all of
    // them, so a trace left by any would show.
    EXPECT_THROW(VaultTestAccess::storeNote(vault, QStringLiteral("new-id"), notePayload(QStringLiteral("x")), false),
        FileSystemError);
    EXPECT_THROW(
        VaultTestAccess::storeNote(vault, QStringLiteral("K"), notePayload(QStringLiteral("yeni")), false), FileSystemError);
    // Emptying a never-synced new note takes it out of the store; undone too.
    EXPECT_THROW(VaultTestAccess::storeNote(vault, fresh.id, notePayload(QString()), false), FileSystemError);
    EXPECT_EQ(store->file, before);
    EXPECT_EQ(*store->item(QStringLiteral("k")), known);
    EXPECT_EQ(vault->pendingCount(), pending);
}

TEST_F(Core, StorePasswordRollsBackExactlyWhatItWrote)
{
    const StoredItem unsynced
        = passwordItem(QStringLiteral("e1"), passwordPayload(QStringLiteral("A"), QStringLiteral("a")));
    const StoredItem synced
        = passwordItem(QStringLiteral("e2"), passwordPayload(QStringLiteral("B"), QStringLiteral("b")), false, 5);
    seed({ unsynced, synced });
    open();
    const VaultFile before = store->file;
    SignalCounts counts;
    counts.watch(*vault);

    const PasswordEntry added { QStringLiteral("n1"), passwordPayload(QStringLiteral("N"), QStringLiteral("n")),
        false };
    // An "added" entry may carry the id of an item that exists already.
    const PasswordEntry clash { QStringLiteral("E1"), passwordPayload(QStringLiteral("A2"), QStringLiteral("a2")),
        false };
    const PasswordEntry update { QStringLiteral("e2"), passwordPayload(QStringLiteral("B2"), QStringLiteral("b2")),
        false };
    failSaves();
    // The failed batch holds a new id, an id already stored in another case, and an update.
    // Undoing it must take n1 out again but put e1 back as it was, although both were handed in as
    // added.
    EXPECT_THROW(vault->storePassword({ added, clash }, { update }), FileSystemError);
    EXPECT_EQ(store->file, before);
    EXPECT_EQ(counts.passwords + counts.pending, 0);
    EXPECT_EQ(changes, 0);

    healSaves();
    const PasswordEntry unlisted { QStringLiteral("zz"), passwordPayload(QStringLiteral("Z"), QStringLiteral("z")),
        true };
    // "zz" is passed as an update though no such entry exists, and with its deleted flag set. It
    // is added all the same, and stored live.
    vault->storePassword({ added }, { update, unlisted });
    // Updates are taken in before additions: e2 keeps its place, zz is appended, and n1 follows
    // although it stands in the first argument.
    EXPECT_EQ(ids(vault->passwords()),
        (QStringList { QStringLiteral("e1"), QStringLiteral("e2"), QStringLiteral("zz"), QStringLiteral("n1") }));
    EXPECT_EQ(vault->password(QStringLiteral("e2"))->payload.title, QStringLiteral("B2"));
    EXPECT_FALSE(vault->password(QStringLiteral("zz"))->deleted); // written live
    EXPECT_FALSE(store->item(QStringLiteral("zz"))->deleted);
    // The server's revision stays at 5 while the item turns dirty, so the change is still known to
    // be based on that version.
    EXPECT_EQ(store->item(QStringLiteral("e2"))->rev, 5);
    EXPECT_TRUE(store->item(QStringLiteral("e2"))->dirty);
    // e2, zz and n1; e1 was seeded clean and the failed batch left it so.
    EXPECT_EQ(vault->pendingCount(), 3);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(onDisk(), store->file);
    // With nothing to store, no change is announced.
    vault->storePassword({}, {});
    EXPECT_EQ(changes, 1);
}

TEST_F(Core, ExpireTrashIfDue)
{
    const Date old = clock.addingSeconds(-40 * 86400.0);
    const Date recent = clock.addingSeconds(-5 * 86400.0);
    // The revisions decide what a purge leaves behind: 0 for an item the server never had, 3 for
    // one it knows.
    seed({ noteItem(QStringLiteral("old-note"), notePayload(QStringLiteral("o"), {}, old), true, 0, false),
        passwordItem(QStringLiteral("old-pw"), passwordPayload(QStringLiteral("p"), QStringLiteral("x"), old), true, 3),
        noteItem(QStringLiteral("recent"), notePayload(QStringLiteral("r"), {}, recent), true, 2) });
    open();
    ASSERT_EQ(vault->notes().size(), 2u);

    vault->expireTrashIfDue(); // the first call after opening always runs
    // At revision 0 the note goes altogether. The password entry at revision 3 stays as an empty,
    // dirty tombstone, so that the deletion can be sent, and it alone makes up the pending count
    // of 1.
    EXPECT_FALSE(store->item(QStringLiteral("old-note")));
    EXPECT_EQ(store->item(QStringLiteral("old-pw"))->payload, QByteArray());
    EXPECT_TRUE(store->item(QStringLiteral("old-pw"))->dirty);
    EXPECT_EQ(ids(vault->notes()), QStringList { QStringLiteral("recent") });
    EXPECT_TRUE(vault->passwords().empty());
    EXPECT_EQ(vault->pendingCount(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(VaultTestAccess::lastTrashExpiry(vault), clock);
    // Written in the background.
    store->waitForWrites();
    EXPECT_EQ(onDisk(), store->file);

    // Syncs bring more old trashed items. A write that fails keeps the purge
    // in memory, says so, and the next write that lands takes it to disk.
    struct Step {
        const char *name;
        double advance; // seconds from the previous step's time
        bool failSave;
        bool purged;
    };
    // The advances add up. 86399 seconds after the first run is one second short of a day, so
    // nothing happens; 2 more make 86401 and the run is due. It counts although its write fails,
    // so the next is due exactly 86400 seconds later. A clock set back by an hour also makes a run
    // due, or a last run in the future would hold off the expiry.
    const std::vector<Step> steps = {
        { "within a day", 86399, false, false },
        { "a day later, the write fails", 2, true, true },
        { "a day after that, the write lands", 86400, false, true },
        { "clock moved back", -3600, false, true },
    };
    int n = 0;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        const QString id = QStringLiteral("late%1").arg(n++);
        // Revision 4, so a purged item stays in the store as a tombstone and its payload can be
        // looked at below.
        store->upsert(noteItem(id, notePayload(QStringLiteral("l"), {}, old), true, 4));
        clock = clock.addingSeconds(s.advance);
        fs.fault = s.failSave ? FaultyFileSystem::Fault::rename : FaultyFileSystem::Fault::none;
        const auto expiryBefore = VaultTestAccess::lastTrashExpiry(vault);
        vault->expireTrashIfDue();
        // The purge shows in memory at once, but the failure and the file's content are settled
        // only when the background write has ended.
        store->waitForWrites();
        EXPECT_EQ(store->item(id)->payload.isEmpty(), s.purged);
        EXPECT_EQ(VaultTestAccess::lastTrashExpiry(vault), s.purged ? std::optional<Date>(clock) : expiryBefore);
        EXPECT_EQ(store->lastWriteFailure().has_value(), s.failSave);
        if (s.purged && !s.failSave) { // what earlier steps left is on disk too
            EXPECT_EQ(onDisk(), store->file);
            // n has been raised already, so n - 2 is the item of the step before. When the write
            // lands, n is 3 and this is late1, whose purge failed to reach the disk.
            EXPECT_TRUE(store->item(QStringLiteral("late%1").arg(n - 2))->payload.isEmpty());
        }
        if (s.failSave) {
            EXPECT_NE(onDisk(), store->file);
        }
    }
    // One for the first run and one for each of the three steps that purged, including the one
    // whose write failed.
    EXPECT_EQ(changes, 4);

    // Nothing to purge: the run counts, but nothing is written.
    healSaves();
    // The steps moved the clock on by just under two days, so "recent" is now about nine days old
    // and still well inside the window.
    clock = clock.addingSeconds(2 * 86400.0);
    const int saves = fs.saves;
    vault->expireTrashIfDue();
    EXPECT_EQ(fs.saves, saves);
    EXPECT_EQ(VaultTestAccess::lastTrashExpiry(vault), clock);
    EXPECT_EQ(changes, 4);
}

// The trashed items are opened on another thread while the vault goes on
// changing: only what is still trashed as the scan saw it is purged, the
// rest waits for the next expiry.
TEST_F(Core, TrashScannedApartPurgesOnlyWhatIsStillAsScanned)
{
    const Date old = clock.addingSeconds(-40 * 86400.0);
    seed({ noteItem(QStringLiteral("kept-as-is"), notePayload(QStringLiteral("a"), {}, old), true),
        noteItem(QStringLiteral("restored"), notePayload(QStringLiteral("b"), {}, old), true),
        noteItem(QStringLiteral("replaced"), notePayload(QStringLiteral("c"), {}, old), true),
        passwordItem(QStringLiteral("old-pw"), passwordPayload(QStringLiteral("p"), QStringLiteral("x"), old), true) });
    open();
    std::optional<Vault::TrashScan> scan = vault->trashScanIfDue();
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->trashed.size(), 4u);
    EXPECT_FALSE(vault->trashScanIfDue()); // one scan at a time
    std::vector<QString> expired;
    // The thread is joined before anything changes, so that the restore and the replacement surely
    // come after the scan has looked at the old versions.
    std::thread looking([&] { expired = scan->expired(); });
    looking.join();
    EXPECT_EQ(expired.size(), 4u);
    // Meanwhile: one restored, one replaced by another old trashed version.
    vault->setDeleted(QStringLiteral("restored"), false);
    // The new version is old enough to expire as well. What keeps it is only that the scan saw
    // another one.
    store->upsert(noteItem(QStringLiteral("replaced"), notePayload(QStringLiteral("c2"), {}, old), true));

    // All four ids are handed in as expired. Each is held against the store again, and only the
    // two that have not changed since the scan are purged.
    vault->expireScannedTrash(*scan, expired);
    EXPECT_FALSE(store->item(QStringLiteral("kept-as-is")));
    EXPECT_FALSE(store->item(QStringLiteral("old-pw")));
    EXPECT_FALSE(store->item(QStringLiteral("restored"))->deleted);
    EXPECT_TRUE(store->item(QStringLiteral("replaced")));
    // The day until the next expiry runs from the scan, not from the purge.
    EXPECT_EQ(VaultTestAccess::lastTrashExpiry(vault), scan->at);
    store->waitForWrites();
    EXPECT_EQ(onDisk(), store->file);

    // A day later the replaced item goes too.
    clock = clock.addingSeconds(86400.0);
    // Exactly a day after the scan, the next run is due. It sees the replaced version as it now is
    // and purges it, while the restored note is no longer in the trash.
    vault->expireTrashIfDue();
    EXPECT_FALSE(store->item(QStringLiteral("replaced")));
    EXPECT_TRUE(store->item(QStringLiteral("restored")));
}

// A closing vault's plaintext is wiped and freed on a pool: the vault is
// left empty at once, and a text someone else still holds is left to them.
TEST_F(Core, PlaintextDroppedOnAPool)
{
    open();
    vault->createNote(QStringLiteral("Başlık"), QStringLiteral("gizli gövde"), QStringLiteral("Defter"),
        { QStringLiteral("etiket") });
    vault->addPassword(passwordPayload(QStringLiteral("Banka"), QStringLiteral("parola")));
    ASSERT_EQ(vault->foldedNotes().size(), 1u);
    // A copied QString shares its characters with the original, so wiping the vault's text in
    // place would show up here.
    const QString held = vault->notes().front().payload.body;
    QThreadPool pool;
    QFuture<void> dropped = vault->dropPlaintextOn(pool);
    // Checked before waiting for the pool: the lists must be empty as soon as the call returns,
    // however long the wiping takes.
    EXPECT_TRUE(vault->notes().empty());
    EXPECT_TRUE(vault->passwords().empty());
    EXPECT_EQ(vault->noteNames().activeCount(), 0);
    dropped.waitForFinished();
    EXPECT_EQ(held, QStringLiteral("gizli gövde"));
    vault.reset();
}

TEST_F(Core, CustomNotebooks)
{
    open();
    SignalCounts counts;
    counts.watch(*vault);
    EXPECT_TRUE(vault->customNotebooks().isEmpty());
    const int saves = fs.saves;
    // Adding nothing to a list that does not exist neither writes nor creates one.
    vault->saveCustomNotebooks({});
    EXPECT_EQ(fs.saves, saves);
    EXPECT_FALSE(store->file.sealedNotebooks);

    // Saving adds to the list instead of replacing it, and a name given twice is kept once. Names
    // compare exactly, so a spelling that differs only in its capital letter is another notebook.
    // The second call brings nothing new, which leaves two writes and two signals for three calls.
    vault->saveCustomNotebooks({ QStringLiteral("İş"), QStringLiteral("a/b"), QStringLiteral("İş") });
    vault->saveCustomNotebooks({ QStringLiteral("a/b") }); // already there: no write
    vault->saveCustomNotebooks({ QStringLiteral("iş"), QStringLiteral("Ev") });
    const QStringList expected { QStringLiteral("İş"), QStringLiteral("a/b"), QStringLiteral("iş"),
        QStringLiteral("Ev") };
    EXPECT_EQ(vault->customNotebooks(), expected);
    EXPECT_EQ(fs.saves, saves + 2);
    EXPECT_EQ(counts.notebooks, 2);
    EXPECT_EQ(changes, 0); // never synced
    EXPECT_EQ(store->dirtyCount(), 0);
    // The plaintext is a compact JSON array with escaped slashes.
    EXPECT_EQ(unseal(*onDisk().sealedNotebooks, testKey(), QLatin1String(labels::kNotebooks)),
        QByteArray("[\"\xC4\xB0\xC5\x9F\",\"a\\/b\",\"i\xC5\x9F\",\"Ev\"]"));

    // A failed save keeps both the file's list and the vault's.
    const auto sealedBefore = store->file.sealedNotebooks;
    failSaves();
    EXPECT_THROW(vault->saveCustomNotebooks({ QStringLiteral("Yeni") }), FileSystemError);
    EXPECT_EQ(store->file.sealedNotebooks, sealedBefore);
    EXPECT_EQ(vault->customNotebooks(), expected);
    healSaves();

    // The list survives a lock and unlock.
    vault.reset();
    store = std::make_unique<LocalStore>(path(), fs);
    open();
    EXPECT_EQ(vault->customNotebooks(), expected);

    // A list that does not open is ignored.
    store->file.sealedNotebooks
        = seal(QByteArray("{\"not\":\"a list\"}"), testKey(), QLatin1String(labels::kNotebooks));
    open();
    EXPECT_TRUE(vault->customNotebooks().isEmpty());
    // A proper list this time, but sealed with another key. It is ignored like the one of the
    // wrong shape.
    store->file.sealedNotebooks = seal(QByteArray("[\"x\"]"), testKey(3), QLatin1String(labels::kNotebooks));
    open();
    EXPECT_TRUE(vault->customNotebooks().isEmpty());
}

TEST_F(Core, RefusedServerVersionsAreShownWithTheTamperedItems)
{
    seed({ noteItem(QStringLiteral("N1"), notePayload(QStringLiteral("bir"))),
        noteItem(QStringLiteral("n2"), notePayload(QStringLiteral("iki"))) });
    open();
    EXPECT_TRUE(vault->tamperedIDs().isEmpty());
    // The sync run kept the local version of "N1" (spelled otherwise by the
    // server) over one that did not open.
    vault->noteRefusedServerVersions({ QStringLiteral("n1") });
    vault->reload();
    // Named in the spelling of the stored item, not in the one the server used.
    EXPECT_EQ(vault->tamperedIDs(), QStringList { QStringLiteral("N1") });
    // The local version is still there to read.
    EXPECT_EQ(ids(vault->notes()), (QStringList { QStringLiteral("N1"), QStringLiteral("n2") }));
}

// The unsynced count is kept with each change instead of counted on each:
// after every kind of change, by the store or by the vault, it is what a
// count of the items' flags gives.
TEST_F(Core, TheUnsyncedCountIsAFullCountAfterEveryKindOfChange)
{
    seed({ noteItem(QStringLiteral("n1"), notePayload(QStringLiteral("bir")), false, 3, false),
        noteItem(QStringLiteral("n2"), notePayload(QStringLiteral("iki")), true, 0, true),
        passwordItem(QStringLiteral("p1"), passwordPayload(QStringLiteral("site"), QStringLiteral("pw")), false, 2) });
    open();
    // Goes through the flags themselves and not through the kept number, so it can serve as the
    // measure for it.
    const auto counted = [this] {
        qsizetype n = 0;
        for (const StoredItem &item : store->file.items)
            n += item.dirty ? 1 : 0;
        return n;
    };
    // Ids made in one step and used in later ones, so they live outside the steps.
    QString made;
    QString entry;
    struct Step {
        const char *name;
        std::function<void()> change;
    };
    // The steps share one store and build on each other, so their order matters: the note made
    // here is trashed and then deleted by later steps, and the new entry is trashed together with
    // p1.
    const std::vector<Step> steps = {
        { "a clean item over a dirty one",
            [&] { store->upsert(noteItem(QStringLiteral("n2"), notePayload(QStringLiteral("iki")), true, 4, false)); } },
        { "a dirty item over a clean one",
            [&] { store->upsert(noteItem(QStringLiteral("N1"), notePayload(QStringLiteral("bir")), false, 3, true)); } },
        { "a new dirty item", [&] { store->upsert(noteItem(QStringLiteral("n3"), notePayload(QStringLiteral("üç")), false, 0, true)); } },
        { "a note made", [&] { made = vault->createNote(QStringLiteral("Yeni"), QStringLiteral("x")).id; } },
        { "a note edited", [&] { vault->updateNote(QStringLiteral("n1"), [](NotePayload &p) { p.body = QStringLiteral("y"); }); } },
        { "a note trashed", [&] { vault->setDeleted(made, true); } },
        { "a never sent note deleted for good", [&] { vault->deleteForever(made); } },
        { "a sent note deleted for good (a tombstone)", [&] { vault->deleteForever(QStringLiteral("n2")); } },
        { "an entry added", [&] { entry = vault->addPassword(passwordPayload(QStringLiteral("yeni"), QStringLiteral("z"))).id; } },
        { "entries trashed", [&] { vault->trashPasswords({ entry, QStringLiteral("p1") }); } },
        { "removed while unsynced", [&] { store->removeIfUnsynced(QStringLiteral("n3")); } },
        { "a batch restored after a failed write",
            [&] {
                // The batch adds the dirty n4 and puts a clean item over p1, which was trashed a
                // few steps before. restore() has to take back both effects on the count, not only
                // the items.
                StoreSnapshot snapshot(*store);
                snapshot.upsert({ noteItem(QStringLiteral("n4"), notePayload(QStringLiteral("dört")), false, 0, true),
                    noteItem(QStringLiteral("p1"), notePayload(QStringLiteral("x")), false, 9, false) });
                snapshot.restore();
            } },
        { "a failed write",
            [&] {
                // Saving is made to work again inside the step, because the later ones rely on it.
                failSaves();
                EXPECT_ANY_THROW(vault->createNote(QStringLiteral("Yazılamayan"), QStringLiteral("x")));
                healSaves();
            } },
        { "purged in the background", [&] { store->purgeInBackground({ QStringLiteral("n1") }, nullptr); } },
        { "everything marked for upload", [&] { store->markAllForUpload(); } },
        { "flags set directly, then counted again",
            [&] {
                // The store does not see flags set this way, so its kept count is stale until
                // recountDirty() runs. Code that writes to the items directly has to call it.
                for (std::size_t i = 0; i < store->file.items.size(); ++i)
                    store->file.items[i].dirty = false;
                store->recountDirty();
            } },
        { "the store reset", [&] { store->reset(LocalStore::ChangedFile::remove); } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(store->dirtyCount(), counted());
        // string_view compares the text, where two plain char pointers would compare addresses.
        // After the reset only the store's count is checked, without reloading the vault.
        if (std::string_view(step.name) != "the store reset") {
            vault->reload();
            EXPECT_EQ(vault->pendingCount(), counted());
        }
    }
}
