// The PDF import's preview build beside poppler's and Tesseract's own tools
// doing the same work in the same run (interleaved rounds, ratio of
// medians), on PDFs made here, in one tmpfs folder:
// - a 100-page text PDF printed by LibreOffice from a flat OpenDocument
//   text: the whole preview build (pages and lines through poppler, read
//   on as many threads as the import uses on this machine, the Markdown
//   body) with the body written to a file, against `pdftotext -layout`;
// - 10 scanned pages (images only, no text layer): the preview build, which
//   renders every page at 3 pixels per point and recognises it in Turkish
//   and English, against `pdftoppm -r 216` of the pages followed by one
//   `tesseract … -l tur+eng` per page (drawn with Qt).

#include "BenchSupport.h"

#include "import/PDFImportController.h"
#include "import/PDFImportEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QUrl>

#include <atomic>
#include <random>

using namespace pellum;

namespace {

constexpr int kTextPages = 100;
constexpr int kScannedPages = 10;
constexpr int kTextRounds = 7;
constexpr int kOcrRounds = 3;
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;

QString workRoot()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

std::string quoted(const QString &path)
{
    return "'" + path.toStdString() + "'";
}

// Turkish report prose, a heading now and then.
QString reportText(int paragraphs, unsigned seed)
{
    static const char *words[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim", "öneri",
        "müşteri", "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir", "çalışma", "değerlendirme", "ağustos" };
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 18);
    QString text;
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 6 == 0)
            text += QStringLiteral("Bölüm %1\n\n").arg(p / 6 + 1);
        for (int w = 0; w < 70; ++w) {
            if (w)
                text += u' ';
            text += QString::fromUtf8(words[pick(rng)]);
        }
        text += QStringLiteral(".\n\n");
    }
    return text;
}

QTextDocument *pagedDocument(QTextDocument &document, const QString &text, double pointSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(pointSize);
    document.setDefaultFont(font);
    document.setDocumentMargin(56.69);
    document.setPlainText(text);
    document.setPageSize(QSizeF(kPageWidth, kPageHeight));
    return &document;
}

void a4(QPdfWriter &writer)
{
    writer.setResolution(72);
    writer.setCreator(QString());
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
}

QString xmlEscaped(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('<'), QStringLiteral("&lt;"));
}

// A text PDF of exactly the number of pages, printed by LibreOffice: each
// page a "Bölüm" line and five paragraphs of report prose in 10 pt DejaVu
// Sans on A4, every page after the first starting with a page break.
bool makeTextPdf(const QString &folder, const QString &path, int pages)
{
    QString body;
    for (int page = 0; page < pages; ++page) {
        const QStringList paragraphs = reportText(5, 5 + unsigned(page)).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        for (int p = 0; p < paragraphs.size(); ++p)
            body += QStringLiteral("<text:p text:style-name=\"%1\">%2</text:p>\n")
                        .arg(p == 0 && page > 0 ? QStringLiteral("Yeni") : QStringLiteral("Govde"), xmlEscaped(paragraphs[p]));
    }
    const QString document = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:font-face-decls><style:font-face style:name="Sans" svg:font-family="'DejaVu Sans'"/></office:font-face-decls>
<office:styles>
<style:default-style style:family="paragraph"><style:text-properties style:font-name="Sans" fo:font-size="10pt"
 fo:language="tr" fo:country="TR"/></style:default-style>
<style:style style:name="Govde" style:family="paragraph"><style:paragraph-properties fo:margin-bottom="0.2cm"/></style:style>
<style:style style:name="Yeni" style:family="paragraph" style:parent-style-name="Govde">
 <style:paragraph-properties fo:break-before="page"/></style:style>
</office:styles>
<office:automatic-styles>
<style:page-layout style:name="Sayfa"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm"
 fo:margin-top="2.5cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="Sayfa"/></office:master-styles>
<office:body><office:text>
%1</office:text></office:body></office:document>
)");
    const QString source = folder + QStringLiteral("/rapor.fodt");
    {
        QFile file(source);
        const QByteArray bytes = document.arg(body).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
    }
    const QString profile = QUrl::fromLocalFile(folder + QStringLiteral("/office-profile")).toString();
    const std::string command = "soffice -env:UserInstallation=" + quoted(profile)
        + " --headless --norestore --nolockcheck --convert-to pdf --outdir " + quoted(folder) + " " + quoted(source)
        + " >/dev/null 2>&1";
    if (bench::timeCommand(command) < 0) {
        bench::fail("pdf-text-100p: LibreOffice (soffice) could not print the report");
        return false;
    }
    QDir(folder + QStringLiteral("/office-profile")).removeRecursively();
    QFile::remove(source);
    return QFileInfo(path).size() > 0;
}

// Scanned pages: each page's text drawn into a grey bitmap at 216 dots per
// inch with a little noise, and only the bitmaps put into the PDF.
bool makeScannedPdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    a4(writer);
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> speck(0, 2599);
    for (int page = 0; page < pages; ++page) {
        if (page)
            writer.newPage();
        QImage scan(int(kPageWidth * 3), int(kPageHeight * 3), QImage::Format_Grayscale8);
        scan.fill(Qt::white);
        {
            QPainter draw(&scan);
            draw.scale(3, 3);
            QTextDocument document;
            pagedDocument(document, reportText(5, 100 + unsigned(page)), 11);
            document.setPageSize(QSizeF(kPageWidth, kPageHeight * 4));
            draw.setClipRect(QRectF(0, 0, kPageWidth, kPageHeight - 56.69));
            document.drawContents(&draw, QRectF(0, 0, kPageWidth, kPageHeight - 56.69));
        }
        for (int i = 0; i < 4000; ++i)
            scan.setPixel(speck(rng) % scan.width(), speck(rng) % scan.height(), qRgb(90, 90, 90));
        painter.drawImage(QRectF(0, 0, kPageWidth, kPageHeight), scan);
    }
    return painter.end() && QFileInfo(path).size() > 0;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Our side of one figure: the whole preview build the import sheet waits
