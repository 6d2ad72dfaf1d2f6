/*
 * Checks the path from typed website text to the keys that group and merge passwords.
 * parseAddress() either yields scheme, host, port, path and query or refuses the text;
 * registrableDomain() cuts the host down to a site key, and canonicalURLKey() builds a comparison
 * key even for refused text. A site key can then be turned into a first label or a readable name.
 * The suffix table and the generic labels are held against the public suffix list installed on the
 * machine, so that test depends on a system package.
 */
#include "vault/PasswordSite.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QStringList>

#include <ostream>

using namespace pellum;
using namespace pellum::PasswordSite;

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

struct SiteCase {
    const char *text;
    // The parsed host, or nullptr when the text is no address.
    const char *host;
    // Not read in rows whose host is nullptr, because a refused text has no host to cut down;
    // those rows still check comparisonKey.
    const char *siteKey;
    const char *comparisonKey;
};

} // namespace

// One table from website text to host, site key and comparison key, over
// the cases that decide groups and merges.
TEST(PasswordSite, TextToAddressSiteKeyAndComparisonKey)
{
    const SiteCase cases[] = {
        { "example.com", "example.com", "example.com", "https://example.com:?" },
        { "  https://www.Example.COM:443/ \n", "example.com", "example.com", "https://example.com:?" },
        { "http://example.com:80//", "example.com", "example.com", "http://example.com:?" },
        { "http://example.com:443", "example.com", "example.com", "http://example.com:443?" },
        { "https://example.com:80/a/", "example.com", "example.com", "https://example.com:80/a?" },
        { "example.com:8080/login?next=%2Fhome", "example.com", "example.com",
            "https://example.com:8080/login?next=%2Fhome" },
        { "https://example.com/a", "example.com", "example.com", "https://example.com:/a?" },
        { "https://example.com/b", "example.com", "example.com", "https://example.com:/b?" },
        { "https://user:pw@example.com/#frag", "example.com", "example.com", "https://example.com:?" },
        { "example.com.", "example.com", "example.com", "https://example.com:?" },
        // "www." stays before a generic second level and a single label.
        { "www.com.tr", "www.com.tr", "www.com.tr", "https://www.com.tr:?" },
        { "www.localhost", "www.localhost", "www.localhost", "https://www.localhost:?" },
        { "www.gen.tr", "www.gen.tr", "www.gen.tr", "https://www.gen.tr:?" },
        { "www.site.com.tr", "site.com.tr", "site.com.tr", "https://site.com.tr:?" },
        // IP literals and intranet names are their own keys.
        { "192.168.1.10:8443", "192.168.1.10", "192.168.1.10", "https://192.168.1.10:8443?" },
        { "https://[::1]:8080/", "[::1]", "[::1]", "https://[::1]:8080?" },
        { "http://[2001:DB8::1]", "[2001:db8::1]", "[2001:db8::1]", "http://[2001:db8::1]:?" },
        { "nas", "nas", "nas", "https://nas:?" },
        { "localhost:3000", "localhost", "localhost", "https://localhost:3000?" },
        // Deep hosts keep one label in front of the longest matching suffix.
        { "a.b.c.example.co.uk", "a.b.c.example.co.uk", "example.co.uk", "https://a.b.c.example.co.uk:?" },
        { "mail.okul.k12.tr", "mail.okul.k12.tr", "okul.k12.tr", "https://mail.okul.k12.tr:?" },
        { "x.belediye.bel.tr", "x.belediye.bel.tr", "belediye.bel.tr", "https://x.belediye.bel.tr:?" },
        { "login.bank.com.tr", "login.bank.com.tr", "bank.com.tr", "https://login.bank.com.tr:?" },
        { "portal.ilce.gov.nc.tr", "portal.ilce.gov.nc.tr", "ilce.gov.nc.tr", "https://portal.ilce.gov.nc.tr:?" },
        { "a.b.c.d.e.f.example.org", "a.b.c.d.e.f.example.org", "example.org", "https://a.b.c.d.e.f.example.org:?" },
        // Two users of one platform; the platform's own name is its key.
        { "ada.github.io", "ada.github.io", "ada.github.io", "https://ada.github.io:?" },
        { "docs.linus.github.io", "docs.linus.github.io", "linus.github.io", "https://docs.linus.github.io:?" },
        { "github.io", "github.io", "github.io", "https://github.io:?" },
        { "co.uk", "co.uk", "co.uk", "https://co.uk:?" },
        // Non-ASCII hosts stay percent-encoded UTF-8, no IDNA.
        { "https://Bücher.de/ä", "b%c3%bccher.de", "b%c3%bccher.de", "https://b%c3%bccher.de:/%C3%A4?" },
        { "ftp://files.example.com", "files.example.com", "example.com", "ftp://files.example.com:?" },
        // Refused: no address, the typed text as key.
        { "", nullptr, nullptr, "metin:" },
        { " \t\n ", nullptr, nullptr, "metin:" },
        { "mailto:ada@example.com", nullptr, nullptr, "metin:mailto:ada@example.com" },
        { "javascript:alert(1)", nullptr, nullptr, "metin:javascript:alert(1)" },
        { "localhost:", nullptr, nullptr, "metin:localhost:" },
        { "https://[::1", nullptr, nullptr, "metin:https://[::1" },
        { "https://[nope]/", nullptr, nullptr, "metin:https://[nope]/" },
        { "example.com:99999", nullptr, nullptr, "metin:example.com:99999" },
        { "example.com:80a", nullptr, nullptr, "metin:example.com:80a" },
        { "https://example.com/%zz", nullptr, nullptr, "metin:https://example.com/%zz" },
        { "exa\tmple.com", nullptr, nullptr, "metin:exa\tmple.com" },
        { "https://ex\x01" "ample.com", nullptr, nullptr, "metin:https://ex\x01" "ample.com" },
        { "Example..com", nullptr, nullptr, "metin:Example..com" },
        { "example.com..", nullptr, nullptr, "metin:example.com.." },
        { ".example.com", nullptr, nullptr, "metin:.example.com" },
        { "https:///path", nullptr, nullptr, "metin:https:///path" },
    };
    for (const SiteCase &c : cases) {
        // The table is UTF-8; reading it as Latin-1 would turn the ü of Bücher into two characters
        // and change the percent-encoded host.
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        const auto address = parseAddress(text);
        if (c.host == nullptr) {
            EXPECT_FALSE(address.has_value());
        } else {
            // An ASSERT, because the next lines dereference the optional. It ends the whole table
            // at the first row that fails here, while the EXPECT checks let the other rows run.
            ASSERT_TRUE(address.has_value());
            EXPECT_EQ(address->host, QString::fromUtf8(c.host));
            EXPECT_EQ(registrableDomain(address->host), QString::fromUtf8(c.siteKey));
        }
        EXPECT_EQ(canonicalURLKey(text), QString::fromUtf8(c.comparisonKey));
    }
}

