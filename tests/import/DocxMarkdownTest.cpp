/*
 * Builds small Word packages in memory from XML fragments, converts them, and compares the title,
 * Markdown body, picture list and skip count with exact values. The fragment builders produce
 * paragraphs, styles and list items; docx wraps them in their package parts and zips them. From
 * there convert returns a result, while convertError turns a thrown DocxException into a value
 * that can be compared. The DocxHelpers tests skip the archive and call the number, link and
 * segment functions directly.
 */
#include "import/DocxMarkdown.h"

#include "import/ZipFixture.h"
#include "markdown/MDBlock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pellum;
using namespace pellum::ziptest;

namespace {

// Goes on the root of the document, styles and numbering parts, so a fragment may use the w: and
// r: prefixes without declaring them. Fragments with another prefix, such as a:blip below, must
// declare it themselves.
const QByteArray wordNamespace = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                                 "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Tests fill this by position, so the order of the fields matters: {body, {}, listNumbering}
// passes numbering without styles. A field left empty makes docx omit that part altogether.
struct Parts {
    QByteArray body;
    QByteArray styles = {};
    QByteArray numbering = {};
    QByteArray rels = {};
};

// Deflates the XML parts but stores the relationships, so a document with links exercises both
// compression methods. The fragments are pasted in unescaped and must already be well-formed XML.
QByteArray docx(const Parts &parts)
{
    std::vector<ZipEntry> entries;
    entries.push_back(deflated(QStringLiteral("word/document.xml"),
        "<?xml version=\"1.0\"?><w:document " + wordNamespace + "><w:body>" + parts.body
            + "</w:body></w:document>"));
    if (!parts.styles.isEmpty())
        entries.push_back(deflated(QStringLiteral("word/styles.xml"),
            "<w:styles " + wordNamespace + ">" + parts.styles + "</w:styles>"));
    if (!parts.numbering.isEmpty())
        entries.push_back(deflated(QStringLiteral("word/numbering.xml"),
            "<w:numbering " + wordNamespace + ">" + parts.numbering + "</w:numbering>"));
    if (!parts.rels.isEmpty())
        entries.push_back(stored(QStringLiteral("word/_rels/document.xml.rels"),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + parts.rels
                + "</Relationships>"));
    return makeZip(entries);
}

// The fallback shows up as the title when the document offers none. A DocxException is not caught
// here, so it fails the calling test.
DocxMarkdown::Result convert(const Parts &parts, const QString &fallback = QStringLiteral("Dosya"))
{
    auto zip = DocxMarkdown::open(docx(parts));
    return DocxMarkdown::convert(*zip, fallback);
}

// Covers both opening and converting, so a test does not depend on which of the two steps refuses
// the file. A conversion that succeeds gives nullopt, which differs from every DocxError value.
std::optional<DocxError> convertError(const QByteArray &bytes)
{
    try {
        auto zip = DocxMarkdown::open(bytes);
        DocxMarkdown::convert(*zip, QStringLiteral("x"));
        return std::nullopt;
    } catch (const DocxException &e) {
        return e.error();
    }
}

// xml:space="preserve" keeps blanks at the ends of the text, which the tests of blank paragraphs
// need. Without properties no w:pPr element is written at all.
QByteArray para(const QByteArray &text, const QByteArray &properties = {})
{
    return "<w:p>" + (properties.isEmpty() ? QByteArray() : "<w:pPr>" + properties + "</w:pPr>") + "<w:r><w:t xml:space=\"preserve\">"
        + text + "</w:t></w:r></w:p>";
}

QByteArray style(const QByteArray &id, const QByteArray &name, const QByteArray &inner = {})
{
    return "<w:style w:type=\"paragraph\" w:styleId=\"" + id + "\"><w:name w:val=\"" + name + "\"/>" + inner
        + "</w:style>";
}

// Ids and names differ on purpose: Baslik2 counts as a second-level heading through its name
// "Başlık 2", and Konu as a title through "Konu Başlığı". Loop is based on itself, so a walk up
// the style chain has to end by itself.
const QByteArray headingStyles = style("Title", "Title") + style("Heading1", "heading 1")
    + style("Heading4", "heading 4") + style("Quote", "Quote") + style("Baslik2", "Başlık 2")
    + style("Konu", "Konu Başlığı") + style("Loop", "loop", "<w:basedOn w:val=\"Loop\"/>");

// Instance 7 is a decimal list with bullets one level down. Instance 8 starts at 3 and 5 on its
// first two levels and names no format there, so numbers are expected by default. Its other levels
// probe the edges: -1, 4294967296 (which a 32-bit integer would wrap to 0), 9, and a level whose
// format is "none".
const QByteArray listNumbering
    = "<w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/>"
      "</w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:abstractNum>"
      "<w:abstractNum w:abstractNumId=\"2\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/></w:lvl>"
      "<w:lvl w:ilvl=\"1\"><w:start w:val=\"5\"/></w:lvl><w:lvl w:ilvl=\"-1\"/><w:lvl w:ilvl=\"4294967296\"/>"
      "<w:lvl w:ilvl=\"9\"><w:numFmt w:val=\"bullet\"/></w:lvl><w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"none\"/></w:lvl>"
      "</w:abstractNum>"
      "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"1\"/></w:num>"
      "<w:num w:numId=\"8\"><w:abstractNumId w:val=\"2\"/></w:num>";

// The instance comes before the level in the arguments, although the XML has them the other way
// round. Both are byte arrays, so swapping them still compiles: ("b", "7", "1") is the second
// level of instance 7.
QByteArray numbered(const QByteArray &text, const QByteArray &numId, const QByteArray &ilvl)
{
    return para(text, "<w:numPr><w:ilvl w:val=\"" + ilvl + "\"/><w:numId w:val=\"" + numId + "\"/></w:numPr>");
}

} // namespace

