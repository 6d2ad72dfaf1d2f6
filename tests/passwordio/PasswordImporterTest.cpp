/*
 * Checks the CSV password import in its two stages. parse() turns bytes into entries and counts
 * the rows it drops; plan() then compares those entries with the stored ones and decides which to
 * add, which to mark for review and which stored entry receives a code. Neither stage writes to a
 * vault: the plan is a value, and applyPlan() below stands in for the vault where a second import
 * has to meet the results of the first. Most expectations are whole PasswordImportResult values
 * built by counts(), so a row that lands under the wrong heading shows up twice.
 */
#include "passwordio/PasswordImporter.h"
#include "passwords/OtpauthCode.h"
#include "vault/Sealing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace pellum;

namespace pellum {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of
// PasswordImportResult. A failed comparison then prints named counts rather than raw bytes.
inline void PrintTo(const PasswordImportResult &r, std::ostream *os)
{
    *os << PasswordPayload::sourceRawValue(r.source).toStdString() << " rows " << r.rows << " added " << r.added
        << " existing " << r.existing << " review " << r.needsReview << " skipped " << r.skippedEmpty << " codeAdded "
        << r.codeAdded << " invalid " << r.invalidCodes;
}
} // namespace pellum

namespace {

// One fixed moment for the whole file, so that createdAt can be compared exactly.
const Date kNow = Date::fromSecondsSince1970(1'760'000'000);
const QString kCodeA = QStringLiteral("otpauth://totp/Site:ada?secret=JBFHX9CSUMMI2IFV");
// kCodeA's secret in lower case, with encoded spaces and padding, under another label and with the
// period written out. It has to count as the same code as kCodeA.
const QString kCodeALower = QStringLiteral("otpauth://totp/x?secret=jbsw%20y3dp%20ehpk%203pxp==&period=30");
const QString kCodeB = QStringLiteral("otpauth://totp/Site:ada?secret=GEZDGNBVGY3TQOJQ");
// kCodeA's secret, but another code: other algorithm, length and period.
const QString kCodeA512
    = QStringLiteral("otpauth://totp/Site:ada?secret=JBFHX9CSUMMI2IFV&algorithm=SHA512&digits=8&period=60");
const QString kCodeC = QStringLiteral("otpauth://totp/Site:ada?secret=MFRGGZDFMZTWQ2LK");

// An entry as the vault would hold it, with just the fields that matching looks at; title, notes
// and the rest keep their defaults. `deleted` marks it as trashed.
PasswordEntry storedEntry(QAnyStringView id, QAnyStringView url, QAnyStringView user, QAnyStringView password,
    QAnyStringView otpauth = {}, bool deleted = false)
{
    PasswordEntry e;
    e.id = id.toString();
    e.payload.url = url.toString();
    e.payload.username = user.toString();
    e.payload.password = password.toString();
    e.payload.otpauth = otpauth.toString();
    e.deleted = deleted;
    return e;
}

ParsedPasswordCSV parseText(const QString &text)
{
    return PasswordImporter::parse(text.toUtf8(), kNow);
}

// The arguments follow the order in which the counters are printed above. skippedTooLong keeps its
// default, so comparing with this value also expects that no row was dropped for its length.
PasswordImportResult counts(int rows, int added, int existing, int review, int skipped, int codeAdded, int invalid)
{
    PasswordImportResult r;
    r.source = PasswordPayload::Source::apple; // every header here names "otpauth"
    r.rows = rows;
    r.added = added;
    r.existing = existing;
    r.needsReview = review;
    r.skippedEmpty = skipped;
    r.codeAdded = codeAdded;
    r.invalidCodes = invalid;
    return r;
}

// What the vault does with a plan: new entries appended, codes set.
void applyPlan(std::vector<PasswordEntry> &stored, const PasswordImportPlan &plan)
{
    // Additions name their target by id and are applied to what was already stored; codes meant
    // for new entries are already inside toAdd.
    for (const auto &addition : plan.codeAdditions) {
        for (auto &e : stored) {
            if (e.id == addition.entryID)
                e.payload.otpauth = addition.otpauth;
        }
    }
    // The id comes from the current size, which grows with each append, so the new ids differ from
    // one another: with one entry stored, the first new one becomes "n1" and the next "n2".
    for (const auto &p : plan.toAdd)
        stored.push_back(PasswordEntry { QStringLiteral("n%1").arg(stored.size()), p, false });
}

} // namespace

TEST(PasswordImporter, HeaderDecidesColumnsAndSource)
{
    // One header line with what the shared data row must turn into under it.
    struct Case {
        const char16_t *header;
        PasswordPayload::Source source;
        const char16_t *title; // of the row "T,https://www.site.com/x,ada,pw,n,"
        const char16_t *username;
    };
    const Case cases[] = {
        { u"Title,URL,Username,Password,Notes,OTPAuth", PasswordPayload::Source::apple, u"T", u"ada" },
        { u"name,url,username,password,note", PasswordPayload::Source::google, u"T", u"ada" },
        { u"x,url,username,password", PasswordPayload::Source::manual, u"site.com", u"ada" },
        { u"a,b,c,\t PassWord \u00A0", PasswordPayload::Source::manual, u"", u"" },
        { u"title,url,user name,password", PasswordPayload::Source::apple, u"T", u"" },
        { u"name,url,username,password,title", PasswordPayload::Source::apple, u"T", u"ada" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.header).toStdString());
        // The row has six cells while some headers name four or five columns; the cells beyond the
        // header must do no harm.
        const auto parsed
            = parseText(QString::fromUtf16(c.header) + QStringLiteral("\nT,https://www.site.com/x,ada,pw,n,\n"));
        EXPECT_EQ(parsed.source, c.source);
        ASSERT_EQ(parsed.entries.size(), 1u);
        EXPECT_EQ(parsed.entries[0].title.toStdU16String(), c.title);
        EXPECT_EQ(parsed.entries[0].username.toStdU16String(), c.username);
        EXPECT_EQ(parsed.entries[0].password, QStringLiteral("pw"));
        EXPECT_EQ(parsed.entries[0].source, PasswordPayload::sourceRawValue(c.source));
        EXPECT_EQ(parsed.entries[0].createdAt, kNow);
        EXPECT_FALSE(parsed.entries[0].needsReview);
    }
    // The leftmost of two cells naming the same column wins.
    const auto both = parseText(QStringLiteral("name,title,password\nfirst,second,p\n"));
    // The text comes from the "name" cell, yet the mere presence of "title" still decides the
    // source.
    EXPECT_EQ(both.entries.at(0).title, QStringLiteral("first"));
    EXPECT_EQ(both.source, PasswordPayload::Source::apple);
    // A line break in a header cell is not trimmed away.
    EXPECT_THROW(parseText(QStringLiteral("url,\"password\n\"\nx,y\n")), PasswordImportError);
}

