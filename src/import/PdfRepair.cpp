// qpdf's old smart pointer is not used here.
#define POINTERHOLDER_TRANSITION 4

#include "import/PdfRepair.h"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstddef>
#include <exception>

namespace pellum {

namespace {

// How often the reading of the objects looks at the stop flag.
constexpr std::size_t objectsPerStopCheck = 1024;

} // namespace

std::optional<QByteArray> repairedPdf(const QByteArray &data, const std::atomic<bool> &stop)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(true);
        pdf.processMemoryFile("PDF", data.constData(), std::size_t(data.size()));
        // Every object read once: an object that is not where the table
        // says shows as a warning, and qpdf then rebuilds the table.
        std::size_t read = 0;
        for (QPDFObjectHandle &object : pdf.getAllObjects()) {
            if (++read % objectsPerStopCheck == 0 && stop.load())
                return std::nullopt;
            (void)object.getTypeCode();
        }
        if (!pdf.anyWarnings())
            return std::nullopt;
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        // The streams as they are, and a plain table every reader knows.
        writer.setDecodeLevel(qpdf_dl_none);
        writer.setObjectStreamMode(qpdf_o_disable);
        writer.write();
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char *>(written->getBuffer()), qsizetype(written->getSize()));
    } catch (const std::exception &) {
        // Not readable here: the readers open the bytes as they are, and the
        // import says "Bu PDF açılamadı." when they cannot either.
        return std::nullopt;
    }
}

} // namespace pellum
