#include "documents/ExportController.h"

#include "platform/ThreadPools.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrent>

namespace pellum {
namespace {

const QString kFailed = QStringLiteral("Dışa aktarma tamamlanamadı.");

} // namespace

ExportController::ExportController(
    ExportTempFiles files, NoteExporter::Fetch fetch, NoteExporter::ImagePipeline images, QObject *parent)
    : QObject(parent)
    , files_(std::move(files))
    , fetch_(std::move(fetch))
    , images_(std::move(images))
{
}

ExportController::~ExportController()
{
    if (cancel_)
        cancel_->store(true);
}

void ExportController::setPhase(ExportPhase phase)
{
    if (phase_ == phase)
        return;
    phase_ = std::move(phase);
    Q_EMIT phaseChanged();
}

void ExportController::start(const ExportJob &job)
{
    if (phase_.kind != ExportPhase::Kind::idle)
        return;
    const qint64 generation = ++generation_;
    QString folder;
    try {
        folder = files_.make();
    } catch (const std::exception &) {
        setPhase(ExportPhase::failed(kFailed));
        return;
    }
    setPhase(ExportPhase::running(0, 0));
    cancel_ = std::make_shared<std::atomic_bool>(false);
    NoteExporter::Options options;
    options.fetch = fetch_;
    options.images = images_;
    options.cancel = cancel_;
    runJob(QPointer<ExportController>(this), job, folder, std::move(options), generation);
}

void ExportController::reset()
{
    ++generation_;
    if (cancel_)
        cancel_->store(true);
    cancel_.reset();
    files_.clear();
    setPhase(ExportPhase::idle());
}

std::optional<QString> ExportController::failureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return std::nullopt;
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

QCoro::Task<void> ExportController::runJob(
    QPointer<ExportController> self, ExportJob job, QString folder, NoteExporter::Options options, qint64 generation)
{
    const auto current = [&self, generation] { return self && self->generation_ == generation; };
    options.progress = [self, generation](int done, int total) {
        if (self && self->generation_ == generation)
            self->setPhase(ExportPhase::running(done, total));
    };
    std::exception_ptr failure;
    try {
        ExportOutput output = co_await NoteExporter::run(std::move(job), folder, std::move(options));
        if (current()) {
            self->setPhase(ExportPhase::finished(std::move(output)));
            co_return;
        }
    } catch (...) {
        // Handed on: thrown again or turned into its message below.
        failure = std::current_exception();
    }
    // A failed run, or one whose result nobody waits for: its folder goes
    // (again, when a reset already took the root).
    QFuture<void> removal = QtConcurrent::run(platform::jobPool(), [folder] { QDir(folder).removeRecursively(); });
    co_await removal;
    if (!failure || !current())
        co_return;
    if (const std::optional<QString> text = failureText(failure))
        self->setPhase(ExportPhase::failed(*text));
    else
        self->setPhase(ExportPhase::idle());
}

FeatureFactories::Factory<ResettableJobFeature> exportControllerFactory(NoteExporter::ImagePipeline images)
{
    return [images = std::move(images)](const FeatureContext &context) -> std::unique_ptr<ResettableJobFeature> {
        const QFileInfo root(context.exportFolder);
        ExportTempFiles files(platform::PrivateWorkFolders(root.path()), root.fileName());
        return std::make_unique<ExportController>(std::move(files), context.decryptAttachment, images);
    };
}

} // namespace pellum
