// The PDF writer: the recorded layout against the page geometry, and
// written files read back by poppler's and qpdf's tools.

#include "documents/DocumentsTestAccess.h"
#include "documents/PdfWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <map>

namespace pellum {
namespace {

// Checks the PDF writer on two levels. The PdfLayout tests draw blocks on a PDFPageLayout and
// compare the recorded operations with the page geometry; DocumentsTestAccess gives them the
// operations, the fonts and the current position, which falls from kTop towards kBottom as content
// is added. The PdfFiles tests write real files and read them back with poppler's and qpdf's
// tools. Both levels lay out with the fonts the machine has, so expected positions are computed
// from font metrics. Sums of fractions are compared within kNear.
constexpr double kNear = 1e-6;

AttachmentMeta attachment(const QString &id, const QString &name, const QString &mime = QStringLiteral("image/jpeg"))
{
    AttachmentMeta meta;
    meta.id = id;
    meta.name = name;
    meta.mime = mime;
    return meta;
}

// The pointers lead into the page's own list of operations, so collect them after the last drawing
// call and use them only while the page exists.
std::vector<const PdfOp *> opsOf(const PDFPageLayout &page, PdfOp::Kind kind)
{
    std::vector<const PdfOp *> out;
    for (const PdfOp &op : DocumentsTestAccess::ops(page)) {
        if (op.kind == kind)
            out.push_back(&op);
    }
    return out;
}

// The text lines, each with the page it is on (0-based).
std::vector<std::pair<int, const PdfOp *>> linesByPage(const PDFPageLayout &page)
{
    std::vector<std::pair<int, const PdfOp *>> out;
    int current = 0;
    for (const PdfOp &op : DocumentsTestAccess::ops(page)) {
        // Page changes are operations in the same list, so the number of them passed so far is the
        // page of the next line. This relies on the list being in drawing order.
        if (op.kind == PdfOp::Kind::newPage)
            ++current;
        else if (op.kind == PdfOp::Kind::text)
            out.emplace_back(current, &op);
    }
    return out;
}

// Gives the baseline of a line whose glyphs are centred in a taller line box. With a box of 28.8,
// an ascent of 20 and a descent of 6, 2.8 points are spare; half of it goes above, so the baseline
// lies 21.4 points below the top. The metrics must come from the PDF's device, as those of a
// screen may be rounded differently.
double centredBaseline(double top, const QFont &font, double lineHeight)
{
    const QFontMetricsF m(font, pdfMetricsDevice());
    return top - (m.ascent() + (lineHeight - (m.ascent() + m.descent())) / 2);
}

// The words are numbered so that no two are alike, and the spaces between them give the layout
// places to break. A count of zero gives an empty string.
QString words(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("kelime%1").arg(i);
    return out.join(QLatin1Char(' '));
}

TEST(PdfLayout, TitleLinesSitCentredBelowTheTop)
{
    PDFPageLayout page(PDFFonts::probe());
    page.drawTitle(QStringLiteral("Kısa başlık"));
    const auto lines = opsOf(page, PdfOp::Kind::text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0]->y, centredBaseline(pdf::kTop, DocumentsTestAccess::fonts(page).base(24, true), 28.8), kNear);
    EXPECT_NEAR(lines[0]->x, pdf::kLeft, kNear);
    // One title line takes a box of 28.8 points, 1.2 times the 24-point size, and 14 points follow
    // it: 42.8 in all.
    EXPECT_NEAR(DocumentsTestAccess::y(page), pdf::kTop - 28.8 - 14, kNear);

