// The note list query and the tag counts over 10 000 notes of about 2 KiB:
// both run on every redraw of the main window (the query warm, and the
// first query after an unlock, which builds the search index). Beside each, the plainest
// form of the same work (a case-insensitive contains of the query's text
// over title, body and tags, with the same hits; a hash of tag counts,
// sorted) as the baseline.
#include "BenchSupport.h"

#include "platform/Allocator.h"

#include "app/model/NoteScope.h"
#include "app/model/UIState.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoreApplication>
#include <QHash>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <random>

using namespace pellum;

namespace {

constexpr int kNotes = 10'000;

SymmetricKey benchKey()
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(i * 11 + 5);
    return k;
}

QString bodyText(std::mt19937 &rng)
{
    static const char *words[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim", "öneri",
        "müşteri", "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir", "Café", "İstanbul" };
    std::uniform_int_distribution<int> pick(0, 17);
    QString out;
    while (out.size() < 1900) {
        out += QString::fromUtf8(words[pick(rng)]);
        out += (out.size() % 97 < 8) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LocalStore> store;
    std::unique_ptr<Vault> vault;
    SymmetricKey key = benchKey();

    Fixture()
    {
        store = std::make_unique<LocalStore>(dir.path() + QStringLiteral("/vault.json"));
        store->file.account = AccountInfo::localVault();
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> tagPick(0, 39);
        for (int i = 0; i < kNotes; ++i) {
            NotePayload p;
            p.title = QStringLiteral("Not %1").arg(i);
            p.body = bodyText(rng);
            p.notebook = i % 3 == 0 ? QStringLiteral("İş") : QStringLiteral("Okuma");
            p.tags = { QStringLiteral("etiket%1").arg(tagPick(rng)), QStringLiteral("etiket%1").arg(tagPick(rng)) };
            p.pinned = i % 50 == 0;
            p.createdAt = Date::fromSecondsSince1970(1.7e9 + i);
            p.modifiedAt = p.createdAt;
            const QString id = QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0'));
            store->upsert(
                { id, kinds::note, sealBytes(p.encode(), key, itemAssociatedData(id, kinds::note)), false, i, false });
        }
        vault = std::make_unique<Vault>(*store, key);
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

const QString kQuery = QStringLiteral("musteri gorusme");

// The baseline: the query's text (with its letters as the notes spell
// them) found case-insensitively in title, body or a tag, newest first. Our
// search folds accents too; on these notes, whose words are written in one
// spelling, both give the same notes, which is checked. Pinned notes first,
// then newest first, as ours lists them.
std::vector<const Note *> notesContaining(const Vault &vault)
{
    const QString phrase = QStringLiteral("müşteri görüşme");
    std::vector<const Note *> found;
    for (const Note &note : vault.notes()) {
        const NotePayload &p = note.payload;
        if (p.title.contains(phrase, Qt::CaseInsensitive) || p.body.contains(phrase, Qt::CaseInsensitive)
            || std::any_of(p.tags.begin(), p.tags.end(),
                [&](const QString &tag) { return tag.contains(phrase, Qt::CaseInsensitive); }))
            found.push_back(&note);
    }
    std::stable_sort(found.begin(), found.end(), [](const Note *a, const Note *b) {
        if (a->payload.pinned != b->payload.pinned)
            return a->payload.pinned;
        return a->payload.modifiedAt > b->payload.modifiedAt;
    });
    return found;
}

// Both give the same notes in the same order.
bool sameHits(const std::vector<Note> &ours, const std::vector<const Note *> &baseline)
{
    if (ours.size() != baseline.size())
        return false;
    for (std::size_t i = 0; i < ours.size(); ++i)
        if (ours[i].id != baseline[i]->id)
            return false;
    return true;
}

// The baseline of the tag counts: one hash of every tag, sorted.
std::vector<std::pair<QString, qsizetype>> tagHash(const Vault &vault)
{
    QHash<QString, qsizetype> counts;
    for (const Note &note : vault.notes())
        for (const QString &tag : note.payload.tags)
            ++counts[tag];
    std::vector<std::pair<QString, qsizetype>> sorted(counts.keyValueBegin(), counts.keyValueEnd());
    std::sort(sorted.begin(), sorted.end(),
        [](const auto &a, const auto &b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
    return sorted;
}

} // namespace

int main(int argc, char **argv)
{
    // The allocator as the application runs it.
    platform::tuneAllocator();
    // As with a vault open.
    platform::retainFreedMemory();
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const Vault &vault = *fixture().vault;
    const std::vector<Note> hits = UIState::notes(vault, NoteScope::all(), kQuery);
    std::printf("%zu notes, %zu found by the query, %zu by the baseline\n", vault.notes().size(), hits.size(),
        notesContaining(vault).size());
    if (hits.empty() || !sameHits(hits, notesContaining(vault)))
        bench::fail("notes-query-10k: ours and the baseline found different notes");
    const auto query = bench::interleaveCalls(
        "notes-query-10k", 15, 3,
        [&] { benchmark::DoNotOptimize(UIState::notes(vault, NoteScope::all(), kQuery)); },
        [&] { benchmark::DoNotOptimize(notesContaining(vault)); });
    const auto tags = bench::interleaveCalls(
        "tag-counts-10k", 15, 3, [&] { benchmark::DoNotOptimize(UIState::tagCounts(vault)); },
        [&] { benchmark::DoNotOptimize(tagHash(vault)); });
    // The first query after an unlock: a vault just opened, whose search
    // index the unlock starts folding on the thread pool and the query
    // waits for; the baseline on the same fresh vault.
    std::unique_ptr<Vault> fresh;
    std::vector<Note> firstHits;
    std::vector<const Note *> baselineHits;
    const auto first = bench::interleave(
        "notes-query-10k-first", 7,
        [&] {
            fresh = std::make_unique<Vault>(*fixture().store, fixture().key);
            // What the unlock starts (the notes folded on the pool), then
            // the query at once, the worst case: it waits for the folding.
            return bench::wallMs([&] {
                fresh->prepareSearch();
                firstHits = UIState::notes(*fresh, NoteScope::all(), kQuery);
                return !firstHits.empty();
            });
        },
        [&] {
            fresh = std::make_unique<Vault>(*fixture().store, fixture().key);
            const double ms = bench::wallMs([&] {
                baselineHits = notesContaining(*fresh);
                return !baselineHits.empty();
            });
            if (!sameHits(firstHits, baselineHits)) {
                bench::fail("notes-query-10k-first: ours and the baseline found different notes");
                return -1.0;
            }
            return ms;
        });
    fresh.reset();
    bench::printMs("notes-query-10k", query.ours);
    bench::printMs("notes-query-10k-first", first.ours);
    bench::printRatio("notes-query-10k-first", first);
    bench::printMs("tag-counts-10k", tags.ours);
    bench::printRatio("notes-query-10k", query);
    bench::printRatio("tag-counts-10k", tags);
    return pellum::bench::finish();
}