TEST(DocxHelpers, NumbersToggleAndNames)
{
    struct NumberCase {
        const char16_t *text;
        double value; // NaN for NaN
    };
    // Blank text counts as 0, not as an error. A sign is read after the 0x prefix but not before
    // it: 0x-1F is -31 while -0x1F is NaN. No-break and ideographic spaces are trimmed but U+0085
    // is not, non-ASCII digits are refused, and hexadecimal stops at the largest signed 64-bit
    // value.
    const std::vector<NumberCase> numbers = {{u"", 0}, {u"  ", 0}, {u" 2 ", 2}, {u"0x1F", 31}, {u"0X1f", 31},
        {u"0b101", 5}, {u"0o17", 15}, {u"0x-1F", -31}, {u"0x", NAN}, {u"-0x1F", NAN}, {u"1e3", 1000}, {u".5", 0.5},
        {u"+4", 4}, {u"5.", NAN}, {u"1,5", NAN}, {u"abc", NAN}, {u"Infinity", INFINITY}, {u"-Infinity", -INFINITY},
        {u"infinity", NAN}, {u"1e400", INFINITY}, {u"-1e400", -INFINITY}, {u"1e-400", 0},
        {u"0x7FFFFFFFFFFFFFFF", 9223372036854775807.0}, {u"0x8000000000000000", NAN}, {u"\u00A03\u3000", 3},
        {u"\u0085" u"3", NAN}, {u"٣", NAN}};
    for (const auto &c : numbers) {
        const double got = parseXmlNumber(QStringView(c.text));
        // NaN compares unequal to itself, so EXPECT_EQ could not pass for these cases.
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(got)) << QString::fromUtf16(c.text).toStdString();
        else
            EXPECT_EQ(got, c.value) << QString::fromUtf16(c.text).toStdString();
    }

    const XmlNode toggles = XmlNode::parse(
        "<r><b/><b w:val=\"off\"/><b w:val=\"OFF\"/><b w:val=\"0\"/><b w:val=\"false\"/><b w:val=\"\"/></r>", 10);
    const auto kids = toggles.childNodes();
    // One entry for each child in order. An element with no value is on, and so is one with an
    // empty value. The off words are matched by case, so "OFF" still means on.
    const std::vector<std::optional<bool>> expected = {true, false, true, false, false, true};
    for (std::size_t i = 0; i < kids.size(); ++i)
        EXPECT_EQ(parseOnOffAttribute(kids[i]), expected[i]) << i;
    // A missing element stays distinct from one that is switched off.
    EXPECT_EQ(parseOnOffAttribute(std::nullopt), std::nullopt);

    EXPECT_EQ(formatListNumber(3), u"3");
    EXPECT_EQ(formatListNumber(0), u"0");
    // Negative zero must lose its sign, and at 1e21 the text changes to exponent form.
    EXPECT_EQ(formatListNumber(-0.0), u"0");
    EXPECT_EQ(formatListNumber(2.5), u"2.5");
    EXPECT_EQ(formatListNumber(1e21), u"1e+21");
    EXPECT_EQ(formatListNumber(NAN), u"NaN");

    // Letters outside ASCII stay as they are; a full Unicode lowercasing would also change İ and
    // Ş.
    EXPECT_EQ(asciiLowercased(u"İŞ Heading"), u"İŞ heading");
    // The level counts from zero, so "heading 1" gives 0 and "başlık 9" gives 8. Only 1 to 9 name
    // a heading; 0 and 10 give nothing.
    EXPECT_EQ(DocxMarkdown::headingLevelFromStyleName(u"heading 1"), 0.0);
    EXPECT_EQ(DocxMarkdown::headingLevelFromStyleName(u"başlık 9"), 8.0);
    EXPECT_EQ(DocxMarkdown::headingLevelFromStyleName(u"heading 10"), std::nullopt);
    EXPECT_EQ(DocxMarkdown::headingLevelFromStyleName(u"heading 0"), std::nullopt);

    // The scheme is compared without regard to case, but the target comes back exactly as written.
    EXPECT_EQ(isAllowedLinkTarget(QStringLiteral("HTTPS://x.org/a")), QStringLiteral("HTTPS://x.org/a"));
    EXPECT_EQ(isAllowedLinkTarget(QStringLiteral("mailto:a@b.c")), QStringLiteral("mailto:a@b.c"));
    // Refused are a script scheme, a relative path, a blank or angle bracket inside the address,
    // and an empty target. Blanks and angle brackets would also upset the destination of a
    // Markdown link.
    for (const char16_t *refused : {u"javascript:alert(1)", u"page.html", u"https://x.org/a b", u"http://x/<y>", u""})
        EXPECT_EQ(isAllowedLinkTarget(QString::fromUtf16(refused)), std::nullopt);
}