TEST(PasswordSite, AddressFields)
{
    // The scheme is lowercased, but path and query come back as written: %20 is not decoded and
    // the final slash stays. Dropping that slash is left to canonicalURLKey().
    const auto a = parseAddress(QStringLiteral("HTTPS://Example.com:8443/a%20b/?q=1&r"));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->scheme, QStringLiteral("https"));
    EXPECT_EQ(a->port, 8443);
    EXPECT_EQ(a->path, QStringLiteral("/a%20b/"));
    EXPECT_EQ(a->query, QStringLiteral("q=1&r"));
    const auto b = parseAddress(QStringLiteral("example.com"));
    ASSERT_TRUE(b.has_value());
    // An absent port or query is nullopt, so a caller that needs a number must supply the scheme's
    // default itself. The path has no such state: absent means empty, and QString compares null
    // and empty as equal.
    EXPECT_EQ(b->port, std::nullopt);
    EXPECT_EQ(b->query, std::nullopt);
    EXPECT_EQ(b->path, QString());
    // A space inside the path is encoded, not refused.
    const auto c = parseAddress(QStringLiteral("example.com/a b"));
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->path, QStringLiteral("/a%20b"));
}

TEST(PasswordSite, HugeInputsStayCheap)
{
    // A megabyte of text is no address.
    const QString huge = QStringLiteral("https://example.com/") + QString(1 << 20, u'a');
    EXPECT_FALSE(parseAddress(huge).has_value());
    // Only the start of the key is checked, so the test does not settle whether a key this long is
    // kept whole.
    EXPECT_TRUE(canonicalURLKey(huge).startsWith(QStringLiteral("metin:https://example.com/aaa")));

    // A host of 500 000 labels answers from its last labels alone.
    QString deep;
    // Puts 1 000 000 characters of one-letter labels in front of site.k12.tr. Since k12.tr is a
    // known suffix, the answer is that suffix plus one label. Work that grew with the label count
    // would show as a slow run, as no time limit is asserted.
    for (int i = 0; i < 500000; ++i)
        deep += QStringLiteral("a.");
    deep += QStringLiteral("site.k12.tr");
    EXPECT_EQ(registrableDomain(deep), QStringLiteral("site.k12.tr"));
}

TEST(PasswordSite, PublicSuffixesAndFirstLabels)
{
    // Matched by rule, not by table: a generic label such as co followed by a last label of two
    // bytes. github.io and gen.tr do not fit it, since neither github nor gen is generic, and must
    // come from the table.
    EXPECT_TRUE(isPublicSuffix(u"co.uk"));
    EXPECT_TRUE(isPublicSuffix(u"github.io"));
    EXPECT_TRUE(isPublicSuffix(u"gen.tr"));
    EXPECT_TRUE(isPublicSuffix(u"com.ü")); // two bytes in UTF-8
    EXPECT_FALSE(isPublicSuffix(u"com.x"));
    // The argument is taken as it is. parseAddress() drops one final dot from a host, but this
    // function does not, so callers need to pass a normalised host.
    EXPECT_FALSE(isPublicSuffix(u"com.tr."));
    EXPECT_FALSE(isPublicSuffix(u"com"));
    EXPECT_FALSE(isPublicSuffix(u"example.com"));
    EXPECT_EQ(siteFirstLabel(QStringLiteral("example.co.uk")), QStringLiteral("example"));
    EXPECT_EQ(siteFirstLabel(QStringLiteral("nas")), QStringLiteral("nas"));
}

