// Damaged PDFs: a cross-reference table (or stream) whose offsets are all a
// few bytes off reads through qpdf's recovery; a file nothing can recover
// says it cannot be opened. The documents are written here byte by byte, so
// the damage is exactly the one named.
#include "import/PdfRepair.h"

#include "import/HandWrittenPdf.h"
#include "import/PDFImportController.h"
#include "import/PDFImportEngine.h"
#include "import/PdfDocument.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

using namespace pellum;

namespace {

using Table = test::PdfTable::Kind;

// A one-page document with a heading and a line of text in a standard
// font. Every object's place in its table is moved by `shift` bytes.
QByteArray onePagePdf(Table table, int shift)
{
    const QByteArray content
        = "BT /F1 20 Tf 72 760 Td (Hasarli tablo) Tj ET\nBT /F1 12 Tf 72 700 Td (Metin yine okunuyor.) Tj ET";
    return test::pdfOfObjects(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>",
            test::streamObject(content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        },
        { table, shift });
}

std::variant<PdfImportPreview, PdfImportError::Kind> imported(const QByteArray &bytes)
{
    const std::atomic<bool> stop { false };
    try {
        return PDFImportController::buildPreview(
            bytes, QStringLiteral("Hasarli.pdf"), systemPDFImportEngine(), stop, [](int, int, bool) { });
    } catch (const PdfImportError &e) {
        return e.kind();
    }
}

} // namespace

// Offsets a few bytes off in either kind of table: the text comes through.
// The reader alone opens no document from the damaged stream, and without
// the repair the import said the file could not be opened.
TEST(PdfRepair, AllOffsetsAFewBytesOffReadThroughTheRecovery)
{
    struct Case {
        const char *name;
        Table table;
        int shift;
    };
    const std::vector<Case> cases = {
        { "table, 3 on", Table::classic, 3 },
        { "table, 2 back", Table::classic, -2 },
        { "stream, 3 on", Table::stream, 3 },
        { "stream, 2 back", Table::stream, -2 },
    };
    const std::atomic<bool> stop { false };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray damaged = onePagePdf(c.table, c.shift);
        const std::optional<QByteArray> repaired = repairedPdf(damaged, stop);
        ASSERT_TRUE(repaired.has_value());
        PdfDocument::OpenStatus status = PdfDocument::OpenStatus::unreadable;
        EXPECT_NE(PdfDocument::open(*repaired, &status), nullptr);
        EXPECT_EQ(status, PdfDocument::OpenStatus::ok);
        if (c.table == Table::stream) {
            EXPECT_EQ(PdfDocument::open(damaged, &status), nullptr);
        }

        const auto result = imported(damaged);
        ASSERT_TRUE(std::holds_alternative<PdfImportPreview>(result));
        const PdfImportPreview &preview = std::get<PdfImportPreview>(result);
        EXPECT_EQ(preview.pageCount, 1);
        EXPECT_EQ(preview.unreadablePages, 0);
        const QString text = preview.title + u'\n' + preview.body;
        EXPECT_TRUE(text.contains(QStringLiteral("Hasarli tablo"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Metin yine okunuyor."))) << text.toStdString();
    }
}

// A sound file is read as it is: nothing is rewritten.
TEST(PdfRepair, ASoundFileIsLeftAsItIs)
{
    const std::atomic<bool> stop { false };
    for (const Table table : { Table::classic, Table::stream })
        EXPECT_FALSE(repairedPdf(onePagePdf(table, 0), stop).has_value());
}

// Damage no recovery undoes (the objects themselves are gone, or there is
// no PDF at all) says "Bu PDF açılamadı.", never an empty note.
TEST(PdfRepair, WhatCannotBeRecoveredCannotBeOpened)
{
    QByteArray noObjects = onePagePdf(Table::stream, 3);
    noObjects.replace(" 0 obj", " 0 jbo");
    const std::atomic<bool> stop { false };
    for (const QByteArray &bytes : { noObjects, QByteArrayLiteral("%PDF-1.5\n%%EOF\n"), QByteArray(4096, 'x') }) {
        EXPECT_FALSE(repairedPdf(bytes, stop).has_value());
        const auto result = imported(bytes);
        ASSERT_TRUE(std::holds_alternative<PdfImportError::Kind>(result));
        EXPECT_EQ(std::get<PdfImportError::Kind>(result), PdfImportError::Kind::unreadable);
        EXPECT_EQ(PdfImportError(PdfImportError::Kind::unreadable).message(), QStringLiteral("Bu PDF açılamadı."));
    }
}
