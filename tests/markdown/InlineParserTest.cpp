/*
 * Checks inline Markdown from source text to rendered runs. The parser turns a line into a tree of
 * nodes, which the tests compare whole with the expected tree; markup that does not close properly
 * must come back as plain text. The link rules are tested apart from the parser, since the parser
 * accepts destinations that the rules later refuse. The rendering tests then join the two: they
 * flatten the tree into text with styled runs and keep an address only if the setting and the
 * rules allow it.
 */
#include "markdown/InlineParser.h"
#include "markdown/InlineText.h"
#include "markdown/MarkdownTestAccess.h"
#include "vault/PasswordSite.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace pellum;
using namespace Qt::StringLiterals;

namespace {

using N = MDInline;
using Nodes = QList<MDInline>;

// Parses the whole text from depth 0; the tests for ranges and for the depth limit call the parser
// directly.
Nodes parse(const QString &text)
{
    InlineParser parser(text);
    return parser.parse(0, parser.size(), 0);
}

// A compact form of the tree for failure messages. It calls itself for the children, so bold "a"
// is written as B[T'a' ] with a space after every node.
std::string dump(const Nodes &nodes)
{
    std::string out;
    for (const auto &n : nodes) {
        switch (n.kind) {
        case N::Kind::Text:
            out += "T'" + n.text.toStdString() + "'";
            break;
        case N::Kind::Code:
            out += "C'" + n.text.toStdString() + "'";
            break;
        case N::Kind::Bold:
            out += "B[" + dump(n.children) + "]";
            break;
        case N::Kind::Italic:
            out += "I[" + dump(n.children) + "]";
            break;
        case N::Kind::Link:
            out += "L[" + dump(n.children) + "](" + n.url.toStdString() + ")";
            break;
        case N::Kind::Strike:
            out += "S[" + dump(n.children) + "]";
            break;
        }
        out += " ";
    }
    return out;
}

N t(const QString &s)
{
    return N::plain(s);
}

} // namespace

