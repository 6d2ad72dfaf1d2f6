// The note list and the sidebar over a vault of 10 000 notes in 50
// notebooks: one filter-and-sort of the list (search text and title order
// by collator keys) and one pass of the sidebar counts, also with 20 000
// password entries beside the notes ("sidebar-counts-10k-20k-passwords",
// printed beside the time of one walk over those entries, which the counts
// do not take). The baseline is the
// straightforward way: the search by QString::contains ignoring case, the
// order by QCollator::compare inside the sort.
#include "BenchSupport.h"

#include "mainwindow/NoteListLogic.h"
#include "mainwindow/SidebarLogic.h"
#include "vault/DateTexts.h"
#include "vault/LocalStore.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"
#include "vault/Vault.h"

#include <QCollator>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>

using namespace pellum;

namespace {

constexpr int kNotes = 10'000;
constexpr int kNotebooks = 50;
constexpr int kPasswords = 20'000;

// The bytes are 1, 6, 11 and so on up to 31 * 5 + 1 = 156, so the narrowing cast loses nothing.
// The key is the same on every run; the fixture seals with it and hands it to both vaults, which
// could not open the items with another one.
SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i * 5 + 1);
    return k;
}

// Draws from the caller's generator and so advances it: adding or reordering calls changes every
// text made afterwards. Words are joined by single spaces, and a count of zero gives an empty
// string.
QString words(std::mt19937 &rng, int count)
{
    static const char *w[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim", "öneri", "müşteri",
        "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir", "çay", "İstanbul" };
    // Both bounds are inclusive, so 17 is the index of the last of the 18 words. The two must
    // change together: a longer list would have words that are never drawn, a shorter one would be
    // read past its end.
    std::uniform_int_distribution<int> pick(0, 17);
    QString out;
    for (int i = 0; i < count; ++i) {
        if (i)
            out += QLatin1Char(' ');
        out += QString::fromUtf8(w[pick(rng)]);
    }
    return out;
}

// Declaration order matters, since members are destroyed in reverse: each vault goes before the
// store it was built from, and the directory holding the stores' paths goes last.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    // The same notes with the entries beside them.
    std::unique_ptr<LocalStore> storeWithPasswords;
    std::unique_ptr<Vault> vaultWithPasswords;
    DateContext context;

    Fixture()
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault.json"));
        const SymmetricKey key = benchKey();
        // A fixed seed keeps the drawn texts, notebooks and tags alike from run to run with the
        // same standard library, so timings stay comparable.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> notebook(0, kNotebooks - 1);
        std::uniform_int_distribution<int> tag(0, 39);
        std::uniform_int_distribution<int> day(0, 60);
        const Date now = Date::now();
        for (int i = 0; i < kNotes; ++i) {
            NotePayload p;
            // The trailing index makes each title unique and gives the numeric collation something
            // to do: after equal words, 9 sorts before 10.
            p.title = words(rng, 2) + QLatin1Char(' ') + QString::number(i);
            p.body = words(rng, 60);
            p.notebook = QStringLiteral("Defter %1").arg(notebook(rng));
            p.tags = { QStringLiteral("etiket%1").arg(tag(rng)), QStringLiteral("etiket%1").arg(tag(rng)) };
            p.pinned = i % 50 == 0;
            // Up to 60 days back, plus one second per index. Note 5 with a draw of 2 days lies
            // 172805 seconds before now. The index stays below 86400, so no two notes share a
            // time.
            p.createdAt = p.modifiedAt = now.addingSeconds(-86400.0 * day(rng) - i);
            // Zero-padded to 12 digits, so note 42 ends in 000000000042 and every id has the same
            // length.
            const QString id = QStringLiteral("a0000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            // The id and kind bound into the sealed bytes must be the ones stored beside them.
            store->upsert(StoredItem { id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)),
                i % 20 == 0, 0, false });
        }
        vault = std::make_unique<Vault>(*store, key);

        storeWithPasswords = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault-passwords.json"));
        // Copies the sealed notes as they are, so both vaults hold identical ones. This assignment
        // goes past upsert, hence the index rebuild before more items are added.
        storeWithPasswords->file.items = store->file.items;
        storeWithPasswords->rebuildIndex();
        for (int i = 0; i < kPasswords; ++i) {
            PasswordPayload p;
            p.title = words(rng, 2) + QLatin1Char(' ') + QString::number(i);
            p.url = QStringLiteral("https://site%1.example.com").arg(i);
            p.username = QStringLiteral("kullanici%1").arg(i);
            p.password = QStringLiteral("parola-%1").arg(i);
            p.needsReview = i % 40 == 0;
            p.createdAt = p.modifiedAt = now.addingSeconds(-i);
            // The leading b keeps these ids apart from those of the notes, which start with a; a
            // shared id would make an entry collide with a note.
            const QString id = QStringLiteral("b0000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
            storeWithPasswords->upsert(StoredItem { id, kinds::password,
                sealBytes(p.encode(), key, itemAssociatedData(id, kinds::password)), i % 25 == 0, 0, false });
        }
        vaultWithPasswords = std::make_unique<Vault>(*storeWithPasswords, key);
    }
};

