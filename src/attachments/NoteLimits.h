#pragma once

#include "vault/AttachmentMeta.h"
#include "vault/NotePayload.h"
#include "vault/Sealing.h"

#include <QString>

#include <optional>

namespace pellum {

// A note holds fewer than this many JPEG images.
inline constexpr int kMaxImagesPerNote = 50;
// The longest sealed item text a note may have.
inline constexpr qint64 kMaxSealedNoteLength = kMaxSealedItemLength;
// The longest body the note editor edits, in UTF-16 units: more than any
// note holds that seals within kMaxSealedNoteLength (each unit takes at
// least a byte, and the sealed text is a third longer than what it seals).
// A longer body (written by another program, or an older one) opens
// read-only, and no view of a body shows more of it.
inline constexpr qsizetype kMaxEditedBodyLength = kMaxSealedNoteLength / 4 * 3;

// Whether the MIME type names a JPEG image: its first non-empty piece
// between ";", trimmed of spaces and tabs and lowercased, is "image/jpeg".
bool isJPEGImage(const QString &mime);

// Whether the note's payload, with the descriptor appended to its
// attachments, still seals within kMaxSealedNoteLength. A payload that does
// not encode does not fit.
bool noteFitsWith(const NotePayload &payload, const AttachmentMeta &adding);

// Whether the note may take one more image: fewer than 50 JPEG images, and,
// when the new descriptor is given, the payload with it still fits.
bool noteCanTakeImage(const NotePayload &payload, const std::optional<AttachmentMeta> &adding);

} // namespace pellum
