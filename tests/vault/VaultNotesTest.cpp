/*
 * Drives a vault of notes through its public calls and checks three places after them: the list
 * the vault keeps in memory, the items in the local store, and the file on disk. Tests seed the
 * store, open the vault, act, then compare; an upsert made straight into the store after opening
 * plays the part of a sync that the list has not seen yet. Two counters carry much of the proof:
 * saves made by the file system and change announcements made by the vault. Failing saves are
 * switched on after the setup, so that the call under test is the one that meets the error.
 */
#include "VaultTestSupport.h"

#include "vault/AttachmentError.h"
#include "vault/VaultTestAccess.h"

#include <QRegularExpression>

using namespace pellum;
using namespace pellum::test;

namespace {

// Everything but the id and the name is fixed, so two calls with the same arguments build equal
// values. Tests rely on this when they compare a stored attachment list with a freshly built one.
AttachmentMeta meta(const QString &id, const QString &name = QStringLiteral("a.jpg"))
{
    AttachmentMeta m;
    m.id = id;
    m.name = name;
    m.mime = QStringLiteral("image/jpeg");
    m.size = 10;
    m.createdAt = QStringLiteral("2024-01-01T00:00:00.000Z");
    return m;
}

const QString kAttachmentA = QStringLiteral("aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa");
const QString kAttachmentB = QStringLiteral("bbbbbbbb-bbbb-bbbb-bbbb-bbbbbbbbbbbb");

// Accepts 8-4-4-4-12 hex digits in lower case only. The digits that carry the UUID version are not
// checked, and an upper-case id fails.
bool isLowercaseUUID(const QString &id)
{
    static const QRegularExpression re(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    return re.match(id).hasMatch();
}

using Notes = VaultTest;

} // namespace

// Takes createNote through its three outcomes in one vault: a blank note kept in memory, a note
// with text written at once, and a write that fails. The later counts depend on the blank note
// still being listed.
TEST_F(Notes, CreateNote)
{
    open();
    const int saves = fs.saves;
    // A body made of spaces, a newline and a paragraph separator counts as blank, so Unicode white
    // space must be recognised too. Such a note is listed and can be looked up, but it causes no
    // save and no announcement.
    const Note blank = vault->createNote(QString(), QStringLiteral("  \n \u2029"));
    EXPECT_EQ(fs.saves, saves);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(VaultTestAccess::newBlankNotes(vault).contains(blank.id));
    EXPECT_TRUE(vault->isUnsavedBlank(blank));
    EXPECT_TRUE(vault->note(blank.id));

    const Note one = vault->createNote(QStringLiteral("a"), {}, QStringLiteral("İş"), { QStringLiteral("t") }, true);
    EXPECT_TRUE(isLowercaseUUID(one.id));
    EXPECT_EQ(one.payload.createdAt, clock);
    EXPECT_EQ(one.payload.modifiedAt, clock);
    const auto item = store->item(one.id);
    ASSERT_TRUE(item);
    // A note made here starts at revision 0 and dirty, which makes it pending. The pending count
    // below is 1 and not 2 because the blank note has no stored item.
    EXPECT_EQ(item->rev, 0);
    EXPECT_TRUE(item->dirty);
    EXPECT_EQ(*storedNote(one.id), one.payload);
    EXPECT_EQ(vault->notes().back(), one);
    EXPECT_EQ(vault->pendingCount(), 1);
    EXPECT_EQ(changes, 1);

    failSaves();
    EXPECT_THROW(vault->createNote(QStringLiteral("b")), FileSystemError);
    // The list holds the blank note and "a", while the store holds just "a". The note whose save
    // failed must appear in neither, so the list may not grow before the write has succeeded.
    EXPECT_EQ(vault->notes().size(), 2u);
    EXPECT_EQ(store->file.items.size(), 1u);
    EXPECT_EQ(changes, 1);
}

// Each row plays three versions against each other: base is what the editor started from, theirs
// is what the store holds now, and edited is what gets saved. A separate copy is expected when the
// stored body differs from base, when the note was deleted for good, or when it is stored but not
// listed. A move to the trash alone, or changed attachments alone, is no conflict, and the edit
// goes into the note itself.
TEST_F(Notes, SaveNoteEditConflictMatrix)
{
    enum class Elsewhere { nothing, bodyChanged, trashed, trashedAndChanged, deletedForGood, attachmentsOnly, notListed, gone };
    struct Case {
        const char *name;
        Elsewhere elsewhere;
        QString title;
        bool onlyDatesEdited;
        bool copy;
        QString copyTitle;
    };
    const QString suffixed = QStringLiteral("Başlık (çakışan kopya)");
    // The suffix is joined to the title with a space unless the title is empty. So "" gives the
    // bare suffix, while the title " " keeps its own space and gets the joining one, which makes
    // two spaces before the parenthesis.
    const std::vector<Case> cases = {
        { "edit of attachments and dates only", Elsewhere::nothing, QStringLiteral("Başlık"), true, false, {} },
        { "nobody else changed it", Elsewhere::nothing, QStringLiteral("Başlık"), false, false, {} },
        { "stored body changed elsewhere", Elsewhere::bodyChanged, QStringLiteral("Başlık"), false, true, suffixed },
        { "moved to the trash", Elsewhere::trashed, QStringLiteral("Başlık"), false, false, {} },
        { "moved to the trash and changed", Elsewhere::trashedAndChanged, QStringLiteral("Başlık"), false, true,
            suffixed },
        { "deleted for good elsewhere", Elsewhere::deletedForGood, QStringLiteral("Başlık"), false, true, suffixed },
        { "stored attachments changed", Elsewhere::attachmentsOnly, QStringLiteral("Başlık"), false, false, {} },
        { "empty title that conflicts", Elsewhere::bodyChanged, QString(), false, true,
            QStringLiteral("(çakışan kopya)") },
        { "blank title that conflicts", Elsewhere::bodyChanged, QStringLiteral(" "), false, true,
            QStringLiteral("  (çakışan kopya)") },
        { "stored but not listed", Elsewhere::notListed, QStringLiteral("Başlık"), false, true, suffixed },
        { "neither stored nor listed", Elsewhere::gone, QStringLiteral("Başlık"), false, false, {} },
    };
    // Gives the rows the ids note-0 to note-10, so a note left by an earlier row can't be mistaken
    // for the one under test.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("note-%1").arg(n++);
        NotePayload base = notePayload(c.title, QStringLiteral("gövde"));
        base.attachments = { meta(kAttachmentA) };
        // For these two values the note must be absent when the vault opens. notListed then gets
        // its item straight into the store further down, while gone stays without one.
        if (c.elsewhere != Elsewhere::gone && c.elsewhere != Elsewhere::notListed)
            seed({ noteItem(id, base, false, 2) });
        open();
        // Starts equal to base, and each branch changes just what its case is about. The upserts
        // bypass the vault, so its list still shows the old version when the edit is saved.
        NotePayload theirs = base;
        switch (c.elsewhere) {
        case Elsewhere::bodyChanged:
            theirs.body = QStringLiteral("başka cihaz");
            store->upsert(noteItem(id, theirs, false, 3));
            break;
        case Elsewhere::trashed:
            store->upsert(noteItem(id, theirs, true, 3));
            break;
        case Elsewhere::trashedAndChanged:
            theirs.body = QStringLiteral("başka cihaz");
            store->upsert(noteItem(id, theirs, true, 3));
            break;
        case Elsewhere::deletedForGood:
            // A note deleted for good is kept as an item with empty content and the deleted flag.
            // It is not dirty here, as if the deletion had come from elsewhere.
            store->upsert(StoredItem { id, kinds::note, QByteArray(), true, 3, false });
            break;
        case Elsewhere::attachmentsOnly:
            theirs.attachments.push_back(meta(kAttachmentB));
            store->upsert(noteItem(id, theirs, false, 3));
            break;
        case Elsewhere::notListed: // a sync brought it after the last rebuild
            store->upsert(noteItem(id, theirs, false, 3));
            break;
        default:
            break;
        }
        const auto storedBefore = store->item(id);
        const auto listedBefore = vault->note(id);
        NotePayload edited = base;
        // One second behind the clock, so a date taken over from the edit can be told from one the
        // vault stamps while saving.
        edited.modifiedAt = clock.addingSeconds(-1);
        // The edit drops the attachment on purpose. Saving text must ignore the editor's
        // attachment list and keep the stored one, or an old editor window would undo attachment
        // changes made meanwhile.
        edited.attachments.clear();
        if (!c.onlyDatesEdited)
            edited.body = QStringLiteral("benim metnim");
        const int changesBefore = changes;
        // Read after the upserts above, so the difference counts what saveNoteEdit itself writes.
        const int savesBefore = fs.saves;
        // Returns the id of the copy when one was made. An empty result covers two outcomes: the
        // edit was written into the note, or nothing was written at all.
        const auto result = vault->saveNoteEdit(id, base, edited);

        EXPECT_EQ(result.has_value(), c.copy);
        if (c.copy) {
            const auto copy = vault->note(*result);
            ASSERT_TRUE(copy);
            EXPECT_EQ(copy->payload.title, c.copyTitle);
            EXPECT_EQ(copy->payload.body, QStringLiteral("benim metnim"));
            EXPECT_EQ(copy->payload.modifiedAt, clock);
            EXPECT_FALSE(copy->deleted);
            EXPECT_EQ(*storedNote(*result), copy->payload);
            EXPECT_EQ(vault->notes().back().id, *result);
            // The stored version is never overwritten by the edit.
            EXPECT_EQ(store->item(id), storedBefore);
            // Refreshing the original and adding the copy are announced together, as one change.
            EXPECT_EQ(changes, changesBefore + 1);
        }
        // Checks what is left under the original id. notListed has no branch of its own, because
        // the copy checks above already show that its stored item was untouched.
        switch (c.elsewhere) {
        case Elsewhere::bodyChanged:
            EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("başka cihaz"));
            break;
        case Elsewhere::trashed: {
            // The user's own trash: the edit is written into the note, which stays there.
            const auto saved = storedNote(id);
            EXPECT_EQ(saved->body, QStringLiteral("benim metnim"));
            EXPECT_TRUE(store->item(id)->deleted);
            EXPECT_TRUE(vault->note(id)->deleted);
            EXPECT_EQ(vault->note(id)->payload, *saved);
            break;
        }
        case Elsewhere::trashedAndChanged:
            // The edit went to a copy, yet the listed original must now show the stored state.
            // Saving therefore also refreshes a list entry that was out of date.
            EXPECT_TRUE(vault->note(id)->deleted);
            EXPECT_EQ(vault->note(id)->payload.body, QStringLiteral("başka cihaz"));
            break;
        case Elsewhere::deletedForGood:
            EXPECT_FALSE(vault->note(id));
            break;
        case Elsewhere::attachmentsOnly: {
            const auto saved = storedNote(id);
            EXPECT_EQ(saved->body, QStringLiteral("benim metnim"));
            // The two sides are merged by field: the text comes from the edit, and both
            // attachments, A and B, come from the store.
            EXPECT_EQ(saved->attachments, theirs.attachments);
            EXPECT_EQ(saved->modifiedAt, clock);
            EXPECT_EQ(vault->note(id)->payload, *saved);
            break;
        }
        case Elsewhere::nothing:
            if (c.onlyDatesEdited) {
                // An edit that differs from base just in its date and attachments is dropped
                // without a write, and the listed note keeps its old date.
                EXPECT_EQ(fs.saves, savesBefore);
                EXPECT_EQ(vault->note(id), listedBefore);
            } else {
                EXPECT_EQ(storedNote(id)->body, QStringLiteral("benim metnim"));
                EXPECT_EQ(storedNote(id)->attachments, base.attachments); // the store's, not the edit's
                // A local write leaves the revision at the seeded 2; it does not count it up.
                EXPECT_EQ(store->item(id)->rev, 2);
                EXPECT_EQ(changes, changesBefore + 1);
            }
            break;
        case Elsewhere::gone:
            // With neither a stored item nor a listed note there is nothing to write into and
            // nothing to conflict with, so the edit ends without a copy, a save or an error.
            EXPECT_EQ(fs.saves, savesBefore);
            break;
        default:
            break;
        }
        // Whichever way the save went, the file must decode to the same content that the store
        // holds in memory.
        EXPECT_EQ(onDisk(), store->file);
    }
}