// Benchmark functions receive only their state, so they reach the data through this pointer. It is
// null until main sets it, which must happen before any of them runs.
Fixture *fixture = nullptr;
// Each note has 62 random words from a list of 18, so about 97 % of the notes contain this word
// and the sort still gets nearly the full list.
const QString kQuery = QStringLiteral("  rapor ");

void BM_NoteListFilterSort(benchmark::State &state)
{
    for (auto _ : state) {
        auto notes = listedNotes(fixture->vault.get(), NoteScope::all(), kQuery, true, fixture->context);
        // Keeps the compiler from dropping a result nobody reads. The list is also destroyed
        // inside the loop, so its release is part of the measured time.
        benchmark::DoNotOptimize(notes);
    }
}
BENCHMARK(BM_NoteListFilterSort)->Unit(benchmark::kMillisecond);

// Differs from BM_NoteListFilterSort in the fourth argument alone, so the gap between the two is
// what title ordering costs.
void BM_NoteListFilterOnly(benchmark::State &state)
{
    for (auto _ : state) {
        auto notes = listedNotes(fixture->vault.get(), NoteScope::all(), kQuery, false, fixture->context);
        benchmark::DoNotOptimize(notes);
    }
}
BENCHMARK(BM_NoteListFilterOnly)->Unit(benchmark::kMillisecond);

void BM_NoteListAllByTitle(benchmark::State &state)
{
    for (auto _ : state) {
        auto notes = listedNotes(fixture->vault.get(), NoteScope::all(), QString(), true, fixture->context);
        benchmark::DoNotOptimize(notes);
    }
}
BENCHMARK(BM_NoteListAllByTitle)->Unit(benchmark::kMillisecond);

// The baseline: a case-insensitive contains over title, body and tags, then
// the same collated sort by title.
std::vector<Note> naiveFilterSort()
{
    // Built anew on each call, so its setup counts towards the baseline's time.
    QCollator collator(listLocale());
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Needed for any match at all: the generated texts never hold two spaces in a row, so the
    // untrimmed query with its two leading blanks would find nothing.
    const QString q = kQuery.trimmed();
    std::vector<Note> notes;
    for (const Note &n : fixture->vault->notes())
        if (!n.deleted
            && (n.payload.title.contains(q, Qt::CaseInsensitive) || n.payload.body.contains(q, Qt::CaseInsensitive)
                || n.payload.tags.contains(q, Qt::CaseInsensitive)))
            notes.push_back(n);
    // Each comparison derives both display titles and collates them again, which is the repeated
    // work that precomputed keys avoid. Equal titles keep the vault's order.
    std::stable_sort(notes.begin(), notes.end(),
        [&](const Note &a, const Note &b) { return collator.compare(noteDisplayTitle(a), noteDisplayTitle(b)) < 0; });
    return notes;
}

void BM_SidebarCounts(benchmark::State &state)
{
    for (auto _ : state) {
        auto counts = sidebarCounts(*fixture->vault, fixture->context);
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_SidebarCounts)->Unit(benchmark::kMillisecond);

// The notes are the same as in BM_SidebarCounts, so any extra time comes from the password
// entries.
void BM_SidebarCountsWithPasswords(benchmark::State &state)
{
    for (auto _ : state) {
        auto counts = sidebarCounts(*fixture->vaultWithPasswords, fixture->context);
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_SidebarCountsWithPasswords)->Unit(benchmark::kMillisecond);

// One walk over the entries counting the live ones and those to review.
void BM_PasswordWalk(benchmark::State &state)
{
    for (auto _ : state) {
        qsizetype live = 0;
        qsizetype toReview = 0;
        for (const PasswordEntry &e : fixture->vaultWithPasswords->passwords()) {
            // Checked before both counters, so a deleted entry marked for review is in neither.
            if (e.deleted)
                continue;
            ++live;
            toReview += e.payload.needsReview ? 1 : 0;
        }
        benchmark::DoNotOptimize(live);
        benchmark::DoNotOptimize(toReview);
    }
}
BENCHMARK(BM_PasswordWalk)->Unit(benchmark::kMillisecond);

} // namespace

// The application object comes first and outlives the fixture, which is filled before the
// registered benchmarks run. The fixture lives on this stack frame, so the global pointer stays
// valid for all the measurements below.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Fixture f;
    fixture = &f;
    // Results are looked up below by registered name, so renaming a benchmark function means
    // changing its key here too.
    auto results = pellum::bench::runAll(argc, argv);
    // Both sides search for kQuery and order by title over the same vault, so the ratio compares
    // equal work.
    const auto filter = pellum::bench::interleaveCalls(
        "notelist-filter-10k", 15, 3,
        [] {
            benchmark::DoNotOptimize(
                listedNotes(fixture->vault.get(), NoteScope::all(), kQuery, true, fixture->context));
        },
        [] { benchmark::DoNotOptimize(naiveFilterSort()); });
    pellum::bench::printMs("notelist-filter-10k", filter.ours);
    pellum::bench::printMs("sidebar-counts-10k", results["BM_SidebarCounts"]);
    std::printf("one walk over the 20k entries: %.3f ms\n", results["BM_PasswordWalk"]);
    pellum::bench::printMs("sidebar-counts-10k-20k-passwords", results["BM_SidebarCountsWithPasswords"]);
    pellum::bench::printRatio("notelist-filter-10k", filter);
    return pellum::bench::finish();
}
