#pragma once

// A PDF document made of given pages for the import tests: what each page's
// recognition finds is given too, and the build's requests are counted.

#include "import/PDFImportController.h"

#include <QImage>

#include <map>
#include <memory>
#include <functional>
#include <mutex>

namespace pellum::test {

inline constexpr double kPageWidth = 595;
inline constexpr double kPageHeight = 842;

inline PdfPage textPage(const QString &text)
{
    PdfLine line;
    line.text = text;
    line.size = 10.5;
    line.x = 72;
    line.top = 300;
    return PdfPage { kPageWidth, kPageHeight, { line } };
}

inline PdfPage blankPage()
{
    return PdfPage { kPageWidth, kPageHeight, {} };
}

inline PdfOcr::Observation seen(const QString &text, bool lowQuality = false)
{
    return PdfOcr::Observation { text, QRectF(0.1, 0.5, 0.5, 0.02), lowQuality };
}

// A document made of given pages; what recognition finds per page is given
// too. Counts what the build asks of it.
struct FakeDocument {
    std::vector<PdfPage> pages;
    std::map<int, std::vector<PdfOcr::Observation>> recognised;
    std::optional<PdfImportError::Kind> openFailure;
    std::mutex mutex;
    int recognitions = 0;
    int openSources = 0; // under the mutex
    // Run on the reading thread before a page is read: a test holds the
    // build there, or makes the page fail by throwing.
    std::function<void(int index)> beforePage;
};

class FakeSource : public PdfSource {
public:
    explicit FakeSource(std::shared_ptr<FakeDocument> doc)
        : doc_(std::move(doc))
    {
        std::lock_guard lock(doc_->mutex);
        ++doc_->openSources;
    }
    ~FakeSource() override
    {
        std::lock_guard lock(doc_->mutex);
        --doc_->openSources;
    }
    int pageCount() const override { return int(doc_->pages.size()); }
    std::optional<PdfPage> page(int index) override
    {
        if (doc_->beforePage)
            doc_->beforePage(index);
        return doc_->pages[std::size_t(index)];
    }
    QImage renderForRecognition(int index) override
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.setText(QStringLiteral("page"), QString::number(index));
        return image;
    }

private:
    std::shared_ptr<FakeDocument> doc_;
};

inline PDFImportEngine engineFor(const std::shared_ptr<FakeDocument> &doc, int pageReaders = 0)
{
    PDFImportEngine engine;
    engine.pageReaders = pageReaders;
    engine.open = [doc](const QByteArray &, const std::atomic<bool> &) -> std::unique_ptr<PdfSource> {
        if (doc->openFailure)
            throw PdfImportError(*doc->openFailure);
        return std::make_unique<FakeSource>(doc);
    };
    engine.recognize = [doc](const QImage &image, const std::atomic<bool> &) {
        std::lock_guard lock(doc->mutex);
        ++doc->recognitions;
        const int index = image.text(QStringLiteral("page")).toInt();
        const auto found = doc->recognised.find(index);
        return found == doc->recognised.end() ? std::vector<PdfOcr::Observation> {} : found->second;
    };
    return engine;
}

} // namespace pellum::test
