/*
 * Sorts attachments into kinds by their normalized MIME type, so the spelling in the descriptor is
 * not compared directly.
 */
#include "notes/AttachmentKinds.h"

namespace pellum {

AttachmentKind attachmentKind(const AttachmentMeta &meta)
{
    const QString type = normalizedMIMEType(meta.mime);
    if (type.startsWith(QLatin1String("audio/")))
        return AttachmentKind::voice;
    // Other image types, "image/png" for one, fall through to file.
    if (type == QLatin1String("image/jpeg"))
        return AttachmentKind::image;
    return AttachmentKind::file;
}

std::vector<AttachmentMeta> attachmentsOfKind(const std::vector<AttachmentMeta> &all, AttachmentKind kind)
{
    std::vector<AttachmentMeta> out;
    for (const auto &meta : all)
        if (attachmentKind(meta) == kind)
            out.push_back(meta);
    return out;
}

} // namespace pellum
