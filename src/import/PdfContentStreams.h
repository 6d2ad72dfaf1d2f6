#pragma once

// The content streams of a PDF's pages and of the form XObjects they draw,
// read through libqpdf: each operator with its operands, in drawing order.
// Used on one thread at a time.

#include <QByteArray>
#include <QRectF>

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace pellum {

struct PdfContentOperand {
    enum class Kind { number, name, other };
    Kind kind = Kind::other;
    double number = 0;
    QByteArray name; // without the leading slash
};

// Where a page sits in its default user space and how it is turned.
struct PdfPageFrame {
    QRectF cropBox; // default user space, y upwards: x() and y() are the lower-left corner
    int rotation = 0; // 0, 90, 180 or 270, clockwise
};

class PdfContentHandler;

// The stream being scanned, as its operators see it.
class PdfContentStream {
public:
    struct Form {
        // The form's Matrix when it is an array of exactly six numbers.
        std::optional<std::array<double, 6>> matrix;
    };

    // The form XObject of this name in this stream's resources, else in its
    // parents'. None for images, names the resources do not hold and forms
    // without a Resources dictionary.
    virtual std::optional<Form> form(const QByteArray &name) const = 0;

    // Runs the form of this name (with its own resources, this stream as its
    // parent) through the handler. False when its data could not be read or
    // the page's budget of decoded bytes ran out; the scan should stop then.
    virtual bool scanForm(const QByteArray &name, PdfContentHandler &handler) const = 0;

protected:
    ~PdfContentStream() = default;
};

class PdfContentHandler {
public:
    virtual ~PdfContentHandler() = default;
    // One operator with its operands, the last one last (only the last eight
    // are kept). Returning false stops the scan of the current stream.
    virtual bool onOperator(
        const QByteArray &op, const std::vector<PdfContentOperand> &operands, const PdfContentStream &stream)
        = 0;
};

class PdfContentDocument {
public:
    // Decoded bytes one page may read, its forms included (each time a form
    // is drawn): a small compressed stream can inflate to gigabytes.
    static constexpr std::size_t pageByteBudget = std::size_t(256) * 1024 * 1024;

    // None when the bytes do not open as a PDF (or need a password). The
    // bytes are not copied: they must stay alive as long as the document.
    static std::unique_ptr<PdfContentDocument> open(const QByteArray &data);
    virtual ~PdfContentDocument();

    // -1 when the page tree cannot be read.
    virtual int pageCount() const = 0;
    // None when the page cannot be read or its rotation is not a multiple
    // of 90 degrees.
    virtual std::optional<PdfPageFrame> pageFrame(int index) const = 0;
    // Runs the page's content streams through the handler. False when they
    // could not be read (damaged data, more decoded bytes than the budget, a
    // raised stop flag); true when they ran to their end or the handler
    // stopped them.
    virtual bool scanPage(
        int index, PdfContentHandler &handler, const std::atomic<bool> &stop, std::size_t byteBudget = pageByteBudget)
        = 0;
};

} // namespace pellum
