/*
 * Checks how several password entries are merged into one: plan() turns entries into an ordered
 * list with distinct options per field and warnings, and choices then select the final values.
 * Most tests build entries in memory with entry() and question the plan directly. The last one
 * stores two entries in a vault, plans from what the vault returns, lets the vault apply the plan
 * and reads the result back. Entry order matters throughout: newest first, equal dates by id,
 * undated last. That order numbers the options, sets the order of joined notes and puts the
 * survivor at the front.
 */
#include "passwords/PasswordMergePlanner.h"

#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::PasswordMerge;
using pellum::test::at;

namespace {

// Each member defaults to an empty string rather than null, so a test can list only the leading
// fields it needs, in declaration order. Notes come last, so a test that sets them must fill the
// earlier places with "" as well.
struct Fields {
    const char *title = "";
    const char *url = "";
    const char *username = "";
    const char *password = "";
    const char *otpauth = "";
    const char *notes = "";
};

// A null date makes an undated entry: its modified flag is turned off and both dates keep their
// defaults. Otherwise created and modified get the same date, so a test that needs them to differ
// must overwrite createdAt afterwards.
PasswordEntry entry(const char *id, const char *modified, Fields f)
{
    PasswordEntry e;
    e.id = QString::fromUtf8(id);
    e.payload.title = QString::fromUtf8(f.title);
    e.payload.url = QString::fromUtf8(f.url);
    e.payload.username = QString::fromUtf8(f.username);
    e.payload.password = QString::fromUtf8(f.password);
    e.payload.otpauth = QString::fromUtf8(f.otpauth);
    e.payload.notes = QString::fromUtf8(f.notes);
    if (modified) {
        e.payload.modifiedAt = at(modified);
        e.payload.createdAt = at(modified);
    } else {
        e.payload.dateFlags.modifiedIsValid = false;
    }
    return e;
}

// Returns the option texts in plan order, so comparing the list checks their ranking as well as
// their content.
QStringList values(const Plan &plan, Field field)
{
    QStringList out;
    for (const auto &o : plan.fields.at(field).options)
        out.append(o.value);
    return out;
}

QStringList ids(const Plan &plan)
{
    QStringList out;
    for (const auto &e : plan.entries)
        out.append(e.id);
    return out;
}

} // namespace

TEST(PasswordMergePlanner, EntryCountLimits)
{
    // The number text is a temporary that lasts only until the push_back statement ends. That is
    // long enough, because entry() copies it into a QString.
    const auto make = [](int n) {
        std::vector<PasswordEntry> entries;
        for (int i = 0; i < n; ++i)
            entries.push_back(entry(QByteArray::number(i).constData(), "2024-01-01T00:00:00Z", { "t" }));
        return entries;
    };
    // 0 and 1 fall short of the minimum of 2, and 21 is the first count above the maximum of 20.
    // The failure line is reached only when plan() returns without throwing.
    for (int n : { 0, 1, 21 }) {
        try {
            plan(make(n));
            ADD_FAILURE() << n << " entries built a plan";
        } catch (const PlanError &e) {
            EXPECT_EQ(e.kind(), n < 2 ? PlanError::Kind::tooFew : PlanError::Kind::tooMany);
            EXPECT_EQ(e.localizedDescription(),
                n < 2 ? QStringLiteral("Birleştirmek için en az 2 kayıt seç.")
                      : QStringLiteral("En çok 20 kayıt birleştirilebilir."));
        }
    }
    // Both limits are inclusive: exactly 2 and exactly 20 entries still give a plan that keeps
    // them all.
    EXPECT_EQ(plan(make(2)).entries.size(), 2u);
    EXPECT_EQ(plan(make(20)).entries.size(), 20u);
}

TEST(PasswordMergePlanner, IdenticalEntriesNeedNoChoice)
{
    const Fields same { "Site", "site.com", "ada", "pw", "", "" };
    // "b" is passed before "a", so the expected order can't simply be the input order.
    const Plan p = plan({ entry("b", "2024-01-01T00:00:00Z", same), entry("a", "2024-01-01T00:00:00Z", same) });
    EXPECT_EQ(ids(p), (QStringList { QStringLiteral("a"), QStringLiteral("b") })); // equal dates: by id
    EXPECT_TRUE(p.choiceFields().empty());
    EXPECT_TRUE(p.warnings.empty());
    for (Field f : { Field::title, Field::url, Field::username, Field::password }) {
        EXPECT_EQ(p.fields.at(f).options.size(), 1u);
        EXPECT_EQ(p.origin(f, {}), Origin::allSame());
    }
    // A field that is empty in both entries gets no option at all, which keeps "nothing to take"
    // apart from "all the same".
    for (Field f : { Field::otpauth, Field::notes }) {
        EXPECT_TRUE(p.fields.at(f).options.empty());
        EXPECT_EQ(p.origin(f, {}), Origin::none());
        EXPECT_EQ(p.value(f, {}), QString());
    }
}

