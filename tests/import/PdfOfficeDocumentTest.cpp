// The PDF import on documents made by other programs: a two-column report
// written by LibreOffice (running header, page numbers, Turkish letters, a
// ligature, a ballot box, a word hyphenated across a page break), the same
// report turned, cropped and encrypted by qpdf, and a scanned page put into
// a PDF by img2pdf. What the import reads is compared with poppler's own
// pdftotext and with the tesseract program on the same input.

#include "import/PDFImportController.h"
#include "import/PDFImportEngine.h"
#include "import/PdfDocument.h"
#include "import/PdfPageText.h"
#include "support/OfficeConversion.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <algorithm>
#include <map>

using namespace pellum;
using namespace pellum::test;

namespace {

const char *const kReportWords[] = { "şirketimizin", "bu", "yıl", "ağır", "koşullarda", "gösterdiği", "büyüme",
    "ﬁnansal", "tabloların", "düzenli", "izlenmesi", "ofis", "giderlerinin", "azaltılması", "ve", "profil",
    "çalışmalarıyla", "sağlandı", "öğrenciler", "için", "açılan", "İstanbul", "Ödemiş", "Çanakkale", "Ürgüp",
    "şubeleri", "ığdır" };

QString reportParagraph(int index)
{
    constexpr int count = int(std::size(kReportWords));
    QString text = QStringLiteral("Bölüm %1:").arg(index + 1);
    for (int i = 0; i < 60; ++i)
        text += QLatin1Char(' ') + QString::fromUtf8(kReportWords[(index * 5 + i) % count]);
    return text + QLatin1Char('.');
}

// A six-page A4 report in two columns: a bold 20 pt title, 10.5 pt body
// paragraphs, "Rapor 2024" at the top and "Sayfa N" at the foot of every
// page, a ballot-box line, and a paragraph that ends on page two with
// "değerlendir-" and goes on with "meleri" on page three.
QByteArray reportDocument()
{
    QString body = QStringLiteral("<text:p text:style-name=\"Baslik\">Yıllık Faaliyet Raporu</text:p>\n");
    const auto paragraph = [&body](const char *style, const QString &text) {
        body += QStringLiteral("<text:p text:style-name=\"%1\">%2</text:p>\n").arg(QLatin1String(style), text);
    };
    for (int p = 0; p < 40; ++p) {
        paragraph("Govde", reportParagraph(p));
        if (p == 3)
            paragraph("Govde", QStringLiteral("☐ Bütçe onayı bekleniyor"));
        if (p == 13) {
            paragraph("SayfaSonu", QStringLiteral("Bu bölümdeki bulguların ayrıntılı değerlendir-"));
            paragraph("Govde", QStringLiteral("meleri bir sonraki toplantıda yapılacak."));
        }
    }
    const QString document = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Serif" svg:font-family="'DejaVu Serif'"/></office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph"><style:text-properties style:font-name="Serif" fo:font-size="10.5pt"
 fo:language="tr" fo:country="TR" fo:hyphenate="false"/></style:default-style>
<style:style style:name="Govde" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.2cm"/></style:style>
<style:style style:name="SayfaSonu" style:family="paragraph" style:parent-style-name="Govde">
 <style:paragraph-properties fo:break-after="page" fo:margin-bottom="0cm"/></style:style>
<style:style style:name="Baslik" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.4cm"/>
 <style:text-properties fo:font-size="20pt" fo:font-weight="bold"/></style:style>
<style:style style:name="Kenar" style:family="paragraph"><style:text-properties fo:font-size="9pt"/></style:style>
</office:styles>
<office:automatic-styles>
<style:page-layout style:name="Sayfa"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"
 fo:margin-top="1.2cm" fo:margin-bottom="1.2cm" fo:margin-left="2cm" fo:margin-right="2cm">
 <style:columns fo:column-count="2" fo:column-gap="1cm"/></style:page-layout-properties>
<style:header-style><style:header-footer-properties fo:min-height="0cm" fo:margin-bottom="0.6cm"/></style:header-style>
<style:footer-style><style:header-footer-properties fo:min-height="0cm" fo:margin-top="0.6cm"/></style:footer-style>
</style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Sayfa">
<style:header><text:p text:style-name="Kenar">Rapor 2024</text:p></style:header>
<style:footer><text:p text:style-name="Kenar">Sayfa <text:page-number text:select-page="current">1</text:page-number></text:p></style:footer>
</style:master-page></office:master-styles>
<office:body><office:text>
%1</office:text></office:body></office:document>
)");
    return document.arg(body).toUtf8();
}