// Saving a conflicting edit has two steps: the list takes over the stored version, then the copy
// is written. When the write fails, the first step stays, since it shows what the store really
// holds, but no copy is listed and nothing is announced.
TEST_F(Notes, FailedConflictCopyKeepsTheRefreshedList)
{
    const NotePayload base = notePayload(QStringLiteral("t"), QStringLiteral("b"));
    seed({ noteItem(QStringLiteral("n"), base, false, 1) });
    open();
    NotePayload theirs = base;
    theirs.body = QStringLiteral("theirs");
    store->upsert(noteItem(QStringLiteral("n"), theirs, false, 2));
    const VaultFile before = store->file;
    NotePayload edited = base;
    edited.body = QStringLiteral("mine");
    // Switched on after the upsert, so the copy's write is the one that fails.
    failSaves();
    EXPECT_THROW(vault->saveNoteEdit(QStringLiteral("n"), base, edited), FileSystemError);
    EXPECT_EQ(store->file, before);
    EXPECT_EQ(vault->notes().size(), 1u);
    EXPECT_EQ(vault->note(QStringLiteral("n"))->payload.body, QStringLiteral("theirs"));
    EXPECT_EQ(changes, 0);
}

// The update calls share one rule: if the result equals what is stored, nothing is saved, dated or
// announced. The first four calls each hit a different reason for doing nothing.
TEST_F(Notes, UpdateFormsWriteOnlyRealChanges)
{
    seed({ noteItem(QStringLiteral("n"), notePayload(QStringLiteral("t")), false, 1) });
    open();
    const int saves = fs.saves;
    vault->setNotebook(QStringLiteral("n"), QString()); // already there
    // A change to the attachments made inside the updateNote callback does not count as a change.
    // Attachments go through addAttachment and removeAttachment.
    vault->updateNote(QStringLiteral("n"), [](NotePayload &p) { p.attachments.push_back(meta(kAttachmentA)); });
    // An unknown id is passed over without an exception, unlike in the attachment calls.
    vault->updateNote(QStringLiteral("unknown"), [](NotePayload &p) { p.title = QStringLiteral("x"); });
    vault->togglePinned(QStringLiteral("N")); // ids in the list compare exactly
    EXPECT_EQ(fs.saves, saves);
    EXPECT_EQ(changes, 0);

    // The clock moves before each toggle, so the date checked after the second one shows that this
    // write was stamped too and did not keep the first date.
    clock = clock.addingSeconds(60);
    vault->togglePinned(QStringLiteral("n"));
    EXPECT_TRUE(storedNote(QStringLiteral("n"))->pinned);
    clock = clock.addingSeconds(60);
    vault->togglePinned(QStringLiteral("n"));
    EXPECT_EQ(fs.saves, saves + 2);
    EXPECT_FALSE(storedNote(QStringLiteral("n"))->pinned);
    EXPECT_EQ(storedNote(QStringLiteral("n"))->modifiedAt, clock);
    EXPECT_EQ(vault->note(QStringLiteral("n"))->payload, *storedNote(QStringLiteral("n")));
    EXPECT_EQ(changes, 2);

    vault->setBody(QStringLiteral("n"), { QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("İş") });
    EXPECT_EQ(storedNote(QStringLiteral("n"))->notebook, QStringLiteral("İş"));
    // Still the seeded revision after three local writes.
    EXPECT_EQ(store->item(QStringLiteral("n"))->rev, 1);

    const VaultFile before = store->file;
    // Taken before the failing call, so the list can be compared whole, dates included, and not
    // just by its notebook.
    const auto listed = vault->note(QStringLiteral("n"));
    failSaves();
    EXPECT_THROW(vault->setNotebook(QStringLiteral("n"), QStringLiteral("Ev")), FileSystemError);
    EXPECT_EQ(store->file, before);
    EXPECT_EQ(vault->note(QStringLiteral("n")), listed);
}

