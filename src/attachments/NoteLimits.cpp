/*
 * Answers whether a note can take one more image: its JPEG attachments are counted first, then the
 * grown payload is encoded as a trial and its sealed length checked.
 */
#include "attachments/NoteLimits.h"

#include "platform/UnicodeText.h"
#include "vault/JSONValue.h"

#include <QStringList>

namespace pellum {

bool isJPEGImage(const QString &mime)
{
    // Empty pieces are dropped, so ";IMAGE/JPEG ; q=1" still counts as JPEG.
    const QStringList pieces = mime.split(u';', Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? QString() : pieces.first();
    return platform::trimmedSpacesAndTabs(first).toString().toLower() == QLatin1String("image/jpeg");
}

bool noteFitsWith(const NotePayload &payload, const AttachmentMeta &adding)
{
    NotePayload grown = payload;
    grown.attachments.push_back(adding);
    QByteArray encoded;
    try {
        encoded = grown.encode();
    } catch (const JSONWriteError &) {
        return false;
    }
    // No length at all counts as not fitting.
    const std::optional<qint64> length = sealedItemLength(encoded.size());
    return length && *length <= kMaxSealedNoteLength;
}

bool noteCanTakeImage(const NotePayload &payload, const std::optional<AttachmentMeta> &adding)
{
    int images = 0;
    for (const AttachmentMeta &meta : payload.attachments) {
        if (isJPEGImage(meta.mime))
            ++images;
    }
    // 49 images leave room for one more, 50 do not.
    if (images >= kMaxImagesPerNote)
        return false;
    if (!adding)
        return true;
    return noteFitsWith(payload, *adding);
}

} // namespace pellum
