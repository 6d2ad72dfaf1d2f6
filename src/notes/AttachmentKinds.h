#pragma once

// Which of the editor's three attachment lists a descriptor belongs to, by
// its MIME type: recordings ("audio/…"), JPEG images, and every other file.

#include "vault/AttachmentMeta.h"

#include <QString>

#include <vector>

namespace pellum {

enum class AttachmentKind { voice, image, file };

AttachmentKind attachmentKind(const AttachmentMeta &meta);
// The descriptors of one kind, in their order.
std::vector<AttachmentMeta> attachmentsOfKind(const std::vector<AttachmentMeta> &all, AttachmentKind kind);

} // namespace pellum