TEST(DocxHelpers, SegmentsNormaliseAndWrite)
{
    using Seg = DocxMarkdown::Seg;
    // Seg is filled by position: text, bold, italic, link target. Blanks collapse across segment
    // borders: the leading one goes, the two before b become one, and the last segment, left with
    // nothing, disappears, so three segments become two.
    const DocxMarkdown::Segments raw = {Seg{QStringLiteral(" a"), false, false, {}},
        Seg{QStringLiteral("  b"), true, false, {}}, Seg{QStringLiteral(" "), false, false, {}}};
    const auto normal = DocxMarkdown::normalizeSegments(raw);
    ASSERT_EQ(normal.size(), 2u);
    EXPECT_EQ(normal[0].text, u"a");
    EXPECT_EQ(normal[1].text, u" b");
    // The blank belongs to the bold segment but is written before the asterisks, since "** b**"
    // would not be read as bold.
    EXPECT_EQ(DocxMarkdown::segmentsMarkdown(normal, true), u"a **b**");

    // The soft hyphen and the control character vanish, the no-break space and the tab become
    // plain blanks, and e with a combining accent becomes one code point. Both segments have the
    // same formatting, so they merge.
    const DocxMarkdown::Segments messy = {Seg{QStringLiteral("ko\u00ADnu\u00A0bir\tiki\x01 "), false, false, {}},
        Seg{QStringLiteral("e\u0301"), false, false, {}}};
    const auto cleaned = DocxMarkdown::normalizeSegments(messy);
    ASSERT_EQ(cleaned.size(), 1u);
    EXPECT_EQ(cleaned[0].text, u"konu bir iki \u00E9");

    const DocxMarkdown::Segments link = {Seg{QStringLiteral("see"), true, false,
        QStringLiteral("https://x.org/a_(b)")}};
    // Parentheses in the target are percent-encoded, because a closing one could end the link
    // destination early.
    EXPECT_EQ(DocxMarkdown::segmentsMarkdown(link, true), u"[**see**](https://x.org/a_%28b%29)");
    // Runs side by side that lead to one place are one link, their
    // emphasis and strikethrough inside its label; the next link is its own.
    const QString u = QStringLiteral("https://x.org/u");
    // The last flag of the " eski" segment is strikethrough. Its leading blank moves outside the
    // tildes, and the unlinked " son " separates the two links.
    const DocxMarkdown::Segments runs = {Seg{QStringLiteral("bu "), false, false, u},
        Seg{QStringLiteral("kalın"), true, false, u}, Seg{QStringLiteral(" ve "), false, false, u},
        Seg{QStringLiteral("eğik"), false, true, u}, Seg{QStringLiteral(" eski"), false, false, u, false, true},
        Seg{QStringLiteral(" son "), false, false, {}}, Seg{QStringLiteral("başka"), false, false, QStringLiteral("https://v.org")}};
    EXPECT_EQ(DocxMarkdown::segmentsMarkdown(runs, true),
        u"[bu **kalın** ve *eğik* ~~eski~~](https://x.org/u) son [başka](https://v.org)");
    // At the start of a block the number sign would open a heading, so it is escaped along with
    // the asterisk.
    const DocxMarkdown::Segments heading = {Seg{QStringLiteral("# not a heading *"), false, false, {}}};
    EXPECT_EQ(DocxMarkdown::segmentsMarkdown(heading, true), u"\\# not a heading \\*");
}

