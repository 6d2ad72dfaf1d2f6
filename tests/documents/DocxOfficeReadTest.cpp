// The Word export as another word processor reads it: LibreOffice opens the
// exported file and saves it as plain text, which must be the note's text.

#include "documents/DocxWriter.h"
#include "documents/ExportText.h"
#include "support/OfficeConversion.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QTemporaryDir>

#include <ostream>

static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellum {
namespace {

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
    return line.startsWith(QStringLiteral("• ")) ? line.mid(2) : line;
}

TEST(DocxOfficeRead, LibreOfficeReadsTheNotesText)
{
    AttachmentMeta invoice;
    invoice.id = QStringLiteral("f");
    invoice.name = QStringLiteral("fatura-şubat.pdf");
    invoice.mime = QStringLiteral("application/pdf");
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
    writeNoteDocx(note, {}, docx);
    QFile file(docx);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));

    const test::OfficeConversion text(
        { { QStringLiteral("plan.docx"), file.readAll() } }, QStringLiteral("txt:Text (encoded):UTF8"));
    ASSERT_TRUE(text.error().isEmpty()) << text.error().toStdString();
    QString read = QString::fromUtf8(text.contents(0));
    if (read.startsWith(QChar(0xFEFF)))
        read.remove(0, 1);
    QStringList lines = nonEmptyLines(read);
    std::transform(lines.begin(), lines.end(), lines.begin(), withoutBullet);
    // The title, the body's text and the names of the attachments that are
    // not pictures, in this order.
    QStringList expected { note.title };
    expected << nonEmptyLines(plainTextFromMarkdown(normalizeNoteBody(note.body)).join(QLatin1Char('\n')));
    expected << invoice.name;
    EXPECT_EQ(lines, expected) << read.toStdString();
    // The bullets are a real list to LibreOffice: its label is there.
    EXPECT_TRUE(read.contains(QStringLiteral("• bütçe")));
}

} // namespace
} // namespace pellum
