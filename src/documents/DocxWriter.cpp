/*
 * Builds a note's Word package from plain strings of XML. writeNoteDocxInto() first assembles the
 * whole body, during which docxInlineRuns() appends each accepted link target to one shared list;
 * only then are the parts written, because the relationships part is generated from that finished
 * list. Body and relationships agree by number alone: the n-th link is rIdLink<n>, the n-th image
 * rIdImage<n> and media/image<n>.jpg. Text is escaped where it enters a run, a drawing or a
 * relationship, and the functions that wrap such fragments insert them unchanged.
 */
#include "documents/DocxWriter.h"

#include "documents/ExportText.h"
#include "documents/ZipWriter.h"

#include <algorithm>
#include <cmath>

namespace pellum {
namespace {

const QString kXMLHead = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n");
const QString kMainNS = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
const QString kRelNS = QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString kWPNS = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing");
const QString kDrawingNS = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
// Also written as the uri of a:graphicData, which tells a reader that the graphic inside is a
// picture.
const QString kPictureNS = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture");
const QString kContentTypesNS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
const QString kPackageRelNS = QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

// The jpg default covers the images whatever their number. The three named parts need overrides,
// since the xml default would declare them as plain application/xml; a further XML part needs its
// own entry here.
QString contentTypesXML()
{
    return kXMLHead + QStringLiteral("<Types xmlns=\"") + kContentTypesNS + QStringLiteral("\">")
        + QStringLiteral("<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                         "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
                         "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
                         "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
                         "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
                         "</Types>");
}

QString packageRelationshipsXML()
{
    return kXMLHead + QStringLiteral("<Relationships xmlns=\"") + kPackageRelNS
        + QStringLiteral("\"><Relationship Id=\"rId1\" Type=\"") + kRelNS
        + QStringLiteral("/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
}

// Defines a single bullet list: abstract definition 0, reached through w:num 1. The Bullet case of
// docxBlockXML() refers to that number 1 and level 0, so the ids must change together. Indents are
// in twentieths of a point, so 360 is 18 pt and the hanging 240 is 12 pt.
QString numberingXML()
{
    return kXMLHead + QStringLiteral("<w:numbering xmlns:w=\"") + kMainNS
        + QStringLiteral("\"><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
                         "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"•\"/><w:lvlJc w:val=\"left\"/>"
                         "<w:pPr><w:ind w:left=\"360\" w:hanging=\"240\"/></w:pPr></w:lvl></w:abstractNum>"
                         "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>");
}

// The caller's list is passed on, not started afresh, so that link numbers run on from one block
// to the next and stay unique in the document.
QString inlineRunsOf(const QString &text, QStringList &links)
{
    InlineParser parser(text);
    return docxInlineRuns(parser.parse(0, parser.size(), 0), DocxRunStyle {}, links);
}

// The lower bound of 1 matters for extreme proportions: an image 1 pixel wide and 100,000,000 high
// is scaled to a width of about 0.09, which would round to an extent of 0.
qint64 roundedEMU(double value)
{
    return std::max<qint64>(1, static_cast<qint64>(std::round(value)));
}

} // namespace

// Escapes both kinds of quotes too, so the result fits attribute values, such as image names and
// link targets, as well as element text. Callers pass raw text; escaping twice would turn "&amp;"
// into "&amp;amp;".
QString xmlEscaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // Working on whole scalars joins surrogate pairs, so an emoji is tested as one value above
    // 0xFFFF and not as two halves that the range check below would drop.
    const QList<uint> scalars = text.toUcs4();
    for (uint c : scalars) {
        switch (c) {
        case '&':
            out += QStringLiteral("&amp;");
            continue;
        case '<':
            out += QStringLiteral("&lt;");
            continue;
        case '>':
            out += QStringLiteral("&gt;");
            continue;
        case '"':
            out += QStringLiteral("&quot;");
            continue;
        case '\'':
            out += QStringLiteral("&apos;");
            continue;
        default:
            break;
        }
        // These are the characters XML 1.0 permits. Others are dropped without a trace, as even a
        // numeric reference to them would make the part malformed: "a", U+0001, "b" becomes "ab".
        const bool kept = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
            || (c >= 0x10000 && c <= 0x10FFFF);
        if (kept) {
            const char32_t scalar = c;
            out += QString::fromUcs4(&scalar, 1);
        }
    }
    return out;
}

// Elements are added in the order in which WordprocessingML lists run properties, with rStyle
// first; a new property belongs at its place in that order. With no flag set the result is empty,
// so plain runs carry no w:rPr.
QString docxRunProperties(const DocxRunStyle &style)
{
    QString props;
    if (style.link)
        props += QStringLiteral("<w:rStyle w:val=\"Hyperlink\"/>");
    if (style.code)
        props += QStringLiteral("<w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/>");
    if (style.bold)
        props += QStringLiteral("<w:b/>");
    if (style.italic)
        props += QStringLiteral("<w:i/>");
    if (style.strike)
        props += QStringLiteral("<w:strike/>");
    return props.isEmpty() ? QString() : QStringLiteral("<w:rPr>") + props + QStringLiteral("</w:rPr>");
}

// A line feed inside w:t would not show as a line break, so the text is split there and the pieces
// are joined with w:br within one run: "a\nb" gives two w:t elements. Empty text still gives a run
// with one empty w:t.
QString docxTextRun(const QString &text, const DocxRunStyle &style)
{
    QStringList pieces;
    // Without xml:space="preserve" a reader may strip outer spaces, such as the one after a list
    // marker or before the bracket of a refused link.
    for (const QString &piece : text.split(QLatin1Char('\n')))
        pieces << QStringLiteral("<w:t xml:space=\"preserve\">") + xmlEscaped(piece) + QStringLiteral("</w:t>");
    return QStringLiteral("<w:r>") + docxRunProperties(style) + pieces.join(QStringLiteral("<w:br/>")) + QStringLiteral("</w:r>");
}

// Walks the inline tree depth first and flattens it into runs, as WordprocessingML runs do not
// nest. Marks add up on the way down: italic inside bold reaches docxTextRun() with both flags
// set.
QString docxInlineRuns(const QList<MDInline> &nodes, const DocxRunStyle &style, QStringList &links)
{
    QString out;
    for (const MDInline &node : nodes) {
        switch (node.kind) {
        case MDInline::Kind::Text:
            out += docxTextRun(node.text, style);
            break;
        case MDInline::Kind::Bold: {
            // Changing a copy keeps the mark within this node's children; the siblings that follow
            // go on with the style passed in.
            DocxRunStyle inner = style;
            inner.bold = true;
            out += docxInlineRuns(node.children, inner, links);
            break;
        }
        case MDInline::Kind::Italic: {
            DocxRunStyle inner = style;
            inner.italic = true;
            out += docxInlineRuns(node.children, inner, links);
            break;
        }
        case MDInline::Kind::Strike: {
            DocxRunStyle inner = style;
            inner.strike = true;
            out += docxInlineRuns(node.children, inner, links);
            break;
        }
        // A leaf like Text: the node's own text is written and no children are visited, but marks
        // from outside, such as bold, still apply.
        case MDInline::Kind::Code: {
            DocxRunStyle inner = style;
            inner.code = true;
            out += docxTextRun(node.text, inner);
            break;
        }
        case MDInline::Kind::Link:
            // The target is appended first, so the list's size is its one-based number and the
            // first accepted link becomes rIdLink1, just as docxRelationshipsXML() counts. The
            // same target used twice is listed twice, under two ids.
            if (isAllowedLink(node.url)) {
                links << node.url;
                DocxRunStyle inner = style;
                inner.link = true;
                out += QStringLiteral("<w:hyperlink r:id=\"rIdLink") + QString::number(links.size()) + QStringLiteral("\">")
                    + docxInlineRuns(node.children, inner, links) + QStringLiteral("</w:hyperlink>");
            } else {
                // A refused link stays readable but not clickable: its children are written in the
                // surrounding style, followed by the address in brackets. It takes no number, so
                // the ids of the accepted links have no gaps.
                out += docxInlineRuns(node.children, style, links);
                out += docxTextRun(QStringLiteral(" (") + node.url + QStringLiteral(")"), style);
            }
            break;
        }
    }
    return out;
}

// All three arguments go in as they are, so runs and extraProperties must be finished XML. The
// style comes first because w:pPr requires w:pStyle ahead of its other children; with neither
// style nor extras w:pPr is left out.
QString docxParagraphXML(const QString &style, const QString &runs, const QString &extraProperties)
{
    QString out = QStringLiteral("<w:p>");
    if (!style.isEmpty() || !extraProperties.isEmpty()) {
        out += QStringLiteral("<w:pPr>");
        if (!style.isEmpty())
            out += QStringLiteral("<w:pStyle w:val=\"") + style + QStringLiteral("\"/>");
        out += extraProperties + QStringLiteral("</w:pPr>");
    }
    return out + runs + QStringLiteral("</w:p>");
}

QString docxBlockXML(const MDBlock &block, QStringList &links)
{
    switch (block.kind) {
    // The composed id must exist in docxStylesXML(), which defines Heading1 to Heading3.
    case MDBlock::Kind::Heading:
        return docxParagraphXML(QStringLiteral("Heading") + QString::number(block.level), inlineRunsOf(block.text, links));
    case MDBlock::Kind::Paragraph:
        return docxParagraphXML(QString(), inlineRunsOf(block.text, links));
    case MDBlock::Kind::Bullet:
        return docxParagraphXML(QString(), inlineRunsOf(block.text, links),
            QStringLiteral("<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"));
    // The marker is written as ordinary text, not as a Word list, so the note's own numbering is
    // shown and Word does not count again.
    case MDBlock::Kind::Numbered: {
        const QString marker = docxTextRun(block.marker + QLatin1Char(' '), DocxRunStyle {});
        return docxParagraphXML(QString(), marker + inlineRunsOf(block.text, links));
    }
    case MDBlock::Kind::Task: {
        const QString box = docxTextRun(block.done ? QStringLiteral("☑ ") : QStringLiteral("☐ "), DocxRunStyle {});
        return docxParagraphXML(QString(), box + inlineRunsOf(block.text, links));
    }
    case MDBlock::Kind::Quote:
        return docxParagraphXML(QStringLiteral("Quote"), inlineRunsOf(block.text, links));
    // The text bypasses InlineParser, so asterisks and brackets in code stay literal. Its line
    // feeds become w:br, which keeps the whole block in one shaded paragraph.
    case MDBlock::Kind::Code:
        return docxParagraphXML(QStringLiteral("Code"), docxTextRun(block.text, DocxRunStyle {}));
    // A rule is an empty paragraph with a bottom border; border sizes count eighths of a point, so
    // 6 is 0.75 pt.
    case MDBlock::Kind::Divider:
        return docxParagraphXML(QString(), QString(),
            QStringLiteral("<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"E4E3DE\"/></w:pBdr>"));
    }
    return QString();
}

// Takes a zero-based index but writes one-based numbers, which tie the picture to its relationship
// and its media file. The a: and pic: prefixes are declared here, while w:, r: and wp: come from
// the root in docxDocumentXML().
QString docxDrawingXML(const ExportImage &image, int index)
{
    const QString n = QString::number(index + 1);
    // One pixel at 96 dpi is 9525 EMU (914,400 / 96). Sizes below 1 count as 1, which keeps the
    // divisions below away from zero.
    const double w = static_cast<double>(std::max<qint64>(image.width, 1)) * 9525.0;
    const double h = static_cast<double>(std::max<qint64>(image.height, 1)) * 9525.0;
    // Shrinks to fit 17 by 24 cm, inside the page margins, and never enlarges. For 1600 x 1200
    // pixels, 15,240,000 by 11,430,000 EMU, the width decides: the factor is about 0.4016 and the
    // result 6,120,000 by 4,590,000.
    const double scale = std::min({ 1.0, 6'120'000.0 / w, 8'640'000.0 / h });
    const QString cx = QString::number(roundedEMU(w * scale));
    const QString cy = QString::number(roundedEMU(h * scale));
    const QString name = xmlEscaped(image.meta.name);
    return QStringLiteral("<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"") + cx
        + QStringLiteral("\" cy=\"") + cy + QStringLiteral("\"/>") + QStringLiteral("<wp:docPr id=\"") + n
        + QStringLiteral("\" name=\"") + name + QStringLiteral("\"/>") + QStringLiteral("<a:graphic xmlns:a=\"") + kDrawingNS
        + QStringLiteral("\"><a:graphicData uri=\"") + kPictureNS + QStringLiteral("\">") + QStringLiteral("<pic:pic xmlns:pic=\"")
        + kPictureNS + QStringLiteral("\"><pic:nvPicPr><pic:cNvPr id=\"") + n + QStringLiteral("\" name=\"") + name
        + QStringLiteral("\"/><pic:cNvPicPr/></pic:nvPicPr>") + QStringLiteral("<pic:blipFill><a:blip r:embed=\"rIdImage") + n
        + QStringLiteral("\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>")
        + QStringLiteral("<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"") + cx + QStringLiteral("\" cy=\"") + cy
        + QStringLiteral("\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>")
        + QStringLiteral("</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>");
}

// w:sectPr has to be the last child of the body. Its sizes are twentieths of a point: an A4 page
// with margins of 1134, about 2 cm. Wider margins would also call for a smaller width limit in
// docxDrawingXML().
QString docxDocumentXML(const QString &paragraphs)
{
    return kXMLHead + QStringLiteral("<w:document xmlns:w=\"") + kMainNS + QStringLiteral("\" xmlns:r=\"") + kRelNS
        + QStringLiteral("\" xmlns:wp=\"") + kWPNS + QStringLiteral("\"><w:body>") + paragraphs
        + QStringLiteral("<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/>")
        + QStringLiteral("<w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" w:left=\"1134\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/>")
        + QStringLiteral("</w:sectPr></w:body></w:document>");
}

QString docxRelationshipsXML(const QStringList &links, int imageCount)
{
    // Leaves the element open after the target, so that each caller closes it and hyperlinks can
    // add one more attribute first. The target must already be escaped.
    const auto rel = [](const QString &id, const QString &type, const QString &target) {
        return QStringLiteral("<Relationship Id=\"") + id + QStringLiteral("\" Type=\"") + kRelNS + type
            + QStringLiteral("\" Target=\"") + target + QLatin1Char('"');
    };
    QString out = kXMLHead + QStringLiteral("<Relationships xmlns=\"") + kPackageRelNS + QStringLiteral("\">");
    out += rel(QStringLiteral("rIdStyles"), QStringLiteral("/styles"), QStringLiteral("styles.xml")) + QStringLiteral("/>");
    out += rel(QStringLiteral("rIdNumbering"), QStringLiteral("/numbering"), QStringLiteral("numbering.xml")) + QStringLiteral("/>");
    for (int n = 1; n <= imageCount; ++n)
        out += rel(QStringLiteral("rIdImage") + QString::number(n), QStringLiteral("/image"),
                   QStringLiteral("media/image") + QString::number(n) + QStringLiteral(".jpg"))
            + QStringLiteral("/>");
    // TargetMode="External" marks the target as an address; without it a reader would look for a
    // part of that name inside the package.
    for (qsizetype n = 0; n < links.size(); ++n)
        out += rel(QStringLiteral("rIdLink") + QString::number(n + 1), QStringLiteral("/hyperlink"), xmlEscaped(links[n]))
            + QStringLiteral(" TargetMode=\"External\"/>");
    return out + QStringLiteral("</Relationships>");
}

// w:sz counts half points, so 36 gives 18 pt. w:keepNext holds a heading on the same page as the
// paragraph after it, and w:next returns to Normal when the user types on.
QString docxHeadingStyleXML(const QString &styleID, const QString &name, int halfPoints)
{
    return QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"") + styleID + QStringLiteral("\"><w:name w:val=\"") + name
        + QStringLiteral("\"/><w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>")
        + QStringLiteral("<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"80\"/></w:pPr><w:rPr><w:b/><w:color w:val=\"1A1A18\"/><w:sz w:val=\"")
        + QString::number(halfPoints) + QStringLiteral("\"/></w:rPr></w:style>");
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The style ids must match those used elsewhere: Title, Quote, Code and the headings in
// paragraphs, Hyperlink in docxRunProperties().
const QString &docxStylesXML()
{
    static const QString styles = kXMLHead + QStringLiteral("<w:styles xmlns:w=\"") + kMainNS + QStringLiteral("\">")
        + QStringLiteral("<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\" w:eastAsia=\"Calibri\"/>"
                         "<w:sz w:val=\"22\"/><w:lang w:val=\"tr-TR\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>"
                         "<w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>")
        + QStringLiteral("<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>")
        + docxHeadingStyleXML(QStringLiteral("Title"), QStringLiteral("Title"), 44)
        + docxHeadingStyleXML(QStringLiteral("Heading1"), QStringLiteral("heading 1"), 36)
        + docxHeadingStyleXML(QStringLiteral("Heading2"), QStringLiteral("heading 2"), 30)
        + docxHeadingStyleXML(QStringLiteral("Heading3"), QStringLiteral("heading 3"), 26)
        + QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/>"
                         "<w:pPr><w:pBdr><w:left w:val=\"single\" w:sz=\"12\" w:space=\"8\" w:color=\"C2410C\"/></w:pBdr><w:ind w:left=\"240\"/></w:pPr>"
                         "<w:rPr><w:color w:val=\"5E5D58\"/></w:rPr></w:style>")
        + QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><w:basedOn w:val=\"Normal\"/>"
                         "<w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F1F0EC\"/></w:pPr>"
                         "<w:rPr><w:rFonts w:ascii=\"Menlo\" w:hAnsi=\"Menlo\" w:cs=\"Menlo\"/><w:sz w:val=\"20\"/></w:rPr></w:style>")
        + QStringLiteral("<w:style w:type=\"character\" w:styleId=\"Hyperlink\"><w:name w:val=\"Hyperlink\"/>"
                         "<w:rPr><w:color w:val=\"C2410C\"/><w:u w:val=\"single\"/></w:rPr></w:style>")
        + QStringLiteral("</w:styles>");
    return styles;
}

