/*
 * Adds invisible, searchable text to a PDF held in memory. Long texts are cut, each distinct text
 * gets a one-byte code in a Type 3 font, and that font's character map turns the code back into
 * the whole text. Each page concerned then gets a content stream that shows those codes at the
 * wanted places, stretched to the wanted widths. Codes must be assigned before the fonts are
 * built, and the fonts before the pages refer to them.
 */
#include "platform/desktop/PdfHiddenText.h"

// qpdf's old smart pointer is not used here.
#define POINTERHOLDER_TRANSITION 4

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>

namespace pellum::platform {

namespace {

// One-byte codes: a font holds 256 texts.
constexpr std::size_t kCodesPerFont = 256;
// A character-map entry maps a code to at most 512 bytes of UTF-16.
constexpr qsizetype kLongestText = 200;

// Written the same in every locale, with a full stop.
std::string number(double value)
{
    // PDF has no way to write infinity or not-a-number.
    if (!std::isfinite(value))
        value = 0;
    // Fixed notation, since PDF numbers allow no exponent: 12.5 becomes 12.500.
    return QString::number(value, 'f', 3).toStdString();
}

std::string hexByte(std::size_t value)
{
    // Two digits always, as the codes are one byte wide: 10 becomes 0A.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X", unsigned(value & 0xFF));
    return buffer;
}

std::string utf16Hex(const QString &text)
{
    // Four digits for each UTF-16 unit, high byte first. "A" gives 0041, and a character outside
    // the basic plane gives its two surrogates in a row.
    std::string out;
    char buffer[8];
    for (const QChar c : text) {
        std::snprintf(buffer, sizeof buffer, "%04X", unsigned(c.unicode()));
        out += buffer;
    }
    return out;
}

// The map from a font's codes to their texts.
std::string toUnicodeMap(const std::vector<QString> &texts)
{
    std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    // A beginbfchar block may hold at most 100 entries, so 256 texts make blocks of 100, 100 and
    // 56.
    for (std::size_t from = 0; from < texts.size(); from += 100) {
        const std::size_t to = std::min(texts.size(), from + 100);
        map += std::to_string(to - from) + " beginbfchar\n";
        for (std::size_t i = from; i < to; ++i)
            map += "<" + hexByte(i) + "> <" + utf16Hex(texts[i]) + ">\n";
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

// Glyph width in thousandths of an em. Readers guess the size of a Type 3
// font's text from the width of a letter against half an em.
constexpr int kGlyphWidth = 500;

// A Type 3 font whose every glyph is half an em wide and draws nothing.
QPDFObjectHandle hiddenFont(QPDF &pdf, QPDFObjectHandle glyph, const std::vector<QString> &texts)
{
    QPDFObjectHandle map = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, toUnicodeMap(texts)));
    // All 256 codes name the same glyph, /g. Codes beyond the number of texts have no entry in the
    // character map and are not used by the pages.
    std::string differences = "[0";
    std::string widths = "[";
    for (std::size_t i = 0; i < kCodesPerFont; ++i) {
        differences += " /g";
        widths += " " + std::to_string(kGlyphWidth);
    }
    // The glyph and the map are indirect objects, so unparse() writes a reference to them. The
    // font matrix makes 1000 units one em, so a width of 500 is half the font size.
    const std::string font = "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 1000 800]"
                             " /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /g "
        + glyph.unparse() + " >> /Encoding << /Type /Encoding /Differences " + differences
        + "] >> /FirstChar 0 /LastChar 255 /Widths " + widths + "] /Resources << >> /ToUnicode " + map.unparse()
        + " /FontDescriptor << /Type /FontDescriptor /FontName /PellumHidden /Flags 4 /FontBBox [0 -200 1000 800]"
          " /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 0 >> >>";
    return pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, font));
}

} // namespace

