// libFuzzer target: scanning any bytes for the drawing order of a PDF
// page's text ends, within the collector's limits, in origins or in a scan
// that gave up, never a crash or a hang. Bytes that start like a PDF are
// read as a whole document; anything else is the content stream of a page
// whose resources hold a form that draws itself and one that draws the same
// bytes again.
#include "import/PdfTextCollector.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

QByteArray streamObject(const QByteArray &data, const QByteArray &dict)
{
    return "<< /Length " + QByteArray::number(data.size()) + " " + dict + " >>\nstream\n" + data + "\nendstream";
}

QByteArray pageAround(const QByteArray &content)
{
    const QByteArray formDict = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Matrix [1 0 0 1 5 5] "
                                "/Resources << /XObject << /Self 5 0 R /Again 6 0 R >> >>";
    const std::vector<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /XObject << /Self 5 0 R /Again 6 0 R >> >> >>",
        streamObject(content, {}),
        streamObject("BT (a) Tj ET /Self Do", formDict),
        streamObject(content, formDict),
    };
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(qulonglong(objects.size() + 1)) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(qlonglong(offset)).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(qulonglong(objects.size() + 1)) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(qlonglong(xref)) + "\n%%EOF\n";
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace pellum;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray pdf = input.startsWith("%PDF") ? input : pageAround(input);
    const auto document = PdfContentDocument::open(pdf);
    if (!document)
        return 0;
    const std::atomic<bool> stop { false };
    const int pages = std::min(document->pageCount(), 4);
    for (int i = 0; i < pages; ++i) {
        const auto frame = document->pageFrame(i);
        if (const auto origins = pageDrawingOrigins(*document, i, stop); origins && frame) {
            for (const QPointF &point : *origins)
                (void)shownPoint(point, *frame);
        }
    }
    return 0;
}
