// What another writer of the store changed, taken into the vault's lists
// item by item: the lists end as a vault opened on the store afresh lists
// them.
#include "VaultTestSupport.h"

#include <algorithm>

using namespace pellum;
using namespace pellum::test;

namespace {

const QString kN1 = QStringLiteral("n1");
const QString kN2 = QStringLiteral("n2");
const QString kP1 = QStringLiteral("p1");

// Takes its own copy, so the vault's list stays as it was. Used where the set of ids counts but
// their order does not.
QStringList sorted(QStringList ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<QString> notebooksOf(const Vault &v)
{
    const QStringList &names = v.noteNames().notebooks(v.notes());
    return { names.cbegin(), names.cend() };
}

// The sync's side of a case: what it writes into the store, and the ids it
// names; then, optionally, what happens between the copy of those items and
// their application.
struct Case {
    const char *name;
    // The ids it returns are what the vault is asked to look at. They may be spelled unlike the
    // stored ones, or name something that did not change.
    std::function<std::vector<QString>(LocalStore &)> sync;
    // May be left empty; the test calls it only when it is set.
    std::function<void(Vault &, LocalStore &)> meanwhile;
};

class ChangedItems : public ::testing::Test {
protected:
    // Declared before the vault that is built on it, so it is destroyed after the vault.
    LocalStore store { std::nullopt };
    std::unique_ptr<Vault> vault;

    // Also called by hand before each case of the table test. It only adds items, so the store has
    // to be emptied before it runs again.
    void SetUp() override
    {
        NotePayload first = notePayload(QStringLiteral("ilk"), QStringLiteral("gövde"));
        first.notebook = QStringLiteral("İş");
        store.upsert(noteItem(kN1, first, false, 3));
        store.upsert(noteItem(kN2, notePayload(QStringLiteral("ikinci")), false, 4));
        store.upsert(passwordItem(kP1, passwordPayload(QStringLiteral("site"), QStringLiteral("pw")), false, 5));
        // Did not open when the vault was opened.
        store.upsert(sealedItem(QStringLiteral("x1"), kinds::note, "not json", false, 6));
        // A clock of whole milliseconds, as the file keeps them.
        vault = std::make_unique<Vault>(store, testKey(), [] { return at("2024-06-01T12:00:00Z"); });
    }

    // The expected lists are not written out for each case: a second vault opened on the same
    // store is the measure. Order counts for notes and passwords, but not for damaged ids. Each
    // listed note is also looked up by id, because a lookup can go wrong while the list itself is
    // right.
    void expectAsReopened(const Vault &v)
    {
        const Vault fresh(store, testKey());
        EXPECT_EQ(v.notes(), fresh.notes());
        EXPECT_EQ(v.passwords(), fresh.passwords());
        EXPECT_EQ(sorted(v.tamperedIDs()), sorted(fresh.tamperedIDs()));
        EXPECT_EQ(v.undatedTrash(), fresh.undatedTrash());
        EXPECT_EQ(v.pendingCount(), fresh.pendingCount());
        EXPECT_EQ(v.passwordCounts(), fresh.passwordCounts());
        EXPECT_EQ(notebooksOf(v), notebooksOf(fresh));
        EXPECT_EQ(v.noteNames().notesIn({}), fresh.noteNames().notesIn({}));
        for (const Note &note : v.notes())
            EXPECT_EQ(v.note(note.id), fresh.note(note.id)) << note.id.toStdString();
    }
};

} // namespace

TEST_F(ChangedItems, TheListsEndAsAFreshOpeningListsThem)
{
    const std::vector<Case> cases = {
        { "a pulled edit",
            [](LocalStore &s) {
                // Title, body and notebook all change. No other note is in the old notebook, so
                // its name has to go from the notebook names as the new one comes in.
                NotePayload p = notePayload(QStringLiteral("ilk, düzeltilmiş"), QStringLiteral("yeni gövde"));
                p.notebook = QStringLiteral("Ev");
                s.upsert(noteItem(kN1, p, false, 9));
                return std::vector<QString> { kN1 };
            },
            {} },
        { "a pulled trash, dated and undated",
            [](LocalStore &s) {
                s.upsert(noteItem(kN1, notePayload(QStringLiteral("ilk"), {}, at("2024-05-20T10:00:00Z")), true, 9));
                // This JSON has no modification date, so the note must also turn up among the
                // undated trash, unlike the first one.
                s.upsert(sealedItem(kN2, kinds::note, R"({"title":"ikinci"})", true, 9));
                return std::vector<QString> { kN1, kN2 };
            },
            {} },
        { "purged: one gone, one a tombstone",
            [](LocalStore &s) {
                // The first item is n1, the first one SetUp() put in. It is taken out of the
                // vector directly, so the index must be rebuilt before upsert() looks up p1.
                s.file.items.erase(s.file.items.begin());
                s.rebuildIndex();
                s.upsert(StoredItem { kP1, kinds::password, QByteArray(), true, 5, true });
                return std::vector<QString> { kN1, kP1 };
            },
            {} },
        { "new from the server, named in another spelling",
            [](LocalStore &s) {
                // Stored as "N3" but named "n3" below: the item has to be found whatever the case
                // of its id, and listed in the stored spelling.
                s.upsert(noteItem(QStringLiteral("N3"), notePayload(QStringLiteral("üçüncü")), false, 9));
                s.upsert(passwordItem(QStringLiteral("p2"), passwordPayload(QStringLiteral("yeni"), QStringLiteral("x")),
                    false, 9));
                return std::vector<QString> { QStringLiteral("n3"), QStringLiteral("p2") };
            },
            {} },
        { "a conflict copy beside the server's version",
            [](LocalStore &s) {
                s.upsert(noteItem(kN2, notePayload(QStringLiteral("sunucunun")), false, 10));
                // Revision 0 and dirty: the copy has yet to be sent, so the pending count must
                // rise along with the list.
                s.upsert(noteItem(QStringLiteral("c1"), notePayload(QStringLiteral("ikinci (çakışma)")), false, 0, true));
                return std::vector<QString> { kN2, QStringLiteral("c1") };
            },
            {} },
        { "a password changed on the server",
            [](LocalStore &s) {
                PasswordPayload p = passwordPayload(QStringLiteral("site"), QStringLiteral("yeni"));
                p.needsReview = true;
                s.upsert(passwordItem(kP1, p, false, 11));
                return std::vector<QString> { kP1 };
            },
            {} },
        { "a version that does not open, and a damaged one that opens now",
            [](LocalStore &s) {
                // Sealed with another key, so n1 moves from the notes to the damaged ids, while x1
                // below goes the opposite way in the same run.
                s.upsert(sealedItem(kN1, kinds::note, notePayload(QStringLiteral("x")).encode(), false, 9, false,
                    testKey(99)));
                s.upsert(noteItem(QStringLiteral("x1"), notePayload(QStringLiteral("onarıldı")), false, 9));
                return std::vector<QString> { kN1, QStringLiteral("x1") };
            },
            {} },
        { "named for nothing that changed",
            [](LocalStore &) {
                // n2 is as it was and "yok" is neither in the store nor in the vault; both must
                // pass without effect.
                return std::vector<QString> { kN2, QStringLiteral("yok") };
            },
            {} },
        { "changed again by the vault after the copy",
            [](LocalStore &s) {
                s.upsert(noteItem(kN1, notePayload(QStringLiteral("sunucudan")), false, 9));
                return std::vector<QString> { kN1 };
            },
            [](Vault &v, LocalStore &) {
                // The vault does not list the pulled version yet: the edit is
                // made on what it shows, and it meets the stored version.
                v.updateNote(kN1, [](NotePayload &p) { p.body = QStringLiteral("yazılan"); });
            } },
        { "gone from the store after the copy",
            [](LocalStore &s) {
                s.upsert(noteItem(kN2, notePayload(QStringLiteral("sunucudan")), false, 9));
                return std::vector<QString> { kN2 };
            },
            [](Vault &, LocalStore &s) {
                // The tombstone arrives when the pulled version is already opened. Applying that
                // version must not bring the note back.
                s.upsert(StoredItem { kN2, kinds::note, QByteArray(), true, 10, false });
            } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same state. The file is replaced directly, so the index is
        // rebuilt before SetUp() adds items again and puts a new vault in place of the old one.
        TearDown();
        store.file = {};
        store.rebuildIndex();
        SetUp();
        // The sync runs first, as the argument, so the copy taken here already holds what it
        // wrote. What happens in "meanwhile" comes after both the copy and its opening.
        const Vault::ChangedItems changed = vault->changedItems(c.sync(store));
        OpenedItems opened = changed.open();
        if (c.meanwhile)
            c.meanwhile(*vault, store);
        vault->applyChanged(changed, std::move(opened));
        expectAsReopened(*vault);
    }
}

// An edit saved while the run was out is what the list shows afterwards,
// and an item the run changed too keeps the vault's version where the
// vault wrote last.
TEST_F(ChangedItems, AnEditSavedDuringTheRunStays)
{
    // Copied before the store gets revision 9, so what is opened below is the older version.
    // Applying it has to go by what the store holds by then.
    const Vault::ChangedItems changed = vault->changedItems({ kN1 });
    store.upsert(noteItem(kN1, notePayload(QStringLiteral("sunucudan")), false, 9));
    OpenedItems opened = changed.open();
    // A copy of the note, because saving the edit changes the list it comes from.
    const Note shown = *vault->note(kN1);
    NotePayload edited = shown.payload;
    edited.body = QStringLiteral("çalışırken yazılan");
    // The edit is based on the text that was shown, not on revision 9, which the vault has not
    // listed yet.
    vault->saveNoteEdit(kN1, shown.payload, edited);
    vault->applyChanged(changed, std::move(opened));
    ASSERT_TRUE(vault->note(kN1));
    const Vault fresh(store, testKey());
    EXPECT_EQ(vault->notes(), fresh.notes());
    // The typed text is in the lists, as the note or as its copy.
    const bool kept = std::any_of(vault->notes().begin(), vault->notes().end(),
        [](const Note &n) { return n.payload.body == QStringLiteral("çalışırken yazılan"); });
    EXPECT_TRUE(kept);
}

// Few changed notes are placed one by one; many at once rebuild the views'
// lists once rather than each note again.
TEST_F(ChangedItems, ManyUpdatedNotesAreAnnouncedOnce)
{
    std::vector<QString> ids;
    for (int i = 0; i < 100; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        store.upsert(noteItem(id, notePayload(id), false, 1));
        ids.push_back(id);
    }
    // So far only the store knows the hundred notes. The vault must list them first, or the next
    // round would bring new notes instead of updated ones.
    vault->reload();
    for (const QString &id : ids)
        store.upsert(noteItem(id, notePayload(id + QStringLiteral(" yeni")), false, 2));
    int updated = 0;
    int rearranged = 0;
    int changes = 0;
    QObject::connect(vault.get(), &Vault::noteUpdated, [&] { ++updated; });
    QObject::connect(vault.get(), &Vault::notesRearranged, [&] { ++rearranged; });
    QObject::connect(vault.get(), &Vault::notesChanged, [&] { ++changes; });
    const Vault::ChangedItems many = vault->changedItems(ids);
    vault->applyChanged(many, many.open());
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(rearranged, 1);
    EXPECT_EQ(changes, 1);
    expectAsReopened(*vault);

    store.upsert(noteItem(kN1, notePayload(QStringLiteral("tek")), false, 9));
    const Vault::ChangedItems one = vault->changedItems({ kN1 });
    vault->applyChanged(one, one.open());
    // The counters run on from the batch. A single note is announced by itself, so updated goes
    // from 0 to 1, rearranged stays at 1 and changes goes from 1 to 2.
    EXPECT_EQ(updated, 1);
    EXPECT_EQ(rearranged, 1);
    EXPECT_EQ(changes, 2);
}
