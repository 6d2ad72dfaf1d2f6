// The Word export as another word processor reads it: LibreOffice opens the
// exported file and saves it as plain text, which must be the note's text.

#include "documents/DocxWriter.h"
#include "documents/ExportText.h"
#include "documents/ZipWriter.h"
#include "import/DocxMarkdown.h"
#include "support/OfficeConversion.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <ostream>

// GoogleTest looks up PrintTo through the namespace of the argument's type, and QString lives in
// the global one, so this overload stays outside pellum. Without it a failed comparison would
// print a QString as a container, character by character, instead of as readable text. The
// elements of a QStringList are printed through it too.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellum {
namespace {

// Both sides of a comparison pass through here, so blank lines between paragraphs, indentation and
// a trailing carriage return don't count as differences: "a\n\n  b \n" gives "a" and "b". Nesting
// is lost as well, so a test that uses this says nothing about how deep an item sits.
QStringList nonEmptyLines(const QString &text)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    return lines;
}

// LibreOffice writes the label of a bulleted list paragraph before its
// text; numbered items and task boxes are text of their own in the file.
QString withoutBullet(QString line)
{
    // The match needs the bullet and one space, which are two UTF-16 units, hence mid(2): "•
    // bütçe" becomes "bütçe". A line with another start comes back unchanged.
    return line.startsWith(QStringLiteral("• ")) ? line.mid(2) : line;
}

// The expected lines are not typed in by hand: they come from plainTextFromMarkdown on the same
// body, so the test demands that the Word export and the plain text export agree on what the note
// says. A change to the text form of a block must therefore be made in both exporters.
TEST(DocxOfficeRead, LibreOfficeReadsTheNotesText)
{
    // A PDF is not a picture, so the export shows it as a line with its name. That line is
    // expected last, after the body.
    AttachmentMeta invoice;
    invoice.id = QStringLiteral("f");
    invoice.name = QStringLiteral("fatura-şubat.pdf");
    invoice.mime = QStringLiteral("application/pdf");
    // The body mixes inline styles, a heading, bulleted, numbered and task lists, a quote and a
    // code fence, because each takes its own route into paragraphs. The Turkish letters outside
    // ASCII would come out wrong if any step used another encoding than UTF-8.
    const ExportNote note { QStringLiteral("n"), QStringLiteral("Haftalık İş Planı"),
        QStringLiteral("Pazartesi **toplantı**, salı *çağrı* ve `kod` incelemesi.\n\n"
                       "## Gündem\n\n"
                       "- bütçe\n- işe alım\n\n"
                       "1. Birinci\n2. İkinci\n\n"
                       "- [ ] yapılacak iş\n- [x] bitmiş iş\n\n"
                       "> Öğüt: az olsun, öz olsun.\n\n"
                       "```\nsatır bir\nsatır iki\n```\n\n"
                       "Son paragraf: ĞÜŞİÖÇ ğüşıöç."),
        Date {}, { invoice } };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString docx = dir.filePath(QStringLiteral("plan.docx"));
    // The empty second argument is the list of pictures; the note's one attachment is not among
    // them and is written by name.
    writeNoteDocx(note, {}, docx);
    QFile file(docx);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    // The filter text names the output extension, LibreOffice's text filter and its encoding
    // option. The UTF8 at its end must stay in step with the fromUtf8 call that decodes the
    // result.
    const test::OfficeConversion text(
        { { QStringLiteral("plan.docx"), file.readAll() } }, QStringLiteral("txt:Text (encoded):UTF8"));
    // A failed conversion stops the test here with the converter's own message; otherwise the
    // comparison below would fail on text that was never produced.
    ASSERT_TRUE(text.error().isEmpty()) << text.error().toStdString();
    QString read = QString::fromUtf8(text.contents(0));
    // trimmed() doesn't treat a byte order mark as white space, so one left in place would stick
    // to the title and make the first line differ.
    if (read.startsWith(QChar(0xFEFF)))
        read.remove(0, 1);
    QStringList lines = nonEmptyLines(read);
    // The result is written over its own input, which std::transform allows. The expected lines
    // don't go through this step, because plain text made from the note has no such label to take
    // off.
    std::transform(lines.begin(), lines.end(), lines.begin(), withoutBullet);
    // The title, the body's text and the names of the attachments that are
    // not pictures, in this order.
    QStringList expected { note.title };
    // The body is normalised before it is turned into text. Joining the lines and splitting them
    // again puts them through the same trimming and dropping of blanks as LibreOffice's output.
    expected << nonEmptyLines(plainTextFromMarkdown(normalizeNoteBody(note.body)).join(QLatin1Char('\n')));
    expected << invoice.name;
    // Whole lists are compared, so a missing, extra or misplaced line fails as surely as a wrong
    // word. The message carries the text as LibreOffice wrote it, before trimming.
    EXPECT_EQ(lines, expected) << read.toStdString();
    // The bullets are a real list to LibreOffice: its label is there.
    EXPECT_TRUE(read.contains(QStringLiteral("• bütçe")));
}

