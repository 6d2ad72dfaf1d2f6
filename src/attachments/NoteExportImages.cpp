#include "attachments/NoteExportImages.h"

#include "attachments/ImagePipeline.h"

namespace pellum {

NoteExporter::PreparedImage prepareNoteExportImage(const QString &file)
{
    ProcessedImage processed = processImageFile(file);
    return { std::move(processed.jpeg), processed.info.width, processed.info.height };
}

} // namespace pellum