TEST(DocxMarkdown, TitlesHeadingsQuotesAndParagraphs)
{
    // A paragraph in a title style becomes the title even when text and a heading come before it,
    // and it leaves the body. Heading 4 is written with three number signs, the deepest level
    // used. Outline level 9 means body text, and the paragraph of blanks leaves no trace.
    const auto withTitle = convert({para("Belge") + para("Giriş", "<w:pStyle w:val=\"Heading1\"/>")
            + para("Konu ikinci", "<w:pStyle w:val=\"Konu\"/>") + para("Dört", "<w:pStyle w:val=\"Heading4\"/>")
            + para("Türkçe", "<w:pStyle w:val=\"Baslik2\"/>") + para("Alıntı", "<w:pStyle w:val=\"Quote\"/>")
            + para("Gövde", "<w:outlineLvl w:val=\"9\"/>") + para("#etiket") + para("   ")
            + para("Döngü", "<w:pStyle w:val=\"Loop\"/>"),
        headingStyles});
    EXPECT_EQ(withTitle.title, u"Konu ikinci");
    EXPECT_EQ(withTitle.body,
        u"Belge\n\n# Giriş\n\n### Dört\n\n## Türkçe\n\n> Alıntı\n\nGövde\n\n\\#etiket\n\nDöngü");

    // Without a title style, a heading that opens the document becomes the title and leaves the
    // body. The next heading of the same level stays.
    const auto headingFirst = convert({para("Başlık", "<w:pStyle w:val=\"Heading1\"/>")
            + para("Yine", "<w:pStyle w:val=\"Heading1\"/>") + para("Metin"),
        headingStyles});
    EXPECT_EQ(headingFirst.title, u"Başlık");
    EXPECT_EQ(headingFirst.body, u"# Yine\n\nMetin");

    // Only the first title paragraph is taken; a second one is kept as a first-level heading.
    const auto twoTitles = convert({para("Bir", "<w:pStyle w:val=\"Title\"/>")
            + para("İki", "<w:pStyle w:val=\"Title\"/>"),
        headingStyles});
    EXPECT_EQ(twoTitles.title, u"Bir");
    EXPECT_EQ(twoTitles.body, u"# İki");

    // Neither a title nor a heading is present, so the fallback passed to convert is used.
    const auto plain = convert({para("Sadece metin")});
    EXPECT_EQ(plain.title, u"Dosya");
    EXPECT_EQ(plain.body, u"Sadece metin");
}

