// A real legacy Word document, saved by LibreOffice in the .doc format: the
// Word import refuses it with the text that asks for a .docx, whatever the
// file is called.

#include "import/WordImportController.h"
#include "support/OfficeConversion.h"

#include <gtest/gtest.h>

using namespace pellum;
using namespace pellum::test;

namespace {

QByteArray meetingDocument()
{
    return QByteArrayLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:body><office:text>
<text:h text:outline-level="1">Toplantı notları</text:h>
<text:p>Gündem: bütçe, işe alım ve yıl sonu raporu.</text:p>
</office:text></office:body></office:document>
)");
}

} // namespace

TEST(WordLegacyDocument, ADocFileIsRefusedWithItsText)
{
    const OfficeConversion doc({ { QStringLiteral("toplanti.fodt"), meetingDocument() } }, QStringLiteral("doc"));
    ASSERT_TRUE(doc.error().isEmpty()) << doc.error().toStdString();
    // Read from its file as the import reads a picked one.
    const QByteArray bytes = WordImportController::load(doc.files().front());
    ASSERT_TRUE(bytes.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1")));
    for (const QString &name : { QStringLiteral("toplanti.doc"), QStringLiteral("toplanti.docx") }) {
        SCOPED_TRACE(name.toStdString());
        const std::atomic<bool> stop { false };
        try {
            WordImportController::readDocx(bytes, name, stop);
            ADD_FAILURE() << "a .doc file was read";
        } catch (const WordImportError &e) {
            EXPECT_EQ(e.kind(), WordImportError::Kind::locked);
            EXPECT_EQ(e.message(),
                QStringLiteral("Bu dosya parolalı ya da eski .doc biçiminde. Parolasını kaldırıp .docx olarak kaydet."));
        }
    }
}
