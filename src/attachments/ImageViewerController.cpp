/*
 * Loads, decodes and publishes the one image the viewer shows. Opening first closes what was
 * there, records the item and starts a coroutine that fetches the bytes, decodes them on the job
 * pool and sets the content. After each wait the coroutine checks that the controller still exists
 * and that its attempt is current, and otherwise ends without a trace. Failures are turned into
 * text and published as content, like an image.
 */
#include "attachments/ImageViewerController.h"

#include "platform/AssignIfChanged.h"
#include "platform/BackgroundJob.h"
#include "platform/Settled.h"
#include "platform/ThreadPools.h"
#include "sync/APIError.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace pellum {

QString imageFailureText(const std::exception_ptr &error)
{
    // Rethrowing lets the catch clauses sort the error by type. A null pointer throws nothing and
    // ends at the general text.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AttachmentException &e) {
        if (e.error() == AttachmentError::unavailable)
            return kImageNotUploadedText;
        if (e.error() == AttachmentError::tampered)
            return kImageUndecodableText;
        const QString text = e.text();
        return text.isEmpty() ? kImageUndecodableText : text;
    } catch (const APIException &e) {
        // A cut connection, an answer that did not arrive in time, the
        // server's refusal: what happened, not a damaged image.
        const QString text = e.error().errorDescription();
        return text.isEmpty() ? kImageUndecodableText : text;
    } catch (const std::exception &) {
        // Crypto failures and every other error read the same.
    }
    return kImageUndecodableText;
}

struct ImageViewerLoad {
    // Parameters are taken by value because the coroutine outlives the call that started it. Its
    // own share of the alive flag stays readable after the controller is gone.
    static QCoro::Task<void> run(ImageViewerController *self, std::shared_ptr<bool> alive, qint64 attempt,
        ImageViewerController::Loader load, QString noteID, QString attachmentID)
    {
        // A failure is shown as the failure text below.
        platform::Settled<QByteArray> loaded = co_await platform::settled([&] { return load(noteID, attachmentID); });
        // The flag is tested first: self may be used only while it is true.
        if (!*alive || self->attempt_ != attempt)
            co_return;
        if (loaded.error) {
            ImageViewerController::Content failed;
            failed.state = ImageViewerController::Content::State::failed;
            failed.failure = imageFailureText(loaded.error);
            self->setContent(std::move(failed));
            co_return;
        }
        QByteArray bytes = std::move(*loaded.value);
        // Resumed from the event loop even when a small image is decoded
        // before it is awaited: the image never appears inside the call
        // that opened the viewer.
        auto decoding = platform::runJob(
            platform::jobPool(), [bytes]() { return decodeImage(bytes, kViewerImageMaxPixel); });
        // The job holds its own reference, so the coroutine does not keep the encoded bytes while
        // it waits.
        bytes.clear();
        std::optional<DecodedImage> decoded = co_await decoding;
        // The viewer may have been closed, reopened or destroyed during the decoding too.
        if (!*alive || self->attempt_ != attempt)
            co_return;
        ImageViewerController::Content content;
        if (decoded) {
            content.state = ImageViewerController::Content::State::image;
            content.image = std::move(*decoded);
        } else {
            content.state = ImageViewerController::Content::State::failed;
            content.failure = kImageUndecodableText;
        }
        self->setContent(std::move(content));
    }
};

ImageViewerController::ImageViewerController(Loader load, QObject *parent)
    : QObject(parent)
    , load_(std::move(load))
{ }

// A load still waiting sees this through its shared flag and returns without touching the object.
ImageViewerController::~ImageViewerController()
{
    *alive_ = false;
}

std::optional<EditorImageViewer::Item> ImageViewerController::item() const
{
    if (!item_)
        return std::nullopt;
    return Item { item_->noteID, item_->meta.id };
}

void ImageViewerController::close()
{
    // Raised before the signals below, so running loads are outdated by the time handlers run. If
    // a load started as attempt 5, closing makes it 6 and the result is dropped.
    attempt_ += 1;
    setItem(std::nullopt);
    setContent(Content {});
}

void ImageViewerController::open(const QString &noteID, const AttachmentMeta &meta)
{
    close();
    // Read after close has raised it and before setItem signals. If a handler closes the viewer,
    // this load is already outdated.
    const qint64 attempt = attempt_;
    setItem(ViewerItem { noteID, meta });
    // Without a loader nothing can be fetched, so the text for a locked store is shown at once.
    if (!load_) {
        Content failed;
        failed.state = Content::State::failed;
        failed.failure = imageFailureText(std::make_exception_ptr(AttachmentException(AttachmentError::locked)));
        setContent(std::move(failed));
        return;
    }
    // Dropping the task does not cancel it: a QCoro coroutine runs on by itself until it finishes.
    QCoro::Task<void> task = ImageViewerLoad::run(this, alive_, attempt, load_, noteID, meta.id);
    Q_UNUSED(task);
}

void ImageViewerController::closeIfShowing(const QString &noteID)
{
    if (item_ && item_->noteID == noteID)
        close();
}

void ImageViewerController::setItem(std::optional<ViewerItem> item)
{
    assignIfChanged(item_, std::move(item), this, &ImageViewerController::itemChanged);
}

void ImageViewerController::setContent(Content content)
{
    // The cache key stands for the image without comparing pixels: copies of one QImage share it,
    // while a newly decoded image has another. The content is stored before the signal, so
    // handlers read the new state.
    const bool same = content.state == content_.state && content.failure == content_.failure
        && content.image.cacheKey() == content_.image.cacheKey();
    content_ = std::move(content);
    if (!same)
        Q_EMIT contentChanged();
}

FeatureFactories::Factory<ImageViewerFeature> imageViewerFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<ImageViewerFeature> {
        // The loader may be empty here; open then shows a failure.
        return std::make_unique<ImageViewerController>(context.loadImage);
    };
}

} // namespace pellum