TEST(DocxMarkdown, ListsCountAcrossLevelsAndInterruptions)
{
    // Each level indents by four blanks, and a nested item does not break the outer count: c is 2
    // although b stands between.
    const auto lists = convert({numbered("a", "7", "0") + numbered("b", "7", "1") + numbered("c", "7", "0"),
        {}, listNumbering});
    EXPECT_EQ(lists.body, u"1. a\n    - b\n2. c");

    // The first level starts at 3, so x, y and z are 3, 4 and 5; the paragraph between them does
    // not reset it. The second level starts at 5 and starts again after z, so n and m are both 5.
    const auto counters = convert({numbered("x", "8", "0") + numbered("y", "8", "0") + numbered("n", "8", "1")
            + para("arada") + numbered("z", "8", "0") + numbered("m", "8", "1") + numbered("deep", "8", "9")
            + numbered("hidden", "8", "2"),
        {}, listNumbering});
    // Level 9 is drawn at 32 blanks, that is eight levels of four, so deeper levels are held at
    // eight. The level with format "none" comes out as a plain paragraph.
    EXPECT_EQ(counters.body, QStringLiteral("3. x\n4. y\n    5. n\n\narada\n\n5. z\n    5. m\n") + QString(32, u' ')
            + QStringLiteral("- deep\n\nhidden"));

    // A level outside the valid range makes the whole document unreadable, even though the
    // numbering part declares both of these levels.
    for (const QByteArray &ilvl : {QByteArray("-1"), QByteArray("4294967296")})
        EXPECT_EQ(convertError(docx({numbered("bad", "8", ilvl), {}, listNumbering})), DocxError::unreadable)
            << ilvl.constData();

    // A typed box or bullet counts only when a blank follows, so "•harf" stays text. A box with
    // nothing after it is dropped. Inside a real list item the box turns the item into a task and
    // keeps its indent.
    const auto boxes = convert({para("\u2610 S\u00FCt al") + para("\u2611 Bitti") + para("\u2610")
        + para("\u2022 madde") + para("\u2022harf") + numbered("\u2610 i\u00E7", "7", "1"), {}, listNumbering});
    EXPECT_EQ(boxes.body.toStdString(), QString::fromUtf16(u"- [ ] Süt al\n- [x] Bitti\n- madde\n\n•harf\n\n    - [ ] iç").toStdString());

    // Bullets typed in the Symbol and Wingdings fonts (private use code
    // points) and LibreOffice's own are bullets too.
    const auto typed = convert({para("\uF0B7 bir") + para("\uF02D iki") + para("\uF0A7 \u00FC\u00E7") + para("\u27A2 d\u00F6rt")
            + para("\uF0FE bitti") + para("\uF041 A"),
        {}, listNumbering});
    // U+F0FE is a ticked box, so its line becomes a finished task. U+F041 lies in the same private
    // range but is no bullet, so it stays in the text.
    EXPECT_EQ(typed.body.toStdString(),
        QString::fromUtf16(u"- bir\n- iki\n- üç\n- dört\n- [x] bitti\n\n\uF041 A").toStdString());
}

