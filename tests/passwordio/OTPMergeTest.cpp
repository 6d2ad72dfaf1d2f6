/*
 * Checks how a batch of one-time codes is matched against stored password entries.
 * makeOTPMergePlan takes the codes, a count of skipped codes and the entries, and gives one item
 * per code with an outcome: a new entry, attached to an entry, or already existing. One test sends
 * single codes through a table, one sends a batch whose codes affect each other, and the last
 * counts the outcomes of a plan built by hand.
 */
#include "passwordio/OTPMerge.h"
#include "passwords/OtpauthCode.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace pellum;

namespace pellum {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OTPMergeOutcome. Without it a failed comparison would print the raw bytes of the outcome instead
// of a name such as attach(a).
inline void PrintTo(const OTPMergeOutcome &o, std::ostream *os)
{
    switch (o.kind) {
    case OTPMergeOutcome::Kind::newEntry:
        *os << (o.needsReview ? "new(review)" : "new");
        break;
    case OTPMergeOutcome::Kind::attach:
        *os << "attach(" << o.entryID.toStdString() << ")";
        break;
    case OTPMergeOutcome::Kind::existing:
        *os << "existing";
        break;
    }
}
} // namespace pellum

namespace {

// Fills in SHA-1, 6 digits and 30 seconds; a case about another algorithm, length or period builds
// its OTPCode directly.
OTPCode code(QAnyStringView issuer, QAnyStringView account, QAnyStringView secret)
{
    return OTPCode { issuer.toString(), account.toString(), secret.toString(), TOTPAlgorithm::sha1, 6, 30 };
}

OTPMergeOutcome attach(const char *id)
{
    return OTPMergeOutcome::attach(QString::fromUtf8(id));
}

// Without the last two arguments the entry holds no code and is not in the trash, so it can take
// one.
PasswordEntry entry(QAnyStringView id, QAnyStringView title, QAnyStringView url, QAnyStringView user,
    QAnyStringView otpauth = {}, bool deleted = false)
{
    PasswordEntry e;
    e.id = id.toString();
    e.payload.title = title.toString();
    e.payload.url = url.toString();
    e.payload.username = user.toString();
    e.payload.otpauth = otpauth.toString();
    e.deleted = deleted;
    return e;
}

// The secret is in lower case with encoded spaces and padding, yet it has to equal
// JBSWY3DPEHPK3PXP, so a plain text comparison would fail. The link names no algorithm, digits or
// period; the first table case shows that it equals a code with SHA-1, 6 and 30.
const QString kHeld = QStringLiteral("otpauth://totp/x?secret=jbsw%20y3dp%20ehpk%203pxp==");

} // namespace