// for, and its body written beside the PDF.
double previewOnce(const char *name, const QString &pdf, const QString &out, int pages, PdfImportPreview *kept)
{
    QFile::remove(out);
    const PDFImportEngine engine = systemPDFImportEngine();
    return bench::wallMs([&] {
        try {
            const QByteArray data = readAll(pdf);
            std::atomic<bool> stop = false;
            PdfImportPreview preview = PDFImportController::buildPreview(
                data, QFileInfo(pdf).fileName(), engine, stop, [](int, int, bool) {});
            QFile file(out);
            const QByteArray body = preview.body.toUtf8();
            if (preview.pageCount != pages || !file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) {
                bench::fail(std::string(name) + ": the preview has " + std::to_string(preview.pageCount) + " pages");
                return false;
            }
            if (kept)
                *kept = std::move(preview);
            return true;
        } catch (const std::exception &e) {
            bench::fail(std::string(name) + ": " + e.what());
            return false;
        }
    });
}

void textFigure(const QString &folder)
{
    const QString pdf = folder + QStringLiteral("/rapor.pdf");
    if (!makeTextPdf(folder, pdf, kTextPages)) {
        bench::fail("pdf-text-100p: the PDF could not be made");
        return;
    }
    const QString ours = folder + QStringLiteral("/rapor-ours.md");
    const QString theirs = folder + QStringLiteral("/rapor-pdftotext.txt");
    PdfImportPreview preview;
    const auto buildOurs = [&] {
        const double ms = previewOnce("pdf-text-100p", pdf, ours, kTextPages, &preview);
        if (ms >= 0 && (preview.unreadablePages != 0 || preview.body.size() < 100 * 1000)) {
            bench::fail("pdf-text-100p: the preview lacks text");
            return -1.0;
        }
        return ms;
    };
    const std::string command = "pdftotext -layout " + quoted(pdf) + " " + quoted(theirs);
    const auto extractTheirs = [&] {
        QFile::remove(theirs);
        const double ms = bench::timeCommand(command);
        if (ms < 0 || QFileInfo(theirs).size() < 100 * 1000) {
            bench::fail("pdf-text-100p: pdftotext failed");
            return -1.0;
        }
        return ms;
    };
    // Ours as shipped (pages read on several threads) and on one processor,
    // against the one-thread tool.
    const auto run = bench::interleaveThreaded("pdf-text-100p", kTextRounds, buildOurs, extractTheirs);
    bench::printMs("pdf-text-100p", run.shipped.ours);
    bench::printMs("pdf-text-100p-pdftotext", run.shipped.baseline);
    bench::printThreaded("pdf-text-100p", run);
}

void ocrFigure(const QString &folder)
{
    const QString pdf = folder + QStringLiteral("/tarama.pdf");
    if (!makeScannedPdf(pdf, kScannedPages)) {
        bench::fail("pdf-ocr-10p: the PDF could not be made");
        return;
    }
    const QString ours = folder + QStringLiteral("/tarama-ours.md");
    const QString pages = folder + QStringLiteral("/sayfalar");
    PdfImportPreview preview;
    const auto recogniseOurs = [&] {
        const double ms = previewOnce("pdf-ocr-10p", pdf, ours, kScannedPages, &preview);
        if (ms >= 0 && (preview.unreadablePages != 0 || preview.body.size() < 10 * 1000)) {
            bench::fail("pdf-ocr-10p: our preview recognised " + std::to_string(preview.body.size()) + " characters, "
                + std::to_string(preview.unreadablePages) + " pages unreadable");
            return -1.0;
        }
        return ms;
    };
    const std::string command = "set -e; cd " + quoted(pages) + "; pdftoppm -r 216 " + quoted(pdf)
        + " sayfa; for page in sayfa-*.ppm; do tesseract \"$page\" \"${page%.ppm}\" -l tur+eng >/dev/null 2>&1; done";
    const auto recogniseTheirs = [&] {
        QDir(pages).removeRecursively();
        QDir().mkpath(pages);
        const double ms = bench::timeCommand(command);
        const int texts = QDir(pages).entryList({ QStringLiteral("*.txt") }, QDir::Files).size();
        if (ms < 0 || texts != kScannedPages) {
            bench::fail("pdf-ocr-10p: pdftoppm or tesseract failed");
            return -1.0;
        }
        return ms;
    };
    const auto run = bench::interleave("pdf-ocr-10p", kOcrRounds, recogniseOurs, recogniseTheirs);
    QDir(pages).removeRecursively();
    bench::printMs("pdf-ocr-10p", run.ours);
    bench::printMs("pdf-ocr-10p-tesseract", run.baseline);
    bench::printRatio("pdf-ocr-10p", run);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir dir(workRoot() + QStringLiteral("/pellum-bench-XXXXXX"));
    if (!dir.isValid()) {
        bench::fail("import: no work folder");
        return bench::finish();
    }
    // `bench_pdf-import text` or `ocr` measures that figure only.
    const QStringList only = app.arguments().mid(1);
    if (only.isEmpty() || only.contains(QStringLiteral("text")))
        textFigure(dir.path());
    if (only.isEmpty() || only.contains(QStringLiteral("ocr")))
        ocrFigure(dir.path());
    return bench::finish();
}