    // A title of three lines lowers the position by three line boxes.
    PDFPageLayout three(PDFFonts::probe());
    QString title;
    // How many words fill three lines depends on the installed font, so the title grows by a word
    // at a time until a fresh layout shows three lines. If none did, the count asserted below
    // would fail.
    for (int i = 1; i < 200; ++i) {
        title = words(i);
        PDFPageLayout probe(PDFFonts::probe());
        probe.drawTitle(title);
        if (opsOf(probe, PdfOp::Kind::text).size() == 3)
            break;
    }
    three.drawTitle(title);
    ASSERT_EQ(opsOf(three, PdfOp::Kind::text).size(), 3u);
    // Three boxes and a single gap: 86.4 + 14 = 100.4 points. The gap follows the whole title and
    // not each line.
    EXPECT_NEAR(DocumentsTestAccess::y(three), pdf::kTop - (3 * 28.8 + 14), kNear);
}

TEST(PdfLayout, HeadingsKeepRoomForTwoLinesAndNoSpaceAtTheTop)
{
    struct Case {
        const char *name;
        double startY;
        bool newPage;
    };
    // Level 1: 22.5-point lines; after the 12 points before, one line and
    // two more need 67.5 points above the bottom margin.
    const std::vector<Case> cases = {
        { "at the top", pdf::kTop, false },
        { "room left", pdf::kBottom + 12 + 67.5 + 1, false },
        { "no room", pdf::kBottom + 12 + 67.5 - 1, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PDFPageLayout page(PDFFonts::probe());
        // Puts the position where the case wants it, without drawing filler that would add
        // operations of its own.
        DocumentsTestAccess::setY(page, c.startY);
        page.drawBlock(MDBlock::heading(1, QStringLiteral("Başlık"), 0));
        EXPECT_EQ(page.pages(), c.newPage ? 2 : 1);
        const auto lines = opsOf(page, PdfOp::Kind::text);
        ASSERT_EQ(lines.size(), 1u);
        // The 12 points before a heading are dropped at the top of a page, whether the heading
        // began there or was moved there. Otherwise they come off first: from 80.5 points above
        // the margin 68.5 remain, enough for the 67.5 needed, while from 78.5 only 66.5 remain and
        // the heading moves on.
        const double top = c.newPage || c.startY == pdf::kTop ? pdf::kTop : c.startY - 12;
        EXPECT_NEAR(lines[0]->y, centredBaseline(top, DocumentsTestAccess::fonts(page).base(18, true), 22.5), kNear);
        EXPECT_NEAR(DocumentsTestAccess::y(page), top - 22.5 - 4, kNear);
    }
}

TEST(PdfLayout, LongBlocksSplitAtLineBoundaries)
{
    // A paragraph: as many 15.95-point lines as fit, then up to 45 a page.
    {
        PDFPageLayout page(PDFFonts::probe());
        // Room for three lines and 5 points more. A fourth line would need 15.95, so the paragraph
        // must break after the third.
        const double start = pdf::kBottom + 15.95 * 3 + 5;
        DocumentsTestAccess::setY(page, start);
        page.drawBlock(MDBlock::paragraph(words(1200), 0));
        const auto lines = linesByPage(page);
        std::map<int, int> perPage;
        for (const auto &[p, op] : lines)
            ++perPage[p];
        // A third page is needed for the count below to mean anything: only then is the second
        // page filled to its end, not just holding the rest.
        ASSERT_GE(perPage.size(), 3u);
        EXPECT_EQ(perPage[0], 3);
        // A full page is 728.51 points high, as the tall picture in the image test shows. 45 lines
        // take 717.75 points of it, and a 46th would bring them to 733.7.
        EXPECT_EQ(perPage[1], 45);
        // The first line of a fresh page is centred in the box below the top.
        const auto firstOnSecond = std::find_if(lines.begin(), lines.end(), [](const auto &l) { return l.first == 1; });
        EXPECT_NEAR(
            firstOnSecond->second->y, centredBaseline(pdf::kTop, DocumentsTestAccess::fonts(page).base(11), 15.95), kNear);
    }
    // A code block: one rounded box a page, 16 points taller than its lines,
    // at most 53 lines of 13.3 points.
    {
        PDFPageLayout page(PDFFonts::probe());
        QStringList code;
        for (int i = 0; i < 80; ++i)
            code << QStringLiteral("satır %1").arg(i);
        page.drawBlock(MDBlock::code(code.join(QLatin1Char('\n')), 0));
        const auto boxes = opsOf(page, PdfOp::Kind::fill);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(page.pages(), 2);
        // 53 lines take 704.9 points and the padding 16, together 720.9 of the page's 728.51; one
        // more line would need 734.2. The remaining 27 of the 80 lines go into the second box,
        // which has padding of its own.
        EXPECT_NEAR(boxes[0]->height, 53 * 13.3 + 16, kNear);
        EXPECT_NEAR(boxes[1]->height, 27 * 13.3 + 16, kNear);
        EXPECT_NEAR(boxes[0]->width, pdf::kContentWidth, kNear);
        EXPECT_NEAR(boxes[0]->radius, 4, kNear);
        EXPECT_EQ(boxes[0]->color, PDFPageLayout::chipColor);
        // At the top of a page: no space before, the box hangs from the top.
        EXPECT_NEAR(boxes[0]->y + boxes[0]->height, pdf::kTop, kNear);
        const auto lines = linesByPage(page);
        // None of these short lines wraps, so each line of code is exactly one text operation and
        // the indices below are line numbers.
        ASSERT_EQ(lines.size(), 80u);
        // Index 52 is the 53rd line and the last on the first page; the next one opens the second
        // page.
        EXPECT_EQ(lines[52].first, 0);
        EXPECT_EQ(lines[53].first, 1);
        EXPECT_EQ(lines[0].second->text, QStringLiteral("satır 0"));
        // The padding is 8 points at each edge. It moves the text in from the left and, in the
        // next check, its first line box down from the top; above and below together it is the 16
        // in the box heights.
        EXPECT_NEAR(lines[0].second->x, pdf::kLeft + 8, kNear);
        EXPECT_NEAR(lines[0].second->y, centredBaseline(pdf::kTop - 8, DocumentsTestAccess::fonts(page).code(9.5), 13.3), kNear);
    }
    // A quote across two pages: a bar on each, as tall as its lines there.
    {
        PDFPageLayout page(PDFFonts::probe());
        // Two lines fit with one point to spare, so the rest of the quote has to go to the next
        // page.
        DocumentsTestAccess::setY(page, pdf::kBottom + 15.95 * 2 + 1);
        page.drawBlock(MDBlock::quote(words(60), 0));
        const auto bars = opsOf(page, PdfOp::Kind::fill);
        const auto lines = linesByPage(page);
        ASSERT_EQ(bars.size(), 2u);
        const auto onFirst = std::count_if(lines.begin(), lines.end(), [](const auto &l) { return l.first == 0; });
        EXPECT_EQ(onFirst, 2);
        EXPECT_NEAR(bars[0]->height, 2 * 15.95, kNear);
        // The second bar covers what the first page did not take. The number of lines is read from
        // the layout, because it depends on how wide the font sets the words.
        EXPECT_NEAR(bars[1]->height, static_cast<double>(lines.size() - 2) * 15.95, kNear);
        EXPECT_NEAR(bars[0]->width, 2, kNear);
        EXPECT_EQ(bars[0]->color, PDFPageLayout::accentColor);
        // The text starts 12 points in from the margin, which leaves 10 points clear beside the
        // 2-point bar.
        EXPECT_NEAR(lines[0].second->x, pdf::kLeft + 12, kNear);
    }
}

TEST(PdfLayout, ImagesFitTheContentAreaAndNeverGrow)
{
    struct Case {
        int width;
        int height;
        double startY;
        double drawnWidth;
        double drawnHeight;
        bool newPage;
    };
    // A pixel counts as 0.75 points, so 200 × 100 pixels become 150 × 75 and are not enlarged.
    // 4000 × 3000 would be 3000 points wide and shrinks to the content width: 481.9 × 3 / 4 =
    // 361.425. 1000 × 4000 is held by the page height instead: 728.51 / 4 = 182.1275. The last two
    // cases lack one point of room and move to a new page at the same size.
    const std::vector<Case> cases = {
        { 4000, 3000, pdf::kTop, 481.9, 361.425, false },
        { 200, 100, pdf::kTop, 150, 75, false },
        { 1000, 4000, pdf::kTop, 182.1275, 728.51, false },
        { 1000, 4000, pdf::kTop - 1, 182.1275, 728.51, true },
        { 200, 100, pdf::kBottom + 74, 150, 75, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.startY);
        PDFPageLayout page(PDFFonts::probe());
        DocumentsTestAccess::setY(page, c.startY);
        // Only the size matters here, so the pixels are never set; one byte a pixel keeps even the
        // largest case at about 12 million bytes.
        page.drawImage(QImage(c.width, c.height, QImage::Format_Grayscale8));
        const auto images = opsOf(page, PdfOp::Kind::image);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_NEAR(images[0]->width, c.drawnWidth, kNear);
        EXPECT_NEAR(images[0]->height, c.drawnHeight, kNear);
        EXPECT_NEAR(images[0]->x, pdf::kLeft, kNear);
        EXPECT_EQ(page.pages(), c.newPage ? 2 : 1);
        const double top = c.newPage ? pdf::kTop : c.startY;
        // The recorded y is the picture's lower edge, since positions grow upwards from the bottom
        // of the page.
        EXPECT_NEAR(images[0]->y, top - c.drawnHeight, kNear);
        // Ten points stay free below each picture before the next content.
        EXPECT_NEAR(DocumentsTestAccess::y(page), top - c.drawnHeight - 10, kNear);
    }
}

TEST(PdfLayout, ListMarkersTasksAndInlineCode)
{
    PDFPageLayout page(PDFFonts::probe());
    page.drawBlock(MDBlock::task(false, QStringLiteral("açık iş"), 0));
    page.drawBlock(MDBlock::numbered(QStringLiteral("12."), QStringLiteral("on iki"), 1));
    page.drawBlock(MDBlock::heading(2, QStringLiteral("Başlık `kod`"), 2));
    const auto lines = opsOf(page, PdfOp::Kind::text);
    // A text and a marker for each of the two list items, and one line for the heading.
    ASSERT_EQ(lines.size(), 5u);
    // Text first, then its marker at the left margin on the same baseline.
    EXPECT_EQ(lines[0]->text, QStringLiteral("açık iş"));
    EXPECT_NEAR(lines[0]->x, pdf::kLeft + 16, kNear);
    EXPECT_EQ(lines[1]->text, QStringLiteral("☐"));
    EXPECT_NEAR(lines[1]->x, pdf::kLeft, kNear);
    // A marker with its own, larger font must not shift the line: both are set on one baseline.
    EXPECT_NEAR(lines[1]->y, lines[0]->y, kNear);
    // A numbered item is indented by 22 points where a task has 16, which leaves room for markers
    // such as "12.".
    EXPECT_NEAR(lines[2]->x, pdf::kLeft + 22, kNear);
    EXPECT_EQ(lines[3]->text, QStringLiteral("12."));

    // The ballot box is drawn in the symbol face at 1.3 × 11 points, in the
    // secondary colour.
    const QList<QTextLayout::FormatRange> marker = lines[1]->layout->formats();
    ASSERT_EQ(marker.size(), 1);
    // The family list is empty when the machine has no symbol face. The box is then drawn in the
    // body font, and only its colour can be checked.
    if (!DocumentsTestAccess::fonts(page).symbolFamilies.isEmpty()) {
        EXPECT_EQ(marker[0].format.font().family(), QStringLiteral("DejaVu Sans"));
        EXPECT_NEAR(marker[0].format.font().pointSizeF(), 14.3, kNear);
    }
    EXPECT_EQ(marker[0].format.foreground().color(), PDFPageLayout::secondaryColor);

    // Inline code in a heading: the code face at 0.9 × 15, on the chip
    // colour, not bold.
    const QList<QTextLayout::FormatRange> heading = lines[4]->layout->formats();
    // Two ranges: the heading's words and the code. The backticks are gone from the text and leave
    // no range of their own.
    ASSERT_EQ(heading.size(), 2);
    EXPECT_TRUE(heading[0].format.font().bold());
    EXPECT_EQ(heading[1].format.font().family(), DocumentsTestAccess::fonts(page).codeFamily);
    EXPECT_NEAR(heading[1].format.font().pointSizeF(), 13.5, kNear);
    EXPECT_FALSE(heading[1].format.font().bold());
    EXPECT_EQ(heading[1].format.background().color(), PDFPageLayout::chipColor);
}

TEST(PdfLayout, PlainTextSplitsOnlyAroundBallotBoxes)
{
    PDFPageLayout page(PDFFonts::probe());
    // Without a symbol face there is nothing to switch to, so the text with boxes is then expected
    // as one undivided range.
    const bool symbols = !DocumentsTestAccess::fonts(page).symbolFamilies.isEmpty();
    const QFont font = DocumentsTestAccess::fonts(page).base(11);
    struct Case {
        const char *name;
        QString text;
        // Each range as its text, "S" marking one in the symbol face.
        QStringList ranges;
    };
    const QString open = QStringLiteral("☐");
    const QString done = QStringLiteral("☑");
    // A line feed turns into the line separator U+2028, one character for one, so offsets do not
    // move and the layout still breaks there. Two boxes side by side give two ranges, one each,
    // and empty text gives none.
    const std::vector<Case> cases = {
        { "empty", QString(), {} },
        { "plain", QStringLiteral("düz metin"), { QStringLiteral("düz metin") } },
        { "line feeds", QStringLiteral("bir\niki\n"), { QStringLiteral("bir\u2028iki\u2028") } },
        { "boxes around and between", open + QStringLiteral(" a ") + done + done + QStringLiteral(" b"),
            symbols ? QStringList { QStringLiteral("S") + open, QStringLiteral(" a "), QStringLiteral("S") + done,
                          QStringLiteral("S") + done, QStringLiteral(" b") }
                    : QStringList { open + QStringLiteral(" a ") + done + done + QStringLiteral(" b") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Appended after other text: the ranges keep counting from its end.
        PdfText out;
        DocumentsTestAccess::appendText(page, QStringLiteral("önce "), out, font, PDFPageLayout::textColor);
        DocumentsTestAccess::appendText(page, c.text, out, font, PDFPageLayout::secondaryColor);
        // One range belongs to the text put in first, the others to the case. Stopping here keeps
        // the loop from reading past the end of the list.
        ASSERT_EQ(out.formats.size(), c.ranges.size() + 1);
        // The text already there has five characters, counting its space, so the first new range
        // must start at 5.
        int at = 5;
        for (int i = 0; i < c.ranges.size(); ++i) {
            const QTextLayout::FormatRange &range = out.formats[i + 1];
            // The mark is told from real text by its length: S and one box are two characters, and
            // none of the plain ranges is that short and starts with S.
            const bool symbol = c.ranges[i].startsWith(u'S') && c.ranges[i].size() == 2;
            const QString expected = symbol ? c.ranges[i].mid(1) : c.ranges[i];
            EXPECT_EQ(range.start, at);
            EXPECT_EQ(out.text.mid(range.start, range.length), expected);
            EXPECT_EQ(range.format.foreground().color(), PDFPageLayout::secondaryColor);
            if (symbol) {
                EXPECT_EQ(range.format.font().family(), DocumentsTestAccess::fonts(page).symbolFamilies.first());
                EXPECT_NEAR(range.format.font().pointSizeF(), 14.3, kNear);
            } else {
                EXPECT_EQ(range.format.font().family(), font.family());
                EXPECT_NEAR(range.format.font().pointSizeF(), 11, kNear);
            }
            at += range.length;
        }
        // Each range began where the one before ended, and the last ends with the text, so no
        // character is left without a format.
        EXPECT_EQ(at, out.text.size());
    }
}

TEST(PdfLayout, LinksShowTheirAddressAndEmptyNotesHaveOnePage)
{
    PDFPageLayout page(PDFFonts::probe());
    page.drawBlock(MDBlock::paragraph(QStringLiteral("[site](https://örnek.com) ve [x](javascript:alert(1))"), 0));
    const auto lines = opsOf(page, PdfOp::Kind::text);
    ASSERT_EQ(lines.size(), 1u);
    // A link's address follows its label in brackets, so it can still be read on paper. The
    // javascript address appears the same way, as plain text.
    EXPECT_EQ(lines[0]->text, QStringLiteral("site (https://örnek.com) ve x (javascript:alert(1))"));
    const QList<QTextLayout::FormatRange> formats = lines[0]->layout->formats();
    ASSERT_GE(formats.size(), 2);
    // The label has the accent colour and the address behind it the quieter secondary one, in two
    // separate ranges.
    EXPECT_EQ(formats[0].format.foreground().color(), PDFPageLayout::accentColor);
    EXPECT_EQ(formats[1].format.foreground().color(), PDFPageLayout::secondaryColor);

    PDFPageLayout empty(PDFFonts::probe());
    // A note with neither title nor body still gets a page, with the placeholder title as its only
    // line of text.
    EXPECT_EQ(layoutNotePDF(empty, ExportNote {}, {}), 1);
    ASSERT_EQ(opsOf(empty, PdfOp::Kind::text).size(), 1u);
    EXPECT_EQ(opsOf(empty, PdfOp::Kind::text)[0]->text, QStringLiteral("Adsız not"));
}

TEST(PdfLayout, StruckTextIsStruckThroughWithoutItsTildes)
{
    PDFPageLayout page(PDFFonts::probe());
    page.drawBlock(MDBlock::paragraph(QStringLiteral("önce ~~eski **söz**~~ sonra"), 0));
    const auto lines = opsOf(page, PdfOp::Kind::text);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->text, QStringLiteral("önce eski söz sonra"));
    QString struck;
    // The bold word inside the struck part has a font of its own, so the struck text comes in
    // several ranges. Joining them shows that the line runs on through the bold word and stops
    // before the last one.
    for (const QTextLayout::FormatRange &range : lines[0]->layout->formats()) {
        if (range.format.font().strikeOut())
            struck += lines[0]->text.mid(range.start, range.length);
    }
    EXPECT_EQ(struck, QStringLiteral("eski söz"));
}

// Each test gets its own temporary folder, removed with the fixture, so file names can repeat from
// test to test.
class PdfFiles : public testing::Test {
protected:
    QString path(const QString &name) const { return dir_.filePath(name); }

    QString writeJPEG(const QString &name, int width, int height, const QColor &color) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        const QString file = path(name);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(image.save(file, "JPEG"));
        return file;
    }

    // Runs a tool to its end, for up to a minute, and returns what it printed as UTF-8. With no
    // status pointer an exit code other than zero fails the test and shows the tool's error text;
    // a caller that passes one judges the code itself.
    static QString run(const QString &program, const QStringList &args, int *status = nullptr)
    {
        QProcess process;
        process.start(program, args);
        EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
        if (status)
            *status = process.exitCode();
        else
            EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QTemporaryDir dir_;
};

TEST_F(PdfFiles, WrittenNoteReadsBackWithItsTextPagesAndPictures)
{
    ExportNote note;
    note.title = QStringLiteral("Çalışma Notları: İğdır");
    // One of each kind of block the layout treats differently, with letters outside ASCII among
    // them, so that one file passes through all the drawing paths.
    QStringList body = { QStringLiteral("# Gündem"), QString(), QStringLiteral("Şu **kalın** ve *eğik* yazı, `kod`."),
        QString(), QStringLiteral("- [ ] açık görev"), QStringLiteral("- [x] bitmiş görev"), QString(),
        QStringLiteral("> alıntı"), QString(), QStringLiteral("```"), QStringLiteral("int main() {}"), QStringLiteral("```"),
        QString(), QStringLiteral("---") };
    // Enough lines for a second page.
    for (int i = 0; i < 60; ++i)
        body << QString() << QStringLiteral("Paragraf %1 öçşığü").arg(i);
    note.body = body.join(QLatin1Char('\n'));
    const QString photo = writeJPEG(QStringLiteral("photo.jpg"), 640, 480, Qt::darkCyan);
    const QString tall = writeJPEG(QStringLiteral("tall.jpg"), 300, 900, Qt::darkRed);
    QFile broken(path(QStringLiteral("broken.jpg")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The file opens with the two bytes that start a JPEG, so a look at its beginning alone would
    // take it for a picture; only decoding shows that it is none.
    broken.write("\xFF\xD8 not really a picture");
    broken.close();
    note.attachments = { attachment(QStringLiteral("a"), QStringLiteral("foto.jpg")),
        attachment(QStringLiteral("b"), QStringLiteral("uzun.jpg")), attachment(QStringLiteral("c"), QStringLiteral("bozuk.jpg")),
        attachment(QStringLiteral("d"), QStringLiteral("rapor.pdf"), QStringLiteral("application/pdf")) };
    // The broken file is passed with a made-up size of 10 × 10, as if it had been prepared
    // properly. The attached PDF has no entry here at all. Both must end up named in the text
    // instead of drawn.
    const std::vector<ExportImage> images = { { note.attachments[0], photo, 640, 480 }, { note.attachments[1], tall, 300, 900 },
        { note.attachments[2], broken.fileName(), 10, 10 } };

    const QString out = path(QStringLiteral("note.pdf"));
    writeNotePDF(note, images, out);
    struct stat status {};
    ASSERT_EQ(::lstat(QFile::encodeName(out).constData(), &status), 0);
    // Only the owner may read or write the exported note. The mask takes the file type out of the
    // mode and keeps the permission and special bits; lstat looks at the entry itself and would
    // not follow a link.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Checks the structure of the file, which readers that repair small faults quietly might not
    // reveal.
    run(QStringLiteral("qpdf"), { QStringLiteral("--check"), out });

    const QString info = run(QStringLiteral("pdfinfo"), { out });
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts \\(A4\\)")))) << info.toStdString();
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch());
    PDFPageLayout layout(PDFFonts::probe());
    // The recorded layout and the written file must agree on the number of pages, otherwise the
    // layout tests above would say nothing about real files.
    const int expectedPages = layoutNotePDF(layout, note, images);
    EXPECT_GE(expectedPages, 2);
    EXPECT_EQ(pages.captured(1).toInt(), expectedPages);

    const QString text = run(QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), out, QStringLiteral("-") });
    for (const QString &expected : { QStringLiteral("Çalışma Notları: İğdır"), QStringLiteral("Gündem"),
             QStringLiteral("kalın ve eğik yazı, kod."), QStringLiteral("☐"), QStringLiteral("☑"), QStringLiteral("açık görev"),
             QStringLiteral("alıntı"), QStringLiteral("int main() {}"), QStringLiteral("Paragraf 59 öçşığü"),
             QStringLiteral("bozuk.jpg"), QStringLiteral("rapor.pdf") })
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    // Drawn pictures are not named.
    EXPECT_FALSE(text.contains(QStringLiteral("foto.jpg")));
    EXPECT_FALSE(text.contains(QStringLiteral("uzun.jpg")));

    // Two pictures, at their pixel sizes.
    const QString list = run(QStringLiteral("pdfimages"), { QStringLiteral("-list"), out });
    QStringList sizes;
    // The list starts with two header lines. After them the third column is the type and the next
    // two are width and height; taking only rows of type image passes over masks.
    for (const QString &line : list.split(QLatin1Char('\n')).mid(2)) {
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() > 4 && fields[2] == QStringLiteral("image"))
            sizes << fields[3] + QLatin1Char('x') + fields[4];
    }
    // Pictures are embedded with all their pixels, also where the page shows them smaller. The
    // broken one must be missing from the list.
    EXPECT_EQ(sizes, QStringList({ QStringLiteral("640x480"), QStringLiteral("300x900") })) << list.toStdString();

    const QString fonts = run(QStringLiteral("pdffonts"), { out });
    // Only the first word of the family is looked for, as font names inside a PDF are written
    // without spaces.
    EXPECT_TRUE(fonts.contains(DocumentsTestAccess::fonts(layout).baseFamily.split(QLatin1Char(' ')).first()))
        << fonts.toStdString();
}

// What a reader copies out of the exported PDF is the note's text: every
// digit, sign, dash, Turkish letter and link address, also where the body
// face would swap a glyph for one that maps back to no character.
TEST_F(PdfFiles, EveryCharacterOfTheNoteReachesTheTextLayer)
{
    struct Case {
        const char *markdown;
        const char *shown; // the line as the PDF shows it
    };
    const Case cases[] = {
        { "0123456789:;=?@", "0123456789:;=?@" },
        { "2026-12-16", "2026-12-16" },
        { "3+4=7", "3+4=7" },
        { "— –", "— –" },
        { "12:30, 1/2, %50, 10×20, 1.000,50 ₺", "12:30, 1/2, %50, 10×20, 1.000,50 ₺" },
        { "A-B, X–Y, 1–2, (A) {B} \"C\" 'D' «E» !?", "A-B, X–Y, 1–2, (A) {B} \"C\" 'D' «E» !?" },
        { "İstanbul ığdır Şişli Çağrı Ödül Üzüm ĞÜŞİÖÇ ğüşıöç", "İstanbul ığdır Şişli Çağrı Ödül Üzüm ĞÜŞİÖÇ ğüşıöç" },
        { "office fine ffi", "office fine ffi" },
        { "Bkz. [site](https://ornek.com.tr/a?b=1&c=2)", "Bkz. site (https://ornek.com.tr/a?b=1&c=2)" },
        { "Kod: `a->b == c`", "Kod: a->b == c" },
    };
    ExportNote note;
    note.title = QStringLiteral("Saat 09:41 — Not-2");
    QStringList body;
    // The title is the first line on the page, so it heads the list; it brings a colon, digits and
    // dashes of its own.
    QStringList expected { note.title };
    for (const Case &c : cases) {
        body << QString::fromUtf8(c.markdown);
        expected << QString::fromUtf8(c.shown);
    }
    // A blank line between the cases makes each a paragraph of its own, which comes back as one
    // line and can be compared by position.
    note.body = body.join(QStringLiteral("\n\n"));
    const QString out = path(QStringLiteral("karakterler.pdf"));
    writeNotePDF(note, {}, out);
    // With -raw the text comes in the order in which it was written to the file, so pdftotext does
    // not rearrange it by its place on the page.
    const QString text = run(QStringLiteral("pdftotext"),
        { QStringLiteral("-raw"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), out, QStringLiteral("-") });
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // pdftotext ends every page with a form feed, which would otherwise stick to a line or
        // count as one.
        const QString trimmed = line.trimmed().remove(QLatin1Char('\f'));
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    // Comparing whole lists also finds a character too many, a lost line or a changed order, which
    // a search for single strings would miss.
    EXPECT_EQ(lines, expected) << text.toStdString();
}

// Characters no installed face can draw (an emoji, a letter of a script
// without a face here) are drawn as boxes, and characters beyond the Basic
// Multilingual Plane have no way back from their glyphs: the text layer
// still reads every one of them, where they stand in their line.
TEST_F(PdfFiles, CharactersWithoutAGlyphStayInTheTextLayer)
{
    ExportNote note;
    note.title = QStringLiteral("Gezi 🏖️ planı");
    // The cases put such characters between spaces, inside a word, in a task, in bold and in code.
    // The thumb with its skin tone is two code points that have to stay together.
    const QStringList body { QStringLiteral("Tatil 😀 başlıyor"), QStringLiteral("Bitişik😀yazı ve 👍🏽 işaret"),
        QStringLiteral("- [ ] Bilet 🎫 al"), QStringLiteral("Matematik 𝐀 ve ★ yıldız"), QString(),
        QStringLiteral("**Kalın 🚀 roket** ve `kod 🐍`") };
    note.body = body.join(QStringLiteral("\n\n"));
    const QString out = path(QStringLiteral("emoji.pdf"));
    writeNotePDF(note, {}, out);
    run(QStringLiteral("qpdf"), { QStringLiteral("--check"), out });
    const QString text = run(QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), out, QStringLiteral("-") });
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed().remove(QLatin1Char('\f'));
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    // The Markdown marks are gone and the task shows its box, but every emoji has to stand exactly
    // where the note has it, not at the end of the line.
    const QStringList expected { note.title, QStringLiteral("Tatil 😀 başlıyor"), QStringLiteral("Bitişik😀yazı ve 👍🏽 işaret"),
        QStringLiteral("☐ Bilet 🎫 al"), QStringLiteral("Matematik 𝐀 ve ★ yıldız"), QStringLiteral("Kalın 🚀 roket ve kod 🐍") };
    EXPECT_EQ(lines, expected) << text.toStdString();

    // A note whose every character has a glyph is written as the engine
    // writes it.
    ExportNote plain;
    plain.title = QStringLiteral("Düz");
    plain.body = QStringLiteral("Yalnızca harfler ★");
    const QString plainOut = path(QStringLiteral("duz.pdf"));
    writeNotePDF(plain, {}, plainOut);
    // simplified turns line ends and the form feed into single spaces, so the title and the body
    // can be compared as one string.
    EXPECT_EQ(run(QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), plainOut, QStringLiteral("-") })
                  .simplified(),
        QStringLiteral("Düz Yalnızca harfler ★"));
    // A Type 3 font in the list would mean that something had been added to a note that needs no
    // help with its text layer.
    EXPECT_FALSE(run(QStringLiteral("pdffonts"), { plainOut }).contains(QStringLiteral("Type 3")));
}