// A page of lists, a quote and a table: a numbered list and a bulleted
// list whose labels stand in a column of their own before the text (the
// bullet is the Symbol font's, U+F0B7), their items without space between
// them, an indented quote and a table of three rows of three cells.
QByteArray listDocument()
{
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls>
 <style:font-face style:name="Serif" svg:font-family="'DejaVu Serif'"/>
 <style:font-face style:name="Symbol" svg:font-family="Symbol" style:font-charset="x-symbol"/>
</office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph"><style:text-properties style:font-name="Serif" fo:font-size="11pt"
 fo:language="tr" fo:country="TR" fo:hyphenate="false"/></style:default-style>
<style:style style:name="Govde" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.25cm"/></style:style>
<style:style style:name="Quotations" style:family="paragraph"><style:paragraph-properties fo:margin-left="1cm"
 fo:margin-right="1cm" fo:margin-bottom="0.25cm"/></style:style>
<style:style style:name="Baslik" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.4cm"/>
 <style:text-properties fo:font-size="20pt" fo:font-weight="bold"/></style:style>
<text:list-style style:name="Numara">
 <text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1">
  <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
   <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="2cm"
    fo:text-indent="-1cm" fo:margin-left="2cm"/>
  </style:list-level-properties>
 </text:list-level-style-number>
</text:list-style>
<text:list-style style:name="Imler">
 <text:list-level-style-bullet text:level="1" text:bullet-char="&#xF0B7;">
  <style:list-level-properties text:list-level-position-and-space-mode="label-alignment">
   <style:list-level-label-alignment text:label-followed-by="listtab" text:list-tab-stop-position="2cm"
    fo:text-indent="-1cm" fo:margin-left="2cm"/>
  </style:list-level-properties>
  <style:text-properties style:font-name="Symbol"/>
 </text:list-level-style-bullet>
</text:list-style>
</office:styles>
<office:automatic-styles>
<style:style style:name="Tablo" style:family="table"><style:table-properties style:width="17cm" table:align="margins"/></style:style>
<style:style style:name="Hucre" style:family="table-cell"><style:table-cell-properties fo:padding="0.1cm"
 fo:border="0.5pt solid #000000"/></style:style>
<style:style style:name="Son" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.25cm"/></style:style>
<style:style style:name="Ardindan" style:family="paragraph"><style:paragraph-properties fo:margin-top="0.25cm"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p text:style-name="Baslik">Satış Planı</text:p>
<text:p text:style-name="Govde">Bu yılın hedefleri şunlar:</text:p>
<text:list text:style-name="Numara">
<text:list-item><text:p>Satışları %15 artır</text:p></text:list-item>
<text:list-item><text:p>Yeni şube aç</text:p></text:list-item>
<text:list-item><text:p text:style-name="Son">Giderleri azalt</text:p></text:list-item>
</text:list>
<text:p text:style-name="Govde">Alışveriş listesi:</text:p>
<text:list text:style-name="Imler">
<text:list-item><text:p>Süt</text:p></text:list-item>
<text:list-item><text:p>Ekmek</text:p></text:list-item>
<text:list-item><text:p text:style-name="Son">Çay</text:p></text:list-item>
</text:list>
<text:p text:style-name="Quotations">Kalite bir rastlantı değildir.</text:p>
<text:p text:style-name="Govde">Fiyatlar:</text:p>
<table:table table:name="T" table:style-name="Tablo">
<table:table-column table:number-columns-repeated="3"/>
<table:table-row><table:table-cell table:style-name="Hucre"><text:p>Ürün</text:p></table:table-cell>
<table:table-cell table:style-name="Hucre"><text:p>Adet</text:p></table:table-cell>
<table:table-cell table:style-name="Hucre"><text:p>Fiyat</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:style-name="Hucre"><text:p>Elma</text:p></table:table-cell>
<table:table-cell table:style-name="Hucre"><text:p>3</text:p></table:table-cell>
<table:table-cell table:style-name="Hucre"><text:p>12,50</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:style-name="Hucre"><text:p>Armut</text:p></table:table-cell>
<table:table-cell table:style-name="Hucre"><text:p>5</text:p></table:table-cell>
<table:table-cell table:style-name="Hucre"><text:p>8</text:p></table:table-cell></table:table-row>
</table:table>
<text:p text:style-name="Ardindan">Son söz.</text:p>
</office:text></office:body></office:document>
)");
}