TEST(InlineParser, InlineTable)
{
    struct Case {
        QString text;
        Nodes nodes;
    };
    // Trees are compared node by node, so a failed delimiter must share one text node with the
    // words around it: "** no**" is a single node, not three. In "__word__" the inner underscores
    // make the italics and the outer ones stay as text. A backslash does not escape inside a code
    // span, so the span that starts "`a\`" ends at that second backtick and keeps the backslash.
    const Case cases[] = {
        { u"one **two** three"_s, { t(u"one "_s), N::bold({ t(u"two"_s) }), t(u" three"_s) } },
        { u"one *two*"_s, { t(u"one "_s), N::italic({ t(u"two"_s) }) } },
        { u"snake_case_name"_s, { t(u"snake_case_name"_s) } },
        { u"** no**"_s, { t(u"** no**"_s) } },
        { u"* no*"_s, { t(u"* no*"_s) } },
        { u"__word__"_s, { t(u"_"_s), N::italic({ t(u"word"_s) }), t(u"_"_s) } },
        { u"_a_ b"_s, { N::italic({ t(u"a"_s) }), t(u" b"_s) } },
        { u"a_b_"_s, { t(u"a_b_"_s) } },
        { u"_x_1"_s, { t(u"_x_1"_s) } },
        { u"**bold *and italic***"_s, { N::bold({ t(u"bold "_s), N::italic({ t(u"and italic"_s) }) }) } },
        { u"***x***"_s, { N::bold({ N::italic({ t(u"x"_s) }) }) } },
        { u"*a **b** c*"_s, { N::italic({ t(u"a "_s), N::bold({ t(u"b"_s) }), t(u" c"_s) }) } },
        { u"*a `*` b*"_s, { N::italic({ t(u"a "_s), N::code(u"*"_s), t(u" b"_s) }) } },
        // Strikethrough: two tildes on each side, against the text.
        { u"a ~~b c~~ d"_s, { t(u"a "_s), N::strike({ t(u"b c"_s) }), t(u" d"_s) } },
        { u"~~**b** [l](u)~~"_s, { N::strike({ N::bold({ t(u"b"_s) }), t(u" "_s), N::link({ t(u"l"_s) }, u"u"_s) }) } },
        { u"**~~b~~**"_s, { N::bold({ N::strike({ t(u"b"_s) }) }) } },
        { u"~~ no~~"_s, { t(u"~~ no~~"_s) } },
        { u"~~no ~~"_s, { t(u"~~no ~~"_s) } },
        { u"~one~"_s, { t(u"~one~"_s) } },
        { u"~~~three~~~"_s, { t(u"~~~three~~~"_s) } },
        { u"~~a~~~"_s, { t(u"~~a~~~"_s) } },
        { u"~~a\\~~b~~"_s, { N::strike({ t(u"a~~b"_s) }) } },
        { u"~~a `~~` b~~"_s, { N::strike({ t(u"a "_s), N::code(u"~~"_s), t(u" b"_s) }) } },
        { u"`~~x~~`"_s, { N::code(u"~~x~~"_s) } },
        { u"\\~~x~~"_s, { t(u"~~x~~"_s) } },
        // Code spans.
        { u"`*word*`"_s, { N::code(u"*word*"_s) } },
        { u"``"_s, { t(u"``"_s) } },
        { u"a ` b"_s, { t(u"a ` b"_s) } },
        { u"``a`"_s, { t(u"`"_s), N::code(u"a"_s) } },
        { u"`a\\`b`"_s, { N::code(u"a\\"_s), t(u"b`"_s) } },
        // Escapes.
        { u"\\*word\\*"_s, { t(u"*word*"_s) } },
        { u"\\a \\\\ \\"_s, { t(u"\\a \\ \\"_s) } },
        { u"\\\u00e9"_s, { t(u"\\\u00e9"_s) } },
        { u"\\[no](link)"_s, { t(u"[no](link)"_s) } },
        // Links.
        { u"[a](b)"_s, { N::link({ t(u"a"_s) }, u"b"_s) } },
        { u"[a](<b>)"_s, { N::link({ t(u"a"_s) }, u"b"_s) } },
        { u"[a](<b c>)"_s, { t(u"[a](<b c>)"_s) } },
        { u"[a](<>)"_s, { t(u"[a](<>)"_s) } },
        { u"[](b)"_s, { t(u"[](b)"_s) } },
        { u"[a] (b)"_s, { t(u"[a] (b)"_s) } },
        { u"[a]()"_s, { t(u"[a]()"_s) } },
        { u"[a](b c)"_s, { t(u"[a](b c)"_s) } },
        { u"[w](https://x.org/a_(b)_c)"_s, { N::link({ t(u"w"_s) }, u"https://x.org/a_(b)_c"_s) } },
        { u"[w](a\\)b)"_s, { N::link({ t(u"w"_s) }, u"a)b"_s) } },
        { u"[**b**](u) x"_s, { N::link({ N::bold({ t(u"b"_s) }) }, u"u"_s), t(u" x"_s) } },
        { u"[a\\]b](u)"_s, { N::link({ t(u"a]b"_s) }, u"u"_s) } },
        // An unclosed link makes "(" a failed delimiter for the rest of the range.
        { u"[a](b [c](d)"_s, { t(u"[a](b "_s), N::link({ t(u"c"_s) }, u"d"_s) } },
        { u"[c](d)[e](f)"_s, { N::link({ t(u"c"_s) }, u"d"_s), N::link({ t(u"e"_s) }, u"f"_s) } },
        { u"[a](b[c](d)[e](f)"_s, { t(u"[a](b[c](d)[e](f)"_s) } },
        { u"*[a](b* [c](d)"_s, { N::italic({ t(u"[a](b"_s) }), t(u" "_s), N::link({ t(u"c"_s) }, u"d"_s) } },
        { u"[a](b [c](d"_s, { t(u"[a](b [c](d"_s) } },
        { u"[a](bc(d [e](f)"_s, { t(u"[a](bc(d "_s), N::link({ t(u"e"_s) }, u"f"_s) } },
        { u"[x] [y](z)"_s, { t(u"[x] "_s), N::link({ t(u"y"_s) }, u"z"_s) } },
        { u"[[a](b)"_s, { N::link({ t(u"[a"_s) }, u"b"_s) } },
    };
    for (const auto &c : cases) {
        const auto got = parse(c.text);
        EXPECT_EQ(got, c.nodes) << c.text.toStdString() << "\n got:  " << dump(got) << "\n want: " << dump(c.nodes);
    }
}

