// qpdf's old smart pointer is not used here.
#define POINTERHOLDER_TRANSITION 4

#include "import/PdfContentStreams.h"

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <set>
#include <string>

namespace pellum {

namespace {

// Only the last few operands matter to any operator read here.
constexpr std::size_t keptOperands = 8;
// How often the tokenizer looks at the stop flag: a run of operands without
// an operator never reaches the handler.
constexpr std::size_t tokensPerStopCheck = 4096;
// Page-tree levels followed for inherited page attributes.
constexpr int maxTreeLevels = 64;

// Thrown out of the sink to break off decoding part way; deriving from std::exception lets general
// handlers catch it as well.
struct BudgetExceeded : std::exception {
    const char *what() const noexcept override { return "decoded content over budget"; }
};

// Collects decoded bytes up to the page's budget; one byte more stops the
// decoder at once.
class BudgetSink final : public Pipeline {
public:
    BudgetSink(std::string &out, std::size_t &left)
        : Pipeline("content", nullptr)
        , out_(out)
        , left_(left)
    { }

    // The budget is checked before anything is appended, so `out_` cannot grow past it. With 10
    // bytes left, a write of 6 leaves 4; a following write of 5 adds nothing, sets the rest to 0
    // and throws.
    void write(const unsigned char *data, size_t len) override
    {
        if (len > left_) {
            left_ = 0;
            exceeded = true;
            throw BudgetExceeded();
        }
        left_ -= len;
        out_.append(reinterpret_cast<const char *>(data), len);
    }
    void finish() override { }

    // Outlives the exception: decodeInto() looks at it too, so going over the budget counts as a
    // failure even if the decoder swallows the throw.
    bool exceeded = false;

private:
    std::string &out_;
    std::size_t &left_;
};

// State shared by a page's scan and the scans of the forms drawn in it. The budget is one sum for
// them together, and `failed` is not cleared once set, so a failure deep inside a form also ends
// the streams around it.
struct PageScan {
    std::size_t budgetLeft;
    const std::atomic<bool> &stop;
    bool failed = false;
};

// Appends the stream's decoded data; false (and the scan failed) when it
// cannot be decoded or goes over the budget.
bool decodeInto(QPDFObjectHandle stream, std::string &out, PageScan &scan)
{
    BudgetSink sink(out, scan.budgetLeft);
    bool ok = false;
    bool decoded = false;
    try {
        // This decode level undoes the general and the lossless special filters but leaves lossy
        // image data encoded. `decoded` reports whether filtering was attempted, which the check
        // below needs.
        ok = stream.pipeStreamData(&sink, &decoded, 0, qpdf_dl_specialized, true, false);
    } catch (const BudgetExceeded &) {
        ok = false;
    }
    // A filter qpdf cannot undo comes through still encoded: no content.
    QPDFObjectHandle filter = stream.getDict().getKey("/Filter");
    // An empty filter array means the same as no filter; such a stream is plain, and `decoded`
    // being false says nothing against it.
    const bool filtered = !filter.isNull() && !(filter.isArray() && filter.getArrayNItems() == 0);
    if (filtered && !decoded)
        ok = false;
    if (!ok || sink.exceeded)
        scan.failed = true;
    return !scan.failed;
}

// Finds a page attribute by walking from the page up its /Parent links; the nearest value that is
// not null wins. Gives a null object when the walk ends without one.
QPDFObjectHandle inherited(QPDFObjectHandle node, const std::string &key)
{
    std::set<QPDFObjGen> seen;
    for (int level = 0; level < maxTreeLevels && node.isDictionary(); ++level) {
        if (node.hasKey(key)) {
            QPDFObjectHandle value = node.getKey(key);
            if (!value.isNull())
                return value;
        }
        // A damaged tree can point back at itself. Meeting an indirect node twice ends the walk;
        // direct nodes have no identity to compare, so the level limit bounds those.
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            break;
        node = node.getKey("/Parent");
    }
    return QPDFObjectHandle::newNull();
}

// A PDF rectangle may name its two opposite corners in either order, so they are sorted: [612 792
// 0 0] becomes the same rectangle as [0 0 612 792]. The y axis still points up, which makes
// QRectF's top() the lower edge.
std::optional<QRectF> rectangle(QPDFObjectHandle value)
{
    if (!value.isRectangle())
        return std::nullopt;
    const QPDFObjectHandle::Rectangle r = value.getArrayAsRectangle();
    return QRectF(QPointF(std::min(r.llx, r.urx), std::min(r.lly, r.ury)),
        QPointF(std::max(r.llx, r.urx), std::max(r.lly, r.ury)));
}

// The shared test of form() and scanForm(), so that both accept the same objects.
bool isFormWithResources(QPDFObjectHandle object)
{
    if (!object.isStream())
        return false;
    QPDFObjectHandle dict = object.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    return subtype.isName() && subtype.getName() == "/Form" && dict.getKey("/Resources").isDictionary();
}

// One content stream being read, linked to the stream that draws it. scanForm() makes a child on
// the stack and runs it before returning, so the parent pointer stays valid throughout the child's
// run.
class StreamScan final : public PdfContentStream {
public:
    StreamScan(PageScan &page, QPDFObjectHandle resources, const StreamScan *parent)
        : page_(page)
        , resources_(std::move(resources))
        , parent_(parent)
    { }

