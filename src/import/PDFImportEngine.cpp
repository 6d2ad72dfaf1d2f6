/*
 * Supplies the import's engine: repairing a file's bytes, opening them as a page source, and
 * recognising text in a drawn page. Opening yields a SystemPdfSource, which takes a page's lines
 * from the document, with a second content reader beside it when the two agree, and draws pages
 * for recognition. The drawn image carries its resolution with it, and recognizeWithFallback turns
 * that back into dpi. Sources keep only a reference to the stop flag, so the flag has to outlive
 * them.
 */
#include "import/PDFImportEngine.h"

#include "import/PdfContentStreams.h"
#include "import/PdfDocument.h"
#include "import/PdfPageText.h"
#include "import/PdfRepair.h"
#include "import/TextRecognizer.h"

#include <cmath>
#include <mutex>

namespace pellum {

namespace {

constexpr double inchesPerMetre = 39.37007874015748;

// The installed languages do not change while the program runs.
const QStringList &supportedLanguages()
{
    // Concurrent first callers wait here until one of them has filled the list; after that it is
    // only read, so handing out a reference is enough.
    static std::once_flag once;
    static QStringList languages;
    std::call_once(once, [] { languages = recognitionLanguages(); });
    return languages;
}

class SystemPdfSource final : public PdfSource {
public:
    SystemPdfSource(QByteArray data, std::unique_ptr<PdfDocument> document, const std::atomic<bool> &stop)
        : data_(std::move(data))
        , document_(std::move(document))
        , content_(PdfContentDocument::open(data_))
        , stop_(stop)
    {
        // Drawing order only where both readers see the same pages.
        if (content_ && content_->pageCount() != document_->pageCount())
            content_.reset();
    }

    int pageCount() const override { return document_->pageCount(); }

    std::optional<PdfPage> page(int index) override
    {
        return extractPageLines(*document_, content_.get(), index, stop_);
    }

    QImage renderForRecognition(int index) override
    {
        // Without a size or a render size the result is a null image, which makes buildPreview
        // skip the page and keep the lines it already has.
        const std::optional<QSizeF> size = document_->pageSize(index);
        if (!size)
            return QImage();
        const std::optional<PdfOcr::RenderSize> render = PdfOcr::renderSize(size->width(), size->height());
        if (!render)
            return QImage();
        QImage image = document_->render(index, render->scale, render->pixels, stop_);
        if (image.isNull())
            return image;
        // The recogniser reads the resolution back from the image.
        const int dotsPerMetre = int(std::lround(72.0 * render->scale * inchesPerMetre));
        // A scale of 2 is 144 dpi, stored as 5669 dots per metre; recognizeWithFallback gets about
        // 143.99 back.
        image.setDotsPerMeterX(dotsPerMetre);
        image.setDotsPerMeterY(dotsPerMetre);
        return image;
    }

private:
    // Declared first so that it is filled before content_ opens on it and destroyed after both
    // readers. It shares its buffer with the array the document was opened on; changing it would
    // detach it from that buffer.
    QByteArray data_; // the document reads from these bytes
    std::unique_ptr<PdfDocument> document_;
    std::unique_ptr<PdfContentDocument> content_; // reads data_ in place too
    const std::atomic<bool> &stop_;
};

std::vector<PdfOcr::Observation> observationsOf(const std::vector<RecognizedText> &found, bool lowQuality)
{
    std::vector<PdfOcr::Observation> out;
    out.reserve(found.size());
    for (const RecognizedText &t : found)
        out.push_back(PdfOcr::Observation { t.text, t.box, lowQuality });
    return out;
}

} // namespace

std::vector<PdfOcr::Observation> recognizeWithFallback(const QImage &page, const std::atomic<bool> &stop)
{
    const double dpi = page.dotsPerMeterX() > 0 ? page.dotsPerMeterX() / inchesPerMetre : 72.0;
    const QStringList languages = PdfOcr::languages(supportedLanguages());
    // A pass that ran but found no text also ends here, with an empty list; the single languages
    // are tried only when there was no result at all.
    if (const auto found = recognizeText(page, dpi, languages, stop))
        return observationsOf(*found, false);
    if (stop.load())
        return {};
    // The first language that gives a result wins, in the order of the list; results of several
    // languages are not merged.
    for (const QString &language : supportedLanguages()) {
        if (const auto found = recognizeText(page, dpi, { language }, stop))
            return observationsOf(*found, true);
        if (stop.load())
            return {};
    }
    return {};
}

PDFImportEngine systemPDFImportEngine()
{
    PDFImportEngine engine;
    engine.repair = [](const QByteArray &data, const std::atomic<bool> &stop) {
        return repairedPdf(data, stop).value_or(data);
    };
    engine.open = [](const QByteArray &data, const std::atomic<bool> &stop) -> std::unique_ptr<PdfSource> {
        PdfDocument::OpenStatus status = PdfDocument::OpenStatus::unreadable;
        std::unique_ptr<PdfDocument> document = PdfDocument::open(data, &status);
        // Tested before the null check, so that a locked file gets its own error instead of the
        // general unreadable one.
        if (status == PdfDocument::OpenStatus::locked)
            throw PdfImportError(PdfImportError::Kind::locked);
        if (!document)
            throw PdfImportError(PdfImportError::Kind::unreadable);
        return std::make_unique<SystemPdfSource>(data, std::move(document), stop);
    };
    engine.recognize = recognizeWithFallback;
    return engine;
}

} // namespace pellum
