// The Word writer: its XML pieces, the package, and the document read back
// by our Word reader and checked by xmllint.

#include "documents/DocxWriter.h"
#include "import/DocxMarkdown.h"
#include "import/DocxZip.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace pellum {
namespace {

// Only these three fields are set; the others keep their defaults, so a test that depends on
// another one, such as the size, must set it itself.
AttachmentMeta attachment(const QString &id, const QString &name, const QString &mime)
{
    AttachmentMeta meta;
    meta.id = id;
    meta.name = name;
    meta.mime = mime;
    return meta;
}

using test::readAll;

// The whole XML string is compared, so the order of elements and attributes matters here, not just
// their meaning. A change to the writer that Word would read the same way can still need new
// expected strings.
TEST(DocxWriter, BlocksBecomeParagraphs)
{
    struct Case {
        QString body;
        QString xml;
    };
    // A bullet is a real list paragraph, but "3. " and the task box are runs of plain text. A
    // fence stays one paragraph with breaks, and its blank line becomes an empty text element. The
    // control characters U+000B and U+0001 are dropped, since XML 1.0 forbids them. Nested marks
    // split into runs that each repeat the outer style: "eski " is struck through, "söz" is italic
    // and struck through. Run properties keep one order whatever the nesting: font, bold, italic,
    // strike.
    const std::vector<Case> cases = {
        { QStringLiteral("## Gündem"), QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:t xml:space=\"preserve\">Gündem</w:t></w:r></w:p>") },
        { QStringLiteral("- madde"),
            QStringLiteral("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr><w:r><w:t xml:space=\"preserve\">madde</w:t></w:r></w:p>") },
        { QStringLiteral("3. **üç**"),
            QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">3. </w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">üç</w:t></w:r></w:p>") },
        { QStringLiteral("- [x] bitti"),
            QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">☑ </w:t></w:r><w:r><w:t xml:space=\"preserve\">bitti</w:t></w:r></w:p>") },
        { QStringLiteral("> söz"), QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Quote\"/></w:pPr><w:r><w:t xml:space=\"preserve\">söz</w:t></w:r></w:p>") },
        { QStringLiteral("```\na *b*\n\nc\n```"),
            QStringLiteral("<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr><w:r><w:t xml:space=\"preserve\">a *b*</w:t><w:br/>"
                           "<w:t xml:space=\"preserve\"></w:t><w:br/><w:t xml:space=\"preserve\">c</w:t></w:r></w:p>") },
        { QStringLiteral("---"),
            QStringLiteral("<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"E4E3DE\"/></w:pBdr></w:pPr></w:p>") },
        { QStringLiteral("a & <b> \"c\" 'd'\u000B\u0001"),
            QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">a &amp; &lt;b&gt; &quot;c&quot; &apos;d&apos;</w:t></w:r></w:p>") },
        { QStringLiteral("önce ~~eski *söz*~~"),
            QStringLiteral("<w:p><w:r><w:t xml:space=\"preserve\">önce </w:t></w:r><w:r><w:rPr><w:strike/></w:rPr>"
                           "<w:t xml:space=\"preserve\">eski </w:t></w:r><w:r><w:rPr><w:i/><w:strike/></w:rPr>"
                           "<w:t xml:space=\"preserve\">söz</w:t></w:r></w:p>") },
        { QStringLiteral("**_`kod`_**"),
            QStringLiteral("<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/><w:b/><w:i/></w:rPr>"
                           "<w:t xml:space=\"preserve\">kod</w:t></w:r></w:p>") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        // docxBlockXML adds the link targets it meets to this list. It is new for each case, and
        // as no case holds a link it must still be empty at the end.
        QStringList links;
        QString xml;
        for (const MDBlock &block : parseMarkdownBlocks(c.body))
            xml += docxBlockXML(block, links);
        // Converted to std::string, a difference is printed as readable UTF-8 text.
        EXPECT_EQ(xml.toStdString(), c.xml.toStdString());
        EXPECT_TRUE(links.isEmpty());
    }
}