TEST(PasswordMergePlanner, OptionsPerField)
{
    // The two secrets hold the same characters once letter case and the %20 spaces are ignored.
    // Label, issuer and period differ too, yet one option is expected below, carrying the newest
    // entry's text unchanged.
    const char *secretA = "otpauth://totp/ACME:ada?secret=JBFHX9CSUMMI2IFV&issuer=ACME";
    const char *secretB = "otpauth://totp/Other?period=30&secret=jbsw%20y3dp%20ehpk%203pxp";
    const Plan p = plan({
        entry("old", "2024-01-01T00:00:00Z",
            { "site", "https://www.site.com:443/", " ADA ", "  ", secretB, "Eski not" }),
        entry("new", "2024-03-01T00:00:00Z", { "Site", "site.com", "ada", "pw", secretA, "Yeni not" }),
        entry("undated", nullptr, { "Site", "http://other.org", "", "", "  ", "" }),
    });
    EXPECT_EQ(ids(p), (QStringList { QStringLiteral("new"), QStringLiteral("old"), QStringLiteral("undated") }));
    // Titles differ in case: two options; user names do not.
    EXPECT_EQ(values(p, Field::title), (QStringList { QStringLiteral("Site"), QStringLiteral("site") }));
    // Equal values share one option that lists its source ids in plan order. The undated entry
    // therefore joins the "Site" of "new" instead of adding a third option.
    EXPECT_EQ(p.fields.at(Field::title).options[0].sources,
        (QStringList { QStringLiteral("new"), QStringLiteral("undated") }));
    EXPECT_EQ(values(p, Field::username), (QStringList { QStringLiteral("ada") }));
    // A bare host and the same with https, www, 443 and "/" are one site.
    EXPECT_EQ(values(p, Field::url), (QStringList { QStringLiteral("site.com"), QStringLiteral("http://other.org") }));
    // A password of spaces is a value; a code of spaces is not.
    EXPECT_EQ(p.fields.at(Field::password).options.size(), 2u);
    EXPECT_EQ(values(p, Field::otpauth), (QStringList { QString::fromUtf8(secretA) }));
    EXPECT_EQ(p.warnings, (std::vector<Warning> { Warning::differentSites }));
    // Username and otpauth are left out because each came down to a single option.
    EXPECT_EQ(p.choiceFields(), (std::vector<Field> { Field::title, Field::url, Field::password, Field::notes }));

    // Notes: joined by default, newer first; one option picks that entry.
    EXPECT_EQ(p.defaultChoice(Field::notes), Choice::joined());
    // Empty choices mean the defaults. The undated entry has no notes and adds no extra blank line
    // to the joined text.
    EXPECT_EQ(p.value(Field::notes, {}), QStringLiteral("Yeni not\n\nEski not"));
    EXPECT_EQ(p.origin(Field::notes, {}), Origin::joined());
    // Option numbers start at 0. Notes option 1 comes from "old", which is also entries[1] here.
    const Choices older { { Field::notes, Choice::option(1) } };
    EXPECT_EQ(p.value(Field::notes, older), QStringLiteral("Eski not"));
    EXPECT_EQ(p.origin(Field::notes, older), Origin::record(p.entries[1]));
    // Choices that do not fit fall back to the first option.
    const Choices wrong { { Field::title, Choice::option(7) }, { Field::url, Choice::joined() } };
    EXPECT_EQ(p.value(Field::title, wrong), QStringLiteral("Site"));
    EXPECT_EQ(p.origin(Field::url, wrong), Origin::record(p.entries[0]));
}

TEST(PasswordMergePlanner, WarningsAndSingleNotes)
{
    // One entry with a site and one without: no warning; different user names warn.
    const Plan p = plan({ entry("1", "2024-01-02T00:00:00Z", { "A", "https://a.com", "ada" }),
        entry("2", "2024-01-01T00:00:00Z", { "A", "", "bob", "", "", "Tek not" }),
        entry("3", "2024-01-03T00:00:00Z", { "A", "ftp://b.com", "ada" }) });
    // The ftp address of entry 3 next to the https address of entry 1 doesn't raise differentSites
    // either.
    EXPECT_EQ(p.warnings, (std::vector<Warning> { Warning::differentUsernames }));
    EXPECT_EQ(p.fields.at(Field::notes).options.size(), 1u);
    // Joining needs at least two notes; with one, the result is empty and the default is that
    // single option.
    EXPECT_FALSE(joinedValue(Field::notes, p.fields.at(Field::notes).options).has_value());
    // By date the order is 3, 1, 2, so entries[2] is the entry with id "2", the only one with
    // notes. Its origin is that record, not "all the same", since the other two have none.
    EXPECT_EQ(p.origin(Field::notes, {}), Origin::record(p.entries[2]));
    // Two texts that are no code addresses meet only when equal after trimming.
    EXPECT_EQ(comparisonKey(Field::otpauth, QStringLiteral(" abc ")), comparisonKey(Field::otpauth, QStringLiteral("abc")));
    EXPECT_NE(comparisonKey(Field::otpauth, QStringLiteral("abc")), comparisonKey(Field::otpauth, QStringLiteral("abd")));
}