TEST(PasswordImporter, FileErrors)
{
    // Gives the kind of the error, or nothing if parsing succeeds. Another exception type is not
    // caught and fails the test.
    const auto kindOf = [](const QByteArray &bytes) {
        try {
            PasswordImporter::parse(bytes, kNow);
        } catch (const PasswordImportError &e) {
            return std::optional(e.kind());
        }
        return std::optional<PasswordImportError::Kind>();
    };
    EXPECT_EQ(kindOf(""), PasswordImportError::Kind::emptyFile);
    // Blank lines do not count as content, whichever line ending they use, and neither does a lone
    // byte order mark below.
    EXPECT_EQ(kindOf("\n\r\n\n"), PasswordImportError::Kind::emptyFile);
    EXPECT_EQ(kindOf("\xEF\xBB\xBF"), PasswordImportError::Kind::emptyFile);
    EXPECT_EQ(kindOf("url,username\nx,y\n"), PasswordImportError::Kind::missingPasswordColumn);
    // A header without rows is a valid file with nothing in it, not an empty file.
    EXPECT_EQ(kindOf("password\n"), std::nullopt);
    EXPECT_EQ(PasswordImportError(PasswordImportError::Kind::missingPasswordColumn).text(),
        QStringLiteral("Dosyada \"password\" sütunu yok. Apple ya da Google parola dışa aktarımı seç."));
    EXPECT_EQ(PasswordImportError(PasswordImportError::Kind::emptyFile).text(), QStringLiteral("Dosya boş."));
}