std::optional<QByteArray> addHiddenText(const QByteArray &bytes, const std::vector<PdfHiddenText> &pieces)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this memory without copying it, so `bytes` must outlive `pdf`.
        pdf.processMemoryFile("PDF", bytes.constData(), std::size_t(bytes.size()));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();

        // Texts too long for one entry are cut into several.
        std::vector<PdfHiddenText> texts;
        for (const PdfHiddenText &piece : pieces) {
            if (piece.text.isEmpty() || piece.page < 0 || std::size_t(piece.page) >= pages.size())
                continue;
            if (piece.text.size() <= kLongestText) {
                texts.push_back(piece);
                continue;
            }
            for (qsizetype at = 0; at < piece.text.size();) {
                qsizetype length = std::min(kLongestText, piece.text.size() - at);
                // Never cuts between the two halves of a surrogate pair: the high half moves to
                // the next part.
                if (length < piece.text.size() - at && piece.text.at(at + length - 1).isHighSurrogate())
                    --length;
                PdfHiddenText part = piece;
                part.text = piece.text.mid(at, length);
                // Each part gets a share of the width by its number of UTF-16 units. A text of 500
                // units and width 100 becomes parts of 200, 200 and 100 at offsets 0, 40 and 80.
                part.x = piece.x + piece.width * double(at) / double(piece.text.size());
                part.width = piece.width * double(length) / double(piece.text.size());
                texts.push_back(part);
                at += length;
            }
        }
        // Nothing to add: the input is returned as it is, not written anew.
        if (texts.empty())
            return bytes;

        std::map<QString, std::size_t> codes;
        std::vector<QString> byCode;
        for (const PdfHiddenText &text : texts) {
            // A text seen before keeps its first code; a new one gets the next index, which is
            // also its place in `byCode`.
            if (codes.emplace(text.text, byCode.size()).second)
                byCode.push_back(text.text);
        }
        // The d0 operator sets only the glyph's width and nothing is painted after it. The width
        // must match the font's /Widths.
        const QPDFObjectHandle glyph = pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, std::to_string(kGlyphWidth) + " 0 d0\n"));
        std::vector<QPDFObjectHandle> fonts;
        // 600 distinct texts make three fonts, of 256, 256 and 88 codes.
        for (std::size_t from = 0; from < byCode.size(); from += kCodesPerFont) {
            const std::vector<QString> some(byCode.begin() + std::ptrdiff_t(from),
                byCode.begin() + std::ptrdiff_t(std::min(byCode.size(), from + kCodesPerFont)));
            fonts.push_back(hiddenFont(pdf, glyph, some));
        }

        std::map<int, std::string> content;
        for (const PdfHiddenText &text : texts) {
            const std::size_t code = codes.at(text.text);
            const double size = text.size > 0 ? text.size : 10;
            // The natural width of the one glyph shown, which Tz then stretches in percent. At
            // size 12 it is 6 points, so a wanted width of 9 gives a scale of 150.
            const double advance = size * kGlyphWidth / 1000.0;
            const double scale = text.width > 0 ? 100 * text.width / advance : 100;
            // Code 300 is shown as font 1, byte 44, written 2C. Tm sets an absolute position, so
            // pieces do not depend on one another.
            content[text.page] += "/PellumHidden" + std::to_string(code / kCodesPerFont) + " " + number(size) + " Tf "
                + number(scale) + " Tz 1 0 0 1 " + number(text.x) + " " + number(text.baseline) + " Tm <"
                + hexByte(code % kCodesPerFont) + "> Tj\n";
        }
        for (const auto &[index, operators] : content) {
            QPDFPageObjectHelper &page = pages[std::size_t(index)];
            // With `true`, resources inherited or shared with other pages are first copied to this
            // page, so that the new entries stay on it.
            QPDFObjectHandle resources = page.getAttribute("/Resources", true);
            if (!resources.isDictionary()) {
                resources = QPDFObjectHandle::newDictionary();
                page.getObjectHandle().replaceKey("/Resources", resources);
            }
            QPDFObjectHandle fontNames = resources.getKey("/Font");
            if (!fontNames.isDictionary()) {
                fontNames = QPDFObjectHandle::newDictionary();
                resources.replaceKey("/Font", fontNames);
            }
            for (std::size_t f = 0; f < fonts.size(); ++f)
                fontNames.replaceKey("/PellumHidden" + std::to_string(f), fonts[f]);
            // What the page drew keeps its state to itself: the texts are
            // placed in the page's own default space.
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
            // The Q closes the q put in front of the page's content. Render mode 3 is set once and
            // holds for all pieces up to the last Q.
            page.addPageContents(QPDFObjectHandle::newStream(&pdf, "Q\nq BT 3 Tr\n" + operators + "ET Q\n"), false);
        }

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        // Copies the data, because qpdf's buffer is released on return.
        return QByteArray(reinterpret_cast<const char *>(written->getBuffer()), qsizetype(written->getSize()));
    } catch (const std::exception &) {
        // qpdf could not read or write the file: the caller reports it.
        return std::nullopt;
    }
}

} // namespace pellum::platform
