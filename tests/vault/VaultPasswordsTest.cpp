/*
 * Drives the vault's password calls and checks its list, the stored items, the saves and the
 * announcements against each other. Single edits come first, then conflicts, trashing and the kept
 * counts, and after them merging and the two imports. Merges and imports work from a plan: the
 * tests build the plan by hand or through fake importers, so they check how the vault applies it
 * and not how it is found. As with notes, an upsert straight into the store after opening stands
 * for a change the list has not seen.
 */
#include "VaultTestSupport.h"
#include "vault/VaultTestAccess.h"

#include <QRegularExpression>

using namespace pellum;
using namespace pellum::test;

namespace {

class Passwords : public VaultTest {
protected:
    // The id must be in the list, because the result is used without a check. Tests that expect an
    // entry to be missing ask the vault itself.
    PasswordEntry listed(const QString &id) { return *vault->password(id); }
};

// A type of its own, so the import test can tell that the parser's exception reaches the caller
// unchanged.
class ImportFailed : public std::exception { };

// Collects, for each field, the distinct values in order of first appearance, together with the
// ids that hold them. The comparison is exact: titles "Site", "Site" and "site" give two options,
// the first with two sources. The order of the entries matters, since the first one becomes the
// survivor of a merge.
PasswordMerge::Plan planOf(const std::vector<PasswordEntry> &entries)
{
    using namespace PasswordMerge;
    Plan plan;
    plan.entries = entries;
    auto fieldOf = [](const PasswordPayload &p, Field f) {
        switch (f) {
        case Field::title:
            return p.title;
        case Field::url:
            return p.url;
        case Field::username:
            return p.username;
        case Field::password:
            return p.password;
        case Field::otpauth:
            return p.otpauth;
        // Leaves the switch and meets the return below it, so the lambda has a return value on
        // every path.
        case Field::notes:
            break;
        }
        return p.notes;
    };
    for (Field f : kAllFields) {
        FieldPlan fp { f, {} };
        for (const auto &e : entries) {
            const QString v = fieldOf(e.payload, f);
            // Empty values make no option, so an option's index is not the index of its entry. If
            // the first of three entries has no notes, option 0 is the second entry's text.
            if (v.isEmpty())
                continue;
            auto it = std::find_if(fp.options.begin(), fp.options.end(), [&](const Option &o) { return o.value == v; });
            if (it == fp.options.end())
                fp.options.push_back({ v, { e.id } });
            else
                it->sources.append(e.id);
        }
        // A field that is empty in every entry is still added, with no options. Asking the plan
        // for its value then gives an empty string.
        plan.fields.emplace(f, fp);
    }
    return plan;
}

} // namespace