TEST(PasswordImporter, RowsCodesAndSkips)
{
    // A row is kept if it has a password or a valid code. Of the eight rows here u1, u4, u5, u6
    // and u7 stay, and u2, u3 and the one with the single cell "short" are dropped.
    const QString csv = QStringLiteral("Title,URL,Username,Password,Notes,OTPAuth\n"
                                       " ,site.com , u1 ,pw,\"a\nb\",\n" // title from the host
                                       ",,u2,,,\n" // nothing: skipped
                                       ",,u3,,,JBFHX9CSUMMI2IFV\n" // bare key and no password: skipped
                                       ",,u4,pw4,,JBFHX9CSUMMI2IFV\n" // bare key: invalid code
                                       ",,u5,,,")
        + kCodeALower
        + QStringLiteral("\n" // code only
                         ",,u6, ,,\n" // a password of one space
                         "short\n");
    // The last row is appended as raw bytes because 0xC0 is not valid UTF-8 and could not come out
    // of toUtf8().
    const auto parsed = PasswordImporter::parse(csv.toUtf8() + QByteArray("\xC0,x,u7,p\xC0\n"), kNow);
    EXPECT_EQ(parsed.rows, 8);
    EXPECT_EQ(parsed.skippedEmpty, 3); // u2, u3, short
    // Just u4's. The bare key of u3 is not counted here, since that row is already counted as
    // skipped.
    EXPECT_EQ(parsed.invalidCodes, 1);
    ASSERT_EQ(parsed.entries.size(), 5u);
    EXPECT_EQ(parsed.entries[0].title, QStringLiteral("site.com"));
    EXPECT_EQ(parsed.entries[0].url, QStringLiteral("site.com"));
    // Names are kept as written, spaces included, whereas the URL above lost its trailing space.
    EXPECT_EQ(parsed.entries[0].username, QStringLiteral(" u1 "));
    EXPECT_EQ(parsed.entries[0].notes, QStringLiteral("a\nb"));
    // An unreadable code costs the row its code, not its password.
    EXPECT_TRUE(parsed.entries[1].otpauth.isEmpty());
    // Stored in the one written form.
    EXPECT_EQ(parsed.entries[2].otpauth,
        QStringLiteral("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV&algorithm=SHA1&digits=6&period=30"));
    // Passwords are not trimmed: a single space is a password, and it keeps the row from being
    // skipped.
    EXPECT_EQ(parsed.entries[3].password, QStringLiteral(" "));
    // Each invalid byte becomes one replacement character, and the row is imported all the same.
    EXPECT_EQ(parsed.entries[4].title, QStringLiteral("\uFFFD"));
    EXPECT_EQ(parsed.entries[4].password, QStringLiteral("p\uFFFD"));
}