// The list of links is state shared by all blocks of a document: a link's id is its place in the
// list, counted from 1. The heading's link is rIdLink1 and the one in the next paragraph rIdLink2.
// A new list per block would hand out the same id twice, and the relationships part is later
// written from this same list.
TEST(DocxWriter, LinksGetOneRelationshipEachAndRefusedOnesStayText)
{
    QStringList links;
    QString xml;
    for (const MDBlock &block : parseMarkdownBlocks(
             QStringLiteral("# [a](https://x.org/?q=1&r=2)\n[b](https://x.org/?q=1&r=2) [c](javascript:alert(1))")))
        xml += docxBlockXML(block, links);
    // The same address used twice gets two entries; equal targets are not merged. The list keeps
    // the bare "&", which is escaped only when the relationships are written.
    EXPECT_EQ(links, (QStringList { QStringLiteral("https://x.org/?q=1&r=2"), QStringLiteral("https://x.org/?q=1&r=2") }));
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:hyperlink r:id=\"rIdLink1\"><w:r><w:rPr><w:rStyle w:val=\"Hyperlink\"/></w:rPr>")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:hyperlink r:id=\"rIdLink2\">")));
    // A refused link keeps its label, and its address follows in brackets as ordinary text, so
    // nothing the note said is lost.
    EXPECT_TRUE(xml.contains(QStringLiteral("<w:t xml:space=\"preserve\">c</w:t></w:r><w:r><w:t xml:space=\"preserve\"> (javascript:alert(1))</w:t>")))
        << xml.toStdString();
    // The refused link takes no place in the list, so no id is used without a relationship behind
    // it.
    EXPECT_FALSE(xml.contains(QStringLiteral("rIdLink3")));
    // The second argument is the number of pictures; one picture gives rIdImage1 with the target
    // media/image1.jpg. Links are marked External because their targets lie outside the package.
    const QString rels = docxRelationshipsXML(links, 1);
    EXPECT_TRUE(rels.contains(QStringLiteral("Id=\"rIdImage1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/image1.jpg\"/>")));
    EXPECT_TRUE(rels.contains(QStringLiteral("Id=\"rIdLink2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" Target=\"https://x.org/?q=1&amp;r=2\" TargetMode=\"External\"/>")));
    // Two relationships stand in every document, even one without links or pictures. The space
    // after the searched name keeps the root element, Relationships, out of the count.
    const QString none = docxRelationshipsXML({}, 0);
    EXPECT_EQ(none.count(QStringLiteral("<Relationship ")), 2);
}