// Follows notes that begin blank. While an id is in the set of new blank notes, emptying the note
// takes it out of the store again; once the id has left the set, emptying it is an ordinary edit.
TEST_F(Notes, BlankNoteLifecycle)
{
    open();
    const Note n = vault->createNote();
    vault->setBody(n.id, { QStringLiteral("Alışveriş"), {}, {} });
    ASSERT_TRUE(store->item(n.id));
    EXPECT_EQ(changes, 1);
    // Emptied again before any sync: back to memory only, no announcement.
    vault->setBody(n.id, { QString(), QString(), QString() });
    // The item is removed outright, with no deleted marker left behind, so nothing is pending. The
    // single announcement counted is the one for the text added before.
    EXPECT_FALSE(store->item(n.id));
    EXPECT_FALSE(onDisk().items.size());
    EXPECT_TRUE(vault->note(n.id));
    EXPECT_EQ(vault->pendingCount(), 0);
    EXPECT_EQ(changes, 1);
    vault->discardIfBlank(n.id);
    EXPECT_FALSE(vault->note(n.id));

    // A blank note the server knows is left alone.
    seed({ noteItem(QStringLiteral("known"), notePayload(QString()), false, 4) });
    // The item was seeded after the vault was opened, so the list must be read again before the
    // note can be found.
    vault->reload();
    vault->discardIfBlank(QStringLiteral("known"));
    EXPECT_TRUE(vault->note(QStringLiteral("known")));

    // A note with an attachment and no text is not blank.
    const Note pic = vault->createNote();
    // The attachment alone is enough to get the note written to the store, although it has no
    // title or body.
    vault->addAttachment(pic.id, meta(kAttachmentA));
    vault->discardIfBlank(pic.id);
    EXPECT_TRUE(vault->note(pic.id));
    EXPECT_TRUE(store->item(pic.id));

    // A new note that got text and is closed stays, and emptying it later
    // writes the empty text.
    const Note kept = vault->createNote();
    vault->setBody(kept.id, { QStringLiteral("x"), {}, {} });
    vault->discardIfBlank(kept.id);
    // Closing the note while it has text takes its id out of the set. That is why the next call,
    // which empties it, keeps the stored item, while the first note of this test lost its item in
    // the same step.
    EXPECT_FALSE(VaultTestAccess::newBlankNotes(vault).contains(kept.id));
    vault->setBody(kept.id, { QString(), QString(), QString() });
    ASSERT_TRUE(store->item(kept.id));
    EXPECT_EQ(storedNote(kept.id)->title, QString());

    // Trashing an unsaved blank removes it without writing.
    const Note gone = vault->createNote();
    const int saves = fs.saves;
    vault->setDeleted(gone.id, true);
    EXPECT_FALSE(vault->note(gone.id));
    EXPECT_FALSE(VaultTestAccess::newBlankNotes(vault).contains(gone.id));
    EXPECT_EQ(fs.saves, saves);
}

