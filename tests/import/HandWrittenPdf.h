#pragma once

// PDFs written by hand, object by object, for tests that need exactly the
// bytes (or exactly the damage) they name: objects 1, 2, … in the order
// given, and a table of their places, classic or as a cross-reference
// stream, optionally with every place a few bytes off.

#include <QByteArray>

#include <vector>

namespace pellum::test {

// A stream object's text: its dictionary with the length, and the data.
inline QByteArray streamObject(const QByteArray &data, const QByteArray &dict = {})
{
    return "<< /Length " + QByteArray::number(data.size()) + " " + dict + " >>\nstream\n" + data + "\nendstream";
}

struct PdfTable {
    enum class Kind { classic, stream };
    Kind kind = Kind::classic;
    // Added to every object's place in the table; the table's own place
    // (startxref) stays right.
    int shift = 0;
};

// The document of the objects; object 1 is the catalog.
inline QByteArray pdfOfObjects(const std::vector<QByteArray> &objects, PdfTable table = {})
{
    QByteArray out = table.kind == PdfTable::Kind::classic ? "%PDF-1.4\n" : "%PDF-1.5\n";
    std::vector<qsizetype> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(qulonglong(i + 1)) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype tableAt = out.size();
    if (table.kind == PdfTable::Kind::classic) {
        const QByteArray size = QByteArray::number(qulonglong(objects.size() + 1));
        out += "xref\n0 " + size + "\n0000000000 65535 f \n";
        for (const qsizetype offset : offsets)
            out += QByteArray::number(qlonglong(offset + table.shift)).rightJustified(10, '0') + " 00000 n \n";
        out += "trailer\n<< /Size " + size + " /Root 1 0 R >>\n";
    } else {
        // Rows of a type byte, a four-byte place and a two-byte generation;
        // the stream is the last object and lists itself.
        const auto row = [](char type, qsizetype offset, int generation) {
            QByteArray r(7, '\0');
            r[0] = type;
            for (int b = 0; b < 4; ++b)
                r[1 + b] = char((offset >> (8 * (3 - b))) & 0xff);
            r[5] = char((generation >> 8) & 0xff);
            r[6] = char(generation & 0xff);
            return r;
        };
        QByteArray rows = row(0, 0, 0xffff);
        for (const qsizetype offset : offsets)
            rows += row(1, offset + table.shift, 0);
        rows += row(1, tableAt, 0);
        const QByteArray size = QByteArray::number(qulonglong(objects.size() + 2));
        out += QByteArray::number(qulonglong(objects.size() + 1)) + " 0 obj\n"
            + streamObject(rows, "/Type /XRef /Size " + size + " /W [1 4 2] /Root 1 0 R") + "\nendobj\n";
    }
    out += "startxref\n" + QByteArray::number(qlonglong(tableAt)) + "\n%%EOF\n";
    return out;
}

} // namespace pellum::test