// Word counts every instance of one list definition together: a list
// written as one instance per stretch goes on counting, and an instance
// restarts a level only by a start override, once.
TEST(DocxMarkdown, InstancesOfOneListShareTheirCount)
{
    // Both levels count in decimal from 1, so any other number in the result comes from shared
    // counting or an override.
    const QByteArray levels = "<w:abstractNum w:abstractNumId=\"3\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                              "<w:numFmt w:val=\"decimal\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:start w:val=\"1\"/>"
                              "<w:numFmt w:val=\"decimal\"/></w:lvl></w:abstractNum>";
    QByteArray instances;
    for (const char *id : {"11", "12", "13", "14", "15"})
        instances += "<w:num w:numId=\"" + QByteArray(id) + "\"><w:abstractNumId w:val=\"3\"/></w:num>";
    // Instance 16 restarts the first level at 1 and instance 17 at 5. Instance 18 overrides only
    // the format of the second level, which becomes a bullet.
    instances += "<w:num w:numId=\"16\"><w:abstractNumId w:val=\"3\"/><w:lvlOverride w:ilvl=\"0\">"
                 "<w:startOverride w:val=\"1\"/></w:lvlOverride></w:num>"
                 "<w:num w:numId=\"17\"><w:abstractNumId w:val=\"3\"/><w:lvlOverride w:ilvl=\"0\">"
                 "<w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>"
                 "<w:num w:numId=\"18\"><w:abstractNumId w:val=\"3\"/><w:lvlOverride w:ilvl=\"1\">"
                 "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl></w:lvlOverride></w:num>";
    // Instances 11, 12 and 15 count 1, 2, 3, with 13 and 14 sharing the nested count. Instance 16
    // restarts at 1 and goes on to 2, since its override is spent, and 11 then carries on with 3.
    // Instance 17 jumps to 5, 12 follows with 6, and the second use of 17 gives 7, not 5 again.
    const auto result = convert({numbered("Birinci", "11", "0") + numbered("İkinci", "12", "0")
            + numbered("İç bir", "13", "1") + numbered("İç iki", "14", "1") + numbered("Üçüncü", "15", "0")
            + para("Ara") + numbered("Yeniden", "16", "0") + numbered("Sonra", "16", "0")
            + numbered("Süren", "11", "0") + numbered("Beş", "17", "0") + numbered("Altı", "12", "0")
            + numbered("Yedi", "17", "0") + numbered("imli", "18", "1"),
        {}, levels + instances});
    EXPECT_EQ(result.body.toStdString(),
        "1. Birinci\n2. İkinci\n    1. İç bir\n    2. İç iki\n3. Üçüncü\n\nAra\n\n"
        "1. Yeniden\n2. Sonra\n3. Süren\n5. Beş\n6. Altı\n7. Yedi\n    - imli");
}

// The paragraph and character styles that LibreOffice and pandoc write for
// quotes and code, by their names.
TEST(DocxMarkdown, QuoteAndCodeStylesOfOtherWriters)
{
    // The "Normal" style used below is not defined here, so those paragraphs also check that an
    // unknown style id reads as plain text.
    const QByteArray styles = style("Quotations", "Quotations") + style("BlockText", "Block Text")
        + style("PreformattedText", "Preformatted Text") + style("SourceCode", "Source Code")
        + "<w:style w:type=\"character\" w:styleId=\"VerbatimChar\"><w:name w:val=\"Verbatim Char\"/></w:style>"
          "<w:style w:type=\"character\" w:styleId=\"SourceText\"><w:name w:val=\"Source Text\"/></w:style>";
    const auto run = [](const QByteArray &text, const QByteArray &characterStyle = {}) {
        return "<w:r>" + (characterStyle.isEmpty() ? QByteArray() : "<w:rPr><w:rStyle w:val=\"" + characterStyle + "\"/></w:rPr>")
            + "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
    };
    const auto paragraph = [](const QByteArray &styleID, const QByteArray &runs) {
        return "<w:p><w:pPr><w:pStyle w:val=\"" + styleID + "\"/></w:pPr>" + runs + "</w:p>";
    };
    // Neighbouring preformatted paragraphs must join into one code block. The empty one between
    // two lines stays as a blank line, while the empty one at the end is dropped before the
    // closing fence.
    const QByteArray body = paragraph("Quotations", run("Az olsun, öz olsun."))
        + paragraph("BlockText", run("Bir *alıntı*."))
        // LibreOffice: one paragraph a line, an empty one between them.
        + paragraph("PreformattedText", run("int main() {")) + paragraph("PreformattedText", run("    return 0;"))
        + paragraph("PreformattedText", QByteArray()) + paragraph("PreformattedText", run("}"))
        + paragraph("PreformattedText", QByteArray()) + paragraph("Normal", run("Sonra:"))
        // pandoc: one paragraph, its lines broken and tabbed in runs.
        + paragraph("SourceCode", run("a = [1, 2]", "VerbatimChar") + "<w:r><w:br/></w:r>"
            + "<w:r><w:tab/></w:r>" + run("*b* = a", "VerbatimChar"))
        + paragraph("Normal", run("Komut ") + run("ls -la", "SourceText") + run(" ile, ") + run("x`y", "VerbatimChar")
            + run(" ve ") + run("rm  *", "VerbatimChar") + run("."));
    const auto result = convert({body, styles});
    // Asterisks are escaped in the quote but not in the code, where a backslash would show. The
    // run holding a backtick is written as escaped text instead of a code span, and the two blanks
    // in "rm  *" shrink to one.
    EXPECT_EQ(result.body.toStdString(),
        "> Az olsun, öz olsun.\n\n> Bir \\*alıntı\\*.\n\n"
        "```\nint main() {\n    return 0;\n\n}\n```\n\nSonra:\n\n"
        "```\na = [1, 2]\n\t*b* = a\n```\n\n"
        "Komut `ls -la` ile, x\\`y ve `rm *`.");
    using Kind = MDBlock::Kind;
    std::vector<Kind> kinds;
    for (const MDBlock &block : parseMarkdownBlocks(result.body))
        kinds.push_back(block.kind);
    // Parsing the result again shows that the fences and quote marks read as blocks. The two
    // quotes stay separate, and the blank line inside the first code block does not split it.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Quote, Kind::Quote, Kind::Code, Kind::Paragraph, Kind::Code, Kind::Paragraph}));
}