TEST(InlineParser, DepthAboveSixStaysRaw)
{
    const QString text = u"**a** [b](c)"_s;
    InlineParser deep(text);
    // Depth 6 is already over the limit and gives the range back as one text node, while depth 5
    // still makes bold and links.
    EXPECT_EQ(deep.parse(0, deep.size(), 6), (Nodes { t(text) }));
    InlineParser five(text);
    EXPECT_EQ(
        five.parse(0, five.size(), 5), (Nodes { N::bold({ t(u"a"_s) }), t(u" "_s), N::link({ t(u"b"_s) }, u"c"_s) }));
    InlineParser empty(u"x"_s);
    // An empty range gives no nodes at all, not one empty text node, even beyond the depth limit.
    EXPECT_TRUE(empty.parse(0, 0, 7).isEmpty());
}

TEST(InlineParser, CharactersAreGraphemes)
{
    // "*" followed by a combining mark is no delimiter; an emoji sequence is
    // one character inside emphasis.
    EXPECT_EQ(parse(u"*\u0301a*"_s), (Nodes { t(u"*\u0301a*"_s) }));
    // The emoji is three code points in five UTF-16 units, and the node must hold all of them.
    EXPECT_EQ(parse(u"*\U0001F469\u200D\U0001F4BB*"_s), (Nodes { N::italic({ t(u"\U0001F469\u200D\U0001F4BB"_s) }) }));
    // "_" after a letter with a combining accent does not open emphasis.
    EXPECT_EQ(parse(u"e\u0301_x_"_s), (Nodes { t(u"e\u0301_x_"_s) }));
    // Whitespace from the first scalar: a no-break space blocks the opener.
    EXPECT_EQ(parse(u"*\u00a0a*"_s), (Nodes { t(u"*\u00a0a*"_s) }));
}

TEST(InlineParser, LinkDestinationOutcomes)
{
    // One string holds all the inputs, and the two numbers choose a piece of it: 0 to 5 is
    // "<ab>)", 6 to 12 is "<a b>)", 17 to 20 starts at a lone ")", and 25 to 27 is "ab". On
    // success next is the position just past the closing bracket, here 5.
    InlineParser parser(u"<ab>) <a b>) ab) ) (a)b) ab"_s);
    auto ok = MarkdownTestAccess::linkDestination(parser, 0, 5);
    ASSERT_TRUE(std::holds_alternative<InlineParser::Found>(ok));
    EXPECT_EQ(std::get<InlineParser::Found>(ok).address, u"ab"_s);
    EXPECT_EQ(std::get<InlineParser::Found>(ok).next, 5);
    auto d = MarkdownTestAccess::linkDestination(parser, 6, 12);
    ASSERT_TRUE(std::holds_alternative<InlineParser::Failed>(d));
    // The scan stops at the space at position 8, two characters after its start at 6.
    EXPECT_EQ(std::get<InlineParser::Failed>(d).scanned, 2);
    d = MarkdownTestAccess::linkDestination(parser, 17, 20);
    ASSERT_TRUE(std::holds_alternative<InlineParser::Failed>(d));
    // The closing bracket comes at once, so the address is empty and nothing has been scanned.
    EXPECT_EQ(std::get<InlineParser::Failed>(d).scanned, 0);
    // Running out of text is told apart from failing: "ab" has no fault in it but no closing
    // bracket either, and the same goes for the empty range after it.
    d = MarkdownTestAccess::linkDestination(parser, 25, 27);
    EXPECT_TRUE(std::holds_alternative<InlineParser::Unterminated>(d));
    d = MarkdownTestAccess::linkDestination(parser, 27, 27);
    EXPECT_TRUE(std::holds_alternative<InlineParser::Unterminated>(d));
}

TEST(InlineParser, PlainText)
{
    // Emphasis and code lose their marks, while a link keeps its address in brackets after its
    // label.
    EXPECT_EQ(inlinePlainText(parse(u"[word](u) and **b** `c`"_s)), u"word (u) and b c"_s);
}

