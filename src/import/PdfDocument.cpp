/*
 * Reads a PDF through two poppler front-ends opened on the same bytes: the Qt one supplies page
 * sizes, words, boxes and images, the C++ one only the fonts. open() silences their messages,
 * refuses unreadable or locked files and hands both readers to one document object. lines() pairs
 * the words of the two by index and text, then follows the library's word links to form lines.
 * Text extraction and drawing poll the caller's stop flag and give no result once it is raised.
 */
#include "import/PdfDocument.h"

#include <poppler-qt6.h>

#include <poppler-document.h>
#include <poppler-page.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace pellum {

namespace {

// The PDF reader reports damage in a file on standard error; this program
// writes no log, and a damaged page shows as unreadable instead.
void silenceReaderMessages()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) { }, QVariant());
        poppler::set_debug_error_function([](const std::string &, void *) { }, nullptr);
    });
}

// Both front-ends hold a word's text as UTF-16; compared as it is, it needs
// no conversion per word.
bool sameText(const poppler::ustring &theirs, const QString &ours)
{
    // Lengths are compared first, so the element comparison cannot run past the shorter text.
    return qsizetype(theirs.size()) == ours.size()
        && std::equal(theirs.begin(), theirs.end(), ours.utf16(), [](unsigned short a, unsigned short b) { return a == b; });
}

// Called by poppler while it works. The closure carries the flag's address as an integer, so the
// flag has to live until the poppler call returns.
bool stopRequested(const QVariant &closure)
{
    const auto *stop = reinterpret_cast<const std::atomic<bool> *>(closure.value<quintptr>());
    return stop && stop->load();
}

class PopplerDocument final : public PdfDocument {
public:
    PopplerDocument(std::unique_ptr<Poppler::Document> document, std::unique_ptr<poppler::document> fonts)
        : document_(std::move(document))
        , fonts_(std::move(fonts))
    {
        document_->setRenderHint(Poppler::Document::Antialiasing, true);
        document_->setRenderHint(Poppler::Document::TextAntialiasing, true);
        document_->setPaperColor(Qt::white);
    }

    int pageCount() const override { return document_->numPages(); }

    std::optional<QSizeF> pageSize(int index) const override
    {
        const std::unique_ptr<Poppler::Page> page = document_->page(index);
        if (!page)
            return std::nullopt;
        return page->pageSizeF();
    }

    std::optional<std::vector<PdfWordLine>> lines(int index, const std::atomic<bool> &stop) const override
    {
        const std::unique_ptr<Poppler::Page> page = document_->page(index);
        if (!page)
            return std::nullopt;
        const QVariant closure = QVariant::fromValue(reinterpret_cast<quintptr>(&stop));
        std::vector<std::unique_ptr<Poppler::TextBox>> words
            = page->textList(Poppler::Page::Rotate0, stopRequested, closure);
        // An interrupted extraction may hand back part of the words, so the list is dropped rather
        // than passed on as a whole page.
        if (stop.load())
            return std::nullopt;

        // Fonts come from the second reader of the same text: its words pair
        // with these by index and text.
        std::vector<poppler::text_box> fontWords;
        // Fonts are optional: without the second reader or its page the list stays empty, and the
        // words keep an empty font name and size 0.
        if (fonts_) {
            if (std::unique_ptr<poppler::page> fontPage { fonts_->create_page(index) })
                fontWords = fontPage->text_list(poppler::page::text_list_include_font);
        }

        std::map<const Poppler::TextBox *, std::size_t> position;
        for (std::size_t i = 0; i < words.size(); ++i)
            position[words[i].get()] = i;
        // Marks words that another word leads to, as these cannot begin a line. For A→B and a lone
        // C the marks are false, true, false, giving the lines "A B" and "C".
        std::vector<bool> continues(words.size(), false);
        for (const auto &word : words) {
            if (const Poppler::TextBox *next = word->nextWord()) {
                const auto found = position.find(next);
                if (found != position.end())
                    continues[found->second] = true;
            }
        }

        std::vector<bool> used(words.size(), false);
        std::vector<PdfWordLine> out;
        for (std::size_t start = 0; start < words.size(); ++start) {
            if (continues[start] || used[start])
                continue;
            PdfWordLine line;
            for (const Poppler::TextBox *word = words[start].get(); word;) {
                const auto found = position.find(word);
                // Ends the line at a word outside the list or one already taken, so a chain that
                // loops or runs into another cannot repeat words or go on for ever.
                if (found == position.end() || used[found->second])
                    break;
                const std::size_t i = found->second;
                used[i] = true;
                PdfWord w;
                w.text = word->text();
                w.box = word->boundingBox();
                w.spaceAfter = word->hasSpaceAfter();
                // An index match alone could give a word its neighbour's font; where the texts
                // differ, the font stays unknown.
                if (i < fontWords.size() && sameText(fontWords[i].text(), w.text)) {
                    w.fontName = QString::fromStdString(fontWords[i].get_font_name());
                    w.fontSize = fontWords[i].get_font_size();
                }
                line.words.push_back(std::move(w));
                word = word->nextWord();
            }
            if (!line.words.empty())
                out.push_back(std::move(line));
        }
        // Words that only others point at (a chain cut by the library) still
        // make lines of their own.
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (used[i])
                continue;
            PdfWordLine line;
            PdfWord w;
            w.text = words[i]->text();
            w.box = words[i]->boundingBox();
            line.words.push_back(std::move(w));
            out.push_back(std::move(line));
        }
        return out;
    }

    QImage render(int index, double scale, QSize pixels, const std::atomic<bool> &stop) const override
    {
        const std::unique_ptr<Poppler::Page> page = document_->page(index);
        if (!page || pixels.isEmpty())
            return QImage();
        const QVariant closure = QVariant::fromValue(reinterpret_cast<quintptr>(&stop));
        // A point is 1/72 inch, so a scale of 2 means 144 dpi, and a page 600 points wide is drawn
        // 1200 pixels wide before the cut to `pixels`.
        const double dpi = 72.0 * scale;
        QImage image = page->renderToImage(dpi, dpi, 0, 0, pixels.width(), pixels.height(), Poppler::Page::Rotate0,
            nullptr, nullptr, stopRequested, closure);
        // A stopped drawing can leave a half-painted image, which would otherwise pass for the
        // page.
        if (stop.load())
            return QImage();
        return image;
    }

private:
    std::unique_ptr<Poppler::Document> document_;
    std::unique_ptr<poppler::document> fonts_;
};

} // namespace

PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::open(const QByteArray &data, OpenStatus *status)
{
    const auto fail = [status](OpenStatus why) -> std::unique_ptr<PdfDocument> {
        if (status)
            *status = why;
        return nullptr;
    };
    // Comes before loading, since parsing a damaged file already reports errors.
    silenceReaderMessages();
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(data);
    if (!document)
        return fail(OpenStatus::unreadable);
    if (document->isLocked())
        return fail(OpenStatus::locked);
    // A failure here is not a failure to open: the document works without its font reader. This
    // reader gets a raw pointer into `data`, not a QByteArray that would share ownership.
    std::unique_ptr<poppler::document> fonts { poppler::document::load_from_raw_data(
        data.constData(), int(data.size())) };
    if (status)
        *status = OpenStatus::ok;
    return std::make_unique<PopplerDocument>(std::move(document), std::move(fonts));
}

} // namespace pellum
