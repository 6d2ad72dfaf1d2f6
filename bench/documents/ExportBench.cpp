// The note export's two writers beside standard tools doing the same work in
// the same run (interleaved rounds, ratio of medians):
// - a ZIP archive of four 256 MiB files written by our ZIP writer, the way
//   the export adds attachment files, against `zip -0 -q` of the same files
//   into the same tmpfs folder, and the same on a disk folder;
// - a notebook of 1 000 notes exported as Word documents against pandoc on
//   the same Markdown, per note, on tmpfs and on a disk folder (a tool, not
//   a floor: "ratio export-1000-notes-docx-vs-pandoc");
// - a 200-page note written by writeNotePDF against QTextDocument::print of
//   the note's text (title and body, in the same face and size) into a
//   QPdfWriter on A4, both into a new file opened, flushed and synced the
//   same way; each file's page count (by qpdf) checked against its
//   writer's, the words of the two files (by pdftotext) compared (a
//   difference fails the figure), both page counts printed with what lays
//   them out apart, and the times compared per page. (QTextDocument given
//   our layout through setMarkdown and block formats took 4 times its
//   plain-text time here and still paginated apart: the plain text is the
//   stronger baseline.)

#include "BenchSupport.h"
#include "QtBenchSupport.h"

#include "support/AsyncTest.h"

#include "documents/ExportJob.h"
#include "documents/NoteExporter.h"
#include "documents/PdfWriter.h"
#include "documents/ZipWriter.h"

#include <QAbstractTextDocumentLayout>
#include <QRegularExpression>
#include <QCoro/QCoroTask>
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

#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace pellum;

