#pragma once

// What the Word and Markdown-folder import tests share: small real images,
// Word documents built in memory, and an attacher that stores each picture's
// descriptor on the note the way the attachment coordinator does.

#include "import/WordImportController.h"
#include "import/ZipFixture.h"
#include "vault/Vault.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QImage>
#include <QImageWriter>
#include <QUuid>

#include <memory>
#include <vector>

#include <ostream>

// Readable failure output for texts and lists of texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellum::test {

inline QByteArray imageBytes(int width, int height, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// Word's XML around the paragraphs of a body.
inline QByteArray wordDocumentXML(const QByteArray &paragraphs)
{
    return "<?xml version=\"1.0\"?><w:document "
           "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
           "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>"
        + paragraphs + "</w:body></w:document>";
}

inline QByteArray wordParagraph(const QByteArray &text, const QByteArray &style = {})
{
    const QByteArray properties = style.isEmpty() ? QByteArray() : "<w:pPr><w:pStyle w:val=\"" + style + "\"/></w:pPr>";
    return "<w:p>" + properties + "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>";
}

inline QByteArray wordPicture(const QByteArray &relationshipID)
{
    return "<w:p><w:r><w:drawing><a:blip xmlns:a=\"x\" r:embed=\"" + relationshipID + "\"/></w:drawing></w:r></w:p>";
}

struct WordPicture {
    QByteArray bytes; // empty: linked outside the file
    QString extension = QStringLiteral("png");
};

// A document with an optional heading paragraph, text paragraphs, and the
// pictures after them in the given order.
inline QByteArray wordDocument(const QByteArray &text, const std::vector<WordPicture> &pictures = {},
    const QByteArray &extraEntryName = {}, qsizetype extraEntryBytes = 0)
{
    using namespace ziptest;
    QByteArray body = text.isEmpty() ? QByteArray() : wordParagraph(text);
    QByteArray rels;
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const QByteArray id = "rIdP" + QByteArray::number(qulonglong(i));
        body += wordPicture(id);
        if (pictures[i].bytes.isEmpty()) {
            rels += "<Relationship Id=\"" + id + "\" Target=\"https://example.org/p" + QByteArray::number(qulonglong(i))
                + ".png\" TargetMode=\"External\"/>";
            continue;
        }
        const QString name = QStringLiteral("media/image%1.%2").arg(i + 1).arg(pictures[i].extension);
        rels += "<Relationship Id=\"" + id + "\" Target=\"" + name.toUtf8() + "\"/>";
        entries.push_back(stored(QStringLiteral("word/") + name, pictures[i].bytes));
    }
    entries.insert(entries.begin(), deflated(QStringLiteral("word/document.xml"), wordDocumentXML(body)));
    if (!rels.isEmpty())
        entries.push_back(stored(QStringLiteral("word/_rels/document.xml.rels"),
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels
                + "</Relationships>"));
    if (!extraEntryName.isEmpty())
        entries.push_back(stored(QString::fromUtf8(extraEntryName), QByteArray(extraEntryBytes, 'p')));
    return makeZip(entries);
}

// Stores each picture's descriptor on the note, as the coordinator does
// once the file is encrypted; refuses a note that is gone or full.
struct RecordingAttacher {
    std::function<Vault *()> vault;
    std::vector<ProcessedImage> seen;
    bool hold = false; // each attach waits until released
    bool failAll = false;
    int entered = 0;

    AttachImportedImage attacher()
    {
        return [this](QString noteID, ProcessedImage image, QString name) { return run(this, noteID, image, name); };
    }

    static QCoro::Task<void> run(RecordingAttacher *self, QString noteID, ProcessedImage image, QString name)
    {
        ++self->entered;
        while (self->hold)
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        if (self->failAll)
            throw std::runtime_error("attach refused");
        Vault *v = self->vault ? self->vault() : nullptr;
        if (!v)
            throw std::runtime_error("locked");
        AttachmentMeta meta;
        meta.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        meta.name = name;
        meta.mime = QStringLiteral("image/jpeg");
        meta.size = image.jpeg.size();
        meta.createdAt = QStringLiteral("2024-06-01T12:00:00.000Z");
        meta.width = image.info.width;
        meta.height = image.info.height;
        meta.thumb = image.info.thumb;
        v->addAttachment(noteID, meta);
        self->seen.push_back(std::move(image));
    }
};

} // namespace pellum::test