namespace {

void writeNoteDocxInto(ZipWriter &zip, const ExportNote &note, const std::vector<ExportImage> &images)
{
    QStringList links;
    // The title does not go through InlineParser, so Markdown marks in it are not interpreted.
    QString paragraphs = docxParagraphXML(QStringLiteral("Title"),
        docxInlineRuns({ MDInline::plain(cleanNoteTitle(note.title)) }, DocxRunStyle {}, links));
    for (const MDBlock &block : parseMarkdownBlocks(normalizeNoteBody(note.body)))
        paragraphs += docxBlockXML(block, links);
    // Pictures follow the text in the order of the vector; the loop that stores the files below
    // uses the same index, so both must see the same vector.
    for (std::size_t i = 0; i < images.size(); ++i)
        paragraphs += docxParagraphXML(QString(), docxDrawingXML(images[i], static_cast<int>(i)));
    for (const AttachmentMeta &meta : note.attachments) {
        // Matched by id, not by name or type, so an attachment for which no image was prepared is
        // still mentioned by its name.
        const bool isImage = std::any_of(images.begin(), images.end(), [&](const ExportImage &img) { return img.meta.id == meta.id; });
        if (!isImage)
            paragraphs += docxParagraphXML(QString(), docxTextRun(meta.name, DocxRunStyle {}));
    }

    // The callback holds a reference to the local bytes, which relies on add() running it before
    // it returns.
    const auto text = [&zip](const QString &name, const QString &xml) {
        const QByteArray bytes = xml.toUtf8();
        zip.add(name, std::nullopt, [&bytes](const ZipWriter::ChunkWriter &write) { write(bytes); });
    };
    text(QStringLiteral("[Content_Types].xml"), contentTypesXML());
    text(QStringLiteral("_rels/.rels"), packageRelationshipsXML());
    text(QStringLiteral("word/document.xml"), docxDocumentXML(paragraphs));
    // Depends on the body being complete: every link must be in the list, and the image count must
    // equal the number of drawings, or an id in the document would lead nowhere.
    text(QStringLiteral("word/_rels/document.xml.rels"), docxRelationshipsXML(links, static_cast<int>(images.size())));
    text(QStringLiteral("word/styles.xml"), docxStylesXML());
    text(QStringLiteral("word/numbering.xml"), numberingXML());
    for (std::size_t i = 0; i < images.size(); ++i)
        zip.addFile(QStringLiteral("word/media/image") + QString::number(i + 1) + QStringLiteral(".jpg"), images[i].file, std::nullopt);
    zip.finish();
}

} // namespace

void writeNoteDocx(const ExportNote &note, const std::vector<ExportImage> &images, const QString &destination)
{
    ZipWriter zip(destination);
    writeNoteDocxInto(zip, note, images);
}

// Takes over the descriptor and moves it into the ZIP writer, so the caller has no use of it
// afterwards.
void writeNoteDocx(const ExportNote &note, const std::vector<ExportImage> &images, platform::FileDescriptor out)
{
    ZipWriter zip(std::move(out));
    writeNoteDocxInto(zip, note, images);
}

} // namespace pellum