// Lines made to make a parser backtrack: openers that never close, links
// that waste their scanning budget, runs of delimiters. Markup may be taken
// up, but no letter of the note is lost. (Their timing is measured by the
// inline-parser benchmark.)
TEST(InlineParser, AdversarialInputsKeepTheirText)
{
    struct Case {
        const char *name;
        QString unit;
    };
    const Case cases[] = {
        { "brackets", u"["_s },
        { "open links", u"[a]("_s },
        { "open links with spaces", u"[a]( "_s },
        { "link wasting budget", u"[a](bbbbbbbbbbbbbbbb "_s },
        { "angled", u"[a](<bbbbbbbbbb "_s },
        { "stars", u"*"_s },
        { "star words", u"*a "_s },
        { "double stars", u"**a "_s },
        { "underscores", u"_a"_s },
        { "backticks", u"`"_s },
        { "backtick pairs", u"a` *"_s },
        { "nested openers", u"*_["_s },
    };
    // Only letters are compared, because delimiters may vanish as markup and the plain text of a
    // link adds brackets and a space of its own.
    const auto letters = [](const QString &text) {
        QString kept;
        for (const QChar c : text)
            if (c.isLetter())
                kept += c;
        return kept;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each text is about 12000 UTF-16 units whatever the size of its unit: "[a](" is repeated
        // 3000 times, "*" 12000 times.
        const QString text = c.unit.repeated(12000 / c.unit.size());
        EXPECT_EQ(letters(inlinePlainText(parse(text))), letters(text));
    }
}

TEST(LinkRules, IsAllowedLink)
{
    struct Case {
        QString address;
        bool allowed;
    };
    // Of the schemes tried, http, https and mailto pass in either letter case. Something must
    // follow the colon, so "https:x" passes and "https:" does not, and one space or control
    // character anywhere refuses the whole address.
    const Case cases[] = {
        { u"MAILTO:a@b.c"_s, true },
        { u"https:x"_s, true },
        { u"HTTPS://example.com"_s, true },
        { u"http://example.com/a?b=c#d"_s, true },
        { u"https:"_s, false },
        { u"ftp://example.com"_s, false },
        { u"javascript:alert(1)"_s, false },
        { u"file:///etc/passwd"_s, false },
        { u"example.com"_s, false },
        { u""_s, false },
        { u"https://a b"_s, false },
        { u"https://a\tb"_s, false },
        { u"https://a\nb"_s, false },
        { u"https://a\u00a0b"_s, false },
        { u"https://a\u2028b"_s, false },
        { u"https://a\u0007b"_s, false },
        { u"https://a\u0085b"_s, false },
        { u"\u0130https://x"_s, false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAllowedLink(c.address), c.allowed) << c.address.toStdString();
}

TEST(LinkRules, SchemesAreLowercasedWithoutTheLocale)
{
    // A default-constructed QLocale copies the current default. It is put back at the end, and the
    // checks are EXPECTs so that a failure still reaches that line.
    const QLocale saved;
    // Turkish rules lowercase "I" to a dotless "ı", so a scheme lowered by the locale would turn
    // MAILTO into something that matches no known scheme.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_TRUE(isAllowedLink(u"MAILTO:a@b.c"_s));
    EXPECT_EQ(websiteURL(u"HTTPS://EXAMPLE.COM"_s).value_or(QUrl()), QUrl(u"HTTPS://EXAMPLE.COM"_s));
    QLocale::setDefault(saved);
}

TEST(LinkRules, WebsiteURL)
{
    struct Case {
        QString website;
        std::optional<QString> url;
    };
    const Case cases[] = {
        { u"  example.com/login \n"_s, u"https://example.com/login"_s },
        { u"example.com:8443"_s, u"https://example.com:8443"_s },
        { u"http://example.com"_s, u"http://example.com"_s },
        { u"Https://Example.com"_s, u"Https://Example.com"_s },
        { u"ftp://example.com"_s, std::nullopt },
        { u"mailto:a@b.c"_s, std::nullopt },
        { u"javascript:alert(1)"_s, std::nullopt },
        { u"localhost:abc"_s, std::nullopt },
        { u""_s, std::nullopt },
        { u"   "_s, std::nullopt },
        { u"https://"_s, std::nullopt },
        { u"exa mple.com"_s, std::nullopt },
        { u"a..b"_s, std::nullopt },
        { u".example.com"_s, std::nullopt },
        { u"example.com."_s, u"https://example.com."_s },
    };
    for (const auto &c : cases) {
        const auto got = websiteURL(c.website);
        // Asserted so that got and c.url are both filled, or both empty, before either is read.
        ASSERT_EQ(got.has_value(), c.url.has_value()) << c.website.toStdString();
        if (got) {
            EXPECT_EQ(got->toString(), QUrl(*c.url).toString()) << c.website.toStdString();
        }
    }
}

TEST(LinkRules, ParseAddressFields)
{
    // The missing scheme becomes https and the host is lowercased, but "%20" in the path stays
    // encoded and the query comes without its question mark.
    const auto a = PasswordSite::parseAddress(u" Example.COM:8080/a%20b?q=1 "_s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->scheme, u"https"_s);
    EXPECT_EQ(a->host, u"example.com"_s);
    EXPECT_EQ(a->port, 8080);
    EXPECT_EQ(a->path, u"/a%20b"_s);
    EXPECT_EQ(a->query, u"q=1"_s);
    const auto b = PasswordSite::parseAddress(u"FTP://host"_s);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->scheme, u"ftp"_s);
    // A port that was not written stays empty and is not filled in from the scheme, so callers
    // have to handle its absence.
    EXPECT_FALSE(b->port);
    EXPECT_FALSE(b->query);
    EXPECT_EQ(PasswordSite::parseAddress(u"http://[::1]/"_s).value_or(PasswordSite::Address {}).host, u"[::1]"_s);
}