TEST_F(Notes, Attachments)
{
    NotePayload p = notePayload(QStringLiteral("t"));
    p.attachments = { meta(kAttachmentA, QStringLiteral("old.jpg")) };
    seed({ noteItem(QStringLiteral("n"), p, false, 1) });
    open();
    const int saves = fs.saves;
    // An attachment id can be in a note once. Adding it again keeps the first entry, so the name
    // stays old.jpg, and saves nothing.
    vault->addAttachment(QStringLiteral("n"), meta(kAttachmentA, QStringLiteral("new.jpg")));
    // Removing an attachment the note does not have is quietly ignored; a missing note, tested at
    // the end, is an error.
    vault->removeAttachment(QStringLiteral("n"), kAttachmentB);
    EXPECT_EQ(fs.saves, saves);
    EXPECT_EQ(vault->attachment(QStringLiteral("n"), kAttachmentA)->name, QStringLiteral("old.jpg"));

    vault->addAttachment(QStringLiteral("n"), meta(kAttachmentB));
    EXPECT_EQ(storedNote(QStringLiteral("n"))->attachments.size(), 2u);
    vault->removeAttachment(QStringLiteral("n"), kAttachmentA);
    EXPECT_EQ(storedNote(QStringLiteral("n"))->attachments, std::vector<AttachmentMeta> { meta(kAttachmentB) });
    // One for the add and one for the removal that had an effect.
    EXPECT_EQ(changes, 2);

    // Both calls must report a missing note in the same way. The failure line is reached when a
    // call returns normally, which would otherwise go unnoticed.
    for (bool add : { true, false }) {
        try {
            if (add)
                vault->addAttachment(QStringLiteral("missing"), meta(kAttachmentA));
            else
                vault->removeAttachment(QStringLiteral("missing"), kAttachmentA);
            ADD_FAILURE() << "no error";
        } catch (const AttachmentException &e) {
            EXPECT_EQ(e.error(), AttachmentError::notFound);
            EXPECT_EQ(e.text(), QStringLiteral("Ek bulunamadı."));
        }
    }
}

