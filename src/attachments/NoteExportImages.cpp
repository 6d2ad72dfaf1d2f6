/*
 * Runs an image through the import pipeline and hands on its JPEG bytes with their pixel size.
 */
#include "attachments/NoteExportImages.h"

#include "attachments/ImagePipeline.h"

namespace pellum {

NoteExporter::PreparedImage prepareNoteExportImage(const QByteArray &bytes)
{
    ProcessedImage processed = processImageBytes(bytes);
    return { std::move(processed.jpeg), processed.info.width, processed.info.height };
}

} // namespace pellum
