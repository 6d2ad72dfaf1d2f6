/*
 * Checks how password entries are grouped by site, put in Turkish order and flattened into list
 * rows, and how a selection of ids is toggled and filtered. Entries made by entry() go through
 * build() and then rows(), and the outcome is compared as one compact string, so a single check
 * covers keys, labels, members and order together. The tests share no state, so they can run in
 * any order.
 */
#include "passwords/PasswordGroups.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace pellum;
using namespace pellum::PasswordGroups;

namespace {

// The C strings are read as UTF-8, so Turkish letters and combining accents in the literals arrive
// intact. The deleted flag sits on the entry itself, the review flag inside its payload.
PasswordEntry entry(const char *id, const char *title, const char *url, const char *username = "",
    bool deleted = false, bool needsReview = false)
{
    PasswordEntry e;
    e.id = QString::fromUtf8(id);
    e.payload.title = QString::fromUtf8(title);
    e.payload.url = QString::fromUtf8(url);
    e.payload.username = QString::fromUtf8(username);
    e.payload.needsReview = needsReview;
    e.deleted = deleted;
    return e;
}

// Keeps the group's own order, so a comparison checks the sorting as well as the members.
QStringList idsOf(const PasswordGroup &g)
{
    QStringList ids;
    for (const auto &e : g.entries)
        ids.append(e->id);
    return ids;
}

// Writes a group as key=label[ids]: "#ılık=ılık[13]" is a group keyed by title that holds entry
// 13.
QString describe(const std::vector<PasswordGroup> &groups)
{
    QStringList parts;
    for (const auto &g : groups)
        parts.append(g.key + u'=' + g.label + u'[' + idsOf(g).join(u',') + u']');
    return parts.join(u' ');
}

// A small Turkish vault: one name under two country domains, addresses that
// differ only in front of their registrable domain, titles written in
// composed and decomposed form, Turkish letters.
std::vector<PasswordEntry> fixture()
{
    return {
        entry("01", "Çiçek Pazarı", "https://cicek.com.tr"),
        entry("02", "cadde", "cadde.com"),
        entry("03", "Dükkan", "http://www.dukkan.com:8080/giris"),
        entry("04", "Dükkan mobil", "https://m.dukkan.com/"),
        entry("05", "Banka", "https://banka.com.tr"),
        entry("06", "Banka", "https://banka.de"),
        entry("07", "BANKA", ""), // two sites share the first label: stays apart
        entry("08", "dukkan", ""), // exactly one site: joins it
        entry("09", "Kafe\u0301", "ftp://kafe.com"), // decomposed accent, ftp is no site
        entry("10", "kafé", ""), // composed: meets 09
        entry("11", "!!!", ""), // no letters: "Adressiz"
        entry("12", "İzmir", "mailto:izmir@example.com"),
        entry("13", "ılık", ""),
        entry("14", "Silinen", "https://dukkan.com", "", true),
        entry("15", "   ", "https://www..bozuk.com"),
    };
}

} // namespace

TEST(PasswordGroups, BuildsTurkishOrderedGroups)
{
    const auto groups = build(fixture());
    // Entry 14 is deleted and appears nowhere. 12 and 15 have no usable site and fall back to
    // their titles; the blank title of 15 shares the key "#" with 11. In dukkan.com the joined
    // entry 08 comes first, because "dukkan" sorts before "Dükkan".
    EXPECT_EQ(describe(groups),
        QStringLiteral("banka.com.tr=banka.com.tr[05] banka.de=banka.de[06] #banka=BANKA[07] "
                       "cadde.com=cadde.com[02] cicek.com.tr=cicek.com.tr[01] "
                       "dukkan.com=dukkan.com[08,03,04] #ılık=ılık[13] #izmir=İzmir[12] "
                       "#kafé=Kafe\u0301[09,10] #=Adressiz[15,11]"));
}

TEST(PasswordGroups, SitesWithTurkishLettersAreHeadedAsWritten)
{
    const auto groups = build({ entry("1", "Sürüm", "https://sürüm44.com.tr/giriş"),
        entry("2", "Sürüm mağaza", "https://mağaza.sürüm44.com.tr"), entry("3", "Punycode", "https://xn--srm44-kvab.com"),
        entry("4", "Punycode 2", "xn--srm44-kvab.com/a") });
    // Key and label differ here. A host written with Turkish letters is keyed percent-encoded (ü
    // is %c3%bc), a Punycode host keeps its form as key, and both are labelled with the letters.
    EXPECT_EQ(describe(groups),
        QStringLiteral("xn--srm44-kvab.com=sürüm44.com[3,4] s%c3%bcr%c3%bcm44.com.tr=sürüm44.com.tr[1,2]"));
}