    std::optional<Form> form(const QByteArray &name) const override
    {
        QPDFObjectHandle object = lookup(name);
        if (!isFormWithResources(object))
            return std::nullopt;
        Form form;
        QPDFObjectHandle matrix = object.getDict().getKey("/Matrix");
        // The matrix is taken whole or not at all: one item that is not a number leaves it unset,
        // and the form itself is still returned.
        if (matrix.isArray() && matrix.getArrayNItems() == 6) {
            std::array<double, 6> m {};
            bool numbers = true;
            for (int i = 0; i < 6 && numbers; ++i) {
                QPDFObjectHandle item = matrix.getArrayItem(i);
                numbers = item.isNumber();
                if (numbers)
                    m[std::size_t(i)] = item.getNumericValue();
            }
            if (numbers)
                form.matrix = m;
        }
        return form;
    }

    bool scanForm(const QByteArray &name, PdfContentHandler &handler) const override
    {
        QPDFObjectHandle object = lookup(name);
        // An image or an unknown name is not an error: there is nothing to run, and the result is
        // true unless the page has already failed.
        if (page_.failed || !isFormWithResources(object))
            return !page_.failed;
        std::string data;
        if (!decodeInto(object, data, page_))
            return false;
        const StreamScan child(page_, object.getDict().getKey("/Resources"), this);
        // A handler that returns false here ends the form's stream alone; the result stays true
        // and the drawing stream can go on.
        child.run(data, handler);
        return !page_.failed;
    }