namespace {

constexpr qint64 kMiB = 1'048'576;
constexpr qint64 kFileSize = 256 * kMiB;
constexpr int kFiles = 4;
// Each archive round writes 1 GiB twice; three rounds give a steady median
// of an I/O-bound figure.
constexpr int kZipRounds = 3;
constexpr int kPdfRounds = 7;
constexpr int kPages = 200;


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

// The archive of four 256 MiB files, on tmpfs ("zip-write-1g") or on the
// disk ("zip-write-1g-disk"), where both writers' files reach the device.
void zipFigure(bench::Medium medium)
{
    const std::string suffix = medium == bench::Medium::disk ? "-disk" : "";
    const std::string figure = "zip-write-1g" + suffix;
    const auto made = bench::temporaryDir(medium);
    if (!made)
        return;
    QTemporaryDir &dir = *made;
    const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
    if (free < 3 * kFiles * kFileSize) {
        bench::fail(figure + ": " + dir.path().toStdString() + " lacks room for "
            + std::to_string(3 * kFiles * kFileSize / kMiB) + " MiB");
        return;
    }
    const QString plain = dir.filePath(QStringLiteral("ekler"));
    QDir().mkpath(plain);
    QStringList names;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("ek-%1.bin").arg(i);
        if (!writeFile(plain + u'/' + name, kFileSize, i)) {
            bench::fail(figure + ": the source files could not be written");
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
                bench::fail(figure + ": " + e.what());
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
            bench::fail(figure + ": zip failed");
        return ms >= 0 && QFileInfo(theirs).size() > least ? ms : -1.0;
    };
    const auto run = bench::interleave(figure.c_str(), kZipRounds, writeOurs, writeTheirs);
    QFile::remove(ours);
    QFile::remove(theirs);
    bench::printMs(figure.c_str(), run.ours);
    bench::printMs((figure + "-zip").c_str(), run.baseline);
    bench::printRatio(figure.c_str(), run);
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

// The page count of a PDF file by qpdf; negative when it cannot tell.
int pdfPages(const QString &path)
{
    std::string out;
    if (bench::timeCommand("qpdf --show-npages '" + QFile::encodeName(path).toStdString() + "'", &out) < 0)
        return -1;
    return std::atoi(out.c_str());
}

// The words of a PDF file's text layer by pdftotext, in reading order;
// list markers, digits and punctuation left out.
QStringList pdfWords(const QString &path)
{
    std::string out;
    if (bench::timeCommand("pdftotext -q -enc UTF-8 '" + QFile::encodeName(path).toStdString() + "' -", &out) < 0)
        return {};
    static const QRegularExpression notLetters(QStringLiteral("[^\\p{L}]+"));
    return QString::fromStdString(out).split(notLetters, Qt::SkipEmptyParts);
}

int pagesOf(const ExportNote &note)
{
    PDFPageLayout page(PDFFonts::probe(), [](const PdfOp &) {});
    return layoutNotePDF(page, note, {});
}

void pdfFigure()
{
    const auto made = bench::temporaryDir(bench::Medium::tmpfs);
    if (!made)
        return;
    QTemporaryDir &dir = *made;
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
    // The words of each side's first file, compared once the rounds ran.
    QStringList ourWords;
    QStringList theirWords;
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
        // The file itself must hold the pages of our layout.
        const int filePages = ms >= 0 ? pdfPages(target) : -1;
        if (ms >= 0 && ourWords.isEmpty())
            ourWords = pdfWords(target);
        QFile::remove(target);
        if (ms >= 0 && filePages != ourPages) {
            bench::fail("pdf-export-200p: our file has " + std::to_string(filePages) + " pages, our layout "
                + std::to_string(ourPages));
            return -1.0;
        }
        return ms;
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
        const int filePages = ms >= 0 ? pdfPages(target) : -1;
        if (ms >= 0 && theirWords.isEmpty())
            theirWords = pdfWords(target);
        QFile::remove(target);
        if (ms < 0 || filePages != theirPages) {
            bench::fail("pdf-export-200p: QTextDocument::print wrote no complete file");
            return -1.0;
        }
        return ms;
    };
    const auto run = bench::interleave("pdf-export-200p", kPdfRounds, writeOurs, writeTheirs);
    // Where our time goes: the layout alone (Markdown, shaping, line
    // breaking, pagination) without drawing into the PDF engine.
    std::vector<double> layouts;
    for (int i = 0; i < kPdfRounds; ++i)
        layouts.push_back(bench::wallMs([&] { return pagesOf(note) == ourPages; }));
    std::fprintf(stderr, "pdf-export-200p: our layout alone %.0f ms\n", bench::median(layouts));
    if (!std::isfinite(run.ratio()))
        return;
    // The same text on both sides: every word in the same order.
    if (ourWords.isEmpty() || ourWords != theirWords) {
        qsizetype at = 0;
        while (at < ourWords.size() && at < theirWords.size() && ourWords[at] == theirWords[at])
            ++at;
        bench::fail("pdf-export-200p: the files' words differ from word " + std::to_string(at) + " on (ours "
            + std::to_string(ourWords.size()) + " words, QTextDocument " + std::to_string(theirWords.size()) + ")");
        return;
    }
    bench::printFigure("pages", "pdf-export-200p", ourPages);
    bench::printFigure("pages", "pdf-export-200p-qtextdocument", theirPages);
    // The same words, laid out apart: the times are compared per page.
    std::printf("pdf-export-200p: the same words on %d pages (ours) and %d pages (QTextDocument's plain text): "
                "ours sets lines 15.95 pt apart (1.45 of the 11-pt face) and 8 pt below a paragraph, headings in "
                "15-pt bold with 12 pt above, bold runs and list items with markers; the plain text takes the face's "
                "own 13.3-pt lines, an empty line between paragraphs, and keeps \"##\", \"**\" and \"- \" as "
                "11-pt text\n",
        ourPages, theirPages);
    bench::printMs("pdf-export-200p", run.ours);
    bench::printMs("pdf-export-200p-qtextdocument", run.baseline);
    bench::printRatio("pdf-export-200p", run.ours / ourPages, run.baseline / std::max(1, theirPages));
}

QCoro::Task<ExportOutput> exportRun(ExportJob job)
{
    NoteExporter::Options options;
    options.fetch = [](QString, QString, QString, QString) -> QCoro::Task<void> {
        throw std::runtime_error("the notes have no attachments");
        co_return;
    };
    options.progress = [](int, int) {};
    options.cancel = std::make_shared<std::atomic_bool>(false);
    auto running = NoteExporter::run(std::move(job), std::move(options));
    ExportOutput output = co_await running;
    co_return output;
}

int entriesEndingIn(const QString &zip, const char *suffix)
{
    std::string out;
    if (bench::timeCommand("unzip -Z1 '" + QFile::encodeName(zip).toStdString() + "'", &out) < 0)
        return -1;
    int count = 0;
    for (const QString &line : QString::fromStdString(out).split(u'\n'))
        count += line.endsWith(QLatin1String(suffix)) ? 1 : 0;
    return count;
}

// A notebook of 1 000 notes exported as Word documents, the whole run the
// export sheet waits for (every note written, the archive packed), on
// tmpfs and on the disk; against pandoc converting the same Markdown, one
// file per note as a user would run it, on a sample of the notes (pandoc
// starts for every note: its start-up is taken off), compared per note.
void docxExportFigure(bench::Medium medium)
{
    constexpr int kNotes = 1000;
    // pandoc starts once a note: a sample of 20 notes per round gives its
    // per-note time.
    constexpr int kPandocNotes = 20;
    constexpr int kRounds = 3;
    const std::string figure = std::string("export-1000-notes-docx") + (medium == bench::Medium::disk ? "-disk" : "");
    const auto dir = bench::temporaryDir(medium);
    if (!dir)
        return;
    ExportJob::NotebookScope notebook;
    notebook.name = QStringLiteral("İş");
    for (int i = 0; i < kNotes; ++i) {
        ExportNote note;
        note.id = QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        note.title = QStringLiteral("Toplantı notu %1").arg(i);
        note.body = noteBody(3 + i % 5);
        note.modifiedAt = Date::fromMilliseconds(1'767'600'000'000 + i);
        notebook.notes.push_back(std::move(note));
    }
    const QString markdown = dir->filePath(QStringLiteral("md"));
    QDir().mkpath(markdown);
    for (int i = 0; i < kPandocNotes; ++i) {
        // Every length of note as often as in the notebook (3 to 7 paragraphs).
        const ExportNote &note = notebook.notes[static_cast<std::size_t>(i * (kNotes / kPandocNotes) + i % 5)];
        QFile file(markdown + QStringLiteral("/not-%1.md").arg(i));
        const QByteArray bytes = (QStringLiteral("# ") + note.title + QStringLiteral("\n\n") + note.body).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            bench::fail(figure + ": cannot write the Markdown");
            return;
        }
    }
    ExportJob job;
    job.scope = notebook;
    job.format = ExportFormat::docx;
    int round = 0;
    const auto ours = [&] {
        const QString runFolder = dir->filePath(QStringLiteral("run-%1").arg(round++));
        QDir().mkpath(runFolder);
        ExportOutput output;
        const double ms = bench::wallMs([&] {
            try {
                output = test::awaitTask(exportRun(job));
                return true;
            } catch (const std::exception &e) {
                bench::fail(figure + ": " + e.what());
                return false;
            }
        });
        // The archive lives in a memory file of this process: unzip reads
        // the copy the save panel would make.
        const QString archive = runFolder + QStringLiteral("/export.zip");
        const int documents = ms >= 0 && QFile::copy(output.file, archive) ? entriesEndingIn(archive, ".docx") : -1;
        QDir(runFolder).removeRecursively();
        if (ms >= 0 && documents != kNotes) {
            bench::fail(figure + ": the archive holds " + std::to_string(documents) + " Word documents");
            return -1.0;
        }
        return ms;
    };
    const std::string quotedMarkdown = "'" + QFile::encodeName(markdown).toStdString() + "'";
    const std::string pandoc = "set -e; cd " + quotedMarkdown
        + "; for note in not-*.md; do pandoc -f gfm -t docx \"$note\" -o \"${note%.md}.docx\"; done";
    const double startup = bench::startupMs("pandoc --version");
    const auto theirs = [&] {
        const double ms = bench::timeCommand(pandoc);
        const int documents = QDir(markdown).entryList({ QStringLiteral("*.docx") }, QDir::Files).size();
        if (ms < 0 || documents != kPandocNotes) {
            bench::fail(figure + ": pandoc failed");
            return -1.0;
        }
        return bench::lessStartup(figure.c_str(), ms, kPandocNotes * startup);
    };
    const auto run = bench::interleave(figure.c_str(), kRounds, ours, theirs);
    bench::printMs(figure.c_str(), run.ours);
    bench::printMs((figure + "-pandoc-per-note").c_str(), run.baseline / kPandocNotes);
    // pandoc is a tool of its own design, not the floor of this work: the
    // ratio says whom it is against.
    bench::printRatio((figure + "-vs-pandoc").c_str(), run.ours / kNotes, run.baseline / kPandocNotes);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // `bench_export zip`, `pdf` or `docx` measures those figures only.
    const QStringList only = app.arguments().mid(1);
    for (const bench::Medium medium : { bench::Medium::tmpfs, bench::Medium::disk }) {
        if (only.isEmpty() || only.contains(QStringLiteral("zip")))
            zipFigure(medium);
        if (only.isEmpty() || only.contains(QStringLiteral("docx")))
            docxExportFigure(medium);
    }
    if (only.isEmpty() || only.contains(QStringLiteral("pdf")))
        pdfFigure();
    return bench::finish();
}