TEST(DocxMarkdown, RunsLinksPicturesAndTables)
{
    // Only rId3 and rId7 lead to usable pictures, one relative to the word folder and one from the
    // package root. The others are a path that leaves the folder, an unsupported picture type, an
    // external picture, and two link targets of which only the first is allowed.
    const QByteArray rels = "<Relationship Id=\"rId1\" Target=\"https://x.org/a(b)\" TargetMode=\"External\"/>"
                            "<Relationship Id=\"rId2\" Target=\"javascript:alert(1)\" TargetMode=\"External\"/>"
                            "<Relationship Id=\"rId3\" Target=\"media/image1.PNG\"/>"
                            "<Relationship Id=\"rId4\" Target=\"../media/a.png\"/>"
                            "<Relationship Id=\"rId5\" Target=\"media/chart.emf\"/>"
                            "<Relationship Id=\"rId6\" Target=\"https://x.org/p.png\" TargetMode=\"External\"/>"
                            "<Relationship Id=\"rId7\" Target=\"/word/media/b.jpeg\"/>";
    const QByteArray picture = "<w:r><w:drawing><a:blip xmlns:a=\"x\" r:embed=\"%1\"/></w:drawing></w:r>";
    // replace changes the array it is called on, so each call works on a fresh copy of the
    // template.
    auto pic = [&](const char *id) { return QByteArray(picture).replace("%1", id); };
    const QByteArray body = "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\"> Hello </w:t></w:r></w:p>"
                            "<w:p><w:hyperlink r:id=\"rId1\"><w:r><w:t>see</w:t></w:r></w:hyperlink>"
                            "<w:r><w:t xml:space=\"preserve\"> and </w:t></w:r>"
                            "<w:hyperlink r:id=\"rId2\"><w:r><w:t>bad</w:t></w:r></w:hyperlink>"
                            "<w:hyperlink w:anchor=\"x\"><w:r><w:t>_mark_</w:t></w:r></w:hyperlink></w:p>"
                            "<w:p>" + pic("rId3") + pic("rId3") + pic("rId4") + pic("rId5") + pic("rId6") + pic("rId7")
        + pic("rId99") + "<w:r><w:drawing><a:blip xmlns:a=\"x\"/></w:drawing></w:r></w:p>"
          "<w:p><w:r><w:t>ko</w:t><w:softHyphen/><w:t>nu</w:t><w:tab/><w:t>x</w:t><w:noBreakHyphen/>"
          "<w:t>y</w:t></w:r><w:del><w:r><w:t>silindi</w:t></w:r></w:del><w:ins><w:r><w:t>!</w:t></w:r></w:ins></w:p>"
          "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>x|y</w:t></w:r></w:p></w:tc></w:tr>"
          "<w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"3\"/></w:tcPr><w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>"
          "<w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p><w:r><w:t>merged</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
          "<w:tbl><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>";
    const auto result = convert({body, {}, {}, rels});
    // Links with a refused target or only an anchor keep their text. Deleted text is left out and
    // inserted text kept. The cell spanning three columns plus the merged one make four, so the
    // first row is padded to four; the merged cell's text is dropped. A table with nothing in it
    // leaves no output.
    EXPECT_EQ(result.body, u"**Hello**\n\n[see](https://x.org/a%28b%29) and bad_mark\\_\n\nkonu x-y!\n\n"
                           u"| a | x\\|y |  |  |\n| --- | --- | --- | --- |\n| c |  |  |  |");
    // The picture used twice is listed once, in the order of first use.
    EXPECT_EQ(result.images, QStringList({QStringLiteral("word/media/image1.PNG"), QStringLiteral("word/media/b.jpeg")}));
    // The five are rId4, rId5, rId6, the unknown rId99 and the blip without an id. The repeated
    // picture and the refused link do not count.
    EXPECT_EQ(result.skipped, 5);

    // A document with pictures and no text is a valid result with an empty body, not an error.
    const auto picturesOnly = convert({"<w:p>" + pic("rId3") + "</w:p>", {}, {}, rels});
    EXPECT_TRUE(picturesOnly.body.isEmpty());
    EXPECT_EQ(picturesOnly.images.size(), 1);
}

