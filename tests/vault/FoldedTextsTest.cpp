#include "vault/FoldedTexts.h"
#include "vault/VaultTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace pellum;

namespace {

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

Note note(const char *id, const char *title, const char *body, QStringList tags = {})
{
    Note n;
    n.id = u(id);
    n.payload.title = u(title);
    n.payload.body = u(body);
    n.payload.tags = std::move(tags);
    return n;
}

// The ids of the notes whose folded texts contain the query.
QStringList found(FoldedTexts &cache, const std::vector<Note> &notes, const char *query)
{
    const SearchQuery q(u(query));
    const FoldedTexts::Items &items = cache.notes(notes);
    EXPECT_EQ(items.size(), notes.size());
    QStringList ids;
    for (std::size_t i = 0; i < notes.size() && i < items.size(); ++i)
        if (items[i]->contains(q))
            ids << notes[i].id;
    return ids;
}

TEST(FoldedTexts, AMatchLiesInsideOneText)
{
    const std::vector<Note> notes = {
        note("a", "Başlık", "Gövde", { u("ev"), u("iş") }),
        note("b", "", "", { u(""), u("çarşı") }),
    };
    const struct {
        const char *query;
        QStringList ids;
    } cases[] = {
        { "baslik", { u("a") } },
        { "govde", { u("a") } },
        { "IS", { u("a") } },
        { "carsi", { u("b") } },
        { "ıkgö", {} }, // title's end and body's start
        { "başlıkgövde", {} },
        { "eviş", {} }, // two tags
        { "deev", {} }, // body and tag
        { "", { u("a"), u("b") } },
    };
    FoldedTexts cache;
    for (const auto &c : cases)
        EXPECT_EQ(found(cache, notes, c.query), c.ids) << c.query;
}

TEST(FoldedTexts, FollowsEveryChangeOfTheList)
{
    FoldedTexts cache;
    std::vector<Note> notes
        = { note("a", "Kahve", "sabah"), note("b", "Çay", "akşam"), note("c", "Su", "öğle", { u("günlük") }) };
    EXPECT_EQ(found(cache, notes, "kahve"), QStringList { u("a") });

    // Edited in place.
    notes[0].payload.body = u("Türk kahvesi yerine çay");
    EXPECT_EQ(found(cache, notes, "sabah"), QStringList {});
    EXPECT_EQ(found(cache, notes, "cay"), (QStringList { u("a"), u("b") }));

    // A tag added, then the list read anew from the store: equal texts in
    // fresh strings, one of them changed.
    notes[2].payload.tags.append(u("Önemli"));
    EXPECT_EQ(found(cache, notes, "onemli"), QStringList { u("c") });
    std::vector<Note> reloaded;
    for (const Note &n : notes) {
        Note copy = n;
        copy.payload.title = QString(n.payload.title.constData(), n.payload.title.size());
        copy.payload.body = QString(n.payload.body.constData(), n.payload.body.size());
        reloaded.push_back(copy);
    }
    reloaded[1].payload.title = u("Ihlamur");
    notes = reloaded;
    EXPECT_EQ(found(cache, notes, "cay"), QStringList { u("a") });
    EXPECT_EQ(found(cache, notes, "ıhlamur"), QStringList { u("b") });

    // Removed from the middle, added at the end, moved.
    notes.erase(notes.begin());
    notes.push_back(note("d", "Kahve", "yeni"));
    EXPECT_EQ(found(cache, notes, "kahve"), QStringList { u("d") });
    EXPECT_EQ(found(cache, notes, "su"), QStringList { u("c") });
    std::swap(notes[0], notes[2]);
    EXPECT_EQ(found(cache, notes, "kahve"), QStringList { u("d") });
    EXPECT_EQ(found(cache, notes, "ihlamur"), QStringList { u("b") });

    // A repeated id: each note is searched by its own texts.
    notes.push_back(note("d", "Başka", "metin"));
    EXPECT_EQ(found(cache, notes, "kahve"), QStringList { u("d") });
    EXPECT_EQ(found(cache, notes, "baska"), QStringList { u("d") });
    EXPECT_EQ(found(cache, notes, "metin").size(), 1);

    VaultTestAccess::clear(cache);
    EXPECT_EQ(found(cache, notes, "ihlamur"), QStringList { u("b") });
    EXPECT_TRUE(found(cache, {}, "kahve").isEmpty());
}

// Notes folded on the pool in advance are found as notes folded when first
// searched, also when the list changed between the two: a note edited,
// one removed, one added and the order changed.
TEST(FoldedTexts, NotesFoldedInAdvanceFollowTheListAsItIsWhenSearched)
{
    std::vector<Note> notes;
    for (int i = 0; i < 1500; ++i)
        notes.push_back(note(("n" + std::to_string(i)).c_str(), i % 7 == 0 ? "Çarşı listesi" : "Başka",
            i % 11 == 0 ? "yarın sabah görüşme" : "metin", { u(i % 13 == 0 ? "İş" : "ev") }));
    FoldedTexts prepared;
    prepared.prepareNotes(notes);
    notes[14].payload.title = u("Değişti");
    notes[22].payload.body = u("yeni görüşme");
    notes.erase(notes.begin() + 700);
    notes.push_back(note("yeni", "Çarşı", "görüşme", {}));
    std::swap(notes[1], notes[1400]);
    for (const char *query : { "carsi", "gorusme", "is", "degisti", "ev", "" }) {
        FoldedTexts plain;
        EXPECT_EQ(found(prepared, notes, query), found(plain, notes, query)) << query;
    }
    // Preparing again once folded changes nothing.
    prepared.prepareNotes(notes);
    FoldedTexts plain;
    EXPECT_EQ(found(prepared, notes, "carsi"), found(plain, notes, "carsi"));
}

// The scan of a search: candidates in their order, at most the limit, and
// nothing once told to stop.
TEST(FoldedTexts, MatchingTakesTheCandidatesInOrderUpToTheLimitAndStopsWhenTold)
{
    std::vector<Note> notes;
    for (int i = 0; i < 300; ++i)
        notes.push_back(note(("n" + std::to_string(i)).c_str(), i % 3 ? "Başka" : "Çarşı", "metin"));
    FoldedTexts cache(true);
    const std::shared_ptr<const FoldedTexts::Items> items = cache.noteSnapshot(notes);
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t i = 300; i-- > 0;)
        candidates.push_back(i);
    const SearchQuery q(u("carsi"));
    std::atomic<bool> stop { false };
    const auto all = FoldedTexts::matching(*items, candidates, q, 1000, stop);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 100u);
    EXPECT_EQ(all->front(), 297u);
    const auto first = FoldedTexts::matching(*items, candidates, q, 3, stop);
    EXPECT_EQ(*first, (std::vector<std::uint32_t> { 297, 294, 291 }));
    stop = true;
    EXPECT_EQ(FoldedTexts::matching(*items, candidates, q, 1000, stop), std::nullopt);

    // A snapshot stays as it was while the list changes.
    notes[0].payload.title = u("Değişti");
    cache.noteChanged(0);
    EXPECT_TRUE((*items)[0]->contains(q));
    EXPECT_FALSE(cache.notes(notes)[0]->contains(q));
}

TEST(FoldedTexts, PasswordEntriesAreSearchedByTitleUserNameAndAddressOnly)
{
    PasswordEntry e;
    e.id = u("p");
    e.payload.title = u("Banka");
    e.payload.username = u("Ayşe");
    e.payload.url = u("https://örnek.example");
    e.payload.password = u("gizli-parola");
    e.payload.notes = u("kasa şifresi");
    FoldedTexts cache;
    const std::vector<PasswordEntry> entries = { e };
    const struct {
        const char *query;
        bool found;
    } cases[] = {
        { "BANKA", true },
        { "ayse", true },
        { "ornek.example", true },
        { "gizli", false },
        { "kasa", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(cache.passwords(entries).at(0).contains(SearchQuery(u(c.query))), c.found) << c.query;
}

} // namespace
