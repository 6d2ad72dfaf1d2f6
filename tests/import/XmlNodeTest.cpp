/*
 * Pins down what the XML parser accepts, what it refuses and with which error, and how names,
 * attributes and text come out of it. Refusals arrive as exceptions, which a helper turns into
 * values so that tables of small inputs can be compared row by row. The remaining tests walk the
 * parsed tree, and the last one checks the element limit on a large input.
 */
#include "import/ImportTestAccess.h"
#include "import/XmlNode.h"

#include <gtest/gtest.h>

#include <optional>

using namespace pellum;

namespace {

// Gives nullopt when the input parses and the error when it is refused. An exception of another
// type is not caught and fails the test.
std::optional<XmlError> errorOf(const QByteArray &xml, std::int64_t maxElements = 2'000'000)
{
    try {
        XmlNode::parse(xml, maxElements);
        return std::nullopt;
    } catch (const XmlException &e) {
        return e.error();
    }
}

// Builds one chain of elements, so the depth equals the element count: nested(2) is
// <e><e></e></e>.
QByteArray nested(int depth)
{
    QByteArray xml;
    for (int i = 0; i < depth; ++i)
        xml += "<e>";
    for (int i = 0; i < depth; ++i)
        xml += "</e>";
    return xml;
}

} // namespace

TEST(XmlNode, AcceptsAndRefusesLikeTheWordReaderNeeds)
{
    struct Case {
        const char *name;
        QByteArray xml;
        std::optional<XmlError> error;
        // Last in the struct, so rows that do not test the element limit can leave it out.
        std::int64_t maxElements = 2'000'000;
    };
    // Several rows come in pairs that mark a border. Text may stand before the root but not after
    // it, where a no-break space still passes and U+0085 does not. Depth 256 passes and 257 is too
    // large. With a limit of 3, the root and two children fit and a third child does not. End tags
    // ignore the prefix, but the rest must match byte for byte, so "a" plus a combining accent is
    // not closed by the single letter "á".
    const std::vector<Case> cases = {
        {"empty element", "<a/>", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF<a/>", std::nullopt},
        {"text before the root", "x<a/>", std::nullopt},
        {"whitespace after the root", "<a>b</a> \n", std::nullopt},
        {"no-break space after the root", "<a/>\xC2\xA0", std::nullopt},
        {"next line after the root is text", "<a/>\xC2\x85", XmlError::malformed},
        {"text after the root", "<a>b</a>c", XmlError::malformed},
        {"crossed tags", "<a><b></a>", XmlError::malformed},
        {"doctype", "<!DOCTYPE a><a/>", XmlError::doctype},
        {"entity declaration inside", "<a><!ENTITY x 'y'></a>", XmlError::doctype},
        {"billion laughs never expand",
            "<?xml version='1.0'?><!DOCTYPE l [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;'>]><l>&b;</l>",
            XmlError::doctype},
        {"open comment", "<a><!-- x</a>", XmlError::malformed},
        {"open CDATA", "<a><![CDATA[x</a>", XmlError::malformed},
        {"open instruction", "<?xml <a/>", XmlError::malformed},
        {"lone < at the end", "<a/><", XmlError::malformed},
        {"start tag without >", "<a b='>'", XmlError::malformed},
        {"empty tag", "<>", XmlError::malformed},
        {"space before the name", "< a/>", XmlError::malformed},
        {"end tag with nothing open", "</a>", XmlError::malformed},
        {"still open at the end", "<a><b/>", XmlError::malformed},
        {"no element", "  ", XmlError::malformed},
        {"256 deep", nested(256), std::nullopt},
        {"257 deep", nested(257), XmlError::tooLarge},
        {"300 deep", nested(300), XmlError::tooLarge},
        {"three elements allowed", "<a><b/><c/></a>", std::nullopt, 3},
        {"four elements refused", "<a><b/><c/><d/></a>", XmlError::tooLarge, 3},
        {"end tag with prefix and spaces", "<w:p>x</v:p >", std::nullopt},
        {"end tag compared by bytes", "<a\xCC\x81></\xC3\xA1>", XmlError::malformed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorOf(c.xml, c.maxElements), c.error) << c.name;
}

TEST(XmlNode, NamesAttributesAndKids)
{
    // The prefix ends at the first colon, so "w:rsidR" becomes "rsidR" and "a:b:c" keeps "b:c".
    const XmlNode p = XmlNode::parse("<w:p w:rsidR='00AB' a:b:c=\"v\">x</w:p>", 10);
    EXPECT_EQ(p.name(), u"p");
    const auto attributes = ImportTestAccess::attributes(p);
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[0], std::make_pair(QStringLiteral("rsidR"), QStringLiteral("00AB")));
    EXPECT_EQ(attributes[1].first, u"b:c");
    const auto kids = p.kids();
    ASSERT_EQ(kids.size(), 1u);
    ASSERT_TRUE(kids[0].isText());
    EXPECT_EQ(kids[0].text(), u"x");

    // Unquoted values are dropped; the later of two equal names wins.
    const XmlNode a = XmlNode::parse("<a x=1 y = 'z' q='1' w:q=\"2\"/>", 10);
    const auto all = ImportTestAccess::attributes(a);
    // x is gone, but both q entries stay in the list; the lookup by name is what picks the later
    // one, "2".
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], std::make_pair(QStringLiteral("y"), QStringLiteral("z")));
    EXPECT_FALSE(a.attribute(u"x"));
    EXPECT_EQ(a.attribute(u"q"), QStringLiteral("2"));

    // Quoted ">" does not end the tag; several top-level elements return the first.
    const XmlNode quoted = XmlNode::parse("<a v='a>b'/><b/>", 10);
    EXPECT_EQ(quoted.attribute(u"v"), QStringLiteral("a>b"));
    EXPECT_EQ(quoted.name(), u"a");

    // Canonically equivalent names are equal for lookups.
    const XmlNode decomposed = XmlNode::parse("<r><a\xCC\x81 x\xCC\x81='1'/></r>", 10);
    ASSERT_TRUE(decomposed.child(u"\u00E1"));
    EXPECT_EQ(decomposed.child(u"\u00E1")->attribute(u"x\u0301"), QStringLiteral("1"));
    // U+1E8B is x with a dot above, while the attribute has an acute accent: equivalence does not
    // mean ignoring marks.
    EXPECT_EQ(decomposed.child(u"\u00E1")->attribute(u"\u1E8B"), std::nullopt);
}

