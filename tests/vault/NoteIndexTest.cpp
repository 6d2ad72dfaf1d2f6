/*
 * Holds the vault's note index to a plain reference that recounts the whole list on demand. The
 * tests change a vault, or build one from items opened beforehand, and then pass it to one shared
 * check. That check asks the index for its counts, notebooks, tags, positions and time ranges and
 * compares them with a fresh walk over the same notes. Counters reached through the test access
 * show how the answers came about: how often names were normalised, the list walked or the index
 * rebuilt.
 */
#include "VaultTestSupport.h"

#include "vault/NoteListKey.h"
#include "vault/OpenedItems.h"
#include "vault/SearchQuery.h"
#include "vault/VaultTestAccess.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <thread>

using namespace pellum;
using namespace pellum::test;

namespace {

// Two spellings of a name that differ only in composed or decomposed accents become equal here, so
// the form can serve as a key while the spelling shown stays as typed.
QString nfc(const QString &s)
{
    return s.normalized(QString::NormalizationForm_C);
}

// What the index must answer, worked out by walking every note.
struct Walked {
    qsizetype active = 0;
    qsizetype pinned = 0;
    // One entry for each notebook, in list order, spelled as in the first active note that uses
    // it; the empty name is left out.
    QStringList notebooks;
    std::map<QString, qsizetype> notebookNotes; // by NFC form, "" too
    std::map<QString, NoteIndex::NameCount> tags; // by NFC form
    // try_emplace keeps the first place if an id came twice. Trashed notes have a position too.
    std::map<QString, std::size_t> positions;
    std::vector<qint64> modified; // of every note, active or not
    // Counts active notes in the half-open span from begin up to, but not including, end. The list
    // must be the one this object was built from, since notes[i] is paired with modified[i].
    qsizetype modifiedBetween(const std::vector<Note> &notes, qint64 begin, qint64 end) const
    {
        qsizetype n = 0;
        for (std::size_t i = 0; i < notes.size(); ++i)
            n += !notes[i].deleted && modified[i] >= begin && modified[i] < end ? 1 : 0;
        return n;
    }

    explicit Walked(const std::vector<Note> &notes)
    {
        QSet<QString> named;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const Note &n = notes[i];
            positions.try_emplace(n.id, i);
            // Rounds down to whole milliseconds: 1.2345 s gives 1234, and a time before 1970 moves
            // away from zero, so -0.0005 s gives -1. It is recorded before trashed notes are
            // skipped, which keeps the vector in step with the list.
            modified.push_back(static_cast<qint64>(std::floor(n.payload.modifiedAt.secondsSince1970 * 1000.0)));
            if (n.deleted)
                continue;
            ++active;
            pinned += n.payload.pinned ? 1 : 0;
            const QString book = nfc(n.payload.notebook);
            ++notebookNotes[book];
            // The set holds normalised forms, while the list receives the name as the note spells
            // it.
            if (!book.isEmpty() && !named.contains(book)) {
                named.insert(book);
                notebooks.append(n.payload.notebook);
            }
            for (const QString &tag : n.payload.tags) {
                // The first note with a tag sets its spelling and later ones only raise the count.
                // Each occurrence counts, so a tag written twice in one note would add two.
                auto [it, fresh] = tags.try_emplace(nfc(tag), NoteIndex::NameCount { tag, 0 });
                ++it->second.count;
            }
        }
    }
};

// Compares each kind of answer with a new walk over the vault's current notes. The step name goes
// into the trace, so a failure tells after which change the index went wrong.
void expectAnswers(const Vault &vault, const char *step)
{
    SCOPED_TRACE(step);
    const NoteIndex &index = vault.noteNames();
    const Walked walked(vault.notes());
    EXPECT_EQ(index.activeCount(), walked.active);
    EXPECT_EQ(index.pinnedCount(), walked.pinned);
    EXPECT_EQ(index.notebooks(vault.notes()), walked.notebooks);
    for (const auto &[form, count] : walked.notebookNotes)
        EXPECT_EQ(index.notesIn(form), count) << form.toStdString();
    EXPECT_EQ(index.notesIn(QStringLiteral("Hiçbiri")), 0);
    std::vector<NoteIndex::NameCount> tags = index.tags(vault.notes());
    std::vector<NoteIndex::NameCount> expected;
    for (const auto &[form, count] : walked.tags)
        expected.push_back(count);
    // The order of the tags is not part of the check: both sides are sorted by name before they
    // are compared, spelling and count together.
    const auto byName = [](const NoteIndex::NameCount &a, const NoteIndex::NameCount &b) { return a.name < b.name; };
    std::sort(tags.begin(), tags.end(), byName);
    std::sort(expected.begin(), expected.end(), byName);
    EXPECT_EQ(tags, expected);
    for (const auto &[id, at] : walked.positions)
        EXPECT_EQ(index.position(id), std::optional<std::size_t>(at));
    EXPECT_EQ(index.position(QStringLiteral("yok")), std::nullopt);
    constexpr qint64 kDay = 86'400'000;
    for (const qint64 at : walked.modified) {
        // Spans around each note's own time try both borders: the first holds just that
        // millisecond, the second ends where the note begins and so excludes it, the third starts
        // one millisecond early and reaches a day on. Trashed notes lend their times too, though
        // they must not be counted.
        const std::pair<qint64, qint64> spans[] = { { at, at + 1 }, { at - kDay, at }, { at - 1, at + kDay } };
        for (const auto &[begin, end] : spans)
            EXPECT_EQ(index.modifiedBetween(begin, end), walked.modifiedBetween(vault.notes(), begin, end))
                << begin << " " << end;
    }
    // The widest span used must count each active note and no trashed one.
    constexpr qint64 kEver = std::numeric_limits<qint64>::max();
    EXPECT_EQ(index.modifiedBetween(-kEver, kEver), walked.active);
}