TEST(PasswordMergePlanner, MergedPayload)
{
    PasswordEntry survivor = entry("s", "2024-05-01T00:00:00Z", { "Site", "site.com", "ada", "new" });
    survivor.payload.needsReview = true;
    survivor.payload.reviewReason = QStringLiteral("draft");
    survivor.payload.source = QStringLiteral("google");
    PasswordEntry older = entry("o", "2024-04-01T00:00:00Z", { "Site", "site.com", "ada", "old", "", "not" });
    // entry() set both dates to April 2024; this earlier creation date is the one the merge must
    // keep.
    older.payload.createdAt = at("2020-01-01T00:00:00Z");
    PasswordEntry invalid = entry("i", "2024-03-01T00:00:00Z", { "Site" });
    invalid.payload.createdAt = at("2010-01-01T00:00:00Z");
    // 2010 would be the earliest creation date, but the cleared flag takes it out of the
    // comparison, leaving 2020.
    invalid.payload.dateFlags.createdIsValid = false;
    const Plan p = plan({ older, invalid, survivor });
    // Sorted by date the order is "s", "o", "i". Password options are then "new" and "old", so
    // option 1 takes the older one. The second argument becomes the modified date of the result.
    const PasswordPayload merged = p.mergedPayload({ { Field::password, Choice::option(1) } }, at("2024-06-01T00:00:00Z"));
    EXPECT_EQ(merged.password, QStringLiteral("old"));
    EXPECT_EQ(merged.notes, QStringLiteral("not"));
    EXPECT_EQ(merged.createdAt, at("2020-01-01T00:00:00Z"));
    EXPECT_EQ(merged.modifiedAt, at("2024-06-01T00:00:00Z"));
    // The review mark and its reason are dropped although the survivor had both, while its source
    // is carried over.
    EXPECT_FALSE(merged.needsReview);
    EXPECT_FALSE(merged.reviewReason.has_value());
    EXPECT_EQ(merged.source, QStringLiteral("google"));
}

using MergeInVault = pellum::test::VaultTest;

// A plan built from the stored entries and applied by the vault.
TEST_F(MergeInVault, PlanAppliedByTheVault)
{
    open();
    PasswordPayload a = test::passwordPayload(QStringLiteral("Posta"), QStringLiteral("eski"), at("2024-01-01T00:00:00Z"));
    PasswordPayload b = test::passwordPayload(QStringLiteral("Posta"), QStringLiteral("yeni"), at("2024-02-01T00:00:00Z"));
    b.notes = QStringLiteral("ikinci");
    a.notes = QStringLiteral("birinci");
    const QString older = vault->addPassword(a).id;
    // Moving the clock between the two additions makes the second entry later by clock as well as
    // by its own dates.
    clock = clock.addingSeconds(10);
    const QString newer = vault->addPassword(b).id;
    const auto stored = vault->storedPasswordsWithIDs({ older, newer });
    ASSERT_EQ(stored.size(), 2u);
    const Plan p = plan(stored);
    // The newer entry must lead the plan even though its id was requested second; the survivor
    // checks below rest on this.
    ASSERT_EQ(p.entries.front().id, newer);
    // Only the password is chosen, and from the entry that won't survive. Notes stay at their
    // default, so the stored result must hold both texts, newer first.
    const Choices choices { { Field::password, Choice::option(1) } };
    const auto outcome = vault->mergePasswords(p, choices);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->survivorID, newer);
    // Reads the entry back from the vault, so the checks cover what was stored and not just the
    // returned outcome.
    const auto survivor = storedPassword(newer);
    ASSERT_TRUE(survivor.has_value());
    EXPECT_EQ(survivor->password, QStringLiteral("eski"));
    EXPECT_EQ(survivor->notes, QStringLiteral("ikinci\n\nbirinci"));
    const auto trashed = vault->trashedPasswords();
    // Exactly one entry is in the trash, so the survivor isn't there. The size is asserted first
    // because front() on an empty list is undefined.
    ASSERT_EQ(trashed.size(), 1u);
    EXPECT_EQ(trashed.front().id, older);
}