TEST(XmlNode, TextReferencesCDATAAndBadUTF8)
{
    struct Case {
        QByteArray inner;
        QString text;
    };
    // A reference to zero vanishes, and unknown or incomplete ones stay as typed. The surrogate
    // and the two numbers beyond Unicode together leave one U+FFFD. In the bad UTF-8 row, the
    // cut-off sequence E2 80 gives a single U+FFFD and the byte FF another. That literal is split
    // because "a" would otherwise be read as a further hex digit.
    const std::vector<Case> cases = {
        {"&lt;&amp;&#x41;&#65;&#0;&nbsp;", QStringLiteral("<&AA&nbsp;")},
        {"&#X41;&#;&#x;&#65", QStringLiteral("&#X41;&#;&#x;&#65")},
        {"&#xD800;&#x110000;&#4294967296;", QStringLiteral("\uFFFD")},
        {"&#x1F600;", QString::fromUcs4(U"\U0001F600")},
        {"&quot;&apos;&gt;", QStringLiteral("\"'>")},
        {"\xE2\x80" "a\xFF", QStringLiteral("\uFFFD" "a\uFFFD")},
        {"<![CDATA[&amp;<b>]]>", QStringLiteral("&amp;<b>")},
        {"<![CDATA[]]>", QString()},
    };
    for (const Case &c : cases) {
        const XmlNode a = XmlNode::parse("<a>" + c.inner + "</a>", 10);
        const auto kids = a.kids();
        // References, plain text and CDATA must come out as one text kid, and an empty CDATA
        // section still yields one, with empty text.
        ASSERT_EQ(kids.size(), 1u) << c.inner.constData();
        EXPECT_EQ(kids[0].text(), c.text) << c.inner.constData();
    }
    // Comments and instructions are dropped; whitespace text is kept.
    const XmlNode mixed = XmlNode::parse("<a> <!-- c --><?pi x?><b/>\t</a>", 10);
    const auto kids = mixed.kids();
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(kids[0].text(), u" ");
    EXPECT_EQ(kids[1].node().name(), u"b");
    EXPECT_EQ(kids[2].text(), u"\t");
    // kids() holds text and elements alike, while childNodes() counts the elements alone: 1 of the
    // 3 here.
    EXPECT_EQ(mixed.childNodes().size(), 1u);
}

TEST(XmlNode, LargeFlatPartParsesWithinItsLimit)
{
    QByteArray xml = "<r>";
    for (int i = 0; i < 200'000; ++i)
        xml += "<w:t>x</w:t>";
    xml += "</r>";
    // The root counts too: 200,000 children need a limit of 200,001, and one less is refused
    // below.
    const XmlNode root = XmlNode::parse(xml, 200'001);
    EXPECT_EQ(root.childNodes().size(), 200'000u);
    EXPECT_EQ(errorOf(xml, 200'000), XmlError::tooLarge);
}