// The written file draws the line through struck text: on the rendered
// page one stroke of ink runs across the struck words and the spaces
// between them, and the text layer holds the words without tildes.
TEST_F(PdfFiles, StruckTextIsDrawnStruckThrough)
{
    int written = 0;
    // Writes a note with this body, hands its text back through the pointer and returns the
    // longest unbroken row of dark pixels on the rendered page. Letters have gaps between them, so
    // only a drawn line gives a long row.
    const auto longestInkRun = [this, &written](const QString &body, QString *text) {
        ExportNote note;
        note.title = QStringLiteral("Çizgi");
        note.body = body;
        // The counter gives each call a name of its own, because the writer refuses a target that
        // already exists.
        const QString name = QStringLiteral("cizgi%1").arg(++written);
        const QString out = path(name + QStringLiteral(".pdf"));
        writeNotePDF(note, {}, out);
        *text = run(QStringLiteral("pdftotext"), { QStringLiteral("-enc"), QStringLiteral("UTF-8"), out, QStringLiteral("-") });
        // At 72 dots an inch one pixel is one point, so the limits below can be read as lengths on
        // the page. With -singlefile the picture gets just the given name and its ending, without
        // a page number.
        run(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-gray"),
                                            QStringLiteral("-singlefile"), out, path(name) });
        const QImage page(path(name + QStringLiteral(".pgm")));
        EXPECT_FALSE(page.isNull());
        int longest = 0;
        for (int y = 0; y < page.height(); ++y) {
            int ink = 0;
            for (int x = 0; x < page.width(); ++x) {
                // Grey values below 160 count as ink, so the softened edge of a thin line is still
                // seen. One lighter pixel sets the count back to zero, and so does the start of
                // each row.
                ink = qGray(page.pixel(x, y)) < 160 ? ink + 1 : 0;
                longest = std::max(longest, ink);
            }
        }
        return longest;
    };
    QString text;
    // The same measure on ordinary text comes first: it shows that letters alone stay well below
    // the length expected of the line.
    EXPECT_LT(longestInkRun(QStringLiteral("sıradan bir satır burada"), &text), 40);
    EXPECT_GT(longestInkRun(QStringLiteral("~~üstü çizili bir satır~~ burada"), &text), 90);
    // The second call has replaced the text of the first, so both checks here are about the struck
    // note.
    EXPECT_TRUE(text.contains(QStringLiteral("üstü çizili bir satır burada"))) << text.toStdString();
    EXPECT_FALSE(text.contains(u'~')) << text.toStdString();
}