TEST_F(Notes, TrashRestoreAndDeleteForever)
{
    // The three items differ in what deletion has to leave behind: "n" and "p" have revisions 3
    // and 2, while "fresh" has revision 0 and is still pending.
    seed({ noteItem(QStringLiteral("n"), notePayload(QStringLiteral("t")), true, 3),
        passwordItem(QStringLiteral("p"), passwordPayload(QStringLiteral("s"), QStringLiteral("x")), false, 2),
        noteItem(QStringLiteral("fresh"), notePayload(QStringLiteral("f")), false, 0, true) });
    open();
    // Trashing an item already in the trash still writes and dates it.
    vault->setDeleted(QStringLiteral("n"), true);
    EXPECT_EQ(storedNote(QStringLiteral("n"))->modifiedAt, clock);
    EXPECT_TRUE(store->item(QStringLiteral("n"))->dirty);
    EXPECT_EQ(store->item(QStringLiteral("n"))->rev, 3);
    clock = clock.addingSeconds(5);
    vault->setDeleted(QStringLiteral("n"), false);
    EXPECT_FALSE(vault->note(QStringLiteral("n"))->deleted);
    EXPECT_FALSE(store->item(QStringLiteral("n"))->deleted);
    EXPECT_EQ(vault->note(QStringLiteral("n"))->payload.modifiedAt, clock);

    // The same call serves notes and passwords; the id alone decides which list is changed.
    vault->setDeleted(QStringLiteral("p"), true);
    EXPECT_TRUE(vault->password(QStringLiteral("p"))->deleted);
    EXPECT_TRUE(store->item(QStringLiteral("p"))->deleted);
    EXPECT_EQ(storedPassword(QStringLiteral("p"))->modifiedAt, clock);
    EXPECT_EQ(changes, 3);
    const int saves = fs.saves;
    vault->setDeleted(QStringLiteral("nobody"), true);
    EXPECT_EQ(fs.saves, saves);

    // Deleting for good, with a failing save first.
    const VaultFile before = store->file;
    failSaves();
    EXPECT_THROW(vault->deleteForever(QStringLiteral("n")), FileSystemError);
    EXPECT_EQ(store->file, before);
    EXPECT_TRUE(vault->note(QStringLiteral("n")));
    healSaves();
    vault->deleteForever(QStringLiteral("n"));
    vault->deleteForever(QStringLiteral("fresh"));
    vault->deleteForever(QStringLiteral("p"));
    // An item with a revision leaves a dirty marker without content, so the deletion can still be
    // sent on. "fresh" at revision 0 has no one to tell and disappears completely.
    EXPECT_EQ(
        *store->item(QStringLiteral("n")), (StoredItem { QStringLiteral("n"), kinds::note, QByteArray(), true, 3, true }));
    EXPECT_FALSE(store->item(QStringLiteral("fresh")));
    EXPECT_TRUE(vault->notes().empty());
    EXPECT_TRUE(vault->passwords().empty());
    // The markers of "n" and "p". The announcements rise from 3 to 6 for the three deletions, and
    // the failed attempt adds none.
    EXPECT_EQ(vault->pendingCount(), 2);
    EXPECT_EQ(changes, 6);
    vault->deleteForever(QStringLiteral("fresh")); // nothing stored any more
    EXPECT_EQ(changes, 6);
}