// A Word package of the given body and numbering parts, as LibreOffice
// opens it.
QByteArray wordPackage(const QByteArray &body, const QByteArray &numbering)
{
    // The document and the numbering part both use the w prefix, and each is an XML file of its
    // own, so both root elements need this declaration.
    const QByteArray w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    const QByteArray relationships = "http://schemas.openxmlformats.org/package/2006/relationships";
    // A reader finds the parts by following a chain: _rels/.rels names word/document.xml, and that
    // part's own relationships name numbering.xml, a target relative to the word folder. The
    // content types give the kind of both. Dropping the numbering relationship would leave the
    // paragraphs' numId values pointing at nothing.
    const std::pair<QString, QByteArray> parts[] = {
        { QStringLiteral("[Content_Types].xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
            "package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
            "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType="
            "\"application/xml\"/><Override PartName=\"/word/document.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/><Override PartName="
            "\"/word/numbering.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
            "wordprocessingml.numbering+xml\"/></Types>" },
        { QStringLiteral("_rels/.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + relationships
                + "\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>" },
        { QStringLiteral("word/_rels/document.xml.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"" + relationships
                + "\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/numbering\" Target=\"numbering.xml\"/></Relationships>" },
        { QStringLiteral("word/document.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document " + w + "><w:body>" + body + "</w:body></w:document>" },
        { QStringLiteral("word/numbering.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering " + w + ">" + numbering + "</w:numbering>" },
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paket.docx"));
    {
        // The inner block ends the writer's life before the same path is opened for reading below.
        ZipWriter zip(path);
        // The callback holds a reference to the part's bytes, not a copy. The array outlives the
        // writer, so the reference stays good even if the callback were run as late as finish().
        for (const auto &[name, bytes] : parts)
            zip.add(name, std::nullopt, [&bytes](const ZipWriter::ChunkWriter &write) { write(bytes); });
        zip.finish();
    }
    QFile file(path);
    // GoogleTest's ASSERT macros can't be used in a function that returns a value, so a file that
    // can't be opened is reported as an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The numbered lines of a text, "number text", its other lines as they are.
QStringList numberedLines(const QString &text)
{
    // Any run of white space after the dot counts as one separator, so "3.   Üçüncü" and "3.
    // Üçüncü" both become "3 Üçüncü". A line without a number, such as "Ara", doesn't match and is
    // kept whole. The pattern is static so that it is built once.
    static const QRegularExpression item(QStringLiteral("^(\\d+)\\.\\s+(.*)$"));
    QStringList lines;
    for (const QString &line : nonEmptyLines(text)) {
        const QRegularExpressionMatch match = item.match(line);
        lines << (match.hasMatch() ? match.captured(1) + QLatin1Char(' ') + match.captured(2) : line);
    }
    return lines;
}

// A list written as one numbering instance per stretch, over one list
// definition, and instances that restart it: the numbers LibreOffice shows
// are the note's.
TEST(DocxOfficeRead, ListNumbersAreTheOnesLibreOfficeShows)
{
    // Two decimal levels are enough for one nested list. Level 0 gets the label "%1." and an
    // indent of 720, level 1 gets "%2." and 1440. Since "%2." names the second counter alone, a
    // nested item shows "1." and not "1.1.".
    QByteArray levels;
    for (int level = 0; level < 2; ++level) {
        const QByteArray n = QByteArray::number(level);
        levels += "<w:lvl w:ilvl=\"" + n + "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%"
            + QByteArray::number(level + 1) + ".\"/><w:pPr><w:ind w:left=\"" + QByteArray::number(720 * (level + 1))
            + "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
    }
    // All instances below point at this one definition, which is what lets them share a running
    // count.
    QByteArray numbering = "<w:abstractNum w:abstractNumId=\"3\">" + levels + "</w:abstractNum>";
    // These five carry no override, so a paragraph that uses one of them goes on from the number
    // the shared definition has reached.
    for (const char *id : { "11", "12", "13", "14", "15" })
        numbering += "<w:num w:numId=\"" + QByteArray(id) + "\"><w:abstractNumId w:val=\"3\"/></w:num>";
    // Instance 16 restarts the outer level at 1 and instance 17 at 5. The override counts at an
    // instance's first use; its later paragraphs go on counting.
    for (const auto &[id, start] : { std::pair { "16", "1" }, std::pair { "17", "5" } })
        numbering += "<w:num w:numId=\"" + QByteArray(id) + "\"><w:abstractNumId w:val=\"3\"/><w:lvlOverride w:ilvl=\"0\">"
            + "<w:startOverride w:val=\"" + QByteArray(start) + "\"/></w:lvlOverride></w:num>";
    // Without a numID the paragraph gets no numbering properties, as "Ara" does. The text goes
    // into the XML unescaped, so it must not hold characters such as & or <.
    const auto paragraph = [](const char *text, const char *numID = nullptr, const char *level = "0") {
        const QByteArray properties = numID ? "<w:pPr><w:numPr><w:ilvl w:val=\"" + QByteArray(level)
                + "\"/><w:numId w:val=\"" + QByteArray(numID) + "\"/></w:numPr></w:pPr>"
                                            : QByteArray();
        return "<w:p>" + properties + "<w:r><w:t>" + QByteArray(text) + "</w:t></w:r></w:p>";
    };
    // Instances 11 and 12 give 1 and 2, the nested 13 and 14 give 1 and 2, and 15 returns to the
    // outer count with 3. After the plain "Ara", 16 restarts at 1 and its second use gives 2.
    // Instance 11 then goes on with 3, 17 jumps to 5, 12 follows with 6 and the second 17 gives 7.
    const QByteArray body = paragraph("Birinci", "11") + paragraph("İkinci", "12") + paragraph("İç bir", "13", "1")
        + paragraph("İç iki", "14", "1") + paragraph("Üçüncü", "15") + paragraph("Ara") + paragraph("Yeniden", "16")
        + paragraph("Sonra", "16") + paragraph("Süren", "11") + paragraph("Beş", "17") + paragraph("Altı", "12")
        + paragraph("Yedi", "17");
    // Our reader and LibreOffice get the same bytes, so a difference between their numbers can
    // only come from how each reads them.
    const QByteArray package = wordPackage(body, numbering);

    auto zip = DocxMarkdown::open(package);
    const DocxMarkdown::Result note = DocxMarkdown::convert(*zip, QStringLiteral("liste"));
    const test::OfficeConversion text({ { QStringLiteral("liste.docx"), package } }, QStringLiteral("txt:Text (encoded):UTF8"));
    ASSERT_TRUE(text.error().isEmpty()) << text.error().toStdString();
    QString read = QString::fromUtf8(text.contents(0));
    // A byte order mark in front of the first line would keep the anchored pattern in
    // numberedLines from seeing its number.
    if (read.startsWith(QChar(0xFEFF)))
        read.remove(0, 1);
    // This compares our reader with LibreOffice; the next check compares it with fixed numbers.
    // With the first alone, two readers that lost the numbering in the same way would still agree.
    EXPECT_EQ(numberedLines(note.body), numberedLines(read)) << note.body.toStdString() << "\n---\n" << read.toStdString();
    EXPECT_EQ(numberedLines(note.body),
        QStringList({ QStringLiteral("1 Birinci"), QStringLiteral("2 İkinci"), QStringLiteral("1 İç bir"),
            QStringLiteral("2 İç iki"), QStringLiteral("3 Üçüncü"), QStringLiteral("Ara"), QStringLiteral("1 Yeniden"),
            QStringLiteral("2 Sonra"), QStringLiteral("3 Süren"), QStringLiteral("5 Beş"), QStringLiteral("6 Altı"),
            QStringLiteral("7 Yedi") }));
}

// A document of LibreOffice's own styles saved by it as Word: its quote,
// its preformatted lines, its source text and its nested list come back as
// the note's quote, code block, code span and nested items.
TEST(DocxOfficeRead, LibreOfficeQuotesCodeAndNestedListsReadBack)
{
    // A flat OpenDocument file is one XML text, so no package has to be built. The outer list
    // level is numbered and the inner one bulleted, to show that the kind is read per level. The
    // four leading spaces of the return line are written as a text:s element, because OpenDocument
    // collapses plain leading spaces.
    const QByteArray document = QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:styles>
<style:style style:name="Quotations" style:family="paragraph" style:display-name="Quotations"/>
<style:style style:name="Preformatted_20_Text" style:display-name="Preformatted Text" style:family="paragraph"/>
<style:style style:name="Source_20_Text" style:display-name="Source Text" style:family="text"/>
<text:list-style style:name="Numara">
 <text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1"/>
 <text:list-level-style-bullet text:level="2" text:bullet-char="•"/>
</text:list-style>
</office:styles>
<office:body><office:text>
<text:p>Giriş</text:p>
<text:list text:style-name="Numara">
<text:list-item><text:p>Birinci</text:p></text:list-item>
<text:list-item><text:p>İkinci</text:p>
 <text:list><text:list-item><text:p>İç bir</text:p></text:list-item><text:list-item><text:p>İç iki</text:p></text:list-item></text:list>
</text:list-item>
<text:list-item><text:p>Üçüncü</text:p></text:list-item>
</text:list>
<text:p text:style-name="Quotations">Az olsun, öz olsun.</text:p>
<text:p text:style-name="Preformatted_20_Text">int main() {</text:p>
<text:p text:style-name="Preformatted_20_Text"><text:s text:c="4"/>return 0;</text:p>
<text:p text:style-name="Preformatted_20_Text">}</text:p>
<text:p>Komut <text:span text:style-name="Source_20_Text">ls -la</text:span> ile.</text:p>
</office:text></office:body></office:document>
)");
    // LibreOffice makes the Word file itself, so the reader meets the style names and numbering
    // that LibreOffice writes and not those of our own writer.
    const test::OfficeConversion word({ { QStringLiteral("kod.fodt"), document } }, QStringLiteral("docx:MS Word 2007 XML"));
    ASSERT_TRUE(word.error().isEmpty()) << word.error().toStdString();
    auto zip = DocxMarkdown::open(word.contents(0));
    const DocxMarkdown::Result note = DocxMarkdown::convert(*zip, QStringLiteral("kod"));
    // The two inner items are indented by four spaces under item 2, and the outer count goes on
    // with 3 after them. The three preformatted paragraphs join into one fence with the
    // indentation of the return line kept, while the source text span inside a sentence becomes
    // inline code.
    EXPECT_EQ(note.body.toStdString(),
        "Giriş\n\n"
        "1. Birinci\n2. İkinci\n    - İç bir\n    - İç iki\n3. Üçüncü\n\n"
        "> Az olsun, öz olsun.\n\n"
        "```\nint main() {\n    return 0;\n}\n```\n\n"
        "Komut `ls -la` ile.");
}

} // namespace
} // namespace pellum
