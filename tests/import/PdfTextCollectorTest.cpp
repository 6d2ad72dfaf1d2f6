/*
 * Builds PDFs in memory and checks where the text operators of a page's content streams place
 * their text, and that the import then lists the page's lines in that drawing order. The first
 * tests go through originsOf, which opens hand-written bytes and gives back either the origins or
 * nothing when the scan gives up. Later tests run the system import engine on the same kind of
 * bytes and compare its page with a direct extractPageLines call, the reader's positional order.
 * Others cover the limits on work and decoded bytes, the stop flag, the turning of points into the
 * shown page, and pages without area. The last test also needs the qpdf command-line tool to turn
 * a document.
 */
#include "import/PdfTextCollector.h"

#include "import/PDFImportController.h"
#include "import/PDFImportEngine.h"
#include "import/PdfContentStreams.h"
#include "import/PdfDocument.h"
#include "import/HandWrittenPdf.h"
#include "import/PdfPageText.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <optional>

using namespace pellum;
using pellum::test::streamObject;

namespace {

// A one-page PDF written by hand: objects 1 to 4 are the catalog, the page
// tree, the page and its content stream; `extra` are objects 5, 6, … The
// page's resources hold /F1 (Helvetica) and the given XObject entries.
QByteArray handWrittenPdf(const QByteArray &content, const std::vector<QByteArray> &extra = {},
    const QByteArray &xobjects = {}, const QByteArray &pageEntries = {}, const QByteArray &treeEntries = {},
    const QByteArray &contentDict = {})
{
    // The position in this list is the object number that the references rely on: 2 0 R is the
    // page tree, 3 0 R the page, 4 0 R its content. The MediaBox sits on the tree node, so the
    // page inherits it, as it does a /Rotate passed in `treeEntries`.
    std::vector<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] " + treeEntries + " >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
        "/BaseFont /Helvetica >> >> /XObject << "
            + xobjects + " >> >> " + pageEntries + " >>",
        streamObject(content, contentDict),
    };
    // Appended after the four fixed objects, so the first extra one is 5 0 R, the number that the
    // callers' XObject entries use.
    objects.insert(objects.end(), extra.begin(), extra.end());
    return test::pdfOfObjects(objects);
}

// A form XObject for `extra`. The caller's `dict` carries /Resources and, where wanted, /Matrix;
// leaving /Resources out is itself a case below, in which the form's text is not collected.
QByteArray form(const QByteArray &content, const QByteArray &dict)
{
    return streamObject(content, "/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + dict);
}

// Builds long content for the limit tests. The whole size is reserved first because the largest
// input appends about two million pieces.
QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Gives the origins of page 0, or nothing when the scan gives up. A document that does not open
// also gives nothing, so that path records a failure of its own; otherwise a case that expects
// nothing could pass without a scan. ADD_FAILURE is used because the fatal ASSERT macros need a
// function returning void.
std::optional<std::vector<QPointF>> originsOf(const QByteArray &pdf, bool stopRaised = false)
{
    const auto document = PdfContentDocument::open(pdf);
    if (!document) {
        ADD_FAILURE() << "the hand-written PDF does not open";
        return std::nullopt;
    }
    const std::atomic<bool> stop { stopRaised };
    return pageDrawingOrigins(*document, 0, stop);
}

using Points = std::vector<QPointF>;

} // namespace

