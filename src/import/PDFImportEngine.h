#pragma once

// The PDF import's engine on this system: poppler reads the document and
// draws pages, Tesseract recognises the pages without usable text.

#include "import/PDFImportController.h"
#include "import/PdfOcr.h"

#include <QImage>

#include <atomic>
#include <vector>

namespace pellum {

PDFImportEngine systemPDFImportEngine();

// Recognises one page image: Turkish and English together; when that pass
// cannot run, each language that still loads alone, marked low quality.
// Never fails; a stop gives an empty list.
std::vector<PdfOcr::Observation> recognizeWithFallback(const QImage &page, const std::atomic<bool> &stop);

} // namespace pellum