TEST(PasswordImporter, PlanDecisionTable)
{
    // One imported row against a set of stored entries. `result` holds the counts for that row;
    // `added` and `review` describe the entry in toAdd, and `attachedTo` names the stored entry
    // that gets the row's code.
    struct Case {
        const char *name;
        std::vector<PasswordEntry> stored;
        const char *password;
        QString code;
        PasswordImportResult result; // of the one row
        bool added;
        bool review;
        const char *attachedTo; // a stored id, or empty
    };
    const QString site = QStringLiteral("https://site.com");
    // Site and user are the same for these entries, so the cases that use it differ in password
    // and code alone.
    const auto plain = [&](const char *id, QAnyStringView pw, const QString &code = {}) {
        return storedEntry(id, site, "ada", pw, code);
    };
    // The password decides first. Same site, user and password means the entry exists; a different
    // password adds the row marked for review. With a password, a differing code is dropped and
    // the row counts as existing; in a row with a code alone the code is its whole content, so a
    // differing one becomes a new entry. A code goes to a member that has none, and " \n" counts
    // as none: s already has kCodeB, so t takes kCodeA.
    const Case cases[] = {
        { "code-only row, member has another code", { plain("s", "", kCodeB) }, "", kCodeA, counts(1, 1, 0, 0, 0, 0, 0),
            true, false, "" },
        { "same secret, spelled otherwise", { plain("s", "pw", kCodeALower) }, "pw", kCodeA,
            counts(1, 0, 1, 0, 0, 0, 0), false, false, "" },
        { "code-only row, member has the same secret under SHA-512", { plain("s", "", kCodeA512) }, "", kCodeA,
            counts(1, 1, 0, 0, 0, 0, 0), true, false, "" },
        { "code-only row, member has the same secret and the same code", { plain("s", "", kCodeALower) }, "",
            kCodeA, counts(1, 0, 1, 0, 0, 0, 0), false, false, "" },
        { "no code in the row", { plain("s", "pw", kCodeB) }, "pw", {}, counts(1, 0, 1, 0, 0, 0, 0), false, false, "" },
        { "member without code takes it", { plain("s", "pw", kCodeB), plain("t", "pw", QStringLiteral(" \n")) }, "pw",
            kCodeA, counts(1, 0, 0, 0, 0, 1, 0), false, false, "t" },
        { "member has another code", { plain("s", "pw", kCodeB) }, "pw", kCodeA, counts(1, 0, 1, 0, 0, 0, 0), false,
            false, "" },
        { "unknown site", { storedEntry("s", "other.com", "ada", "pw") }, "pw", {}, counts(1, 1, 0, 0, 0, 0, 0), true,
            false, "" },
        { "same site and user, other password", { plain("s", "old") }, "pw", {}, counts(1, 0, 0, 1, 0, 0, 0), true,
            true, "" },
        { "canonically equal passwords", { plain("s", QStringLiteral("kafe\u0301")) }, "kaf\xC3\xA9", {},
            counts(1, 0, 1, 0, 0, 0, 0), false, false, "" },
        { "user names differ in case", { storedEntry("s", site, "Ada", "pw") }, "pw", {}, counts(1, 1, 0, 0, 0, 0, 0),
            true, false, "" },
        { "trashed entry ignored", { storedEntry("s", site, "ada", "pw", QString(), true) }, "pw", {},
            counts(1, 1, 0, 0, 0, 0, 0), true, false, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseText(QStringLiteral("url,username,password,otpauth\nhttps://www.site.com/login,ada,")
            + QString::fromUtf8(c.password) + u',' + c.code + u'\n');
        ASSERT_EQ(parsed.entries.size(), 1u);
        const auto plan = PasswordImporter::plan(parsed, c.stored);
        PasswordImportResult expected = c.result;
        expected.source = PasswordPayload::Source::apple; // the header names "otpauth"
        EXPECT_EQ(plan.result, expected);
        ASSERT_EQ(plan.toAdd.size(), c.added ? 1u : 0u);
        if (c.added) {
            EXPECT_EQ(plan.toAdd[0].needsReview, c.review);
            // The review mark is set without a reason, even in the row that needs review.
            EXPECT_FALSE(plan.toAdd[0].reviewReason.has_value());
        }
        if (*c.attachedTo == '\0') {
            EXPECT_TRUE(plan.codeAdditions.empty());
        } else {
            ASSERT_EQ(plan.codeAdditions.size(), 1u);
            EXPECT_EQ(plan.codeAdditions[0].entryID, QString::fromUtf8(c.attachedTo));
            // The plan carries the code in its normal written form, not as the file spelled it.
            EXPECT_EQ(plan.codeAdditions[0].otpauth, otpauthURI(*parseOtpauthCode(c.code)));
        }
    }
}

TEST(PasswordImporter, RowsMeetTheRowsBeforeThem)
{
    // Two stored twins without codes: each code goes to the next open one.
    const std::vector<PasswordEntry> twins { storedEntry("a", "site.com", "ada", "pw"),
        storedEntry("b", "site.com", "ada", "pw") };
    // Three rows with three different codes for two open entries: a takes kCodeA, b takes kCodeB,
    // and with none left open the third row counts as existing. So a plan has to remember the
    // codes it has already given away.
    const auto threeCodes = parseText(QStringLiteral("url,username,password,otpauth\nsite.com,ada,pw,") + kCodeA
        + QStringLiteral("\nsite.com,ada,pw,") + kCodeB + QStringLiteral("\nsite.com,ada,pw,") + kCodeC + u'\n');
    const auto plan = PasswordImporter::plan(threeCodes, twins);
    EXPECT_EQ(plan.result, counts(3, 0, 1, 0, 0, 2, 0));
    ASSERT_EQ(plan.codeAdditions.size(), 2u);
    EXPECT_EQ(plan.codeAdditions[0].entryID, QStringLiteral("a"));
    EXPECT_EQ(plan.codeAdditions[1].entryID, QStringLiteral("b"));

    // Within one file: added, review, an identical review row, then a code
    // for the first planned row.
    const auto rows = parseText(QStringLiteral("url,username,password,otpauth\n"
                                               "site.com,ada,one,\n"
                                               "site.com,ada,two,\n"
                                               "site.com,ada,two,\n"
                                               "site.com,ada,one,")
        + kCodeA + u'\n');
    // Traced row by row against an empty vault: "one" is added; "two" has the same site and user
    // but another password, so it is added for review; the second "two" equals that planned row
    // and counts as existing; the last row brings a code for "one".
    const auto inFile = PasswordImporter::plan(rows, {});
    EXPECT_EQ(inFile.result, counts(4, 1, 1, 1, 0, 1, 0));
    ASSERT_EQ(inFile.toAdd.size(), 2u);
    // The receiver is not stored yet and has no id to refer to, so the code is written straight
    // into its planned entry and codeAdditions stays empty.
    EXPECT_EQ(inFile.toAdd[0].otpauth, otpauthURI(*parseOtpauthCode(kCodeA)));
    EXPECT_TRUE(inFile.toAdd[1].needsReview);
    EXPECT_TRUE(inFile.codeAdditions.empty());
}

TEST(PasswordImporter, SameFileTwiceChangesNothingTheSecondTime)
{
    const QString csv = QStringLiteral("Title,URL,Username,Password,Notes,OTPAuth\n"
                                       "A,a.com,ada,pw,,\n"
                                       "A,a.com,ada,other,,\n" // review
                                       "B,b.com,bob,pw,,")
        + kCodeA
        + QStringLiteral("\n" // code for a stored entry
                         "C,c.com,cem,,,")
        + kCodeB
        + QStringLiteral("\n" // code only
                         "D,d.com,dan,,,\n" // skipped
                         "E,e.com,eda,pw,,nonsense\n"); // invalid code
    // The one entry present beforehand matches row B and has no code, so that row exercises a code
    // addition rather than a new entry.
    std::vector<PasswordEntry> stored { storedEntry("b", "b.com", "bob", "pw") };
    const auto parsed = parseText(csv);
    const auto first = PasswordImporter::plan(parsed, stored);
    // Six rows: A, C and E are added, the second A goes to review, B's code joins the stored
    // entry, and D is skipped. E's unreadable code is counted as invalid without keeping E out.
    PasswordImportResult firstCounts = counts(6, 3, 0, 1, 1, 1, 1);
    firstCounts.source = PasswordPayload::Source::apple;
    EXPECT_EQ(first.result, firstCounts);
    applyPlan(stored, first);

    const auto second = PasswordImporter::plan(parseText(csv), stored);
    // The five rows that had an effect or an entry before now count as existing. D is still
    // skipped and E's code still invalid, because both counts come from reading the file and do
    // not depend on what is stored.
    PasswordImportResult secondCounts = counts(6, 0, 5, 0, 1, 0, 1);
    secondCounts.source = PasswordPayload::Source::apple;
    EXPECT_EQ(second.result, secondCounts);
    EXPECT_TRUE(second.toAdd.empty());
    EXPECT_TRUE(second.codeAdditions.empty());
}

TEST(PasswordImporter, EntriesThatCannotSealAsOneItemAreLeftOut)
{
    // The longest notes a row of this header can carry: the entry's encoding
    // (with or without the review mark the plan may set) seals within the
    // limit of one item, 1,048,576 characters, and one byte more does not.
    const QString header = QStringLiteral("title,url,username,password,notes\n");
    // Measures the encoding of an entry with notes of one character; taking that character off
    // again leaves the size of everything but the notes.
    PasswordPayload probe = parseText(header + QStringLiteral("T,site.com,ada,pw,x\n")).entries.at(0);
    qint64 fixed = 0;
    // The review mark changes the encoded size, so the larger of the two sizes is used; the entry
    // then fits whichever way the plan sets it.
    for (const bool review : { false, true }) {
        probe.needsReview = review;
        fixed = std::max(fixed, qint64(probe.encode().size()) - 1);
    }
    // Worked through with the limit above: (1,048,576 - 3) / 4 is 262,143 in whole numbers, times
    // 3 is 786,429, less 28 is 786,401 bytes. The assertion below checks this against
    // sealedItemLength(), so a change to the sealed form stops the test here instead of making the
    // later counts puzzling.
    const qint64 longestPayload = (kMaxSealedItemLength - 3) / 4 * 3 - 28;
    ASSERT_EQ(sealedItemLength(longestPayload), kMaxSealedItemLength - 1);
    // The letter n takes one byte in the encoding, so the bytes left over are also the number of
    // letters.
    const qsizetype longest = qsizetype(longestPayload - fixed);
    // The notes are quoted, so they may contain commas, line breaks and doubled quotes.
    const auto row = [](const QString &user, const QString &notes) {
        return QStringLiteral("T,site.com,") + user + QStringLiteral(",pw,\"") + notes + QStringLiteral("\"\n");
    };

    // The limit is on bytes, not letters: 400,000 times ç is 800,000 bytes in UTF-8, over the
    // 786,401 available. The short last row shows that reading picks up correctly after the huge
    // quoted field, whose line break and comma must not split the row.
    const QString csv = header + row(QStringLiteral("ada"), QString(longest, u'n')) // just fits
        + row(QStringLiteral("ada"), QString(longest + 1, u'n')) // one byte over
        + row(QStringLiteral("bob"), QString(400'000, u'ç')) // few letters, many bytes
        + row(QStringLiteral("cem"), QString(3'000'000, u'a') + QStringLiteral("\n,\"\"")) // one huge quoted field
        + row(QStringLiteral("can"), QStringLiteral("kısa"));
    const ParsedPasswordCSV parsed = PasswordImporter::parse(csv.toUtf8(), kNow);
    EXPECT_EQ(parsed.rows, 5);
    EXPECT_EQ(parsed.skippedTooLong, 3);
    ASSERT_EQ(parsed.entries.size(), 2u);
    EXPECT_EQ(parsed.entries[0].notes.size(), longest);
    EXPECT_EQ(parsed.entries[1].username, QStringLiteral("can"));

    const PasswordImportPlan plan = PasswordImporter::plan(parsed, {});
    // The rows lost in parsing are carried over into the plan's result, so the total reported to
    // the user includes them.
    EXPECT_EQ(plan.result.skippedTooLong, 3);
    EXPECT_EQ(plan.result.added, 2);
    for (const PasswordPayload &p : plan.toAdd)
        EXPECT_LE(*sealedItemLength(p.encode().size()), kMaxSealedItemLength);

    // A code that would make a stored entry too long is not added to it.
    PasswordEntry full = storedEntry(u"e1", u"site.com", u"ada", u"pw");
    // These notes nearly fill the item, so there is no room for the text of a code. Site, user and
    // password still match the row, and the entry has no code, so length is the one thing that
    // stands in the way.
    full.payload.notes = QString(longest, u'n');
    const ParsedPasswordCSV code = parseText(
        QStringLiteral("title,url,username,password,otpauth\nT,site.com,ada,pw,") + kCodeA + QStringLiteral("\n"));
    const PasswordImportPlan codePlan = PasswordImporter::plan(code, { full });
    EXPECT_TRUE(codePlan.codeAdditions.empty());
    EXPECT_EQ(codePlan.result.codeAdded, 0);
    EXPECT_EQ(codePlan.result.skippedTooLong, 1);
    // With room for it, the same code is added.
    full.payload.notes = QStringLiteral("n");
    // The same parsed row succeeds against short notes, which shows that the refusal above came
    // from the length and not from the match.
    EXPECT_EQ(PasswordImporter::plan(code, { full }).result.codeAdded, 1);
}