using NoteIndexTest = VaultTest;

// Four UTF-16 units here against five in the decomposed form: unequal as strings, equal once
// normalised.
const QString kCafe = QStringLiteral("Caf\u00e9"); // composed
const QString kCafeDecomposed = QStringLiteral("Cafe\u0301");

} // namespace

// Every change of the list, one after the other: after each the index
// answers what a walk over all notes finds.
TEST_F(NoteIndexTest, AnswersAsAWalkOverTheNotesThroughEveryChange)
{
    open();
    // Filled by the first step and read by the later ones through the captured reference, so the
    // steps only work in the order given.
    std::vector<QString> ids;
    struct Step {
        const char *name;
        std::function<void()> run;
    };
    const std::vector<Step> steps {
        { "notes added",
            [&] {
                // After this step the walk finds one note in İş, two in Café under its two
                // spellings and one without a notebook; t1 and Café are each counted twice as
                // tags.
                ids.push_back(vault->createNote(QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("İş"),
                    { QStringLiteral("t1"), kCafe }).id);
                ids.push_back(vault->createNote(QStringLiteral("b"), QStringLiteral("y"), kCafeDecomposed,
                    { kCafeDecomposed, QStringLiteral("t1") }, true).id);
                ids.push_back(vault->createNote(QStringLiteral("c"), QStringLiteral("z"), kCafe, {}).id);
                ids.push_back(vault->createNote(QStringLiteral("d"), QStringLiteral("w")).id);
            } },
        { "a title edited", [&] { vault->updateNote(ids[0], [](NotePayload &p) { p.title = QStringLiteral("a2"); }); } },
        { "the first user of a notebook moved",
            [&] { vault->setNotebook(ids[1], QStringLiteral("Ev")); } },
        { "a note moved into a notebook", [&] { vault->setNotebook(ids[3], kCafeDecomposed); } },
        { "tags changed",
            [&] {
                // Café stays on this note but changes its spelling, t1 falls from two uses to one,
                // and t2 is new.
                vault->updateNote(ids[0], [](NotePayload &p) { p.tags = { kCafeDecomposed, QStringLiteral("t2") }; });
            } },
        { "a pin toggled", [&] { vault->togglePinned(ids[2]); } },
        { "a note trashed", [&] { vault->setDeleted(ids[1], true); } },
        { "the only user of a notebook trashed", [&] { vault->setDeleted(ids[0], true); } },
        { "a note restored", [&] { vault->setDeleted(ids[0], false); } },
        { "a note deleted for good", [&] { vault->deleteForever(ids[1]); } },
        { "an edit saved", [&] {
             // A copy, so that the payload from before the edit is still at hand to be passed
             // along with the edited one.
             const Note n = *vault->note(ids[2]);
             NotePayload edited = n.payload;
             edited.body = QStringLiteral("yeni");
             vault->saveNoteEdit(ids[2], n.payload, edited);
         } },
        { "the vault reloaded", [&] { vault->reload(); } },
    };
    for (const Step &step : steps) {
        // Each change five hours after the one before, some on the next day.
        clock = clock.addingSeconds(5 * 3600.0);
        step.run();
        expectAnswers(*vault, step.name);
    }
}

// Typing into a note saves it over and over: neither a name is normalised
// nor the list walked again for it.
TEST_F(NoteIndexTest, AnEditOfTitleOrBodyCostsNoWalkNorNormalisation)
{
    open();
    for (int i = 0; i < 50; ++i)
        vault->createNote(QString::number(i), {}, i % 2 ? QStringLiteral("İş") : QStringLiteral("Ev"),
            { QStringLiteral("t%1").arg(i % 3), kCafe });
    const QString id = vault->notes().front().id;
    const NoteIndex &index = vault->noteNames();
    // Asked once before the counters are read, so that work put off until the first question is
    // not charged to the edits.
    index.notebooks(vault->notes());
    index.tags(vault->notes());
    const qsizetype normalised = VaultTestAccess::namesNormalised(index);
    const qsizetype walks = VaultTestAccess::listWalks(index);
    for (int i = 0; i < 20; ++i) {
        vault->updateNote(id, [i](NotePayload &p) { p.body = QString::number(i); });
        index.notebooks(vault->notes());
        index.tags(vault->notes());
        index.notesIn(QStringLiteral("Ev"));
    }
    EXPECT_EQ(VaultTestAccess::namesNormalised(index), normalised);
    EXPECT_EQ(VaultTestAccess::listWalks(index), walks);
    expectAnswers(*vault, "after the edits");
}

