// Note export figures, each against a standard tool doing the same work,
// run interleaved, ratio of the medians:
//   zip-write-1g     an archive of 4 × 256 MiB files by ZipWriter against
//                    `zip -0 -q` of the same files into the same folder
//   pdf-export-200p  writeNotePDF of a 200-page note against
//                    QTextDocument::print of its text into a QPdfWriter
#include "BenchSupport.h"

#include "documents/PdfWriter.h"
#include "documents/ZipWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdio>
#include <exception>

using namespace pellum;

namespace {

constexpr qint64 kFileSize = 256LL << 20;

bool writeSource(const QString &path, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QRandomGenerator random(seed);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < kFileSize; written += block.size()) {
        random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        if (file.write(block) != block.size())
            return false;
    }
    return file.flush();
}

QString shellQuoted(const QString &path)
{
    QString out = path;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

void zipWrite1G()
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/pellum-zip-bench-XXXXXX"));
    if (!dir.isValid()) {
        bench::fail("zip-write-1g: no folder");
        return;
    }
    QStringList names;
    for (quint32 i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("dosya-%1.bin").arg(i);
        if (!writeSource(dir.filePath(name), 7 + i)) {
            bench::fail("zip-write-1g: cannot write the sources");
            return;
        }
        names << name;
    }
    const QString ours = dir.filePath(QStringLiteral("ours.zip"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.zip"));
    QString command = QStringLiteral("cd %1 && zip -0 -q %2").arg(shellQuoted(dir.path()), shellQuoted(theirs));
    for (const QString &name : names)
        command += QLatin1Char(' ') + shellQuoted(name);
    const std::string zipCommand = command.toStdString();
    const Date stamp = Date::fromSecondsSince1970(1'700'000'000);
    const bench::Interleaved run = bench::interleave(
        "zip-write-1g", 5,
        [&] {
            QFile::remove(ours);
            return bench::wallMs([&] {
                try {
                    ZipWriter zip(ours);
                    for (const QString &name : names)
                        zip.addFile(name, dir.filePath(name), stamp);
                    zip.finish();
                    return QFileInfo(ours).size() > 4 * kFileSize;
                } catch (const std::exception &) {
                    return false;
                }
            });
        },
        [&] {
            QFile::remove(theirs);
            return bench::timeCommand(zipCommand);
        });
    bench::printRatio("zip-write-1g", run);
    bench::printMs("zip-write-1g", run.ours);
}

ExportNote longNote()
{
    ExportNote note;
    note.title = QStringLiteral("Uzun not");
    QStringList body;
    const QString sentence = QStringLiteral("Bu paragraf dışa aktarmanın sayfa düzenini ölçmek için yazıldı; "
                                            "Türkçe harfler (çğıöşü İ) ve **kalın** bir söz de içerir. ");
    // About 200 pages: paragraphs of four lines, eleven to a page.
    for (int i = 0; i < 2300; ++i) {
        if (i % 40 == 0)
            body << QStringLiteral("## Bölüm %1").arg(i / 40 + 1) << QString();
        body << sentence + sentence + sentence << QString();
    }
    note.body = body.join(QLatin1Char('\n'));
    return note;
}

void pdfExport200p()
{
    QTemporaryDir dir;
    const ExportNote note = longNote();
    PDFPageLayout probe(PDFFonts::probe());
    const int pages = layoutNotePDF(probe, note, {});
    if (pages < 195 || pages > 215) {
        bench::fail("pdf-export-200p: the note has " + std::to_string(pages) + " pages");
        return;
    }
    std::printf("pdf-export-200p: %d pages\n", pages);
    const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
    const QString theirs = dir.filePath(QStringLiteral("theirs.pdf"));
    const QString plain = note.title + QStringLiteral("\n\n") + note.body;
    const bench::Interleaved run = bench::interleave(
        "pdf-export-200p", 5,
        [&] {
            QFile::remove(ours);
            return bench::wallMs([&] {
                try {
                    writeNotePDF(note, {}, ours);
                    return QFileInfo(ours).size() > 0;
                } catch (const std::exception &) {
                    return false;
                }
            });
        },
        [&] {
            QFile::remove(theirs);
            return bench::wallMs([&] {
                QPdfWriter writer(theirs);
                writer.setResolution(72);
                writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                    QMarginsF(56.69, 56.69, 56.69, 56.69), QPageLayout::Point));
                QTextDocument document;
                document.setDefaultFont(PDFFonts::probe().base(11));
                document.setPlainText(plain);
                document.print(&writer);
                return QFileInfo(theirs).size() > 0;
            });
        });
    bench::printRatio("pdf-export-200p", run);
    bench::printMs("pdf-export-200p", run.ours);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication application(argc, argv);
    pdfExport200p();
    zipWrite1G();
    return bench::finish();
}