// Sizes are in EMU, 9525 to a pixel at 96 dpi, and the box is 6,120,000 wide and 8,640,000 high.
// 4000 × 3000 pixels are too wide, so the width becomes 6,120,000 and the height three quarters of
// it, 4,590,000. 800 × 2400 is held by the height: 8,640,000, and a third of that, 2,880,000. 100
// × 50 fits and keeps its own size. An unknown size of 0 × 0 counts as one pixel each way, so no
// extent is zero.
TEST(DocxWriter, PicturesFitTheBoxAndAreNeverEnlarged)
{
    struct Case {
        qint64 width, height, cx, cy;
    };
    const std::vector<Case> cases = {
        { 4000, 3000, 6'120'000, 4'590'000 },
        { 100, 50, 952'500, 476'250 },
        { 800, 2400, 2'880'000, 8'640'000 },
        { 0, 0, 9525, 9525 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        // The "&" in the name shows that it is escaped where it is used as an attribute.
        const ExportImage image { attachment(QStringLiteral("i"), QStringLiteral("a&b.jpg"), QStringLiteral("image/jpeg")), QString(), c.width, c.height };
        // The index counts from 0 and the ids from 1, so index 1 gives docPr id 2 and rIdImage2.
        // That has to match the numbering in docxRelationshipsXML, or the drawing would point at
        // another picture.
        const QString xml = docxDrawingXML(image, 1);
        // The size is written in two places, the frame's extent and the picture's own transform,
        // and both must hold the same numbers.
        EXPECT_TRUE(xml.contains(QStringLiteral("<wp:extent cx=\"%1\" cy=\"%2\"/>").arg(c.cx).arg(c.cy))) << xml.toStdString();
        EXPECT_TRUE(xml.contains(QStringLiteral("<a:ext cx=\"%1\" cy=\"%2\"/>").arg(c.cx).arg(c.cy)));
        EXPECT_TRUE(xml.contains(QStringLiteral("<wp:docPr id=\"2\" name=\"a&amp;b.jpg\"/>")));
        EXPECT_TRUE(xml.contains(QStringLiteral("r:embed=\"rIdImage2\"")));
    }
}

TEST(DocxWriter, TheDocumentReadsBackAndIsWellFormed)
{
    QTemporaryDir dir;
    const QString jpeg = dir.filePath(QStringLiteral("photo.jpg"));
    {
        // The block closes the file, so its bytes are on disk before the writer reads them.
        QFile f(jpeg);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9"));
    }
    const AttachmentMeta photo = attachment(QStringLiteral("p"), QStringLiteral("tatil.jpg"), QStringLiteral("image/jpeg"));
    const AttachmentMeta pdf = attachment(QStringLiteral("f"), QStringLiteral("fatura.pdf"), QStringLiteral("application/pdf"));
    // The empty title, the CRLF line ends and the closing NUL are there to be cleaned up on the
    // way out. XML 1.0 can't hold a NUL, so one left in would make word/document.xml fail the
    // xmllint check below.
    const ExportNote note { QStringLiteral("n"), QString(),
        QStringLiteral("Giriş **kalın** ve *eğik*, bir [bağlantı](https://example.org/a).\r\n\r\n## Gündem\n\n- bir\n- iki\n\nson\u0000"),
        Date {}, { photo, pdf } };
    const QString out = dir.filePath(QStringLiteral("not.docx"));
    writeNoteDocx(note, { ExportImage { photo, jpeg, 640, 480 } }, out);

    const QByteArray bytes = readAll(out);
    auto zip = DocxMarkdown::open(bytes);
    ASSERT_TRUE(zip);
    // The picture must come back byte for byte. A part that is not there reads as an empty array,
    // which differs from the JPEG and fails.
    EXPECT_EQ(zip->data(QStringLiteral("word/media/image1.jpg"), 1 << 20).value_or(QByteArray()), readAll(jpeg));
    const auto result = DocxMarkdown::convert(*zip, QStringLiteral("yedek"));
    // A note without a title is exported as "Adsız not". The reader takes that title from the
    // document and doesn't use the name passed to convert.
    EXPECT_EQ(result.title, QStringLiteral("Adsız not"));
    EXPECT_TRUE(result.body.startsWith(QStringLiteral("Giriş **kalın** ve *eğik*, bir [bağlantı](https://example.org/a).\n\n## Gündem\n\n- bir\n- iki\n\nson")))
        << result.body.toStdString();
    // The PDF is named in the text, at its end. The photo is in the document as a picture instead,
    // so its name must not appear and one image must be found.
    EXPECT_TRUE(result.body.endsWith(QStringLiteral("fatura.pdf"))) << result.body.toStdString();
    EXPECT_FALSE(result.body.contains(QStringLiteral("tatil.jpg")));
    EXPECT_EQ(result.images.size(), 1);

    // On a machine without xmllint at this path the check is skipped and the test passes on the
    // read-back alone.
    if (QFile::exists(QStringLiteral("/usr/bin/xmllint"))) {
        for (const char *part : { "[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels",
                 "word/styles.xml", "word/numbering.xml" }) {
            SCOPED_TRACE(part);
            const QString path = dir.filePath(QStringLiteral("part.xml"));
            // Every part is written to the same path in turn. Truncate removes the longer text of
            // an earlier part, and the file is closed before xmllint starts so that no bytes are
            // still in Qt's buffer.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // A part missing from the package leaves an empty file, which xmllint rejects, so it
            // fails here under the part's name.
            f.write(zip->data(QString::fromLatin1(part), 1 << 20).value_or(QByteArray()));
            f.close();
            QProcess lint;
            lint.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), path });
            // This also fails when the program could not be started; the exit code is read only
            // once the process has really ended.
            ASSERT_TRUE(lint.waitForFinished(30000));
            EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();
        }
    }
}

} // namespace
} // namespace pellum
