#include "import/PdfPageText.h"
#include "import/PDFImportEngine.h"

#include "import/PdfDocument.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

using namespace pellum;

namespace {

PdfWord word(const QString &text, const QString &font, double size)
{
    PdfWord w;
    w.text = text;
    w.fontName = font;
    w.fontSize = size;
    return w;
}

// A one-page A4 document written by Qt's own PDF writer: a bold 20 pt
// heading above an 11 pt paragraph line, 72 points from the left edge.
QByteArray writtenPdf(int pages = 1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            writer.newPage();
        QFont heading(QStringLiteral("Inter"));
        heading.setPixelSize(20);
        heading.setBold(true);
        painter.setFont(heading);
        painter.drawText(QPointF(72, 100), QStringLiteral("Rapor özeti"));
        QFont body(QStringLiteral("Inter"));
        body.setPixelSize(11);
        painter.setFont(body);
        painter.drawText(QPointF(72, 140), QStringLiteral("Birinci paragraf burada başlıyor."));
    }
    painter.end();
    return bytes;
}

} // namespace

TEST(PdfLineStyle, BoldOnlyWhenEveryVisibleWordIs)
{
    PdfWordLine mixed { { word(QStringLiteral("Kalın"), QStringLiteral("Inter-Bold"), 12),
        word(QStringLiteral("ince"), QStringLiteral("Inter-Regular"), 14) } };
    const auto style = pdfLineStyle(mixed);
    ASSERT_TRUE(style.has_value());
    EXPECT_FALSE(style->bold);
    EXPECT_EQ(style->size, 14);
    EXPECT_DOUBLE_EQ(style->descender, -0.21 * 14);

    PdfWordLine bold { { word(QStringLiteral("Başlık"), QStringLiteral("ABCDEF+Inter-BLACK"), 12),
        word(QStringLiteral("  "), QStringLiteral("Inter-Regular"), 12) } };
    EXPECT_TRUE(pdfLineStyle(bold)->bold);
    EXPECT_FALSE(pdfLineStyle(PdfWordLine { { word(QStringLiteral(" "), QStringLiteral("Bold"), 12) } }));
    EXPECT_FALSE(pdfLineStyle(PdfWordLine { { word(QStringLiteral("a"), QString(), 0) } }));
}

TEST(PdfLineOrder, LinesFollowTheFirstOriginInside)
{
    // Three lines listed left column first; the document draws the right
    // column first. The middle line holds no origin and follows the line
    // before it.
    const std::vector<QRectF> lines { QRectF(0, 0, 100, 10), QRectF(0, 20, 100, 10), QRectF(200, 0, 100, 10) };
    EXPECT_EQ(orderLinesByDrawing(lines, {}), (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ(orderLinesByDrawing(lines, { QPointF(210, 5), QPointF(10, 5) }), (std::vector<int> { 2, 0, 1 }));
    // Grown by one point, lower edges inclusive: (-1, -1) falls in the first.
    EXPECT_EQ(orderLinesByDrawing(lines, { QPointF(205, 10.5), QPointF(-1, -1) }), (std::vector<int> { 2, 0, 1 }));
    // A line before any matched one keeps key -1 and comes first.
    EXPECT_EQ(orderLinesByDrawing(lines, { QPointF(10, 25) }), (std::vector<int> { 0, 1, 2 }));
}

TEST(PdfPageText, ReadsTheLinesOfAWrittenDocument)
{
    const QByteArray bytes = writtenPdf();
    PdfDocument::OpenStatus status = PdfDocument::OpenStatus::unreadable;
    const auto document = PdfDocument::open(bytes, &status);
    ASSERT_EQ(status, PdfDocument::OpenStatus::ok);
    ASSERT_EQ(document->pageCount(), 1);
    const std::atomic<bool> stop { false };
    const auto page = extractPageLines(*document, nullptr, 0, stop);
    ASSERT_TRUE(page.has_value());
    EXPECT_NEAR(page->width, 595.28, 0.5);
    EXPECT_NEAR(page->height, 841.89, 0.5);
    ASSERT_EQ(page->lines.size(), 2u);
    EXPECT_EQ(page->lines[0].text, QStringLiteral("Rapor özeti"));
    EXPECT_TRUE(page->lines[0].bold);
    EXPECT_NEAR(page->lines[0].size, 20, 0.5);
    EXPECT_NEAR(page->lines[0].x, 72, 2);
    EXPECT_EQ(page->lines[1].text, QStringLiteral("Birinci paragraf burada başlıyor."));
    EXPECT_FALSE(page->lines[1].bold);
    EXPECT_NEAR(page->lines[1].size, 11, 0.5);
    EXPECT_LT(page->lines[0].top, page->lines[1].top);
    // The baseline at 100 points less the size: about 80 below the top edge.
    EXPECT_NEAR(page->lines[0].top, 80, 4);
}

TEST(PdfPageText, TheSystemEngineRefusesWhatIsNoPDF)
{
    const PDFImportEngine engine = systemPDFImportEngine();
    const std::atomic<bool> stop { false };
    for (const QByteArray &bytes : { QByteArray(), QByteArrayLiteral("not a pdf at all"), writtenPdf().left(200) }) {
        try {
            const auto source = engine.open(bytes, stop);
            // A cut document may still open; it then has no readable page.
            if (source) {
                EXPECT_LE(source->pageCount(), 1);
            }
        } catch (const PdfImportError &e) {
            EXPECT_EQ(e.kind(), PdfImportError::Kind::unreadable);
        }
    }
}

TEST(PdfPageText, RendersAndRecognisesAPage)
{
    const QByteArray bytes = writtenPdf(2);
    const PDFImportEngine engine = systemPDFImportEngine();
    const std::atomic<bool> stop { false };
    const auto source = engine.open(bytes, stop);
    ASSERT_EQ(source->pageCount(), 2);
    const QImage image = source->renderForRecognition(1);
    // Three pixels per point of Qt's A4 page (595 × 842 points).
    EXPECT_EQ(image.size(), QSize(1785, 2526));
    const std::vector<PdfOcr::Observation> seen = engine.recognize(image, stop);
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.front().text.contains(QStringLiteral("Rapor")));
    EXPECT_FALSE(seen.front().lowQuality);
    const std::vector<PdfLine> lines = PdfOcr::lines(seen, 595.28, 841.89);
    EXPECT_NEAR(lines.front().x, 72, 6);
    EXPECT_TRUE(lines.front().recognised());
}