// Each limit is tested from both sides, with the last count accepted and the first refused. For
// the operators, 1 999 998 `n` plus BT and Tj make exactly 2 000 000, and one more `n` loses the
// whole result, not just the text past the limit. A Do counts even when its name leads nowhere, as
// /Nothing shows. Too deep a nesting of forms is no overflow: the sixth level is skipped and the
// origins of the first five are kept.
TEST(PdfTextCollector, FollowsTheContentStreamsOperators)
{
    const QByteArray text = "BT (x) Tj ET ";
    struct Case {
        const char *name;
        QByteArray pdf;
        std::optional<Points> origins; // none: overflowed
    };
    // Origins are in user space after the transformation matrix. With `2 0 0 2 5 5 cm` and a text
    // matrix at (10, 20), x is 2 × 10 + 5 = 25 and y is 2 × 20 + 5 = 45. TD with -14 sets a
    // leading of 14, so T* goes on from 686 to 672. With a leading of 12, the two quote operators
    // move from 100 to 88 and 76, and the TJ after them reports (0, 76) again: the width of text
    // already shown is not added. A form's matrix comes on top of its own Td: 3 + 100 and 4 + 200
    // give (103, 204).
    const std::vector<Case> cases {
        { "TD sets the leading that T* then moves by",
            handWrittenPdf("BT 10 700 Td (a) Tj 0 -14 TD (b) Tj T* (c) Tj ET"),
            Points { { 10, 700 }, { 10, 686 }, { 10, 672 } } },
        { "quote operators move a line first", handWrittenPdf("BT 12 TL 0 100 Td (a) ' 1 2 (b) \" [(c) 3 (d)] TJ ET"),
            Points { { 0, 88 }, { 0, 76 }, { 0, 76 } } },
        { "text matrix after the transformation matrix", handWrittenPdf("2 0 0 2 5 5 cm BT 1 0 0 1 10 20 Tm (a) Tj ET"),
            Points { { 25, 45 } } },
        { "Q restores the matrix and the leading", handWrittenPdf("q 1 0 0 1 100 0 cm 30 TL Q BT 0 50 Td T* (a) Tj ET"),
            Points { { 0, 50 } } },
        { "an empty Q changes nothing", handWrittenPdf("Q Q 1 0 0 1 7 0 cm BT 5 5 Td (a) Tj ET"),
            Points { { 12, 5 } } },
        { "missing or malformed operands change nothing", handWrittenPdf("BT 5 Td /n 1 Td 1 0 0 1 cm (a) Tj ET"),
            Points { { 0, 0 } } },
        { "an inline image's data is no operator",
            handWrittenPdf("BI /W 2 /H 1 /BPC 8 /CS /G ID \x01Tj\nEI BT (a) Tj ET"), Points { { 0, 0 } } },
        { "1 024 nested q", handWrittenPdf(repeated("q ", 1024) + text), Points { { 0, 0 } } },
        { "the 1 025th nested q overflows", handWrittenPdf(repeated("q ", 1025) + text), std::nullopt },
        { "a form with a six-number matrix",
            handWrittenPdf("BT 1 2 Td (a) Tj ET /Fm Do BT (c) Tj ET",
                { form("BT 3 4 Td (b) Tj ET", "/Matrix [1 0 0 1 100 200] /Resources << >>") }, "/Fm 5 0 R"),
            Points { { 1, 2 }, { 103, 204 }, { 0, 0 } } },
        { "a five-element matrix leaves the transformation alone",
            handWrittenPdf(
                "/Fm Do", { form("BT 3 4 Td (b) Tj ET", "/Matrix [1 0 0 1 100] /Resources << >>") }, "/Fm 5 0 R"),
            Points { { 3, 4 } } },
        { "a form without resources and an image draw nothing",
            handWrittenPdf("/Fm Do /Im Do /None Do " + text,
                { form("BT (b) Tj ET", ""), streamObject("x", "/Type /XObject /Subtype /Image /Width 1 /Height 1") },
                "/Fm 5 0 R /Im 6 0 R"),
            Points { { 0, 0 } } },
        { "a form finds names in its parent's resources",
            handWrittenPdf("/A Do",
                { form("/B Do", "/Resources << /XObject << >> >>"), form("BT 9 9 Td (b) Tj ET", "/Resources << >>") },
                "/A 5 0 R /B 6 0 R"),
            Points { { 9, 9 } } },
        { "forms are followed five levels deep",
            handWrittenPdf("/F1 Do",
                { form("BT 1 0 Td (1) Tj ET /F2 Do", "/Resources << /XObject << /F2 6 0 R >> >>"),
                    form("BT 2 0 Td (2) Tj ET /F3 Do", "/Resources << /XObject << /F3 7 0 R >> >>"),
                    form("BT 3 0 Td (3) Tj ET /F4 Do", "/Resources << /XObject << /F4 8 0 R >> >>"),
                    form("BT 4 0 Td (4) Tj ET /F5 Do", "/Resources << /XObject << /F5 9 0 R >> >>"),
                    form("BT 5 0 Td (5) Tj ET /F6 Do", "/Resources << /XObject << /F6 10 0 R >> >>"),
                    form("BT 6 0 Td (6) Tj ET", "/Resources << >>") },
                "/F1 5 0 R"),
            Points { { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 } } },
        { "a form drawing itself stops at the depth limit",
            handWrittenPdf(
                "/F Do", { form("BT 1 1 Td (a) Tj ET /F Do", "/Resources << /XObject << /F 5 0 R >> >>") }, "/F 5 0 R"),
            Points(5, QPointF(1, 1)) },
        { "2 000 000 operators", handWrittenPdf(repeated("n\n", 2'000'000 - 2) + "BT (a) Tj"), Points { { 0, 0 } } },
        { "2 000 001 operators overflow", handWrittenPdf(repeated("n\n", 2'000'000 - 1) + "BT (a) Tj"), std::nullopt },
        { "2 000 Do operators", handWrittenPdf(repeated("/Nothing Do\n", 2'000) + text), Points { { 0, 0 } } },
        { "the 2 001st Do overflows", handWrittenPdf(repeated("/Nothing Do\n", 2'001) + text), std::nullopt },
        { "100 000 text operators", handWrittenPdf(repeated("() Tj\n", 100'000)), Points(100'000, QPointF(0, 0)) },
        { "the 100 001st text operator overflows", handWrittenPdf(repeated("() Tj\n", 100'001)), std::nullopt },
        { "content that does not inflate", handWrittenPdf("BT (a) Tj ET", {}, {}, {}, {}, "/Filter /FlateDecode"),
            std::nullopt },
        { "content under a filter that cannot be undone",
            handWrittenPdf("BT (a) Tj ET", {}, {}, {}, {}, "/Filter /JBIG2Decode"), std::nullopt },
        { "content under decodable filters",
            handWrittenPdf("42542028612920546a204554>", {}, {}, {}, {}, "/Filter [/ASCIIHexDecode]"),
            Points { { 0, 0 } } },
    };
    // The ASSERT on has_value leaves the whole test at the first mismatch, which also makes it
    // sound to dereference both optionals afterwards. QPointF compares approximately, so rounding
    // in the matrix products does not matter.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Points> found = originsOf(c.pdf);
        ASSERT_EQ(found.has_value(), c.origins.has_value());
        if (found) {
            EXPECT_EQ(*found, *c.origins);
        }
    }
}

// The same content is scanned with the flag down and then up, so the second result can only come
// from the flag. It is raised before the scan begins; the test asks that the scan notice it
// somewhere within these 303 operators, not at which one.
TEST(PdfTextCollector, ARaisedStopFlagGivesUp)
{
    EXPECT_TRUE(originsOf(handWrittenPdf(repeated("n ", 300) + "BT (a) Tj ET")).has_value());
    EXPECT_FALSE(originsOf(handWrittenPdf(repeated("n ", 300) + "BT (a) Tj ET"), true).has_value());
    // Operands without any operator still look at the flag.
    EXPECT_FALSE(originsOf(handWrittenPdf(repeated("0 ", 10'000) + "BT (a) Tj ET"), true).has_value());
}

namespace {

// Compresses `head` followed by `spaces` blanks into one zlib stream. The blanks are fed in
// pieces, so the inflated content, which may exceed 256 MiB, is never held in memory as a whole.
QByteArray deflated(const QByteArray &head, std::size_t spaces)
{
    z_stream z {};
    // EXPECT and not ASSERT, because this function returns a value.
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    QByteArray out;
    std::vector<unsigned char> chunk(1 << 16);
    const QByteArray filler(1 << 20, ' ');
    // Feeds one piece and collects what comes out. An output chunk filled to the brim means
    // deflate may hold more, so the loop runs again until some room is left; stopping earlier
    // would lose compressed bytes. The const_cast only satisfies zlib's pointer type: deflate
    // reads its input and does not write to it.
    const auto pump = [&](const QByteArray &in, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        z.avail_in = uInt(in.size());
        do {
            z.next_out = chunk.data();
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(reinterpret_cast<const char *>(chunk.data()), qsizetype(chunk.size() - z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(head, Z_NO_FLUSH);
    // Full 1 MiB pieces first, then the rest: 1000 blanks go in as a single short piece, and zero
    // blanks skip the loop.
    for (std::size_t left = spaces; left > 0;) {
        const std::size_t n = std::min(left, std::size_t(filler.size()));
        pump(filler.left(qsizetype(n)), Z_NO_FLUSH);
        left -= n;
    }
    // No input is left, but Z_FINISH makes deflate write out what it still holds and the stream's
    // trailer. Without it the stream would be cut short and could fail for that reason instead of
    // for its size.
    pump({}, Z_FINISH);
    deflateEnd(&z);
    return out;
}

} // namespace

TEST(PdfTextCollector, CapsTheDecodedBytesOfAPage)
{
    const QByteArray head = "BT 10 20 Td (a) Tj ET\n";
    const QByteArray flate = "/Filter /FlateDecode";
    // A compressed stream within the budget is read.
    EXPECT_EQ(originsOf(handWrittenPdf(deflated(head, 1000), {}, {}, {}, {}, flate)), Points { QPointF(10, 20) });
    // A few hundred kilobytes that inflate past 256 MiB are given up.
    const QByteArray bomb = deflated(head, PdfContentDocument::pageByteBudget);
    // Keeps the case meaningful: the compressed file is under 1 MiB, so what is refused is the
    // inflated size. The blanks alone fill the budget and the 22 bytes of `head` go past it. The
    // text stands at the very start, yet its origin is given up too.
    ASSERT_LT(bomb.size(), 1 << 20);
    EXPECT_FALSE(originsOf(handWrittenPdf(bomb, {}, {}, {}, {}, flate)).has_value());
}

// A form's bytes are charged each time it is drawn, not once per object. The form holds 4096
// blanks and the budget given here is 1 MiB: 200 draws decode 819 200 bytes and fit, 300 decode 1
// 228 800 and do not. The page's own content adds only 7 bytes per draw.
TEST(PdfTextCollector, FormsDrawnAgainCountAgainstTheBudget)
{
    // A handler that collects nothing and only follows forms, so the byte budget is the one limit
    // in play and not the collector's own count of Do operators.
    struct Ignore final : PdfContentHandler {
        bool onOperator(const QByteArray &op, const std::vector<PdfContentOperand> &operands,
            const PdfContentStream &stream) override
        {
            // The form is scanned with this same handler, and its result is handed back so that a
            // scan given up inside the form also ends the page's scan. Any other operator returns
            // true, which lets the scan go on.
            if (op == "Do" && !operands.empty())
                return stream.scanForm(operands.back().name, *this);
            return true;
        }
    };
    const std::atomic<bool> stop { false };
    const std::vector<QByteArray> forms { form(QByteArray(4096, ' '), "/Resources << >>") };
    for (const auto &[times, fits] : { std::pair { 200, true }, std::pair { 300, false } }) {
        SCOPED_TRACE(times);
        const auto document
            = PdfContentDocument::open(handWrittenPdf(repeated("/Fm Do\n", times), forms, "/Fm 5 0 R"));
        ASSERT_TRUE(document);
        Ignore handler;
        EXPECT_EQ(document->scanPage(0, handler, stop, 1 << 20), fits);
    }
}

TEST(PdfTextCollector, TurnsOriginsIntoThePageAsShown)
{
    // A 400 × 600 crop box at (50, 100) in default user space.
    const QRectF crop(50, 100, 400, 600);
    struct Case {
        int rotation;
        QPointF shown;
    };
    // The point lies 10 right of and 20 above the crop box's lower left corner, and shown points
    // count down from the top left. Unturned that is (10, 600 - 20). A quarter turn clockwise
    // brings the lower left corner to the top left, giving (20, 10). At 180 it is (400 - 10, 20),
    // and at 270 (600 - 20, 400 - 10), on a page now 600 wide and 400 high.
    for (const Case &c :
        { Case { 0, { 10, 580 } }, Case { 90, { 20, 10 } }, Case { 180, { 390, 20 } }, Case { 270, { 580, 390 } } }) {
        SCOPED_TRACE(c.rotation);
        EXPECT_EQ(shownPoint(QPointF(60, 120), PdfPageFrame { crop, c.rotation }), c.shown);
    }
}

namespace {

// Two columns of Helvetica text. Upright, the reader's positional order
// gives the left column first, so the right one is drawn first.
const QByteArray rightColumn
    = "BT /F1 12 Tf 330 700 Td (Right one) Tj 0 -20 Td (Right two) Tj 0 -20 Td (Right three) Tj ET\n";
// The baselines 700, 680 and 660 are those of the right column, so the two columns stand side by
// side, line for line.
const QByteArray leftColumn
    = "BT /F1 12 Tf 72 700 Td (Left one) Tj 0 -20 Td (Left two) Tj 0 -20 Td (Left three) Tj ET\n";
// Constants at namespace scope are initialised in the order they are defined in the file, so this
// sum has to stay below both columns.
const QByteArray twoColumns = rightColumn + leftColumn;

QStringList textsOf(const PdfPage &page)
{
    QStringList out;
    for (const PdfLine &line : page.lines)
        out << line.text;
    return out;
}

} // namespace

// The engine's page is held against the positional one for upright, cropped and turned pages. An
// origin finds its line only if it went through the same crop offset and rotation as the line's
// rectangle, so a mistake in either shows up as a wrong order.
TEST(PdfTextCollector, ColumnsComeOutInDrawingOrder)
{
    const QStringList rightFirst
        = QString::fromLatin1("Right one|Right two|Right three|Left one|Left two|Left three").split(QLatin1Char('|'));
    const QStringList leftFirst = rightFirst.mid(3) + rightFirst.mid(0, 3);
    struct Case {
        const char *name;
        QByteArray pageEntries;
        QByteArray treeEntries;
        bool drawLeftFirst; // turned by 270, the right column is shown on top
    };
    // The offset crop box still contains both columns, but moves the origin by 40 across and 300
    // up. /Rotate is given once on the page tree, to be inherited, and once as -90, which means
    // the same as 270.
    const std::vector<Case> cases {
        { "upright", {}, {}, false },
        { "offset crop box", "/CropBox [40 300 560 760]", {}, false },
        { "turned by 90 in the page tree", {}, "/Rotate 90", false },
        { "turned by 180 with an offset crop box", "/Rotate 180 /CropBox [40 300 560 760]", {}, false },
        { "turned by 270 with an offset crop box", "/Rotate -90 /CropBox [40 300 560 760]", {}, true },
    };
    const PDFImportEngine engine = systemPDFImportEngine();
    const std::atomic<bool> stop { false };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The column drawn first is always the one the positional order puts second, so the two
        // orders differ in every case.
        const QByteArray bytes = handWrittenPdf(
            c.drawLeftFirst ? leftColumn + rightColumn : twoColumns, {}, {}, c.pageEntries, c.treeEntries);
        const QStringList &drawn = c.drawLeftFirst ? leftFirst : rightFirst;
        PdfDocument::OpenStatus status = PdfDocument::OpenStatus::unreadable;
        const auto document = PdfDocument::open(bytes, &status);
        ASSERT_TRUE(document);
        // Called directly with a null second argument, the reader gives its positional order, the
        // baseline for the engine's page below.
        const auto positional = extractPageLines(*document, nullptr, 0, stop);
        ASSERT_TRUE(positional);
        ASSERT_EQ(positional->lines.size(), 6u);
        // The reader's own order differs, or the test would show nothing.
        EXPECT_NE(textsOf(*positional), drawn);

        const auto source = engine.open(bytes, stop);
        ASSERT_TRUE(source);
        const auto page = source->page(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(textsOf(*page), drawn);
        // Ordering moves lines, nothing else. The words are measured along
        // the lines as drawn, which only a reader of the page's frame knows
        // on a turned page: they are compared apart.
        EXPECT_EQ(page->width, positional->width);
        // Takes the line by value, so clearing the words leaves the page's own line untouched for
        // the stricter comparison further down.
        const auto withoutWords = [](PdfLine line) {
            line.words.clear();
            return line;
        };
        std::vector<PdfLine> positionalLines;
        for (const PdfLine &line : positional->lines)
            positionalLines.push_back(withoutWords(line));
        for (const PdfLine &line : page->lines) {
            EXPECT_NE(std::find(positionalLines.begin(), positionalLines.end(), withoutWords(line)), positionalLines.end());
            // Only on an unturned page do both readers measure words in the same frame, so only
            // there must the complete line match. Both dictionaries are searched because the
            // rotation may come from the page or from the tree.
            if (!c.pageEntries.contains("/Rotate") && !c.treeEntries.contains("/Rotate")) {
                EXPECT_NE(std::find(positional->lines.begin(), positional->lines.end(), line), positional->lines.end());
            }
        }
    }
}

// When the scan of the content streams gives up, the page is still delivered, with its lines in
// positional order. The order found is used whole or not at all.
TEST(PdfTextCollector, DamagedContentKeepsThePositionalOrder)
{
    const std::atomic<bool> stop { false };
    const PDFImportEngine engine = systemPDFImportEngine();
    const std::vector<QByteArray> emptyForm { form({}, "/Resources << >>") };
    // Each prefix passes one limit, 1024 nested q or 2000 Do, and stands ahead of the columns, so
    // the scan gives up before it meets any text.
    for (const QByteArray &extra : { repeated("q ", 1025), repeated("/Fm Do ", 2001) }) {
        const QByteArray bytes = handWrittenPdf(extra + twoColumns, emptyForm, "/Fm 5 0 R");
        PdfDocument::OpenStatus status = PdfDocument::OpenStatus::unreadable;
        const auto document = PdfDocument::open(bytes, &status);
        ASSERT_TRUE(document);
        const auto positional = extractPageLines(*document, nullptr, 0, stop);
        const auto page = engine.open(bytes, stop)->page(0);
        ASSERT_TRUE(page && positional);
        EXPECT_EQ(textsOf(*page), textsOf(*positional));
    }
}

// A page without text would normally be rendered and recognised. Here the crop box has no width or
// no height, so there is nothing to render: the image is null, the recogniser must not be called
// with it, and the import ends with noText.
TEST(PdfTextCollector, APageWithoutAreaGivesNoImageToRecognise)
{
    struct Case {
        const char *name;
        QByteArray pageEntries;
    };
    const Case cases[] = {
        { "zero-width crop box", "/CropBox [200 100 200 700]" },
        { "zero-width crop box, turned", "/Rotate 90 /CropBox [200 100 200 700]" },
        { "zero-height crop box", "/CropBox [100 300 500 300]" },
    };
    PDFImportEngine engine = systemPDFImportEngine();
    int recognitions = 0;
    // Replaces the recogniser with a counter, so the test can tell that no image reached it.
    engine.recognize = [&recognitions](const QImage &, const std::atomic<bool> &) {
        ++recognitions;
        return std::vector<PdfOcr::Observation> {};
    };
    const std::atomic<bool> stop { false };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No text: the build asks for the page's image to recognise.
        const QByteArray bytes = handWrittenPdf({}, {}, {}, c.pageEntries);
        const auto source = engine.open(bytes, stop);
        ASSERT_TRUE(source);
        ASSERT_EQ(source->pageCount(), 1);
        EXPECT_TRUE(source->renderForRecognition(0).isNull());
        try {
            PDFImportController::buildPreview(bytes, QStringLiteral("bos.pdf"), engine, stop, [](int, int, bool) {});
            // Reached only when buildPreview returns instead of throwing, which would mean an
            // empty preview was taken for a result.
            ADD_FAILURE() << "a preview without text";
        } catch (const PdfImportError &e) {
            EXPECT_EQ(e.kind(), PdfImportError::Kind::noText);
        }
        // The counter is not reset between cases; it has to stay at zero through all of them.
        EXPECT_EQ(recognitions, 0);
    }
}

namespace {

// Two columns written by Qt's PDF writer (compressed streams, embedded
// fonts), the right column first.
QByteArray writtenColumns()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dots per inch one painter unit is one point, and with the margins at zero the
    // coordinates below count from the page's top left corner.
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(12);
    painter.setFont(font);
    const QStringList right { QStringLiteral("Sağ sütun bir"), QStringLiteral("Sağ sütun iki") };
    const QStringList left { QStringLiteral("Sol sütun bir"), QStringLiteral("Sol sütun iki") };
    for (int i = 0; i < 2; ++i)
        painter.drawText(QPointF(330, 100 + 20 * i), right[i]);
    for (int i = 0; i < 2; ++i)
        painter.drawText(QPointF(72, 100 + 20 * i), left[i]);
    // Ending the painter completes the PDF in `bytes`. It has to happen before the return, since
    // the destructors run only after the return value has been made.
    painter.end();
    return bytes;
}

} // namespace

// The same order is expected from a real writer's output and from that output turned by 90
// degrees. qpdf changes the page's rotation and not the order in which its content draws, so
// `drawn` holds for both.
TEST(PdfTextCollector, WrittenAndTurnedDocumentsKeepTheirDrawingOrder)
{
    const QStringList drawn { QStringLiteral("Sağ sütun bir"), QStringLiteral("Sağ sütun iki"),
        QStringLiteral("Sol sütun bir"), QStringLiteral("Sol sütun iki") };
    const QByteArray upright = writtenColumns();
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    ASSERT_FALSE(qpdf.isEmpty()) << "the qpdf tool is one of the development packages";
    // Declared before the files inside it, so it is destroyed after them and the directory is
    // removed once they are closed.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile in(dir.filePath(QStringLiteral("in.pdf")));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(upright);
    // Flushes the bytes to disk; qpdf runs as its own process and would otherwise see an
    // incomplete file.
    in.close();
    QProcess turn;
    turn.start(qpdf, { QStringLiteral("--rotate=+90"), in.fileName(), dir.filePath(QStringLiteral("out.pdf")) });
    // False both when qpdf does not start and when it does not finish in time, so the exit code is
    // read only after a completed run.
    ASSERT_TRUE(turn.waitForFinished());
    ASSERT_EQ(turn.exitCode(), 0);
    QFile out(dir.filePath(QStringLiteral("out.pdf")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray turned = out.readAll();

    const PDFImportEngine engine = systemPDFImportEngine();
    const std::atomic<bool> stop { false };
    for (const QByteArray &bytes : { upright, turned }) {
        const auto source = engine.open(bytes, stop);
        ASSERT_TRUE(source);
        const auto page = source->page(0);
        ASSERT_TRUE(page);
        EXPECT_EQ(textsOf(*page), drawn);
        // Without the content streams the reader's order differs.
        PdfDocument::OpenStatus status = PdfDocument::OpenStatus::unreadable;
        const auto document = PdfDocument::open(bytes, &status);
        ASSERT_TRUE(document);
        EXPECT_NE(textsOf(*extractPageLines(*document, nullptr, 0, stop)), drawn);
    }
    // Turned, the page is shown on its side.
    EXPECT_GT(engine.open(turned, stop)->page(0)->width, engine.open(turned, stop)->page(0)->height);
}