// Site keys keep the escaped form of the host; the name shown is the host
// as written, unless that would show invisible or control characters.
TEST(PasswordSite, SiteKeysShowTheHostAsWritten)
{
    // Gives refused text a value of its own, so a parse failure shows as (none) in the comparison
    // instead of dereferencing an empty optional.
    const auto keyOf = [](const char *text) {
        const auto address = parseAddress(QString::fromUtf8(text));
        return address ? registrableDomain(address->host) : QStringLiteral("(none)");
    };
    EXPECT_EQ(keyOf("https://giris.sürüm44.com.tr/hesap"), QStringLiteral("s%c3%bcr%c3%bcm44.com.tr"));
    // Escaped and Punycode labels may be mixed in one key, and both are decoded. If the result is
    // not UTF-8 or holds a space, a control character or a direction override, the whole key is
    // returned in its escaped form.
    const struct {
        const char *key;
        const char *shown;
    } cases[] = {
        { "s%c3%bcr%c3%bcm44.com.tr", "sürüm44.com.tr" },
        { "xn--srm44-kvab.com.tr", "sürüm44.com.tr" },
        { "%c3%a7i%c3%a7ek.xn--iek-1lab.com", "çiçek.çiçek.com" },
        { "example.com", "example.com" },
        { "xn--.com", "xn--.com" }, // no Punycode: as it is
        { "%e2%80%aemoc.elgoog", "%e2%80%aemoc.elgoog" }, // a direction override
        { "a%00b.com", "a%00b.com" },
        { "a%20b.com", "a%20b.com" },
        { "%ff.com", "%ff.com" }, // not UTF-8
    };
    for (const auto &c : cases)
        EXPECT_EQ(siteDisplayName(QString::fromUtf8(c.key)), QString::fromUtf8(c.shown)) << c.key;
}

// The built-in table against the public suffix list that Debian ships.
TEST(PasswordSite, SuffixTableAgainstTheDebianList)
{
    QFile file(QStringLiteral("/usr/share/publicsuffix/public_suffix_list.dat"));
    // Without the list the test fails and is not skipped, so a machine that runs it must have the
    // package installed.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the publicsuffix package is missing";
    QSet<QString> rules;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // Wildcard and exception rules keep their *. and ! prefixes, so they do not match a plain
        // table entry. The lookup with ! further down relies on this.
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("//")))
            rules.insert(line);
    }

    const QSet<QString> generic { QStringLiteral("ac"), QStringLiteral("co"), QStringLiteral("com"),
        QStringLiteral("edu"), QStringLiteral("gov"), QStringLiteral("mil"), QStringLiteral("net"),
        QStringLiteral("org") };
    QSet<QString> labels;
    for (QStringView l : genericSecondLevelLabels())
        labels.insert(l.toString());
    EXPECT_EQ(labels, generic);

    QSet<QString> seen;
    int twoLabels = 0;
    int threeLabels = 0;
    int countryCoded = 0;
    for (QStringView entry : knownMultiLabelSuffixes()) {
        const QString s = entry.toString();
        SCOPED_TRACE(s.toStdString());
        EXPECT_FALSE(seen.contains(s));
        seen.insert(s);
        EXPECT_TRUE(rules.contains(s)) << "not a plain rule of the list";
        // An exception rule takes a name out of the suffixes, so a name listed that way must not
        // be treated as one.
        EXPECT_FALSE(rules.contains(QStringLiteral("!") + s));
        const QStringList parts = s.split(u'.');
        EXPECT_GE(parts.size(), 2);
        EXPECT_EQ(s, s.toLower());
        if (parts.size() == 2) {
            ++twoLabels;
            // Keeps out entries the generic rule already gives: co.uk has a generic first label
            // and a two-byte last one, so it may not be listed. The size is taken in UTF-8 bytes,
            // as isPublicSuffix() does for com.ü.
            EXPECT_FALSE(parts[1].toUtf8().size() == 2 && generic.contains(parts[0]))
                << "the generic rule matches it already";
        } else if (parts.size() == 3) {
            ++threeLabels;
        }
        if (parts.last().size() == 2)
            ++countryCoded;
    }
    // 208 entries of two labels and 6 of three make up all 214, which also proves that none is
    // longer. A change to the table has to change these counts with it.
    EXPECT_EQ(seen.size(), 214);
    EXPECT_EQ(twoLabels, 208);
    EXPECT_EQ(threeLabels, 6);
    EXPECT_EQ(countryCoded, 106);
    // Suffixes whose first labels are not generic, so a host such as mail.okul.k12.tr is cut to
    // okul.k12.tr only while the table lists them.
    EXPECT_TRUE(seen.contains(QStringLiteral("gen.tr")));
    EXPECT_TRUE(seen.contains(QStringLiteral("bel.tr")));
    EXPECT_TRUE(seen.contains(QStringLiteral("k12.tr")));
}