    // Tokenizes decoded content and hands each operator to the handler.
    void run(std::string &data, PdfContentHandler &handler) const
    {
        // Buffer and input source point into `data` without owning it, so the string must stay
        // alive and unchanged for the whole run.
        Buffer buffer(reinterpret_cast<unsigned char *>(data.data()), data.size());
        auto input = std::make_shared<BufferInputSource>("content", &buffer, false);
        QPDFTokenizer tokenizer;
        std::vector<PdfContentOperand> operands;
        int nesting = 0; // inside arrays and dictionaries, which no operator here reads
        std::size_t tokens = 0;
        // Keeps a sliding window: a ninth operand pushes out the first. The six numbers of "1 0 0
        // 1 50 700 cm" fit, and the operand nearest the operator is last.
        const auto push = [&operands](PdfContentOperand operand) {
            if (operands.size() == keptOperands)
                operands.erase(operands.begin());
            operands.push_back(std::move(operand));
        };
        for (;;) {
            // Marks the page as failed, not just this stream, so an interrupted scan is reported
            // as unread instead of complete.
            if (++tokens % tokensPerStopCheck == 0 && page_.stop.load()) {
                page_.failed = true;
                return;
            }
            const qpdf_offset_t before = input->tell();
            // Bad tokens are allowed, so damaged syntax comes back as a token and ends up as an
            // operand of kind `other` instead of throwing.
            const QPDFTokenizer::Token token = tokenizer.readToken(input, "content", true);
            const QPDFTokenizer::token_type_e type = token.getType();
            if (type == QPDFTokenizer::tt_eof)
                return;
            if (input->tell() <= before)
                return; // no progress: damaged data
            if (type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open) {
                ++nesting;
                continue;
            }
            if (type == QPDFTokenizer::tt_array_close || type == QPDFTokenizer::tt_dict_close) {
                if (nesting > 0)
                    --nesting;
                // An outermost array or dictionary leaves one placeholder, which keeps the operand
                // count right. "[[1 2] 3]" goes to depth 2, back to 1 without a push, and pushes
                // once at 0.
                if (nesting == 0)
                    push({});
                continue;
            }
            if (nesting > 0)
                continue;
            switch (type) {
            case QPDFTokenizer::tt_integer:
            case QPDFTokenizer::tt_real: {
                bool ok = false;
                const double value = QByteArray::fromStdString(token.getValue()).toDouble(&ok);
                push(ok ? PdfContentOperand { PdfContentOperand::Kind::number, value, {} } : PdfContentOperand {});
                break;
            }
            case QPDFTokenizer::tt_name: {
                std::string name = token.getValue();
                // Names reach the handler without their slash; lookup() puts it back to match the
                // dictionary keys.
                if (!name.empty() && name.front() == '/')
                    name.erase(0, 1);
                push(PdfContentOperand { PdfContentOperand::Kind::name, 0, QByteArray::fromStdString(name) });
                break;
            }
            case QPDFTokenizer::tt_word: {
                const std::string &op = token.getValue();
                if (op == "ID") {
                    // Inline image data: skip the one white-space byte after
                    // the operator, then the data up to its end marker.
                    char space = 0;
                    input->read(&space, 1);
                    tokenizer.expectInlineImage(input);
                    // Raw image bytes must not be read as tokens, since they could look like
                    // operators. If no image data is found, the run ends without marking a
                    // failure, and what the handler has already received stands.
                    if (tokenizer.readToken(input, "content", true).getType() != QPDFTokenizer::tt_inline_image)
                        return;
                }
                // A stop asked for by the handler leaves `failed` alone, which is how scanPage()
                // tells it from damaged data and returns true.
                if (!handler.onOperator(QByteArray::fromStdString(op), operands, *this))
                    return;
                operands.clear();
                // The handler may have run a form through scanForm(); if that failed, this stream
                // must not go on, even if the handler ignored the result.
                if (page_.failed)
                    return;
                break;
            }
            default:
                push({});
                break;
            }
        }
    }

private:
    // Searches this stream's resources, then those of the streams around it. An inner entry hides
    // an outer one of the same name; a stream whose /XObject lacks the name passes the search on.
    QPDFObjectHandle lookup(const QByteArray &name) const
    {
        const std::string key = "/" + name.toStdString();
        for (const StreamScan *s = this; s; s = s->parent_) {
            QPDFObjectHandle resources = s->resources_;
            if (!resources.isDictionary())
                continue;
            QPDFObjectHandle xobjects = resources.getKey("/XObject");
            if (xobjects.isDictionary() && xobjects.hasKey(key))
                return xobjects.getKey(key);
        }
        return QPDFObjectHandle::newNull();
    }

    PageScan &page_;
    QPDFObjectHandle resources_;
    const StreamScan *parent_;
};

class QpdfContentDocument final : public PdfContentDocument {
public:
    explicit QpdfContentDocument(const QByteArray &data)
        : data_(data)
    { }

    // Must succeed before the other methods are used. The two settings come before the parsing
    // because they govern it: no warnings are printed, and a broken cross-reference table may be
    // rebuilt.
    bool load()
    {
        try {
            qpdf_.setSuppressWarnings(true);
            qpdf_.setAttemptRecovery(true);
            qpdf_.processMemoryFile("PDF", data_.constData(), std::size_t(data_.size()));
            return true;
        } catch (const std::exception &) {
            // Not readable here: the caller keeps the text in its positional order.
            return false;
        }
    }