TEST_F(Passwords, AddDraftAndLookups)
{
    open();
    // The old date shows which dates are replaced. addPassword stamps both with the clock, while
    // saveFormDraft keeps the creation date and stamps just the modification date.
    PasswordPayload p = passwordPayload(QStringLiteral("site"), QStringLiteral("pw"), at("2020-01-01T00:00:00Z"));
    const PasswordEntry added = vault->addPassword(p);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}$")).match(added.id).hasMatch());
    EXPECT_EQ(added.payload.createdAt, clock);
    EXPECT_EQ(added.payload.modifiedAt, clock);
    EXPECT_EQ(vault->passwords().back(), added);
    EXPECT_EQ(*storedPassword(added.id), added.payload);

    p.reviewReason = QStringLiteral("draft");
    const PasswordEntry draft = vault->saveFormDraft(p);
    EXPECT_EQ(draft.payload.createdAt, at("2020-01-01T00:00:00Z"));
    EXPECT_EQ(draft.payload.modifiedAt, clock);
    // The test sets a reason but not this flag, so it is saveFormDraft that marks the entry for
    // review.
    EXPECT_TRUE(draft.payload.needsReview);
    EXPECT_EQ(draft.payload.reviewReason, QStringLiteral("draft"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(vault->pendingCount(), 2);

    // Fresh reads compare ids exactly and skip the trash.
    EXPECT_EQ(vault->storedPasswordsWithIDs({ added.id.toUpper() }).size(), 0u);
    vault->setDeleted(draft.id, true);
    // Both ids are asked for, and the draft just moved to the trash is left out.
    EXPECT_EQ(vault->storedPasswordsWithIDs({ added.id, draft.id }).size(), 1u);

    failSaves();
    EXPECT_THROW(vault->addPassword(p), FileSystemError);
    // The failed entry is in neither place. The trashed draft still counts, because the trash is
    // part of the list.
    EXPECT_EQ(vault->passwords().size(), 2u);
    EXPECT_EQ(store->file.items.size(), 2u);
}

// Covers calls that must do nothing, a review of an entry in the trash, and an update over a
// version the list has not seen.
TEST_F(Passwords, UpdateAndReview)
{
    PasswordPayload marked = passwordPayload(QStringLiteral("s"), QStringLiteral("x"));
    marked.needsReview = true;
    marked.reviewReason = QStringLiteral("draft");
    seed({ passwordItem(QStringLiteral("a"), passwordPayload(QStringLiteral("s"), QStringLiteral("x")), false, 2),
        passwordItem(QStringLiteral("t"), marked, true, 1) });
    open();
    const int saves = fs.saves;
    const auto pending = vault->pendingCount();
    // Sets the value the entry already has. The callback runs on a payload, and the outcome is
    // compared, so this is no change and the date checked below stays as seeded.
    vault->updatePassword(QStringLiteral("a"), [](PasswordPayload &p) { p.password = QStringLiteral("x"); });
    vault->updatePassword(QStringLiteral("missing"), [](PasswordPayload &p) { p.password = QStringLiteral("y"); });
    vault->markPasswordReviewed(QStringLiteral("a")); // already reviewed
    EXPECT_EQ(fs.saves, saves);
    EXPECT_EQ(vault->pendingCount(), pending);
    EXPECT_EQ(listed(QStringLiteral("a")).payload.modifiedAt, at("2024-05-01T10:00:00Z"));
    EXPECT_EQ(changes, 0);

    // Clears the flag and the reason together. The entry stays in the trash and keeps its
    // revision, so reviewing is not a way to restore it.
    vault->markPasswordReviewed(QStringLiteral("t"));
    EXPECT_TRUE(listed(QStringLiteral("t")).deleted);
    EXPECT_FALSE(listed(QStringLiteral("t")).payload.needsReview);
    EXPECT_FALSE(listed(QStringLiteral("t")).payload.reviewReason);
    EXPECT_TRUE(store->item(QStringLiteral("t"))->deleted);
    EXPECT_EQ(store->item(QStringLiteral("t"))->rev, 1);
    EXPECT_EQ(changes, 1);

    // The change applies to what the store holds now.
    PasswordPayload synced = passwordPayload(QStringLiteral("from sync"), QStringLiteral("x"));
    store->upsert(passwordItem(QStringLiteral("a"), synced, false, 3));
    // The list still has the title "s" at this point, while the store says "from sync". Applying
    // the callback to the listed payload would write the old title back over the synced one;
    // reading the store first keeps both changes and revision 3.
    vault->updatePassword(QStringLiteral("a"), [](PasswordPayload &p) { p.notes = QStringLiteral("n"); });
    EXPECT_EQ(storedPassword(QStringLiteral("a"))->title, QStringLiteral("from sync"));
    EXPECT_EQ(listed(QStringLiteral("a")).payload.title, QStringLiteral("from sync"));
    EXPECT_EQ(store->item(QStringLiteral("a"))->rev, 3);
}

// Password edits are stricter than note edits: an entry trashed elsewhere is a conflict here, even
// with the same content. An edit is written in place when the store still holds the entry live and
// as it was in base.
TEST_F(Passwords, SavePasswordEditMatrix)
{
    enum class Elsewhere { nothing, changed, trashed, tombstone, unstored };
    struct Case {
        const char *name;
        Elsewhere elsewhere;
        bool editChangesContent;
        bool copy;
        bool listedAfter;
    };
    // listedAfter is false in the two rows where the original no longer exists for the user.
    // Saving must drop it from the list as well as add the copy.
    const std::vector<Case> cases = {
        { "edit equal in content", Elsewhere::nothing, false, false, true },
        { "purged meanwhile: no stored item", Elsewhere::unstored, true, true, false },
        { "nothing changed elsewhere", Elsewhere::nothing, true, false, true },
        { "changed elsewhere", Elsewhere::changed, true, true, true },
        { "trashed elsewhere", Elsewhere::trashed, true, true, true },
        { "deleted for good", Elsewhere::tombstone, true, true, false },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("e%1").arg(n++);
        const PasswordPayload base = passwordPayload(QStringLiteral("Banka"), QStringLiteral("eski"));
        seed({ passwordItem(id, base, false, 4) });
        open();
        PasswordPayload theirs = base;
        theirs.password = QStringLiteral("başka");
        switch (c.elsewhere) {
        case Elsewhere::changed:
            store->upsert(passwordItem(id, theirs, false, 5));
            break;
        case Elsewhere::trashed:
            store->upsert(passwordItem(id, base, true, 5));
            break;
        case Elsewhere::tombstone:
            store->upsert(StoredItem { id, kinds::password, QByteArray(), true, 5, false });
            break;
        case Elsewhere::unstored:
            // Removes the last item directly, so the item seeded for this row has to be the last.
            // The vector was changed behind the store's back, and without rebuilding the index a
            // lookup by id would still point at the old position.
            store->file.items.erase(store->file.items.end() - 1);
            store->rebuildIndex();
            break;
        case Elsewhere::nothing:
            break;
        }
        // Empty in the unstored case. The later comparison then checks that saving did not bring
        // the purged entry back under its old id.
        const auto storedBefore = store->item(id);
        PasswordPayload edited = base;
        edited.modifiedAt = clock.addingSeconds(-100); // dates alone are no change
        if (c.editChangesContent)
            edited.password = QStringLiteral("yeni");
        const int savesBefore = fs.saves;
        const auto result = vault->savePasswordEdit(id, base, edited);
        EXPECT_EQ(result.has_value(), c.copy);
        EXPECT_EQ(vault->password(id).has_value(), c.listedAfter);
        if (c.copy) {
            const auto copy = vault->password(*result);
            ASSERT_TRUE(copy);
            // Unlike a note's copy, this one gets no suffix. The review flag, without a reason, is
            // what sets it apart.
            EXPECT_EQ(copy->payload.title, QStringLiteral("Banka"));
            EXPECT_EQ(copy->payload.password, QStringLiteral("yeni"));
            EXPECT_TRUE(copy->payload.needsReview);
            EXPECT_FALSE(copy->payload.reviewReason);
            EXPECT_EQ(copy->payload.modifiedAt, clock);
            EXPECT_EQ(store->item(id), storedBefore); // never written over
            // The original, if still listed, must now show the stored version, including its move
            // to the trash.
            if (c.listedAfter) {
                EXPECT_EQ(listed(id).payload, *storedPassword(id));
                EXPECT_EQ(listed(id).deleted, c.elsewhere == Elsewhere::trashed);
            }
        } else if (c.elsewhere == Elsewhere::nothing && c.editChangesContent) {
            EXPECT_EQ(storedPassword(id)->password, QStringLiteral("yeni"));
            EXPECT_EQ(storedPassword(id)->modifiedAt, clock);
            EXPECT_EQ(store->item(id)->rev, 4);
        } else {
            // Reached by the row whose edit differs just in its date.
            EXPECT_EQ(fs.saves, savesBefore);
        }
    }
}

TEST_F(Passwords, TrashPasswords)
{
    seed({ passwordItem(QStringLiteral("a"), passwordPayload(QStringLiteral("A"), QStringLiteral("1")), false, 3),
        passwordItem(QStringLiteral("b"), passwordPayload(QStringLiteral("B"), QStringLiteral("2"))),
        passwordItem(QStringLiteral("c"), passwordPayload(QStringLiteral("C"), QStringLiteral("3")), true) });
    open();
    // One id is already in the trash, one differs in case and one is unknown. None of them counts,
    // and since nothing changes, nothing is announced.
    EXPECT_EQ(vault->trashPasswords({ QStringLiteral("c"), QStringLiteral("A"), QStringLiteral("zz") }), 0);
    EXPECT_EQ(changes, 0);

    const VaultFile before = store->file;
    failSaves();
    EXPECT_THROW(vault->trashPasswords({ QStringLiteral("a"), QStringLiteral("b") }), FileSystemError);
    EXPECT_EQ(store->file, before);
    // The two entries share one save, so a failure must leave both live. Marking them in the list
    // before the write would show here.
    EXPECT_FALSE(listed(QStringLiteral("a")).deleted);
    healSaves();

    const int saves = fs.saves;
    // The result counts entries that were moved, not ids passed in: "c" was in the trash already,
    // so three ids give 2.
    EXPECT_EQ(vault->trashPasswords({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }), 2);
    EXPECT_EQ(fs.saves, saves + 1);
    for (const auto &id : { QStringLiteral("a"), QStringLiteral("b") }) {
        EXPECT_TRUE(listed(id).deleted);
        EXPECT_EQ(listed(id).payload.modifiedAt, clock);
        EXPECT_TRUE(store->item(id)->dirty);
    }
    EXPECT_EQ(store->item(QStringLiteral("a"))->rev, 3);
    EXPECT_EQ(changes, 1);

    // The trash window.
    clock = clock.addingSeconds(2'592'000);
    // "a" and "b" were dated when they were trashed and are now exactly 2,592,000 seconds old, the
    // last moment they are shown. "c" kept its older seeded date and is already outside; one
    // second later the other two are gone as well.
    EXPECT_EQ(vault->trashedPasswords().size(), 2u);
    clock = clock.addingSeconds(1);
    EXPECT_TRUE(vault->trashedPasswords().empty());
}

// The counts the sidebar shows are kept with the list, never recounted: after
// every kind of change they must equal a count of the list.
TEST_F(Passwords, CountsFollowEveryChangeOfTheList)
{
    PasswordPayload toReview = passwordPayload(QStringLiteral("R"), QStringLiteral("r"));
    toReview.needsReview = true;
    seed({ passwordItem(QStringLiteral("a"), passwordPayload(QStringLiteral("A"), QStringLiteral("1")), false, 3),
        passwordItem(QStringLiteral("r"), toReview),
        passwordItem(QStringLiteral("t"), passwordPayload(QStringLiteral("T"), QStringLiteral("3")), true) });
    open();
    // Counts the slow way. Entries in the trash count for nothing, even if they are marked for
    // review.
    const auto recount = [&] {
        Vault::PasswordCounts c;
        for (const PasswordEntry &e : vault->passwords())
            if (!e.deleted) {
                ++c.live;
                c.toReview += e.payload.needsReview ? 1 : 0;
            }
        return c;
    };
    // Compares twice on purpose. The recount catches counts that drift from the list, and the
    // fixed numbers catch a list that is wrong together with its counts.
    const auto expectCounts = [&](const char *step, qsizetype live, qsizetype review) {
        SCOPED_TRACE(step);
        EXPECT_EQ(vault->passwordCounts(), recount());
        EXPECT_EQ(vault->passwordCounts(), (Vault::PasswordCounts { live, review }));
    };
    expectCounts("opened", 2, 1);

    const PasswordEntry added = vault->addPassword(passwordPayload(QStringLiteral("N"), QStringLiteral("n")));
    expectCounts("added", 3, 1);
    PasswordPayload draft = passwordPayload(QStringLiteral("D"), QStringLiteral("d"));
    draft.reviewReason = QStringLiteral("draft");
    const PasswordEntry drafted = vault->saveFormDraft(draft);
    expectCounts("draft saved", 4, 2);
    vault->markPasswordReviewed(QStringLiteral("r"));
    expectCounts("reviewed", 4, 1);
    vault->updatePassword(added.id, [](PasswordPayload &p) { p.password = QStringLiteral("changed"); });
    expectCounts("updated", 4, 1);
    EXPECT_EQ(vault->trashPasswords({ added.id, drafted.id }), 2);
    // The draft was live and up for review, so trashing it lowers both numbers: 4 and 1 become 2
    // and 0. Restoring it brings its review mark back into the count, which gives 3 and 1.
    expectCounts("trashed", 2, 0);
    vault->setDeleted(drafted.id, false);
    expectCounts("restored", 3, 1);
    vault->setDeleted(QStringLiteral("t"), false);
    expectCounts("restored from the seed", 4, 1);
    // Trashing "a" takes it out of the live count, 4 to 3. Deleting it for good afterwards must
    // not subtract it a second time.
    vault->setDeleted(QStringLiteral("a"), true);
    vault->deleteForever(QStringLiteral("a"));
    expectCounts("deleted for good", 3, 1);

    // A failed write changes neither the list nor its counts.
    failSaves();
    EXPECT_THROW(vault->addPassword(passwordPayload(QStringLiteral("F"), QStringLiteral("f"))), FileSystemError);
    expectCounts("failed add", 3, 1);
    healSaves();

    vault->reload();
    expectCounts("reloaded", 3, 1);
}

// A merge plan is made from a snapshot, and the user may take a while to choose. These rows change
// the middle entry between the plan and the merge and check which changes make the vault refuse
// it.
TEST_F(Passwords, MergeMatrix)
{
    enum class After { nothing, edited, resaved, trashed, createdOnly };
    struct Case {
        const char *name;
        After after;
        bool merges;
    };
    // Saving an entry again with the same content moves its modification date, and that alone
    // makes the plan stale. A different creation date does not.
    const std::vector<Case> cases = {
        { "unchanged since the plan", After::nothing, true },
        { "an entry was edited", After::edited, false },
        { "an entry was saved again", After::resaved, false },
        { "an entry was trashed", After::trashed, false },
        { "only a creation date differs", After::createdOnly, true },
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A prefix per row, m0- to m4-, keeps the ids of different rows apart.
        const QString p = QStringLiteral("m%1-").arg(n++);
        PasswordPayload newest
            = passwordPayload(QStringLiteral("Site"), QStringLiteral("new"), at("2024-05-03T00:00:00Z"));
        // Neither the newest nor the oldest entry has the earliest creation date; the middle one
        // has it. So a merge that simply took the date of the first or last entry would be caught.
        newest.createdAt = at("2023-01-01T00:00:00Z");
        newest.needsReview = true;
        // Stands for a stored key the program does not know. It must still be in the survivor
        // after the merge.
        newest.extra.emplace(QStringLiteral("kept"), JSONValue(true));
        PasswordPayload middle
            = passwordPayload(QStringLiteral("Site"), QStringLiteral("mid"), at("2024-05-02T00:00:00Z"));
        middle.createdAt = at("2021-06-01T00:00:00Z");
        middle.notes = QStringLiteral("not A");
        PasswordPayload oldest
            = passwordPayload(QStringLiteral("site"), QStringLiteral("old"), at("2024-05-01T00:00:00Z"));
        oldest.notes = QStringLiteral("not B");
        const std::vector<PasswordEntry> entries = { { p + QStringLiteral("1"), newest, false },
            { p + QStringLiteral("2"), middle, false }, { p + QStringLiteral("3"), oldest, false } };
        seed({ passwordItem(entries[0].id, newest, false, 9), passwordItem(entries[1].id, middle),
            passwordItem(entries[2].id, oldest, false, 2) });
        open();
        const auto plan = planOf(entries);
        PasswordPayload changed = middle;
        switch (c.after) {
        case After::edited:
            changed.username = QStringLiteral("başka");
            break;
        case After::resaved:
            // Half a second is enough to count as a later save, so dates must not be rounded to
            // whole seconds when they are compared.
            changed.modifiedAt = changed.modifiedAt.addingSeconds(0.5);
            break;
        case After::createdOnly:
            changed.createdAt = at("2022-01-01T00:00:00Z");
            break;
        default:
            break;
        }
        // Runs in every row, and in the unchanged one it writes the same content back. The deleted
        // flag is set for the trashed row alone.
        store->upsert(passwordItem(entries[1].id, changed, c.after == After::trashed));
        const VaultFile before = store->file;
        const int changesBefore = changes;
        // The password options are "new", "mid" and "old" in the order of the entries, so index 2
        // picks the oldest one. The other fields have no choice and take their default.
        const PasswordMerge::Choices choices { { PasswordMerge::Field::password, PasswordMerge::Choice::option(2) } };
        const auto result = vault->mergePasswords(plan, choices);
        if (!c.merges) {
            EXPECT_FALSE(result);
            // A refused merge is not an exception: the result is empty, and the store and the
            // announcement count stay as they were.
            EXPECT_EQ(store->file, before);
            EXPECT_EQ(changes, changesBefore);
            continue;
        }
        ASSERT_TRUE(result);
        // The first entry of the plan survives, and 2 is the number of entries moved to the trash.
        EXPECT_EQ(*result, (Vault::MergeOutcome { entries[0].id, 2 }));
        const auto survivor = *storedPassword(entries[0].id);
        EXPECT_EQ(survivor.title, QStringLiteral("Site")); // first option
        EXPECT_EQ(survivor.password, QStringLiteral("old")); // chosen
        EXPECT_EQ(survivor.notes, QStringLiteral("not A\n\nnot B")); // joined by default
        EXPECT_EQ(survivor.createdAt, at("2021-06-01T00:00:00Z")); // earliest valid
        EXPECT_EQ(survivor.modifiedAt, clock);
        // The newest entry was marked for review. Having the user choose the values settles that,
        // so the mark is gone.
        EXPECT_FALSE(survivor.needsReview);
        EXPECT_EQ(survivor.extra.count(QStringLiteral("kept")), 1u);
        EXPECT_FALSE(store->item(entries[0].id)->deleted);
        EXPECT_EQ(store->item(entries[0].id)->rev, 9);
        for (std::size_t i = 1; i < 3; ++i) {
            const auto item = store->item(entries[i].id);
            EXPECT_TRUE(item->deleted);
            EXPECT_TRUE(item->dirty);
            // The entries merged away keep their own content, and just their date and trash state
            // change. Restoring one from the trash would give back its old password.
            PasswordPayload own = entries[i].payload;
            own.modifiedAt = clock;
            EXPECT_TRUE(storedPassword(entries[i].id)->sameContent(own));
            EXPECT_EQ(storedPassword(entries[i].id)->modifiedAt, clock);
            EXPECT_TRUE(listed(entries[i].id).deleted);
        }
        EXPECT_EQ(changes, changesBefore + 1);
    }
}

// A merge makes two saves: first the survivor with the merged values, then the move of the others
// to the trash. If the second fails, the merged entry stays and the other is still live, so there
// is a duplicate but no lost password. With the order reversed, a failure could leave an entry in
// the trash before its values were merged.
TEST_F(Passwords, MergeWhoseSecondWriteFails)
{
    const std::vector<PasswordEntry> entries
        = { { QStringLiteral("a"),
                passwordPayload(QStringLiteral("A"), QStringLiteral("1"), at("2024-05-02T00:00:00Z")), false },
              { QStringLiteral("b"), passwordPayload(QStringLiteral("B"), QStringLiteral("2")), false } };
    seed({ passwordItem(QStringLiteral("a"), entries[0].payload),
        passwordItem(QStringLiteral("b"), entries[1].payload, false, 6) });
    open();
    const StoredItem bBefore = *store->item(QStringLiteral("b"));
    const auto plan = planOf(entries);
    // A file system that lets the survivor's save through and fails the next.
    class SecondFails : public VaultFileSystem {
    public:
        // Counts the writes made through this object. Opening the vault again must not write, or
        // the survivor's save would be the second one and fail.
        int saves = 0;
        using VaultFileSystem::writeAtomically;
        // The using line above is needed because overriding one overload would otherwise hide the
        // base class's others of the same name.
        FileIdentity writeAtomically(const QString &path, const Producer &produce, const ReplaceGuard &guard) override
        {
            if (++saves == 2)
                throw FileSystemError("rename", EIO);
            return VaultFileSystem::writeAtomically(path, produce, guard);
        }
    } second;
    // The vault goes first, since the store it works on is replaced in the next line. The new
    // store reads the same path, so the seeded entries and the plan still match.
    vault.reset();
    store = std::make_unique<LocalStore>(path(), second);
    open();
    EXPECT_THROW(vault->mergePasswords(plan, {}), FileSystemError);
    EXPECT_EQ(storedPassword(QStringLiteral("a"))->modifiedAt, clock); // merged and kept
    EXPECT_EQ(*store->item(QStringLiteral("b")), bBefore);
    EXPECT_FALSE(listed(QStringLiteral("b")).deleted);
    EXPECT_EQ(listed(QStringLiteral("a")).payload, *storedPassword(QStringLiteral("a")));
    // The first half was saved and is announced, although the call ends in an exception. A
    // listener would otherwise keep showing the old survivor.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(VaultFile::decode(readBytes(path())), store->file);
}

// The parser and the planner are fakes that record what they are given. What is tested is the
// vault's part: which entries it passes on, and how it turns a plan into one save.
TEST_F(Passwords, CsvImportPlan)
{
    seed({ passwordItem(QStringLiteral("s1"), passwordPayload(QStringLiteral("S1"), QStringLiteral("p1")), false, 2),
        passwordItem(QStringLiteral("gone"), passwordPayload(QStringLiteral("G"), QStringLiteral("p2"))),
        passwordItem(QStringLiteral("old"), passwordPayload(QStringLiteral("T"), QStringLiteral("p3")), true) });
    open();
    std::vector<Date> parseTimes;
    std::vector<QString> seen;
    // These numbers do not follow from the plan below; codeAdded is 2 though one code can be
    // attached. The vault has to hand the plan's result back as it is and not count again.
    PasswordImportResult counts;
    counts.rows = 4;
    counts.added = 1;
    counts.needsReview = 1;
    counts.codeAdded = 2;
    PasswordCSVImporter importer;
    importer.parse = [&](const QByteArray &bytes, Date now) {
        // Lets the test cause a parse error by passing no bytes. It throws before a time is
        // recorded, so the failed call leaves no trace in parseTimes.
        if (bytes.isEmpty())
            throw ImportFailed();
        parseTimes.push_back(now);
        return ParsedPasswordCSV {};
    };
    importer.plan = [&](const ParsedPasswordCSV &, const std::vector<PasswordEntry> &stored) {
        for (const auto &e : stored)
            seen.push_back(e.id);
        PasswordImportPlan plan;
        PasswordPayload review = passwordPayload(QStringLiteral("S1"), QStringLiteral("other"));
        review.needsReview = true;
        plan.toAdd = { passwordPayload(QStringLiteral("New"), QStringLiteral("n")), review };
        plan.codeAdditions = { { QStringLiteral("s1"), QStringLiteral("otpauth://totp/a?secret=AAAA") },
            // in the trash, so not among the stored entries: skipped
            { QStringLiteral("old"), QStringLiteral("otpauth://totp/b?secret=BBBB") } };
        plan.result = counts;
        return plan;
    };
    const int saves = fs.saves;
    EXPECT_THROW(VaultTestAccess::applyPasswordImport(vault, {}, importer), ImportFailed);
    EXPECT_EQ(fs.saves, saves);

    clock = clock.addingSeconds(10);
    EXPECT_EQ(VaultTestAccess::applyPasswordImport(vault, "csv", importer), counts);
    // Two new entries and one changed one are written in a single save, so a failure could not
    // leave half an import behind.
    EXPECT_EQ(fs.saves, saves + 1);
    EXPECT_EQ(parseTimes, std::vector<Date> { clock });
    EXPECT_EQ(seen, (std::vector<QString> { QStringLiteral("s1"), QStringLiteral("gone") })); // live ones only
    EXPECT_EQ(storedPassword(QStringLiteral("s1"))->otpauth, QStringLiteral("otpauth://totp/a?secret=AAAA"));
    EXPECT_EQ(storedPassword(QStringLiteral("s1"))->modifiedAt, clock);
    EXPECT_EQ(store->item(QStringLiteral("s1"))->rev, 2);
    EXPECT_TRUE(storedPassword(QStringLiteral("old"))->otpauth.isEmpty());
    EXPECT_TRUE(store->item(QStringLiteral("old"))->deleted);
    ASSERT_EQ(vault->passwords().size(), 5u); // three listed before, two added
    // New entries are added at the end, in the order of the plan.
    EXPECT_EQ(vault->passwords()[3].payload.title, QStringLiteral("New"));
    EXPECT_TRUE(vault->passwords()[4].payload.needsReview);
    EXPECT_EQ(changes, 1);
}

// Gives the vault one code for each outcome a plan can hold, plus an attach whose target does not
// exist, and checks that the result, the list and the store agree with it.
TEST_F(Passwords, OneTimeCodeImportPlan)
{
    seed({ passwordItem(
        QStringLiteral("bank"), passwordPayload(QStringLiteral("Bank"), QStringLiteral("p")), false, 1) });
    open();
    // The first string is empty here, so the new entry takes the second one, the account, as both
    // its title and its user name.
    const OTPCode accountOnly { QString(), QStringLiteral("ali@example.com"), QStringLiteral("AAAA"),
        TOTPAlgorithm::sha1, 6, 30 };
    const OTPCode named { QStringLiteral("GitHub"), QStringLiteral("ali"), QStringLiteral("BBBB"),
        TOTPAlgorithm::sha256, 8, 30 };
    const OTPCode forBank { QStringLiteral("Bank"), QStringLiteral("ayse"), QStringLiteral("CCCC"), TOTPAlgorithm::sha1,
        6, 30 };
    const OTPCode lost { QStringLiteral("X"), QStringLiteral("y"), QStringLiteral("DDDD"), TOTPAlgorithm::sha1, 6, 30 };
    OTPImporter importer;
    importer.makePlan = [&](const std::vector<OTPCode> &codes, int skipped, const std::vector<PasswordEntry> &stored) {
        // The repeated code is passed on as well; sorting out duplicates is left to the planner.
        EXPECT_EQ(codes.size(), 5u);
        EXPECT_EQ(stored.size(), 1u);
        OTPMergePlan plan;
        plan.skipped = skipped;
        // The flag of newEntry ends up as the review mark of the entry. The attach to "nobody"
        // changes nothing, and existingEntry adds nothing.
        plan.items
            = { { 0, accountOnly, OTPMergeOutcome::newEntry(false) }, { 1, named, OTPMergeOutcome::newEntry(true) },
                  { 2, forBank, OTPMergeOutcome::attach(QStringLiteral("bank")) },
                  { 3, lost, OTPMergeOutcome::attach(QStringLiteral("nobody")) },
                  { 4, named, OTPMergeOutcome::existingEntry() } };
        return plan;
    };
    importer.otpauthURI = [](const OTPCode &c) { return QStringLiteral("otpauth://totp/x?secret=") + c.secret; };
    OTPParseResult parsed;
    parsed.codes = { accountOnly, named, forBank, lost, named };
    parsed.skipped = 3;
    const OTPMergeResult result = vault->addImportedCodes(parsed, importer);
    // The 2 counts both attach items, although one has no target, and the 3 is the number of
    // skipped codes handed through from the parser.
    EXPECT_EQ(result, (OTPMergeResult { 1, 2, 1, 1, 3 })); // the plan's counts, skipped attach included
    // The seeded entry and the two new ones; of five codes, the other three add no entry.
    ASSERT_EQ(vault->passwords().size(), 3u);
    const auto &first = vault->passwords()[1].payload;
    EXPECT_EQ(first.title, QStringLiteral("ali@example.com"));
    EXPECT_EQ(first.username, QStringLiteral("ali@example.com"));
    EXPECT_EQ(first.source, QStringLiteral("manual"));
    EXPECT_EQ(first.otpauth, QStringLiteral("otpauth://totp/x?secret=AAAA"));
    EXPECT_TRUE(first.url.isEmpty() && first.password.isEmpty() && first.notes.isEmpty());
    EXPECT_FALSE(first.needsReview);
    EXPECT_EQ(first.createdAt, clock);
    EXPECT_EQ(vault->passwords()[2].payload.title, QStringLiteral("GitHub"));
    EXPECT_TRUE(vault->passwords()[2].payload.needsReview);
    EXPECT_EQ(storedPassword(QStringLiteral("bank"))->otpauth, QStringLiteral("otpauth://totp/x?secret=CCCC"));
    EXPECT_EQ(listed(QStringLiteral("bank")).payload.modifiedAt, clock);
    EXPECT_EQ(changes, 1);
}

// Checks the plan by itself, so it needs no vault. A choice that does not suit its field must
// still give a value, because a merge can't leave a title empty when options exist.
TEST(PasswordMergePlan, ChoicesThatDoNotFitFallBackToTheFirstOption)
{
    using namespace PasswordMerge;
    PasswordPayload a = passwordPayload(QStringLiteral("A"), QStringLiteral("1"));
    // The date set below is earlier than b's but is marked as not valid. The merged entry must
    // therefore take b's creation date, which the last check compares.
    a.dateFlags.createdIsValid = false;
    a.createdAt = at("2000-01-01T00:00:00Z");
    a.notes = QStringLiteral("x");
    PasswordPayload b = passwordPayload(QStringLiteral("B"), QStringLiteral("2"));
    b.notes = QStringLiteral("y");
    const auto plan = planOf({ { QStringLiteral("a"), a, false }, { QStringLiteral("b"), b, false } });
    // There are two title options, so 5 is past the end and -1 is before the start. Joining is
    // refused for titles as well, and all three cases give "A".
    EXPECT_EQ(plan.value(Field::title, { { Field::title, Choice::option(5) } }), QStringLiteral("A"));
    EXPECT_EQ(plan.value(Field::title, { { Field::title, Choice::option(-1) } }), QStringLiteral("A"));
    EXPECT_EQ(plan.value(Field::title, { { Field::title, Choice::joined() } }), QStringLiteral("A"));
    EXPECT_EQ(plan.value(Field::otpauth, {}), QString()); // no options
    EXPECT_EQ(plan.defaultChoice(Field::notes), Choice::joined());
    // An explicit choice wins over joining, which is the default for notes.
    EXPECT_EQ(plan.value(Field::notes, { { Field::notes, Choice::option(1) } }), QStringLiteral("y"));
    // Only valid creation dates count.
    EXPECT_EQ(plan.mergedPayload({}, at("2024-07-01T00:00:00Z")).createdAt, b.createdAt);
}