TEST(InlineRendering, LinksFollowTheSettingAndTheRule)
{
    const auto on = renderInlineMarkdown(u"see [site](https://x.org) now"_s, true);
    EXPECT_EQ(on.text, u"see site now"_s);
    // The label takes positions 4 to 7 of "see site now" and splits the text into three runs.
    ASSERT_EQ(on.runs.size(), 3);
    EXPECT_EQ(on.runs[1].link, u"https://x.org"_s);
    EXPECT_EQ(on.runs[1].start, 4);
    EXPECT_EQ(on.runs[1].length, 4);

    const auto off = renderInlineMarkdown(u"see [site](https://x.org) now"_s, false);
    EXPECT_EQ(off.text, u"see site now"_s);
    // Without the link nothing sets the label apart, so its text joins its neighbours in a single
    // run.
    ASSERT_EQ(off.runs.size(), 1);
    EXPECT_TRUE(off.runs[0].link.isEmpty());

    struct Case {
        QString address;
        bool kept;
    };
    const Case cases[] = {
        { u"javascript:alert(1)"_s, false },
        { u"nocolon"_s, false },
        { u"http:"_s, false },
        { u"<https://a b>"_s, false },
        { u"HTTPS://x.org"_s, true },
        { u"mailto:a@b.c"_s, true },
    };
    for (const auto &c : cases) {
        const auto r = renderInlineMarkdown(u"[**label**]("_s + c.address + u")"_s, true);
        bool hasLink = false;
        for (const auto &run : r.runs)
            hasLink |= !run.link.isEmpty();
        EXPECT_EQ(hasLink, c.kept) << c.address.toStdString();
    }
    // A link that loses its address keeps its text and emphasis.
    const auto lost = renderInlineMarkdown(u"[**label**](javascript:x)"_s, true);
    ASSERT_EQ(lost.runs.size(), 1);
    EXPECT_EQ(lost.text, u"label"_s);
    EXPECT_EQ(lost.runs[0].style, InlineRun::Bold);
}

TEST(InlineRendering, RunsCarryStyles)
{
    const auto r = renderInlineMarkdown(u"a **b *c*** `d`"_s, true);
    EXPECT_EQ(r.text, u"a b c d"_s);
    // The runs cover the text without gaps or overlaps, each with start, length, style and link.
    // "c" lies inside both marks and carries both styles, and the plain space at 5 needs a run of
    // its own between "c" and the code.
    const QList<InlineRun> want = {
        { 0, 2, 0, {} },
        { 2, 2, InlineRun::Bold, {} },
        { 4, 1, InlineRun::Bold | InlineRun::Italic, {} },
        { 5, 1, 0, {} },
        { 6, 1, InlineRun::Code, {} },
    };
    EXPECT_EQ(r.runs, want);
    // The second number is an end, not a length: 2 to 5 takes positions 2, 3 and 4, which is "b c"
    // with its bold run and its bold italic run.
    EXPECT_EQ(r.sliced(2, 5).text, u"b c"_s);
    EXPECT_EQ(r.sliced(2, 5).runs.size(), 2);
}