    int pageCount() const override
    {
        try {
            return int(qpdf_.getAllPages().size());
        } catch (const std::exception &) {
            return -1;
        }
    }

    std::optional<PdfPageFrame> pageFrame(int index) const override
    {
        try {
            const std::vector<QPDFObjectHandle> &pages = qpdf_.getAllPages();
            if (index < 0 || std::size_t(index) >= pages.size())
                return std::nullopt;
            QPDFObjectHandle page = pages[std::size_t(index)];
            // The reader's defaults: a Letter media box, the crop box clipped to it.
            const QRectF media = rectangle(inherited(page, "/MediaBox")).value_or(QRectF(0, 0, 612, 792));
            QRectF crop = rectangle(inherited(page, "/CropBox")).value_or(media);
            // Clipping applies only where the boxes overlap: a crop 632 wide starting at x = -10
            // is cut to 0..612 on a Letter page, while one lying wholly outside the media box is
            // kept as it is.
            if (const QRectF clipped = crop.intersected(media); !clipped.isEmpty())
                crop = clipped;
            int rotation = 0;
            // The remainder is taken before narrowing to int, so a huge value cannot overflow. -90
            // becomes 270, 450 becomes 90, and 45 gives no frame; a missing or non-integer entry
            // counts as 0.
            if (QPDFObjectHandle rotate = inherited(page, "/Rotate"); rotate.isInteger())
                rotation = int(rotate.getIntValue() % 360);
            if (rotation < 0)
                rotation += 360;
            if (rotation % 90 != 0)
                return std::nullopt;
            return PdfPageFrame { crop, rotation };
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    // Decodes the page's content completely before the first operator is handed out, so a stream
    // that fails to decode gives the handler nothing. A form is decoded later, when it is drawn,
    // and can still fail after operators have been delivered.
    bool scanPage(int index, PdfContentHandler &handler, const std::atomic<bool> &stop, std::size_t byteBudget) override
    {
        PageScan scan { byteBudget, stop };
        try {
            const std::vector<QPDFObjectHandle> &pages = qpdf_.getAllPages();
            if (index < 0 || std::size_t(index) >= pages.size())
                return false;
            QPDFObjectHandle page = pages[std::size_t(index)];
            std::string data;
            // A page without contents matches neither branch: the run meets the end at once and
            // the scan succeeds with no operators.
            QPDFObjectHandle contents = page.getKey("/Contents");
            if (contents.isStream()) {
                if (!decodeInto(contents, data, scan))
                    return false;
            } else if (contents.isArray()) {
                // The parts are one stream cut into pieces: operands may stand in one part and
                // their operator in the next, so they are joined before tokenizing. Without the
                // line break, "12" and "34" at a seam would read as 1234.
                const int count = contents.getArrayNItems();
                for (int i = 0; i < count; ++i) {
                    QPDFObjectHandle part = contents.getArrayItem(i);
                    if (!part.isStream())
                        continue;
                    if (!decodeInto(part, data, scan))
                        return false;
                    data.push_back('\n'); // the parts join at token boundaries
                }
            }
            const StreamScan top(scan, inherited(page, "/Resources"), nullptr);
            top.run(data, handler);
            return !scan.failed;
        } catch (const std::exception &) {
            // Damaged data or the decoded-byte budget: the caller falls back
            // to the positional order; nothing is lost.
            return false;
        }
    }

private:
    QByteArray data_; // qpdf reads these bytes in place
    // Mutable because qpdf resolves objects and builds its page list on demand, even for the const
    // methods here. Declared after the bytes it reads, so it is destroyed before them.
    mutable QPDF qpdf_;
};

} // namespace

PdfContentDocument::~PdfContentDocument() = default;

std::unique_ptr<PdfContentDocument> PdfContentDocument::open(const QByteArray &data)
{
    auto document = std::make_unique<QpdfContentDocument>(data);
    if (!document->load())
        return nullptr;
    return document;
}

} // namespace pellum
