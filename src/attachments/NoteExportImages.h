#pragma once

// The image step of the note export: a note's JPEG goes through the same
// pipeline as every imported picture before a PDF or Word file embeds it.
// The export lives in a library below this one, so it is handed this step.

#include "documents/NoteExporter.h"

namespace pellum {

// processImageBytes of the fetched image: a JPEG without metadata, at most
// 2560 pixels on its longer side, with its size. Throws what the pipeline
// throws for bytes it cannot use.
NoteExporter::PreparedImage prepareNoteExportImage(const QByteArray &bytes);

} // namespace pellum