// The index and the search texts made with an opening, on the opening's
// thread, become the vault's as they are; made over notes of which the
// vault then leaves some out (those of a shared id), they are let go and
// the vault's list indexed anew.
TEST_F(NoteIndexTest, TheOpeningsIndexAndTextsAreTakenOverUnlessTheListDiffers)
{
    const auto filed = [](const char *title, const QString &notebook, const QStringList &tags, bool pinned = false) {
        NotePayload p = notePayload(QString::fromUtf8(title), QStringLiteral("metin"));
        p.notebook = notebook;
        p.tags = tags;
        p.pinned = pinned;
        return p;
    };
    for (const bool shared : { false, true }) {
        SCOPED_TRACE(shared ? "with a shared id" : "all opened");
        std::vector<StoredItem> items {
            noteItem(QStringLiteral("n1"), filed("bir", QStringLiteral("İş"), { kCafe, QStringLiteral("ev") })),
            noteItem(QStringLiteral("n2"), filed("iki", kCafeDecomposed, { kCafeDecomposed }, true)),
            noteItem(QStringLiteral("n3"), filed("üç", QString(), {}), true),
            noteItem(QStringLiteral("n4"), filed("dört", QStringLiteral("İş"), { QStringLiteral("ev") })),
        };
        if (shared) {
            // One id spelled twice: neither opens.
            items.insert(items.begin() + 1, noteItem(QStringLiteral("s1"), filed("ortak", kCafe, {})));
            items.insert(items.begin() + 2, noteItem(QStringLiteral("S1"), filed("ortak 2", QString(), {})));
        }
        store->file.items = items;
        store->rebuildIndex();
        store->save();
        // The shared ids must be there in the second round only; otherwise both rounds would test
        // the same case.
        ASSERT_EQ(store->sharedIDs().isEmpty(), !shared);

        OpenedItems opened;
        std::thread opening([&] {
            opened = OpenedItems::open(store->file.items, 0, store->file.items.size(), testKey());
            // Twice, so that taking it over shows.
            opened.prepareForVault();
            opened.noteIndex->rebuild(opened.notes);
        });
        // Joining first makes the thread's writes to the opened items visible here, before they
        // are moved into the vault.
        opening.join();
        Vault made(*store, testKey(), std::move(opened), [this] { return clock; });
        ASSERT_EQ(made.notes().size(), 4u);
        // Two rebuilds mark the index made on the thread, one by the preparation and one by the
        // explicit call. An index made anew for the vault's own list has just one.
        EXPECT_EQ(VaultTestAccess::listRebuilds(made.noteNames()), shared ? 1 : 2);
        expectAnswers(made, "opened");
        // The texts copied with the opening are what the search finds.
        EXPECT_EQ(VaultTestAccess::preparedParts(VaultTestAccess::foldedTexts(made)), shared ? 0u : 1u);
        const FoldedTexts::Items &folded = made.foldedNotes();
        ASSERT_EQ(folded.size(), 4u);
        // Folded texts stand at the same places as the notes, so a position from the index finds
        // them. The capital query must match the small-letter title of n4, and must not turn up in
        // n1.
        EXPECT_TRUE(folded[*made.noteNames().position(QStringLiteral("n4"))]->contains(SearchQuery(QStringLiteral("DÖRT"))));
        EXPECT_FALSE(folded[*made.noteNames().position(QStringLiteral("n1"))]->contains(SearchQuery(QStringLiteral("dört"))));
        // So is the lists' order of the notes outside the trash (not n3,
        // trashed): pinned first (n2), then newest first.
        if (shared) {
            EXPECT_EQ(made.listOrder(), nullptr);
        } else {
            ASSERT_NE(made.listOrder(), nullptr);
            // Copied because it is sorted further down, after the listed order itself has been
            // checked pair by pair.
            std::vector<std::uint32_t> order = *made.listOrder();
            ASSERT_EQ(order.size(), 3u);
            EXPECT_EQ(made.notes()[order.front()].id, QStringLiteral("n2"));
            for (std::size_t i = 1; i < order.size(); ++i)
                EXPECT_TRUE(listedBefore(false, NoteListKey::of(made.notes()[order[i - 1]], order[i - 1]),
                    NoteListKey::of(made.notes()[order[i]], order[i])));
            std::sort(order.begin(), order.end());
            // The entries are places in the note list: n1, n2 and n4 stand at 0, 1 and 3, and the
            // trashed n3 at 2 is missing.
            EXPECT_EQ(order, (std::vector<std::uint32_t> { 0, 1, 3 }));
        }
        made.setDeleted(QStringLiteral("n1"), true);
        expectAnswers(made, "a note trashed");
        EXPECT_EQ(made.listOrder(), nullptr) << "the list changed";
    }
}