// The report and the page of lists as LibreOffice prints them, made once
// for the whole program.
const OfficeConversion &officeReport()
{
    static const OfficeConversion converted({ { QStringLiteral("rapor.fodt"), reportDocument() },
                                                { QStringLiteral("liste.fodt"), listDocument() } },
        QStringLiteral("pdf"));
    return converted;
}

QStringList wordsOf(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

// pdftotext's text of each page of the file, in the given mode.
QStringList pdftotextPages(const QString &pdf, const QString &mode, QString *error)
{
    const ToolRun run = runTool(QStringLiteral("pdftotext"),
        { mode, QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-") }, QStringLiteral("poppler-utils"));
    if (!run.ok()) {
        *error = run.error;
        return {};
    }
    QStringList pages = QString::fromUtf8(run.output).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QStringList lineTexts(const PdfPage &page)
{
    QStringList texts;
    for (const PdfLine &line : page.lines)
        texts << wordsOf(line.text).join(QLatin1Char(' '));
    return texts;
}

// The import's lines against pdftotext's raw lines (the order in which the
// document draws its text). A glyph drawn after the rest of its line, as a
// fallback font's ballot box is, stands as a line of its own in the raw
// text and inside its line in ours: such words are set aside and must turn
// up later as raw lines made only of set-aside words.
::testing::AssertionResult sameDrawingOrder(const QStringList &ours, const QString &raw)
{
    QStringList rawLines;
    for (const QString &line : raw.split(QLatin1Char('\n')))
        if (!wordsOf(line).isEmpty())
            rawLines << wordsOf(line).join(QLatin1Char(' '));
    QStringList pending;
    int next = 0;
    for (const QString &rawLine : rawLines) {
        QStringList words = wordsOf(rawLine);
        QStringList left = pending;
        const bool setAside
            = std::all_of(words.begin(), words.end(), [&left](const QString &w) { return left.removeOne(w); });
        if (setAside && !pending.isEmpty()) {
            pending = left;
            continue;
        }
        if (next >= ours.size())
            return ::testing::AssertionFailure() << "raw line beyond ours: " << rawLine.toStdString();
        QStringList mine = wordsOf(ours[next]);
        // The raw line must be our line with some words taken out.
        QStringList rest = mine;
        int at = 0;
        for (const QString &w : words) {
            const int found = rest.indexOf(w, at);
            if (found < 0)
                return ::testing::AssertionFailure() << "line " << next << ": ours \"" << ours[next].toStdString()
                                                     << "\", raw \"" << rawLine.toStdString() << '"';
            rest.removeAt(found);
            at = found;
        }
        pending << rest;
        ++next;
    }
    if (next != ours.size() || !pending.isEmpty())
        return ::testing::AssertionFailure() << next << " of " << ours.size() << " lines matched, "
                                             << pending.size() << " words left over";
    return ::testing::AssertionSuccess();
}

QStringList sorted(QStringList words)
{
    words.sort();
    return words;
}

std::vector<PdfPage> importedPages(const QByteArray &bytes)
{
    const std::atomic<bool> stop { false };
    const auto source = systemPDFImportEngine().open(bytes, stop);
    std::vector<PdfPage> pages;
    for (int i = 0; source && i < source->pageCount(); ++i) {
        const auto page = source->page(i);
        pages.push_back(page.value_or(PdfPage {}));
    }
    return pages;
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each page's lines against pdftotext's, upright, turned and cropped.
void checkLines(const OfficeConversion &report)
{
    const QString upright = report.files().front();

    // The same report turned and cropped by qpdf. The crop box is offset
    // from the media box on both axes but holds all the text.
    const int angles[] = { 90, 180, 270 };
    std::map<int, QString> turned;
    for (const int angle : angles) {
        turned[angle] = report.scratch(QStringLiteral("dondurulmus-%1.pdf").arg(angle));
        const ToolRun run = runTool(QStringLiteral("qpdf"),
            { QStringLiteral("--rotate=+%1").arg(angle), upright, turned[angle] }, QStringLiteral("qpdf"));
        ASSERT_TRUE(run.ok()) << run.error.toStdString();
    }
    ToolRun run = runTool(QStringLiteral("qpdf"), { QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), upright, QStringLiteral("-") },
        QStringLiteral("qpdf"));
    ASSERT_TRUE(run.ok()) << run.error.toStdString();
    QByteArray qdf = run.output;
    const QByteArray pageEntry("\n  /Type /Page\n");
    ASSERT_GE(qdf.count(pageEntry), 5);
    qdf.replace(pageEntry, "\n  /Type /Page\n  /CropBox [ 30 20 570 830 ]\n");
    const QString editedQdf = report.scratch(QStringLiteral("kirpik.qdf"));
    ASSERT_TRUE(writeFile(editedQdf, qdf));
    run = runTool(QStringLiteral("fix-qdf"), { editedQdf }, QStringLiteral("qpdf"));
    ASSERT_TRUE(run.ok()) << run.error.toStdString();
    const QString cropped = report.scratch(QStringLiteral("kirpik.pdf"));
    ASSERT_TRUE(writeFile(cropped, run.output));

    QString error;
    const std::vector<PdfPage> pages = importedPages(fileContents(upright));
    const QStringList raw = pdftotextPages(upright, QStringLiteral("-raw"), &error);
    const QStringList layout = pdftotextPages(upright, QStringLiteral("-layout"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(pages.size(), 6u);
    ASSERT_EQ(raw.size(), 6);
    ASSERT_EQ(layout.size(), 6);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pages[i].width, 595.3, 0.5);
        EXPECT_NEAR(pages[i].height, 841.89, 0.5);
        EXPECT_TRUE(sameDrawingOrder(lineTexts(pages[i]), raw[int(i)]));
        EXPECT_EQ(sorted(wordsOf(lineTexts(pages[i]).join(QLatin1Char(' ')))), sorted(wordsOf(layout[int(i)])));
    }
    // Without the content streams, the reader's own order differs.
    {
        const QByteArray bytes = fileContents(upright);
        PdfDocument::OpenStatus status = PdfDocument::OpenStatus::unreadable;
        const auto document = PdfDocument::open(bytes, &status);
        ASSERT_TRUE(document);
        const std::atomic<bool> stop { false };
        int differing = 0;
        for (int i = 0; i < document->pageCount(); ++i)
            differing += !sameDrawingOrder(lineTexts(*extractPageLines(*document, nullptr, i, stop)), raw[i]);
        EXPECT_GT(differing, 0);
    }
    // Two columns: the left column's lines are all drawn before the right's.
    const std::vector<PdfLine> &first = pages.front().lines;
    const auto right = std::find_if(first.begin(), first.end(), [](const PdfLine &l) { return l.x > 297; });
    ASSERT_NE(right, first.end());
    EXPECT_TRUE(std::all_of(right, first.end(), [](const PdfLine &l) { return l.x > 297 || l.top > 780; }));
    EXPECT_GT(std::count_if(first.begin(), right, [](const PdfLine &l) { return l.x < 297; }), 20);

    // Turned: the same lines in the same order, the page on its side or
    // upside down, and every word pdftotext shows.
    for (const int angle : angles) {
        SCOPED_TRACE(angle);
        const bool onItsSide = angle % 180 != 0;
        const std::vector<PdfPage> turnedPages = importedPages(fileContents(turned[angle]));
        const QStringList turnedLayout = pdftotextPages(turned[angle], QStringLiteral("-layout"), &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(turnedPages.size(), pages.size());
        ASSERT_EQ(turnedLayout.size(), 6);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(turnedPages[i].width, onItsSide ? 841.89 : 595.3, 0.5);
            EXPECT_NEAR(turnedPages[i].height, onItsSide ? 595.3 : 841.89, 0.5);
            EXPECT_EQ(lineTexts(turnedPages[i]), lineTexts(pages[i]));
            EXPECT_EQ(sorted(wordsOf(lineTexts(turnedPages[i]).join(QLatin1Char(' ')))),
                sorted(wordsOf(turnedLayout[int(i)])));
        }
    }

    // Cropped: measured from the crop box, in the same drawing order.
    const std::vector<PdfPage> croppedPages = importedPages(fileContents(cropped));
    const QStringList croppedRaw = pdftotextPages(cropped, QStringLiteral("-raw"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(croppedPages.size(), pages.size());
    ASSERT_EQ(croppedRaw.size(), 6);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(croppedPages[i].width, 540, 0.01);
        EXPECT_NEAR(croppedPages[i].height, 810, 0.01);
        EXPECT_TRUE(sameDrawingOrder(lineTexts(croppedPages[i]), croppedRaw[int(i)]));
        ASSERT_EQ(croppedPages[i].lines.size(), pages[i].lines.size());
        for (std::size_t l = 0; l < pages[i].lines.size(); ++l) {
            EXPECT_NEAR(croppedPages[i].lines[l].x, pages[i].lines[l].x - 30, 0.01);
            EXPECT_NEAR(croppedPages[i].lines[l].top, pages[i].lines[l].top - (841.89 - 830), 0.01);
        }
    }
}

// The note made of the report: running header, page numbers and the title
// line taken out, the paragraphs in reading order.
void checkPreview(const OfficeConversion &report)
{
    const std::atomic<bool> stop { false };
    PDFImportEngine engine = systemPDFImportEngine();
    engine.pageReaders = 1;
    const PdfImportPreview preview = PDFImportController::buildPreview(
        report.contents(0), QStringLiteral("rapor.pdf"), engine, stop, [](int, int, bool) {});
    EXPECT_EQ(preview.pageCount, 6);
    EXPECT_EQ(preview.unreadablePages, 0);
    EXPECT_EQ(preview.title, QStringLiteral("Yıllık Faaliyet Raporu"));
    const QString &body = preview.body;
    EXPECT_FALSE(body.contains(QStringLiteral("Rapor 2024")));
    EXPECT_FALSE(body.contains(QStringLiteral("Sayfa")));
    EXPECT_FALSE(body.contains(QStringLiteral("Yıllık")));
    EXPECT_TRUE(body.startsWith(QStringLiteral("Bölüm 1: şirketimizin bu yıl ağır koşullarda gösterdiği büyüme finansal")))
        << body.left(200).toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("\n\n- [ ] Bütçe onayı bekleniyor\n\nBölüm 5:")));
    // The hyphenated word is joined over the page break and its footer,
    // header and page number.
    EXPECT_TRUE(body.contains(QStringLiteral("ayrıntılı değerlendirmeleri bir sonraki toplantıda yapılacak.\n\nBölüm 15:")));
    // Every word in reading order, the ligature read as its letters: the
    // body's blocks joined by spaces give the document's text. (A paragraph
    // that goes on at the top of the next column starts a block there.)
    QStringList paragraphs;
    for (int p = 0; p < 40; ++p) {
        paragraphs << reportParagraph(p).replace(QStringLiteral("ﬁ"), QStringLiteral("fi"));
        if (p == 3)
            paragraphs << QStringLiteral("- [ ] Bütçe onayı bekleniyor");
        if (p == 13)
            paragraphs << QStringLiteral("Bu bölümdeki bulguların ayrıntılı değerlendirmeleri bir sonraki toplantıda yapılacak.");
    }
    EXPECT_EQ(QString(body).replace(QStringLiteral("\n\n"), QStringLiteral(" ")), paragraphs.join(QLatin1Char(' ')));
    const QStringList blocks = body.split(QStringLiteral("\n\n"));
    for (int p = 0; p < 40; ++p)
        EXPECT_EQ(blocks.filter(QRegularExpression(QStringLiteral("^Bölüm %1:").arg(p + 1))).size(), 1) << p;

    // Pages read side by side, each thread with documents of its own: the
    // same preview, and a stop ends every thread.
    for (const int readers : { 2, 3, 6 }) {
        SCOPED_TRACE(readers);
        engine.pageReaders = readers;
        EXPECT_EQ(PDFImportController::buildPreview(
                      report.contents(0), QStringLiteral("rapor.pdf"), engine, stop, [](int, int, bool) {}),
            preview);
        std::atomic<bool> stopping { false };
        int reported = 0;
        EXPECT_THROW(PDFImportController::buildPreview(report.contents(0), QStringLiteral("rapor.pdf"), engine,
                         stopping,
                         [&](int done, int, bool) {
                             reported = std::max(reported, done);
                             if (done == 2)
                                 stopping.store(true);
                         }),
            PDFImportController::StoppedError);
        // At most the pages already being read when the stop came.
        EXPECT_LE(reported, 1 + readers);
    }
}

} // namespace

// One test for everything read from the report, so that a test shard
// starts LibreOffice once.
TEST(PdfOfficeDocument, AReportPrintedByLibreOffice)
{
    const OfficeConversion &report = officeReport();
    ASSERT_TRUE(report.error().isEmpty()) << report.error().toStdString();
    {
        SCOPED_TRACE("lines against pdftotext");
        checkLines(report);
    }
    {
        SCOPED_TRACE("preview");
        checkPreview(report);
    }
}

// The lines of the page of lists are the lines pdftotext reads in the
// order the page draws them, each list label with its item and each table
// row in one line; and the note made of them has those lines, the labels
// read as list markers.
TEST(PdfOfficeDocument, ListsAndATableReadLineByLine)
{
    const OfficeConversion &converted = officeReport();
    ASSERT_TRUE(converted.error().isEmpty()) << converted.error().toStdString();
    const QString pdf = converted.files().at(1);
    QString error;
    const QStringList raw = pdftotextPages(pdf, QStringLiteral("-raw"), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(raw.size(), 1);
    QStringList rawLines;
    for (const QString &line : raw.front().split(QLatin1Char('\n')))
        if (!wordsOf(line).isEmpty())
            rawLines << wordsOf(line).join(QLatin1Char(' '));
    const QString bullet(QChar(0xF0B7));
    const QStringList document { QStringLiteral("Satış Planı"), QStringLiteral("Bu yılın hedefleri şunlar:"),
        QStringLiteral("1. Satışları %15 artır"), QStringLiteral("2. Yeni şube aç"), QStringLiteral("3. Giderleri azalt"),
        QStringLiteral("Alışveriş listesi:"), bullet + QStringLiteral(" Süt"), bullet + QStringLiteral(" Ekmek"),
        bullet + QStringLiteral(" Çay"), QStringLiteral("Kalite bir rastlantı değildir."), QStringLiteral("Fiyatlar:"),
        QStringLiteral("Ürün Adet Fiyat"), QStringLiteral("Elma 3 12,50"), QStringLiteral("Armut 5 8"),
        QStringLiteral("Son söz.") };
    EXPECT_EQ(rawLines, document);

    const std::vector<PdfPage> pages = importedPages(converted.contents(1));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(lineTexts(pages.front()), document);

    const std::atomic<bool> stop { false };
    const PdfImportPreview preview = PDFImportController::buildPreview(
        converted.contents(1), QStringLiteral("liste.pdf"), systemPDFImportEngine(), stop, [](int, int, bool) {});
    EXPECT_EQ(preview.title, document.front());
    EXPECT_EQ(preview.body.toStdString(),
        "Bu yılın hedefleri şunlar:\n\n"
        "1. Satışları %15 artır\n2. Yeni şube aç\n3. Giderleri azalt\n\n"
        "Alışveriş listesi:\n\n"
        "- Süt\n- Ekmek\n- Çay\n\n"
        "Kalite bir rastlantı değildir.\n\n"
        "Fiyatlar:\n\n"
        "| Ürün | Adet | Fiyat |\n| --- | --- | --- |\n| Elma | 3 | 12,50 |\n| Armut | 5 | 8 |\n\n"
        "Son söz.");
    // Line for line the document's, the Symbol bullet written as the
    // note's bullet and the table's rows as its rows.
    QStringList noteLines;
    for (const QString &line : preview.body.split(QLatin1Char('\n')))
        if (!line.isEmpty() && line != QStringLiteral("| --- | --- | --- |"))
            noteLines << line;
    QStringList expected = document.mid(1);
    for (QString &line : expected) {
        if (line.startsWith(bullet))
            line = QStringLiteral("-") + line.mid(1);
        else if (expected.indexOf(line) >= expected.indexOf(QStringLiteral("Ürün Adet Fiyat"))
            && expected.indexOf(line) <= expected.indexOf(QStringLiteral("Armut 5 8")))
            line = QStringLiteral("| ") + line.split(QLatin1Char(' ')).join(QStringLiteral(" | ")) + QStringLiteral(" |");
    }
    EXPECT_EQ(noteLines, expected);
}

namespace {

QByteArray dataFile(const char *name)
{
    QFile file(QStringLiteral(PELLUM_TEST_DATA "/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

PdfImportPreview previewOf(const QByteArray &bytes, const QString &name)
{
    const std::atomic<bool> stop { false };
    return PDFImportController::buildPreview(bytes, name, systemPDFImportEngine(), stop, [](int, int, bool) {});
}

} // namespace

// A LibreOffice table without borders or padding, its rows as close as the
// lines of a paragraph: each row stays a row (the columns line up, so they
// form a Markdown table), the code line after it stays a line of its own,
// and the eight paragraphs of a page in two columns stay eight.
TEST(PdfOfficeDocument, AnUnborderedTableKeepsItsRows)
{
    const QByteArray bytes = dataFile("tablo.pdf");
    ASSERT_FALSE(bytes.isEmpty());
    const PdfImportPreview preview = previewOf(bytes, QStringLiteral("tablo.pdf"));
    EXPECT_EQ(preview.pageCount, 2);
    const QStringList blocks = preview.body.split(QStringLiteral("\n\n"));
    ASSERT_GE(blocks.size(), 5) << preview.body.toStdString();
    EXPECT_EQ(blocks[0], QStringLiteral("Şube gelirleri:"));
    EXPECT_EQ(blocks[1].toStdString(),
        "| Bölge | Gelir (₺) | Değişim |\n| --- | --- | --- |\n| Kadıköy | 1.250.000 | +12% |\n"
        "| Beşiktaş | 980.500 | −3% \\| düşüş |");
    EXPECT_EQ(blocks[2], QStringLiteral("toplam = kadikoy + besiktas"));
    EXPECT_EQ(blocks[3], QStringLiteral("Tablonun ardından gelen paragraf."));
    EXPECT_EQ(blocks[4], QStringLiteral("İki sütunlu bölüm:"));
    // Every paragraph of the two columns starts a block of its own (one
    // that goes on at the top of the next column starts a block there).
    for (int p = 1; p <= 8; ++p) {
        const QRegularExpression start(QStringLiteral("Paragraf %1:").arg(p));
        EXPECT_EQ(blocks.filter(start).size(), 1) << p;
        EXPECT_EQ(blocks.filter(QRegularExpression(QStringLiteral("^Paragraf %1:").arg(p))).size(), 1) << p;
    }
    EXPECT_LE(blocks.size(), 5 + 8 + 1);
}

// Two LibreOffice tables: one with borders, padding, a bold centred header
// and right-aligned numbers; one without borders on the next page, whose
// columns stand so close that the document draws some rows as one piece.
// Each is one table with the same three columns in every row, the header
// its first row (never a heading), the lines around them paragraphs.
TEST(PdfOfficeDocument, BorderedAndBorderlessTablesAreTablesOfTheirColumns)
{
    const QByteArray bytes = dataFile("tablolar.pdf");
    ASSERT_FALSE(bytes.isEmpty());
    const PdfImportPreview preview = previewOf(bytes, QStringLiteral("tablolar.pdf"));
    EXPECT_EQ(preview.pageCount, 2);
    EXPECT_EQ(preview.body.toStdString(),
        "Sipariş listesi:\n\n"
        "| Ürün | Adet | Fiyat |\n| --- | --- | --- |\n| Çay | 12 | 45,50 ₺ |\n| Toz şeker | 3 | 120,00 ₺ |\n"
        "| Kağıt havlu | 24 | 8,75 ₺ |\n\n"
        "Siparişten sonraki paragraf.\n\n"
        "Katılımcılar:\n\n"
        "| Ad | Şehir | Yaş |\n| --- | --- | --- |\n| Iğır | Muğla | 41 |\n| Çağla | Ağrı | 27 |\n"
        "| Ömer Faruk | Kahramanmaraş | 35 |\n| Şule | İzmir | 9 |\n\n"
        "Liste burada biter.");
}

// A three-level list of LibreOffice with the Symbol font's • and − and the
// Wingdings ▪ as its bullets, and an indented quote after it: each item a
// list item, the quote a paragraph of its own.
TEST(PdfOfficeDocument, SymbolAndWingdingsBulletsAreListMarkers)
{
    const QByteArray bytes = dataFile("madde.pdf");
    ASSERT_FALSE(bytes.isEmpty());
    const PdfImportPreview preview = previewOf(bytes, QStringLiteral("madde.pdf"));
    EXPECT_EQ(preview.body.toStdString(),
        "Yapılacaklar:\n\n- Madde bir\n- Madde iki\n- İç madde\n- En iç madde\n- Madde üç\n\n"
        "Alıntı: kalite bir rastlantı değildir.");
}

namespace {

// Two pages of text written by Qt's PDF writer.
QByteArray qtDocument()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.drawText(QPointF(72, 100), QStringLiteral("Gizli bütçe çizelgesi"));
    writer.newPage();
    painter.drawText(QPointF(72, 100), QStringLiteral("İkinci sayfa ığdır"));
    painter.end();
    return bytes;
}

} // namespace

TEST(PdfOfficeDocument, EncryptedCopiesOpenOnlyWithoutAUserPassword)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("acik.pdf"));
    ASSERT_TRUE(writeFile(source, qtDocument()));
    const std::vector<PdfPage> plain = importedPages(fileContents(source));
    ASSERT_EQ(plain.size(), 2u);
    ASSERT_EQ(lineTexts(plain[1]), QStringList { QStringLiteral("İkinci sayfa ığdır") });
    struct Case {
        const char *name;
        QString user;
        bool opens;
    };
    const Case cases[] = {
        { "owner password only", QString(), true },
        { "user password", QStringLiteral("gizli-anahtar"), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(QStringLiteral("sifreli.pdf"));
        const ToolRun run = runTool(QStringLiteral("qpdf"),
            { QStringLiteral("--encrypt"), c.user, QStringLiteral("sahip-parolasi"), QStringLiteral("256"),
                QStringLiteral("--"), source, out },
            QStringLiteral("qpdf"));
        ASSERT_TRUE(run.ok()) << run.error.toStdString();
        const QByteArray bytes = fileContents(out);
        ASSERT_FALSE(bytes.isEmpty());
        const std::atomic<bool> stop { false };
        if (c.opens) {
            const std::vector<PdfPage> pages = importedPages(bytes);
            ASSERT_EQ(pages.size(), plain.size());
            for (std::size_t i = 0; i < pages.size(); ++i)
                EXPECT_EQ(lineTexts(pages[i]), lineTexts(plain[i])) << i;
            continue;
        }
        try {
            PDFImportController::buildPreview(bytes, QStringLiteral("sifreli.pdf"), systemPDFImportEngine(), stop,
                [](int, int, bool) {});
            ADD_FAILURE() << "a document with a user password opened";
        } catch (const PdfImportError &e) {
            EXPECT_EQ(e.kind(), PdfImportError::Kind::locked);
        }
    }
}

namespace {

// A scanned Turkish page: black text on white at 216 dots per inch, the
// resolution at which the import renders a page for recognition.
QImage scannedPage()
{
    QImage page(1800, 2400, QImage::Format_RGB32);
    page.fill(Qt::white);
    const int dotsPerMetre = int(std::lround(216 / 0.0254));
    page.setDotsPerMeterX(dotsPerMetre);
    page.setDotsPerMeterY(dotsPerMetre);
    QPainter painter(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const char *const lines[] = { "Toplantı Tutanağı", "Çarşamba günü öğleden sonra İstanbul şubesinde",
        "yapılan görüşmede bütçe önerisi değerlendirildi.", "Müşteri şikâyetleri için yeni bir süreç",
        "hazırlanacak; sorumlu kişi Ayşe Yılmaz olacak.", "Gelecek toplantı ağustos ayının ilk haftası." };
    int y = 240;
    for (const char *line : lines) {
        painter.drawText(QPointF(180, y), QString::fromUtf8(line));
        y += 90;
    }
    painter.end();
    return page;
}

} // namespace

TEST(PdfOfficeDocument, AScanReadsAsTheTesseractProgramReadsIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("tarama.png"));
    const QString pdf = dir.filePath(QStringLiteral("tarama.pdf"));
    ASSERT_TRUE(QImageWriter(png, "png").write(scannedPage()));
    ToolRun run = runTool(QStringLiteral("img2pdf"), { png, QStringLiteral("-o"), pdf }, QStringLiteral("img2pdf"));
    ASSERT_TRUE(run.ok()) << run.error.toStdString();
    run = runTool(QStringLiteral("tesseract"),
        { png, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("tur+eng"), QStringLiteral("--oem"),
            QStringLiteral("1"), QStringLiteral("--dpi"), QStringLiteral("216") },
        QStringLiteral("tesseract-ocr"));
    ASSERT_TRUE(run.ok()) << run.error.toStdString();
    const QStringList theirs = wordsOf(QString::fromUtf8(run.output));
    ASSERT_GT(theirs.size(), 30);

    const QByteArray bytes = fileContents(pdf);
    const PDFImportEngine engine = systemPDFImportEngine();
    const std::atomic<bool> stop { false };
    const auto source = engine.open(bytes, stop);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->pageCount(), 1);
    const auto page = source->page(0);
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->lines.empty()); // no text layer
    EXPECT_NEAR(page->width, 600, 0.01);
    EXPECT_NEAR(page->height, 800, 0.01);
    // Rendered for recognition at the scan's own resolution.
    EXPECT_EQ(source->renderForRecognition(0).size(), QSize(1800, 2400));

    const PdfImportPreview preview
        = PDFImportController::buildPreview(bytes, QStringLiteral("tarama.pdf"), engine, stop, [](int, int, bool) {});
    EXPECT_EQ(preview.pageCount, 1);
    EXPECT_EQ(preview.unreadablePages, 0);
    EXPECT_FALSE(preview.lowQualityOCR); // Turkish and English both loaded
    // Recognised lines make no headings: the title is the file's name.
    EXPECT_EQ(preview.title, QStringLiteral("tarama"));
    EXPECT_EQ(wordsOf(preview.body), theirs);
}