TEST(DocxMarkdown, LockedUnreadableAndHostileFiles)
{
    // These four bytes open the compound file format, which holds legacy documents and also
    // password-protected ones, so the answer is locked and not unreadable.
    EXPECT_EQ(convertError(QByteArray("\xD0\xCF\x11\xE0rest of a legacy file")), DocxError::locked);
    ZipEntry locked = stored(QStringLiteral("word/document.xml"), "x");
    // Bit 0 of the ZIP flags marks an encrypted entry.
    locked.flags = 1;
    EXPECT_EQ(convertError(makeZip({locked})), DocxError::locked);
    EXPECT_EQ(convertError(QByteArray("just some text, named .docx")), DocxError::unreadable);
    // A valid archive without word/document.xml is no Word document.
    EXPECT_EQ(convertError(makeZip({stored(QStringLiteral("other.xml"), "<a/>")})), DocxError::unreadable);
    EXPECT_EQ(convertError(makeZip({stored(QStringLiteral("word/document.xml"), "<w:document/>")})),
        DocxError::unreadable);
    // The document type is refused although the entity it declares is not used.
    EXPECT_EQ(convertError(makeZip({stored(QStringLiteral("word/document.xml"),
                  "<!DOCTYPE d [<!ENTITY a 'a'>]><w:document><w:body/></w:document>")})),
        DocxError::unreadable);

    // The 300 nested elements are all closed again, so the input is deep but balanced.
    QByteArray deep = "<w:document><w:body>";
    for (int i = 0; i < 300; ++i)
        deep += "<w:sdt>";
    for (int i = 0; i < 300; ++i)
        deep += "</w:sdt>";
    deep += "</w:body></w:document>";
    EXPECT_EQ(convertError(makeZip({deflated(QStringLiteral("word/document.xml"), deep)})), DocxError::unreadable);

    // One 64-column row over many one-cell rows would pad into far more than
    // the body may hold.
    QByteArray table = "<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val=\"64\"/></w:tcPr><w:p><w:r><w:t>w</w:t>"
                       "</w:r></w:p></w:tc></w:tr>";
    QByteArray row = "<w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr>";
    // 200,000 rows padded to 64 columns make 12.8 million cells. The repeated rows deflate well,
    // so the archive stays small while the Markdown would run to tens of millions of characters.
    for (int i = 0; i < 200'000; ++i)
        table += row;
    table += "</w:tbl>";
    EXPECT_EQ(convertError(docx({table})), DocxError::unreadable);
}
