/*
 * Checks the lists an opened vault yields for display: notes by scope and search text, passwords,
 * notebook names and tag counts, plus the names shown for password entries. The list tests put
 * items into the store with seed, call open so that a vault exists, and then compare the titles of
 * a query's result in exact order. Later tests change the vault or the store between queries, to
 * show that searches follow edits, trashing and reloads. The notebook tests also make writes fail
 * and then recover, and look at what memory, disk and the old settings hold after each step.
 */
#include "app/model/UIState.h"
#include "vault/DateTexts.h"

#include "app/model/AppModelTestAccess.h"
#include "platform/UserDefaults.h"
#include "vault/VaultTestSupport.h"

#include <QJsonArray>

using namespace pellum;
using namespace pellum::test;

namespace {

const QString kTitleA = QStringLiteral("00000000-0000-0000-0000-00000000000a");

// Pads n with zeros to twelve decimal digits, so id(1) ends in 000000000001 and id(100) in
// 000000000100. Ids made from rising numbers therefore also sort in that order as text.
QString id(int n)
{
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The defaults give an unpinned note with no notebook, tags or body, so a call spells out only
// what its case depends on.
NotePayload note(const QString &title, const char *modified, const QString &notebook = {}, const QStringList &tags = {},
    bool pinned = false, const QString &body = {})
{
    NotePayload p = notePayload(title, body, at(modified));
    p.notebook = notebook;
    p.tags = tags;
    p.pinned = pinned;
    return p;
}

// Lets expected lists hold Turkish letters in plain literals, which are decoded as UTF-8 here.
QStringList utf8(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out.append(QString::fromUtf8(t));
    return out;
}

QStringList titles(const std::vector<Note> &notes)
{
    QStringList out;
    for (const Note &n : notes)
        out.append(n.payload.title);
    return out;
}

// Reads the stored title, not the display title, so an untitled entry shows up as an empty string
// in the expected lists.
QStringList titles(const std::vector<PasswordEntry> &entries)
{
    QStringList out;
    for (const PasswordEntry &e : entries)
        out.append(e.payload.title);
    return out;
}

class ListQueries : public VaultTest {
protected:
    // "now" is 2024-06-01 12:00 in UTC (the fixture's vault clock).
    DateContext utc()
    {
        // The lambda reads the fixture's clock when it is called, not when the context is made. It
        // captures this, so the context must not outlive the test.
        DateContext c;
        c.zone = QTimeZone::utc();
        c.now = [this] { return clock; };
        return c;
    }

    // Seeds the shared notes and opens the vault, so anything else a test wants to seed must go in
    // before this call. Notes 1 and 4 have the same date to exercise ties, note 4 carries one tag
    // twice, note 5 is pinned but in the trash and alone uses its notebook and tag, and note 6 has
    // neither notebook nor tags.
    void seedNotes()
    {
        seed({
            noteItem(id(1),
                note(QStringLiteral("Alışveriş"), "2024-05-30T10:00:00Z", QStringLiteral("Kişisel"),
                    { QStringLiteral("ev") })),
            noteItem(id(2),
                note(QStringLiteral("Toplantı"), "2024-06-01T09:00:00Z", QStringLiteral("İş"),
                    { QStringLiteral("Zeka"), QStringLiteral("ev") })),
            noteItem(id(3), note(QStringLiteral("Sabit"), "2024-05-01T10:00:00Z", QStringLiteral("İş"), {}, true)),
            noteItem(id(4),
                note(QStringLiteral("Café notları"), "2024-05-30T10:00:00Z", QStringLiteral("Okuma"),
                    { QStringLiteral("ev"), QStringLiteral("ev"), QStringLiteral("abc") }, false,
                    QStringLiteral("- [x] bir\n- [ ] iki\n- [ ] üç"))),
            noteItem(id(5),
                note(QStringLiteral("Çöpteki"), "2024-05-31T10:00:00Z", QStringLiteral("Gezi"),
                    { QStringLiteral("eski") }, true),
                true),
            noteItem(id(6), note(QStringLiteral("Boş defter"), "2024-05-29T10:00:00Z")),
        });
        open();
    }
};

} // namespace

// Runs each scope and query over the same six notes. Sabit is the oldest live note, dated 1 May,
// yet leads because it is pinned; Alışveriş and Café notları share 30 May and so stay in seeded
// order. ALIS has to find Alışveriş, which takes more than stripping accents, because the dotless
// ı has no decomposition into i plus a mark.
TEST_F(ListQueries, ScopesFiltersAndOrder)
{
    seedNotes();
    const DateContext now = utc();
    struct Case {
        NoteScope scope;
        QString query;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        // Pinned first, then newest first; equal times keep the vault's order.
        { NoteScope::all(), {}, utf8({ "Sabit", "Toplantı", "Alışveriş", "Café notları", "Boş defter" }) },
        { NoteScope::passwords(), {}, utf8({ "Sabit", "Toplantı", "Alışveriş", "Café notları", "Boş defter" }) },
        { NoteScope::shared(), {}, utf8({}) },
        { NoteScope::pinned(), {}, utf8({ "Sabit" }) },
        { NoteScope::today(), {}, utf8({ "Toplantı" }) },
        { NoteScope::trash(), {}, utf8({ "Çöpteki" }) },
        { NoteScope::notebook(QStringLiteral("İş")), {}, utf8({ "Sabit", "Toplantı" }) },
        { NoteScope::notebook(QStringLiteral("iş")), {}, utf8({}) },
        { NoteScope::tag(QStringLiteral("ev")), {}, utf8({ "Toplantı", "Alışveriş", "Café notları" }) },
        { NoteScope::all(), QStringLiteral("  \t "),
            utf8({ "Sabit", "Toplantı", "Alışveriş", "Café notları", "Boş defter" }) },
        // Case and diacritics are ignored; title, body and tags are searched.
        { NoteScope::all(), QStringLiteral(" cafe "), utf8({ "Café notları" }) },
        { NoteScope::all(), QStringLiteral("ALIS"), utf8({ "Alışveriş" }) },
        { NoteScope::all(), QStringLiteral("üç"), utf8({ "Café notları" }) },
        { NoteScope::all(), QStringLiteral("zeka"), utf8({ "Toplantı" }) },
        // The notebook's name is not searched; the query is one piece.
        { NoteScope::all(), QStringLiteral("Okuma"), utf8({}) },
        { NoteScope::all(), QStringLiteral("Sabit Toplantı"), utf8({}) },
        { NoteScope::trash(), QStringLiteral("eski"), utf8({ "Çöpteki" }) },
    };
    for (const Case &c : cases) {
        // All cases share one expectation, so the trace is what tells which query and scope
        // failed.
        SCOPED_TRACE(c.query.toStdString() + " scope " + std::to_string(static_cast<int>(c.scope.kind())));
        EXPECT_EQ(titles(UIState::notes(*vault, c.scope, c.query, now)), c.expected);
    }
}

// The pinned note is the older one, 20 May against 25 May, so a sort that honoured pins here would
// give the reverse order.
TEST_F(ListQueries, TrashIgnoresPins)
{
    seed({
        noteItem(id(1), note(QStringLiteral("eski iğneli"), "2024-05-20T10:00:00Z", {}, {}, true), true),
        noteItem(id(2), note(QStringLiteral("yeni"), "2024-05-25T10:00:00Z"), true),
    });
    open();
    EXPECT_EQ(titles(UIState::notes(*vault, NoteScope::trash(), {}, utc())),
        (QStringList { QStringLiteral("yeni"), QStringLiteral("eski iğneli") }));
}

// With the clock at 1 June, the note of 1 April is 61 days old and drops out, while the one of 25
// May is 7 days old and stays. The query cop matches both titles, so the search has to apply the
// window as well as the plain listing.
TEST_F(ListQueries, TrashListsOnlyTheNotesOfTheTrashWindow)
{
    seed({
        noteItem(id(1), note(QStringLiteral("eski çöp"), "2024-04-01T10:00:00Z"), true),
        noteItem(id(2), note(QStringLiteral("yeni çöp"), "2024-05-25T10:00:00Z"), true),
    });
    open();
    for (const QString &q : { QString(), QStringLiteral("cop") })
        EXPECT_EQ(
            titles(UIState::notes(*vault, NoteScope::trash(), q, utc())), QStringList { QStringLiteral("yeni çöp") })
            << q.toStdString();
}

TEST_F(ListQueries, NotebooksCountsAndTags)
{
    // This second note in Okuma raises that notebook's count to 2 and is seeded first because
    // seedNotes opens the vault.
    seed({ noteItem(id(9), note(QStringLiteral("x"), "2024-05-01T10:00:00Z", QStringLiteral("Okuma"))) });
    seedNotes();
    // Okuma is already used by notes and must still be listed once, while Proje is used by none
    // and comes last.
    vault->saveCustomNotebooks({ QStringLiteral("Okuma"), QStringLiteral("Proje") });

    // Fikirler comes neither from a seeded note nor from the saved names, so the list holds more
    // than those two sources. Gezi is missing because its one note is in the trash.
    EXPECT_EQ(UIState::notebooks(*vault), utf8({ "İş", "Kişisel", "Okuma", "Fikirler", "Proje" }));
    EXPECT_EQ(AppModelTestAccess::noteCount(*vault, QStringLiteral("İş")), 2);
    EXPECT_EQ(AppModelTestAccess::noteCount(*vault, QStringLiteral("Okuma")), 2);
    EXPECT_EQ(AppModelTestAccess::noteCount(*vault, QStringLiteral("Gezi")), 0); // only in the trash

    // Tags are counted per occurrence, not per note: ev gets one from note 1, one from note 2 and
    // two from note 4, which makes 4. Zeka stands before abc at an equal count, which an
    // alphabetical order ignoring case would swap. The trashed note's tag eski is left out.
    const std::vector<UIState::TagCount> expected
        = { { QStringLiteral("ev"), 4 }, { QStringLiteral("Zeka"), 1 }, { QStringLiteral("abc"), 1 } };
    EXPECT_EQ(UIState::tagCounts(*vault), expected);
}

// Names are trimmed before they are checked. Okuma is refused although no note is seeded here, a
// blank name is ignored, and a null vault makes the call do nothing.
TEST_F(ListQueries, AddNotebook)
{
    open();
    UIState::addNotebook(QStringLiteral("  Okuma\t"), vault.get());
    UIState::addNotebook(QStringLiteral("   "), vault.get());
    UIState::addNotebook(QStringLiteral("Proje"), nullptr);
    EXPECT_TRUE(vault->customNotebooks().isEmpty());

    UIState::addNotebook(QStringLiteral(" Proje "), vault.get());
    EXPECT_EQ(vault->customNotebooks(), QStringList { QStringLiteral("Proje") });
    // Waiting for the background write first keeps the save count taken next from moving later on
    // its own.
    EXPECT_TRUE(vault->finishWrites());
    const int saves = fs.saves;
    // Adding a name that is already there must not cause another save.
    UIState::addNotebook(QStringLiteral("Proje"), vault.get());
    EXPECT_TRUE(vault->finishWrites());
    EXPECT_EQ(fs.saves, saves);

    // Written in the background: a failed write keeps the name for the
    // next write, which the store makes again.
    failSaves();
    UIState::addNotebook(QStringLiteral("Gezi"), vault.get());
    const QStringList both { QStringLiteral("Proje"), QStringLiteral("Gezi") };
    EXPECT_EQ(vault->customNotebooks(), both);
    EXPECT_FALSE(vault->finishWrites());
    {
        // A second store on the same path shows what was really written, apart from the vault's
        // memory. The block closes it before the first store writes again.
        LocalStore onDisk(path(), fs);
        EXPECT_EQ(Vault(onDisk, testKey()).customNotebooks(), QStringList { QStringLiteral("Proje") });
    }
    healSaves();
    // No notebook call is repeated here: the store's next write alone has to carry the name that
    // failed to save.
    store->saveInBackground(nullptr);
    EXPECT_TRUE(vault->finishWrites());
    LocalStore reread(path(), fs);
    EXPECT_EQ(Vault(reread, testKey()).customNotebooks(), both);
}

// Moves the names from the user defaults into the vault. The old value may go only once the vault
// has saved them, or a failed write would lose the names.
TEST_F(ListQueries, MigrateCustomNotebooks)
{
    open();
    platform::InMemoryUserDefaults defaults;
    // With nothing to migrate, neither opening the vault nor this call may write.
    migrateCustomNotebooks(*vault, defaults);
    EXPECT_EQ(fs.saves, 0);

    defaults.setValue(
        QStringLiteral("customNotebooks"), QJsonArray { QStringLiteral("Gezi"), QStringLiteral("Proje") });
    failSaves();
    migrateCustomNotebooks(*vault, defaults);
    // After the failed save the old value is still set and the vault's list is empty again, so a
    // later run can start over. This differs from addNotebook, which keeps the name in memory.
    EXPECT_TRUE(defaults.value(QStringLiteral("customNotebooks")));
    EXPECT_TRUE(vault->customNotebooks().isEmpty());

    healSaves();
    migrateCustomNotebooks(*vault, defaults);
    EXPECT_FALSE(defaults.value(QStringLiteral("customNotebooks")));
    EXPECT_EQ(vault->customNotebooks(), (QStringList { QStringLiteral("Gezi"), QStringLiteral("Proje") }));

    // Not an array of texts: left alone.
    defaults.setValue(QStringLiteral("customNotebooks"), QJsonArray { QStringLiteral("a"), 3 });
    migrateCustomNotebooks(*vault, defaults);
    EXPECT_TRUE(defaults.value(QStringLiteral("customNotebooks")));
}

TEST_F(ListQueries, Passwords)
{
    // Every entry gets the same password and notes text as bait, so a search that looked into
    // either field would return all live entries instead of the expected ones.
    auto entry = [](const QString &title, const QString &url, const QString &user, bool review = false) {
        PasswordPayload p = passwordPayload(title, QStringLiteral("gizli-cafe"));
        p.url = url;
        p.username = user;
        p.needsReview = review;
        p.notes = QStringLiteral("not: github");
        return p;
    };
    seed({
        passwordItem(id(1), entry(QStringLiteral("site 10"), QStringLiteral("https://a.example"), QStringLiteral("u"))),
        passwordItem(id(2), entry(QStringLiteral("site 9"), QStringLiteral("https://b.example"), QStringLiteral("u"))),
        passwordItem(id(3),
            entry(QStringLiteral("Zeta"), QStringLiteral("https://www.GitHub.com/x"), QStringLiteral("ayşe"), true)),
        passwordItem(id(4), entry(QString(), QStringLiteral("https://c.example"), QStringLiteral("v"))),
        passwordItem(
            id(5), entry(QStringLiteral("Çöp"), QStringLiteral("https://d.example"), QStringLiteral("u")), true),
    });
    open();
    // Review first; untitled sorts as the empty text; digit runs by value.
    EXPECT_EQ(titles(UIState::passwords(*vault, QStringLiteral("\t"))), utf8({ "Zeta", "", "site 9", "site 10" }));
    EXPECT_EQ(titles(UIState::passwords(*vault, QStringLiteral("AYSE"))), utf8({ "Zeta" }));
    // All entries have github in their notes, but Zeta alone has it in its address, so one hit
    // proves that the address is searched, ignoring case, and the notes are not.
    EXPECT_EQ(titles(UIState::passwords(*vault, QStringLiteral("github"))), utf8({ "Zeta" }));
    // Passwords and notes are never searched.
    EXPECT_TRUE(UIState::passwords(*vault, QStringLiteral("cafe")).empty());
    // The title matches, but the entry is in the trash.
    EXPECT_TRUE(UIState::passwords(*vault, QStringLiteral("Çöp")).empty());
}

// Follows the same notes through a local edit, trashing, a sync and a final delete, searching
// after each step for both the text that should be gone and the one that should be found.
TEST_F(ListQueries, SearchesFindNotesByTheirCurrentTexts)
{
    seedNotes();
    const DateContext now = utc();
    auto found = [&](const NoteScope &scope, const char *query) {
        return titles(UIState::notes(*vault, scope, QString::fromUtf8(query), now));
    };
    // Searching once before any change matters: search texts kept from this first pass would show
    // up as stale hits below.
    ASSERT_EQ(found(NoteScope::all(), "cafe"), utf8({ "Café notları" }));

    // Edited here: the new text is found, the old one no longer.
    vault->updateNote(id(4), [](NotePayload &p) {
        p.title = QStringLiteral("Kitap notları");
        p.tags = { QStringLiteral("okuma") };
    });
    EXPECT_EQ(found(NoteScope::all(), "cafe"), utf8({}));
    EXPECT_EQ(found(NoteScope::all(), "KITAP"), utf8({ "Kitap notları" }));
    // The hit comes from the new tag. The note's notebook was Okuma all along, and that name is
    // not searched.
    EXPECT_EQ(found(NoteScope::all(), "okuma"), utf8({ "Kitap notları" }));

    // Trashed and restored.
    vault->setDeleted(id(2), true);
    EXPECT_EQ(found(NoteScope::all(), "toplanti"), utf8({}));
    EXPECT_EQ(found(NoteScope::trash(), "toplanti"), utf8({ "Toplantı" }));
    vault->setDeleted(id(2), false);
    EXPECT_EQ(found(NoteScope::all(), "toplanti"), utf8({ "Toplantı" }));

    // Changed by a sync: the store takes the server's version and the vault
    // is read anew; the other notes keep being found.
    store->upsert(noteItem(id(1), note(QStringLiteral("Pazar listesi"), "2024-05-31T10:00:00Z"), false, 7));
    store->upsert(noteItem(id(2), note(QStringLiteral("Toplantı"), "2024-06-01T09:00:00Z"), true, 8));
    // The upserts went to the store behind the vault's back, so the vault has to read it again
    // before the queries can see them.
    vault->reload();
    EXPECT_EQ(found(NoteScope::all(), "alis"), utf8({}));
    EXPECT_EQ(found(NoteScope::all(), "pazar"), utf8({ "Pazar listesi" }));
    EXPECT_EQ(found(NoteScope::all(), "toplanti"), utf8({}));
    EXPECT_EQ(found(NoteScope::trash(), "toplanti"), utf8({ "Toplantı" }));
    // The edit made through updateNote must survive the reload, so it has to have reached the
    // store by then.
    EXPECT_EQ(found(NoteScope::all(), "kitap"), utf8({ "Kitap notları" }));

    // Deleted for good.
    vault->deleteForever(id(4));
    EXPECT_EQ(found(NoteScope::all(), "kitap"), utf8({}));
    EXPECT_EQ(found(NoteScope::all(), "bos"), utf8({ "Boş defter" }));
}

// The username is not set here, so the first search relies on the one passwordPayload fills in.
// Replacing it, by an edit for one entry and through the store for the other, must end each match.
TEST_F(ListQueries, PasswordSearchesFollowChanges)
{
    seed({ passwordItem(id(1), passwordPayload(QStringLiteral("Banka"), QStringLiteral("gizli"))),
        passwordItem(id(2), passwordPayload(QStringLiteral("Posta"), QStringLiteral("gizli"))) });
    open();
    EXPECT_EQ(titles(UIState::passwords(*vault, QStringLiteral("ayse"))), utf8({ "Banka", "Posta" }));
    vault->updatePassword(id(1), [](PasswordPayload &p) { p.username = QStringLiteral("Mehmet"); });
    EXPECT_EQ(titles(UIState::passwords(*vault, QStringLiteral("ayse"))), utf8({ "Posta" }));
    EXPECT_EQ(titles(UIState::passwords(*vault, QStringLiteral("MEHMET"))), utf8({ "Banka" }));
    PasswordPayload synced = passwordPayload(QStringLiteral("Posta kutusu"), QStringLiteral("gizli"));
    synced.username = QStringLiteral("Zeynep");
    store->upsert(passwordItem(id(2), synced, false, 5));
    vault->reload();
    EXPECT_EQ(titles(UIState::passwords(*vault, QStringLiteral("ayse"))), utf8({}));
    EXPECT_EQ(titles(UIState::passwords(*vault, QStringLiteral("zeynep"))), utf8({ "Posta kutusu" }));
}

// The pointer queries with a limit must return the same items as the start of the full list, in
// the same order.
TEST_F(ListQueries, ALimitKeepsTheFirstOfTheWholeList)
{
    // Many equal dates and pins, so that a cut which did not keep the
    // vault's order for equal keys would show.
    std::vector<StoredItem> items;
    // The pinned notes are 0, 7, 14, 21 and 28, and every third note has the older date. The full
    // order thus starts 7, 14, 28, 0, 21, 1, 2, 4, so a limit of 8 cuts through the large group of
    // unpinned notes that share the newer date.
    for (int i = 0; i < 30; ++i) {
        const char *when = i % 3 == 0 ? "2024-05-01T10:00:00Z" : "2024-05-02T10:00:00Z";
        items.push_back(noteItem(
            id(i + 1), note(QStringLiteral("not %1").arg(i), when, {}, {}, i % 7 == 0, QStringLiteral("ortak metin"))));
    }
    // Entries 0, 5 and 10 need review and come first. The fourth place goes to hesap 0, which
    // entries 4 and 8 tie for, so the limit of 4 used below splits a tie.
    for (int i = 0; i < 12; ++i) {
        PasswordPayload p = passwordPayload(QStringLiteral("hesap %1").arg(i % 4), QStringLiteral("gizli"));
        p.needsReview = i % 5 == 0;
        items.push_back(passwordItem(id(100 + i), p));
    }
    seed(std::move(items));
    open();
    for (const QString &q : { QString(), QStringLiteral("ORTAK"), QStringLiteral("yok") }) {
        const std::vector<Note> all = UIState::notes(*vault, NoteScope::all(), q, utc());
        // A limit of 0 means an empty result, not an unlimited one, and 100 exceeds the 30 notes,
        // so the whole list comes back.
        for (std::size_t limit : { std::size_t { 0 }, std::size_t { 3 }, std::size_t { 8 }, std::size_t { 100 } }) {
            const std::vector<const Note *> cut = UIState::notePointers(*vault, NoteScope::all(), q, utc(), limit);
            // Must be an ASSERT, since the loop below uses the same index for the full list and
            // would run past its end if the cut were longer.
            ASSERT_EQ(cut.size(), std::min(limit, all.size())) << q.toStdString();
            for (std::size_t i = 0; i < cut.size(); ++i)
                EXPECT_EQ(*cut[i], all[i]) << q.toStdString() << " " << limit << " " << i;
        }
    }
    const std::vector<PasswordEntry> entries = UIState::passwords(*vault, QStringLiteral("hesap"));
    const std::vector<const PasswordEntry *> cut = UIState::passwordPointers(*vault, QStringLiteral("hesap"), 4);
    ASSERT_EQ(cut.size(), 4U);
    for (std::size_t i = 0; i < cut.size(); ++i)
        EXPECT_EQ(*cut[i], entries[i]) << i;
}

// The stored title wins, then the host of the address, then the fixed text Adsız.
TEST(DisplayTexts, DisplayTitle)
{
    PasswordEntry e;
    EXPECT_EQ(displayTitle(e), QStringLiteral("Adsız"));
    e.payload.url = QStringLiteral("https://www.Example.com/giris");
    EXPECT_EQ(displayTitle(e), displayHost(e.payload.url));
    // The comparison above would also pass if both sides were empty, so this makes sure there is a
    // text to show.
    EXPECT_FALSE(displayTitle(e).isEmpty());
    e.payload.title = QStringLiteral(" Banka ");
    // A title that is set is shown as stored, with its outer spaces.
    EXPECT_EQ(displayTitle(e), QStringLiteral(" Banka "));
}