// The trash shows items for 2,592,000 seconds, which is 30 days of 86,400. The limit is inclusive:
// "edge" is exactly that old and stays, "older" is one second past it and drops out. "undated"
// carries 29 February 2023, a day that does not exist, and an item without a valid date is kept in
// view.
TEST_F(Notes, TrashedNotesWindow)
{
    const Date cutoff = clock.addingSeconds(-2'592'000);
    seed({ noteItem(QStringLiteral("edge"), notePayload(QStringLiteral("a"), {}, cutoff), true),
        noteItem(QStringLiteral("older"), notePayload(QStringLiteral("b"), {}, cutoff.addingSeconds(-1)), true),
        sealedItem(
            QStringLiteral("undated"), kinds::note, R"({"title":"c","modifiedAt":"2023-02-29T10:00:00Z"})", true),
        noteItem(QStringLiteral("live"), notePayload(QStringLiteral("d"))) });
    open();
    QStringList listed;
    for (const auto &n : VaultTestAccess::trashedNotes(vault))
        listed.append(n.id);
    EXPECT_EQ(listed, (QStringList { QStringLiteral("edge"), QStringLiteral("undated") }));
}

// A batch is written in one save, so it is added whole or not at all. The first attempt fails and
// must leave the store and the list empty.
TEST_F(Notes, ImportedAndRestoredBatches)
{
    open();
    const std::vector<Vault::NoteDraft> drafts
        = { { QString(), QString(), QStringLiteral("İçe") }, { QStringLiteral("B"), QStringLiteral("b"), QString() } };
    failSaves();
    EXPECT_THROW(vault->addImportedNotes(drafts), FileSystemError);
    EXPECT_TRUE(store->file.items.empty());
    EXPECT_TRUE(vault->notes().empty());
    EXPECT_EQ(changes, 0);
    healSaves();
    vault->addImportedNotes(drafts);
    ASSERT_EQ(vault->notes().size(), 2u);
    EXPECT_EQ(vault->notes()[0].payload.notebook, QStringLiteral("İçe"));
    EXPECT_EQ(vault->notes()[0].payload.createdAt, clock);
    EXPECT_EQ(store->file.items.size(), 2u); // the draft without text too
    EXPECT_EQ(changes, 1);
    const int saves = fs.saves;
    // An empty import still saves and announces, whereas the empty restore below does neither.
    vault->addImportedNotes({});
    EXPECT_EQ(fs.saves, saves + 1);
    EXPECT_EQ(changes, 2);

    vault->addRestored({}, {});
    EXPECT_EQ(fs.saves, saves + 1);
    EXPECT_EQ(changes, 2);
    const Note restored { QStringLiteral("r1"), notePayload(QStringLiteral("Yedek (yedekten)")), false };
    const PasswordEntry entry { QStringLiteral("r2"), passwordPayload(QStringLiteral("site"), QStringLiteral("pw")),
        false };
    vault->addRestored({ restored }, { entry });
    // A restored note goes in exactly as given, with its own id and dates, while imported drafts
    // are dated with the clock.
    EXPECT_EQ(vault->notes().back(), restored);
    EXPECT_EQ(vault->passwords().back(), entry);
    EXPECT_EQ(*storedPassword(QStringLiteral("r2")), entry.payload);
    EXPECT_EQ(changes, 3);
    // Two imported notes and two restored items, all waiting to be synced.
    EXPECT_EQ(vault->pendingCount(), 4);
}
