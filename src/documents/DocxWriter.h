#pragma once

// One note as a Word document: a minimal WordprocessingML package written
// with the ZIP writer. The title becomes a title paragraph, each Markdown
// block one paragraph with its inline marks and links, the JPEG images
// inline pictures and the other attachments' names plain paragraphs.

#include "documents/ExportJob.h"
#include "markdown/InlineParser.h"
#include "markdown/MDBlock.h"
#include "platform/FileDescriptor.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace pellum {

// One JPEG image of a note, prepared in a memory file of the run.
struct ExportImage {
    AttachmentMeta meta;
    QString file;
    qint64 width = 0;
    qint64 height = 0;

    friend bool operator==(const ExportImage &, const ExportImage &) = default;
};

struct DocxRunStyle {
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool link = false;
    bool strike = false;
};

// Writes the complete .docx at destination (owner-only). ZIP writer and
// file errors pass through; a partial file is the caller's to discard.
void writeNoteDocx(const ExportNote &note, const std::vector<ExportImage> &images, const QString &destination);
// The same into an open, empty file (a memory file), which it closes.
void writeNoteDocx(const ExportNote &note, const std::vector<ExportImage> &images, platform::FileDescriptor out);

// The building blocks, each giving XML text.
QString xmlEscaped(const QString &text);
QString docxRunProperties(const DocxRunStyle &style);
QString docxTextRun(const QString &text, const DocxRunStyle &style);
// links collects the targets of accepted links; the n-th is "rIdLink<n>".
QString docxInlineRuns(const QList<MDInline> &nodes, const DocxRunStyle &style, QStringList &links);
QString docxParagraphXML(const QString &style, const QString &runs, const QString &extraProperties = {});
QString docxBlockXML(const MDBlock &block, QStringList &links);
QString docxDrawingXML(const ExportImage &image, int index);
QString docxDocumentXML(const QString &paragraphs);
QString docxRelationshipsXML(const QStringList &links, int imageCount);
QString docxHeadingStyleXML(const QString &styleID, const QString &name, int halfPoints);
const QString &docxStylesXML();

} // namespace pellum