TEST_F(PdfFiles, FailuresAreReportedNotTruncatedFiles)
{
    ExportNote note;
    note.title = QStringLiteral("Not");
    note.body = words(4000);
    // A full disk: the engine's writes fail, the writer says so.
    {
        // On Linux this device opens like a file but answers every write with "no space left", so
        // the failure comes in the middle of writing and not at the start.
        QFile full(QStringLiteral("/dev/full"));
        ASSERT_TRUE(full.open(QIODevice::WriteOnly));
        EXPECT_THROW(writeNotePDF(full, note, {}), ExportError);
    }
    // An existing file, a folder in the way and a file as parent.
    const QString existing = path(QStringLiteral("old.pdf"));
    QFile old(existing);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.pdf")));
    // The third target treats the existing file as a folder. All three must fail with the same
    // kind of error, so a caller need not tell them apart.
    for (const QString &target : { existing, path(QStringLiteral("folder.pdf")), existing + QStringLiteral("/x.pdf") }) {
        SCOPED_TRACE(target.toStdString());
        try {
            writeNotePDF(note, {}, target);
            ADD_FAILURE() << "written";
        } catch (const ExportError &error) {
            EXPECT_EQ(error.kind(), ExportError::Kind::failed);
        }
    }
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    // The refused export must not have emptied or replaced the file that was there before.
    EXPECT_EQ(old.readAll(), QByteArray("old"));
}

} // namespace
} // namespace pellum