TEST(PasswordGroups, EntryAndGroupOrderRules)
{
    // Equal titles apart from case: the user name decides, then the id.
    std::vector<PasswordEntry> same { entry("b", "posta", "posta.com", "zeynep"), entry("c", "Posta", "posta.com", "ali"),
        entry("a", "POSTA", "posta.com", "Ali") };
    const auto groups = build(same);
    ASSERT_EQ(groups.size(), 1u);
    // "Ali" and "ali" tie apart from case, so the ids put a before c; "zeynep" comes last.
    EXPECT_EQ(idsOf(groups[0]), (QStringList { QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b") }));

    // ç sorts after every c and before d.
    EXPECT_TRUE(entryPrecedes(entry("1", "cz", ""), entry("2", "ça", "")));
    EXPECT_TRUE(entryPrecedes(entry("1", "çz", ""), entry("2", "da", "")));
    // Group sort names are case-sensitive: not equal, and the key is not consulted.
    const PasswordGroup lower = makeGroup(QStringLiteral("#a"), { entry("1", "ab", "") });
    const PasswordGroup upper = makeGroup(QStringLiteral("#b"), { entry("2", "Ab", "") });
    // Exactly one direction may hold, which rules out a tie without fixing which of the two comes
    // first.
    EXPECT_NE(precedes(lower, upper), precedes(upper, lower));
    const PasswordGroup none = makeGroup(QStringLiteral("#"), { entry("3", "", "") });
    EXPECT_EQ(none.label, QStringLiteral("Adressiz"));
    // The group without a name goes last, although its key "#" is a prefix of "#b".
    EXPECT_TRUE(precedes(upper, none));
    EXPECT_FALSE(precedes(none, upper));
    // A group must not precede itself, as the standard sorting functions require of a comparison.
    EXPECT_FALSE(precedes(none, none));
}

TEST(PasswordGroups, RowsFollowTheExpansionState)
{
    std::vector<PasswordEntry> entries { entry("1", "Tek", "tek.com"), entry("2", "Bir", "site.com"),
        entry("3", "İki", "site.com"), entry("4", "Gözden", "kontrol.com"),
        entry("5", "Geçir", "kontrol.com", "", false, true) };
    const auto groups = build(entries);

    // No stored value: expanded exactly when an entry needs review.
    auto rows = PasswordGroups::rows(groups, {});
    QStringList ids;
    for (const auto &r : rows)
        ids.append(r.id() + QString::fromUtf16(r.kind == Row::Kind::header ? (r.expanded ? u"+" : u"-") : (r.nested ? u">" : u"")));
    // Entry 5 needs review, so kontrol.com opens, with "Geçir" before "Gözden". The lone entry of
    // tek.com gets a plain row without a header.
    EXPECT_EQ(ids.join(u' '), QStringLiteral("g:kontrol.com+ e:5> e:4> g:site.com- e:1"));

    // A stored false keeps it closed even then; a stored true opens.
    rows = PasswordGroups::rows(groups, { { QStringLiteral("kontrol.com"), false }, { QStringLiteral("site.com"), true } });
    ids.clear();
    for (const auto &r : rows)
        ids.append(r.id());
    EXPECT_EQ(ids.join(u' '), QStringLiteral("g:kontrol.com g:site.com e:2 e:3 e:1"));
    EXPECT_EQ(rows[1], Row::header(groups[1], true));
    // The nested flag takes part in equality: the same entry as a top-level row is a different
    // row.
    EXPECT_NE(rows[2], Row::entryRow(rows[2].entry, false));
}

TEST(PasswordSelection, ToggleAllAndSelectedIDs)
{
    PasswordSelection selection;
    selection.ids = { QStringLiteral("x"), QStringLiteral("2") };
    const QStringList group { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") };
    // One of three is selected, so toggling completes the group; the next call finds all three and
    // removes them. "x" is outside the group and stays.
    selection.toggleAll(group);
    EXPECT_EQ(selection.ids, (QSet<QString> { QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") }));
    selection.toggleAll(group);
    EXPECT_EQ(selection.ids, (QSet<QString> { QStringLiteral("x") }));
    selection.toggleAll({});
    EXPECT_EQ(selection.ids, (QSet<QString> { QStringLiteral("x") }));

    selection.ids = { QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("gone"), QStringLiteral("2") };
    const std::vector<PasswordEntry> entries { entry("2", "b", ""), entry("3", "c", "", "", true), entry("1", "a", "") };
    // The order is that of the entries, not of the set. Entry 3 is deleted and "gone" is not
    // listed, so both drop out.
    EXPECT_EQ(selection.selectedIDs(entries), (QStringList { QStringLiteral("2"), QStringLiteral("1") }));
    EXPECT_FALSE(selection.active);
}
