/*
 * Drives a note export as a coroutine and mirrors it in an ExportPhase. start() gives runJob() a
 * generation number, a shared cancel flag and a QPointer to the controller; progress, result or
 * failure is applied only while the controller lives and its generation is unchanged. reset()
 * raises both the number and the flag, so a late run finds itself outdated and wipes its own
 * output. Errors pass through failureText(), where no text means a quiet return to idle.
 */
#include "documents/ExportController.h"

#include "platform/AssignIfChanged.h"
#include "platform/MemoryFile.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"

#include <QCoro/QCoroTask>

namespace pellum {
namespace {

const QString kFailed = QStringLiteral("Dışa aktarma tamamlanamadı.");
const QString kNoMemory = QStringLiteral("Dışa aktarma için bellekte yer ayrılamadı.");

void empty(const ExportOutput &output)
{
    if (output.memory)
        output.memory->wipe();
}

} // namespace

ExportController::ExportController(NoteExporter::Fetch fetch, NoteExporter::ImagePipeline images, QObject *parent)
    : QObject(parent)
    , fetch_(std::move(fetch))
    , images_(std::move(images))
{
}

// A run still under way keeps its own share of the flag, so it can see the cancellation after the
// controller is gone.
ExportController::~ExportController()
{
    if (cancel_)
        cancel_->store(true);
    empty(phase_.output);
}

void ExportController::setPhase(ExportPhase phase)
{
    assignIfChanged(phase_, std::move(phase), this, &ExportController::phaseChanged);
}

void ExportController::start(const ExportJob &job)
{
    if (phase_.kind != ExportPhase::Kind::idle)
        return;
    const qint64 generation = ++generation_;
    setPhase(ExportPhase::running(0, 0));
    cancel_ = std::make_shared<std::atomic_bool>(false);
    NoteExporter::Options options;
    options.fetch = fetch_;
    options.images = images_;
    options.cancel = cancel_;
    // The returned task is not awaited; a QCoro coroutine carries on by itself when its task
    // object is dropped.
    runJob(QPointer<ExportController>(this), job, std::move(options), generation);
}

void ExportController::reset()
{
    ++generation_;
    if (cancel_)
        cancel_->store(true);
    cancel_.reset();
    // Must come before the change to idle, which replaces phase_ and with it this handle on the
    // memory.
    empty(phase_.output);
    setPhase(ExportPhase::idle());
}

std::optional<QString> ExportController::failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return std::nullopt;
    } catch (const platform::MemoryFileError &) {
        return kNoMemory;
    } catch (const AttachmentException &e) {
        if (e.error() == AttachmentError::locked)
            return std::nullopt;
        const QString text = e.text();
        return text.isEmpty() ? kFailed : text;
    } catch (const ExportError &e) {
        const QString text = e.errorDescription();
        return text.isEmpty() ? kFailed : text;
    } catch (const APIError &e) {
        const QString text = e.errorDescription();
        return text.isEmpty() ? kFailed : text;
    } catch (...) {
        // Errors without a text of their own (the ZIP writer's, the file
        // system's) show the general one.
        return kFailed;
    }
}

// Static, with parameters taken by value: the coroutine outlives the call in start(), whose job is
// only a reference, and may outlive the controller too.
QCoro::Task<void> ExportController::runJob(
    QPointer<ExportController> self, ExportJob job, NoteExporter::Options options, qint64 generation)
{
    const auto current = [&self, generation] { return self && self->generation_ == generation; };
    options.progress = [self, generation](int done, int total) {
        if (self && self->generation_ == generation)
            self->setPhase(ExportPhase::running(done, total));
    };
    std::exception_ptr failure;
    try {
        ExportOutput output = co_await NoteExporter::run(std::move(job), std::move(options));
        if (current()) {
            self->setPhase(ExportPhase::finished(std::move(output)));
            co_return;
        }
        // Nobody waits for it any more.
        empty(output);
        co_return;
    } catch (...) {
        // Handed on: turned into its message below. The run left nothing.
        failure = std::current_exception();
    }
    // A failure of an outdated run is dropped, so it cannot overwrite the phase of a newer one.
    if (!current())
        co_return;
    if (const std::optional<QString> text = failureText(failure))
        self->setPhase(ExportPhase::failed(*text));
    else
        self->setPhase(ExportPhase::idle());
}

FeatureFactories::Factory<ResettableJobFeature> exportControllerFactory(NoteExporter::ImagePipeline images)
{
    // The pipeline is copied into each controller, not moved, so the factory can be called again.
    return [images = std::move(images)](const FeatureContext &context) -> std::unique_ptr<ResettableJobFeature> {
        return std::make_unique<ExportController>(context.decryptAttachment, images);
    };
}

} // namespace pellum
