// The note export's two writers beside standard tools doing the same work in
// the same run (interleaved rounds, ratio of medians):
// - a ZIP archive of four 256 MiB files written by our ZIP writer, the way
//   the export adds attachment files, against `zip -0 -q` of the same files
//   into the same tmpfs folder;
// - a 200-page note written by writeNotePDF against QTextDocument::print of
//   the note's text (title and body, in the same face and size) into a
//   QPdfWriter on A4, both into a new file opened, flushed and synced the
//   same way.

#include "BenchSupport.h"

#include "documents/ExportJob.h"
#include "documents/PdfWriter.h"
#include "documents/ZipWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextDocument>

#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace pellum;

namespace {

constexpr qint64 kMiB = 1'048'576;
constexpr qint64 kFileSize = 256 * kMiB;
constexpr int kFiles = 4;
constexpr int kZipRounds = 5;
constexpr int kPdfRounds = 7;
constexpr int kPages = 200;

QString workRoot()
{
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
}

bool writeFile(const QString &path, qint64 size, int seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(static_cast<qsizetype>(kMiB), Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += kMiB) {
        for (qsizetype i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>((seed * 31 + written / kMiB * 7 + i * 131 + 17) & 0xff);
        if (file.write(block.constData(), std::min<qint64>(kMiB, size - written)) < 0)
            return false;
    }
    return file.flush();
}

void zipFigure(const QString &root)
{
    QTemporaryDir dir(root + QStringLiteral("/pellum-bench-XXXXXX"));
    const qint64 free = QStorageInfo(root).bytesAvailable();
    if (!dir.isValid() || free < 3 * kFiles * kFileSize) {
        bench::fail("zip-write-1g: " + root.toStdString() + " lacks room for "
            + std::to_string(3 * kFiles * kFileSize / kMiB) + " MiB");
        return;
    }
    const QString plain = dir.filePath(QStringLiteral("ekler"));
    QDir().mkpath(plain);
    QStringList names;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("ek-%1.bin").arg(i);
        if (!writeFile(plain + u'/' + name, kFileSize, i)) {
            bench::fail("zip-write-1g: the source files could not be written");
            return;
        }
        names << name;
    }
    const QString ours = dir.filePath(QStringLiteral("bizim.zip"));
    const QString theirs = dir.filePath(QStringLiteral("zip.zip"));
    const Date stamp = Date::fromMilliseconds(1'767'600'000'000);
    const qint64 least = kFiles * kFileSize;
    const auto writeOurs = [&] {
        QFile::remove(ours);
        const double ms = bench::wallMs([&] {
            try {
                ZipWriter zip(ours);
                for (const QString &name : names)
                    zip.addFile(name, plain + u'/' + name, stamp);
                zip.finish();
                return true;
            } catch (const std::exception &e) {
                bench::fail(std::string("zip-write-1g: ") + e.what());
                return false;
            }
        });
        return ms >= 0 && QFileInfo(ours).size() > least ? ms : -1.0;
    };
    const std::string command = "cd '" + plain.toStdString() + "' && zip -0 -q '" + theirs.toStdString() + "' "
        + names.join(u' ').toStdString();
    const auto writeTheirs = [&] {
        QFile::remove(theirs);
        const double ms = bench::timeCommand(command);
        if (ms < 0)
            bench::fail("zip-write-1g: zip failed");
        return ms >= 0 && QFileInfo(theirs).size() > least ? ms : -1.0;
    };
    const auto run = bench::interleave("zip-write-1g", kZipRounds, writeOurs, writeTheirs);
    bench::printMs("zip-write-1g", run.ours);
    bench::printMs("zip-write-1g-zip", run.baseline);
    bench::printRatio("zip-write-1g", run);
}

// Markdown prose: a heading every few paragraphs, some bold words and a
// short list now and then, as a long note has them.
QString noteBody(int paragraphs)
{
    static const char *words[] = { "toplantı", "notları", "için", "yarın", "sabah", "proje", "takvim", "öneri",
        "müşteri", "görüşme", "bütçe", "rapor", "şirket", "ve", "ile", "bir", "çalışma", "öğle", "değerlendirme" };
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> pick(0, 18);
    QString body;
    for (int p = 0; p < paragraphs; ++p) {
        if (p % 8 == 0)
            body += QStringLiteral("## Bölüm %1\n\n").arg(p / 8 + 1);
        for (int w = 0; w < 90; ++w) {
            if (w)
                body += u' ';
            const QString word = QString::fromUtf8(words[pick(rng)]);
            body += w % 23 == 5 ? QStringLiteral("**") + word + QStringLiteral("**") : word;
        }
        body += QStringLiteral(".\n\n");
        if (p % 8 == 4)
            body += QStringLiteral("- birinci madde\n- ikinci madde\n- üçüncü madde\n\n");
    }
    return body;
}

int pagesOf(const ExportNote &note)
{
    PDFPageLayout page(PDFFonts::probe(), [](const PdfOp &) {});
    return layoutNotePDF(page, note, {});
}

void pdfFigure(const QString &root)
{
    QTemporaryDir dir(root + QStringLiteral("/pellum-bench-XXXXXX"));
    if (!dir.isValid()) {
        bench::fail("pdf-export-200p: no work folder");
        return;
    }
    ExportNote note;
    note.id = QStringLiteral("0a1b2c3d-0000-4000-8000-000000000001");
    note.title = QStringLiteral("Uzun toplantı notları");
    note.modifiedAt = Date::fromMilliseconds(1'767'600'000'000);
    // As many paragraphs as make 200 pages of our layout.
    int paragraphs = 600;
    note.body = noteBody(paragraphs);
    for (int tries = 0; tries < 8; ++tries) {
        const int pages = pagesOf(note);
        if (pages == kPages)
            break;
        paragraphs = std::max(1, paragraphs * kPages / std::max(1, pages) + (pages < kPages ? 1 : -1));
        note.body = noteBody(paragraphs);
    }
    const int ourPages = pagesOf(note);
    if (ourPages < kPages - 2 || ourPages > kPages + 2) {
        bench::fail("pdf-export-200p: the note lays out as " + std::to_string(ourPages) + " pages");
        return;
    }
    const QString text = note.title + QStringLiteral("\n\n") + note.body;
    const PDFFonts fonts = PDFFonts::probe();
    int round = 0;
    const auto writeOurs = [&] {
        const QString target = dir.filePath(QStringLiteral("bizim-%1.pdf").arg(round));
        const double ms = bench::wallMs([&] {
            try {
                writeNotePDF(note, {}, target);
                return true;
            } catch (const std::exception &e) {
                bench::fail(std::string("pdf-export-200p: ") + e.what());
                return false;
            }
        });
        const bool written = QFileInfo(target).size() > 0;
        QFile::remove(target);
        return ms >= 0 && written ? ms : -1.0;
    };
    int theirPages = 0;
    const auto writeTheirs = [&] {
        const QString target = dir.filePath(QStringLiteral("qt-%1.pdf").arg(round++));
        const double ms = bench::wallMs([&] {
            // Written as ours is: a new owner-only file, flushed and synced.
            const int fd = ::open(QFile::encodeName(target).constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            QFile file;
            if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
                if (fd >= 0)
                    ::close(fd);
                return false;
            }
            QPdfWriter writer(&file);
            writer.setResolution(72);
            writer.setCreator(QString());
            writer.setPageLayout(QPageLayout(
                QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
            QTextDocument document;
            // Laid out for the 72-dpi writer, as ours is: one unit is one point.
            document.documentLayout()->setPaintDevice(&writer);
            document.setDefaultFont(fonts.base(11));
            document.setDocumentMargin(pdf::kMargin);
            document.setPlainText(text);
            // Paginated on the A4 page itself, inside the same margins.
            document.setPageSize(QSizeF(pdf::kPageWidth, pdf::kPageHeight));
            document.print(&writer);
            theirPages = document.pageCount();
            if (!file.flush() || ::fsync(file.handle()) != 0)
                return false;
            file.close();
            return file.error() == QFileDevice::NoError;
        });
        const bool written = QFileInfo(target).size() > 0;
        QFile::remove(target);
        if (ms < 0 || !written)
            bench::fail("pdf-export-200p: QTextDocument::print wrote no complete file");
        return ms >= 0 && written ? ms : -1.0;
    };
    const auto run = bench::interleave("pdf-export-200p", kPdfRounds, writeOurs, writeTheirs);
    // Where our time goes: the layout alone (Markdown, shaping, line
    // breaking, pagination) without drawing into the PDF engine.
    std::vector<double> layouts;
    for (int i = 0; i < kPdfRounds; ++i)
        layouts.push_back(bench::wallMs([&] { return pagesOf(note) == ourPages; }));
    std::fprintf(stderr, "pdf-export-200p: ours %d pages, QTextDocument %d pages; our layout alone %.0f ms\n", ourPages,
        theirPages, bench::median(layouts));
    bench::printMs("pdf-export-200p", run.ours);
    bench::printMs("pdf-export-200p-qtextdocument", run.baseline);
    bench::printRatio("pdf-export-200p", run);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString root = workRoot();
    // `bench_export zip` or `bench_export pdf` measures one figure only.
    const QStringList only = app.arguments().mid(1);
    if (only.isEmpty() || only.contains(QStringLiteral("zip")))
        zipFigure(root);
    if (only.isEmpty() || only.contains(QStringLiteral("pdf")))
        pdfFigure(root);
    return bench::finish();
}