TEST(OTPMerge, OneCodeAgainstTheEntriesTable)
{
    struct Case {
        const char *name;
        std::vector<PasswordEntry> entries;
        OTPCode code;
        OTPMergeOutcome outcome;
    };
    const QString s1 = QStringLiteral("GEZDGNBVGY3TQOJQ");
    // An entry that already holds the same code wins whatever its names are; otherwise issuer and
    // account must point to exactly one live entry that can take a code. With two candidates the
    // outcome is a new entry marked for review instead of a guess between them.
    const Case cases[] = {
        { "secret already held, any names", { entry("a", "Other", {}, "x", kHeld) },
            code("GitHub", "ada", QStringLiteral("JBFHX9CSUMMI2IFV")), OTPMergeOutcome::existingEntry() },
        { "same secret under another algorithm, length or period is another code",
            { entry("a", "Banka", {}, "ada", kHeld) },
            OTPCode { QStringLiteral("Banka"), QStringLiteral("ada"), QStringLiteral("JBFHX9CSUMMI2IFV"),
                TOTPAlgorithm::sha512, 8, 60 },
            OTPMergeOutcome::newEntry(false) },
        { "same secret, algorithm, length and period held under other names",
            { entry("a", "Other", {}, "x",
                QStringLiteral("otpauth://totp/y?secret=JBFHX9CSUMMI2IFV&algorithm=SHA256&digits=8&period=60")) },
            OTPCode { QStringLiteral("Banka"), QStringLiteral("ada"), QStringLiteral("JBFHX9CSUMMI2IFV"),
                TOTPAlgorithm::sha256, 8, 60 },
            OTPMergeOutcome::existingEntry() },
        { "title in another case and with punctuation", { entry("a", " git-HUB! ", {}, "Ada ") },
            code("GitHub", "ada", s1), attach("a") },
        { "issuer with an extra word", { entry("a", "GitHub", {}, "ada") }, code("GitHub Inc", "ada", s1),
            OTPMergeOutcome::newEntry(false) },
        { "host label", { entry("a", "Work", "https://www.login.github.com/x", "ada") }, code("GitHub", "ada", s1),
            attach("a") },
        { "hyphenated host label never equals a key", { entry("a", "Work", "my-bank.com", "ada") },
            code("My Bank", "ada", s1), OTPMergeOutcome::newEntry(false) },
        { "another account", { entry("a", "GitHub", {}, "bob") }, code("GitHub", "ada", s1),
            OTPMergeOutcome::newEntry(false) },
        { "no account matches any user", { entry("a", "GitHub", {}, "bob") }, code("GitHub", "", s1), attach("a") },
        { "issuer without letters", { entry("a", "", {}, "ada") }, code("!!", "ada", s1),
            OTPMergeOutcome::newEntry(false) },
        { "two matches", { entry("a", "GitHub", {}, "ada"), entry("b", "github", {}, "ADA") },
            code("GitHub", "ada", s1), OTPMergeOutcome::newEntry(true) },
        { "entry with an unreadable code takes nothing", { entry("a", "GitHub", {}, "ada", "junk") },
            code("GitHub", "ada", s1), OTPMergeOutcome::newEntry(false) },
        { "trashed entries neither hold nor take",
            { entry("a", "GitHub", {}, "ada", kHeld, true), entry("b", "GitHub", {}, "ada", {}, true) },
            code("GitHub", "ada", QStringLiteral("JBFHX9CSUMMI2IFV")), OTPMergeOutcome::newEntry(false) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The 4 is the count of skipped codes; it must come out in plan.skipped unchanged.
        const OTPMergePlan plan = makeOTPMergePlan({ c.code }, 4, c.entries);
        ASSERT_EQ(plan.items.size(), 1u);
        EXPECT_EQ(plan.items[0].outcome, c.outcome);
        EXPECT_EQ(plan.items[0].code, c.code);
        EXPECT_EQ(plan.skipped, 4);
    }
}

TEST(OTPMerge, CodesOfOneBatchMeetEachOther)
{
    const std::vector<PasswordEntry> entries { entry("a", "GitHub", {}, "ada") };
    // The third code repeats the first one's secret in lower case under other names. 0 and 1 are
    // not in the Base32 alphabet, so the two Bad codes both decode to nothing and count as the
    // same code.
    const std::vector<OTPCode> codes { code("GitHub", "ada", QStringLiteral("GEZDGNBVGY3TQOJQ")),
        code("GitHub", "ada", QStringLiteral("MFRGGZDFMZTWQ2LK")), code("X", "y", QStringLiteral("gezdgnbvgy3tqojq")),
        code("Bad", "one", QStringLiteral("0")), code("Bad", "two", QStringLiteral("1")),
        OTPCode { QStringLiteral("X"), QStringLiteral("y"), QStringLiteral("GEZDGNBVGY3TQOJQ"), TOTPAlgorithm::sha1, 8,
            30 },
        OTPCode { QStringLiteral("X"), QStringLiteral("y"), QStringLiteral("GEZDGNBVGY3TQOJQ"), TOTPAlgorithm::sha1, 6,
            60 },
        OTPCode { QStringLiteral("Z"), QStringLiteral("w"), QStringLiteral("GEZDGNBVGY3TQOJQ"), TOTPAlgorithm::sha1, 6,
            60 } };
    const OTPMergePlan plan = makeOTPMergePlan(codes, 0, entries);
    ASSERT_EQ(plan.items.size(), 8u);
    EXPECT_EQ(plan.items[0].outcome, attach("a"));
    EXPECT_EQ(plan.items[1].outcome, OTPMergeOutcome::newEntry(false)); // the entry is taken
    EXPECT_EQ(plan.items[2].outcome, OTPMergeOutcome::existingEntry()); // same secret as the first
    EXPECT_EQ(plan.items[3].outcome, OTPMergeOutcome::newEntry(false)); // undecodable: the empty secret
    EXPECT_EQ(plan.items[4].outcome, OTPMergeOutcome::existingEntry());
    // The first code's secret with 8 digits, then with 60 seconds: two codes
    // of their own; the second of them again is held.
    EXPECT_EQ(plan.items[5].outcome, OTPMergeOutcome::newEntry(false));
    EXPECT_EQ(plan.items[6].outcome, OTPMergeOutcome::newEntry(false));
    EXPECT_EQ(plan.items[7].outcome, OTPMergeOutcome::existingEntry());
    // The id is the position of the code in the batch, whatever its outcome.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(plan.items[std::size_t(i)].id, i);
}

TEST(OTPMerge, ResultCounts)
{
    OTPMergePlan plan;
    plan.skipped = 3;
    const OTPCode c = code("A", "b", QStringLiteral("GEZDGNBVGY3TQOJQ"));
    plan.items = { { 0, c, OTPMergeOutcome::newEntry(false) }, { 1, c, OTPMergeOutcome::newEntry(true) },
        { 2, c, attach("x") }, { 3, c, OTPMergeOutcome::existingEntry() }, { 4, c, OTPMergeOutcome::existingEntry() } };
    // Five items: one plain new entry, one new entry to review, one attached, two existing. The
    // single 2 in the result is the existing codes, so a reviewed entry is not counted as a plain
    // new one as well, and the first four numbers add up to the five items. The 3 is the skipped
    // count.
    EXPECT_EQ(plan.result(), (OTPMergeResult { 1, 1, 2, 1, 3 }));
}
