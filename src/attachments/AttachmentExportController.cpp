#include "attachments/AttachmentExportController.h"

#include "documents/ExportFileNames.h"
#include "platform/AssignIfChanged.h"
#include "platform/Settled.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"

#include <QCoro/QCoroTask>

namespace pellum {

QString attachmentExportFailureText(const std::exception_ptr &error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AttachmentException &e) {
        switch (e.error()) {
        case AttachmentError::unavailable:
        case AttachmentError::tampered:
        case AttachmentError::notFound:
        case AttachmentError::incomplete:
            return e.text();
        default:
            return kAttachmentExportFailedText;
        }
    } catch (const CryptoException &e) {
        if (e.error() == CryptoError::decryptionFailed)
            return QStringLiteral("Bu ek dosyası çözülemedi; veri kurcalanmış olabilir.");
    } catch (const std::exception &) {
        // Every other failure has the one general text.
    }
    return kAttachmentExportFailedText;
}

QString attachmentExportFileName(const QString &name)
{
    const auto [base, extension] = splitFileExtension(sanitizeFileName(name));
    return fitFileName(base, extension);
}

struct AttachmentExportRun {
    static QCoro::Task<void> run(AttachmentExportController *self, std::shared_ptr<bool> alive,
        AttachmentExportController::Fetch fetch, QString noteID, QString attachmentID,
        std::shared_ptr<platform::MemoryFile> file, QString name, qint64 generation)
    {
        // The file stays held here until the fetch has let go of it. A
        // failure is decided below: idle, or the failure text.
        const platform::Settled<void> fetched
            = co_await platform::settled([&] { return fetch(noteID, attachmentID, file->path(), QString()); });
        const std::exception_ptr error = fetched.error;
        const bool current = *alive && self->generation_ == generation;
        if (!error && current) {
            self->setPhase({ AttachmentExportController::Phase::Kind::finished, file->path(), name, {}, generation });
            co_return;
        }
        // A failed or outdated run leaves none of its bytes.
        file->wipe();
        if (!current)
            co_return;
        self->file_.reset();
        // A cancelled export, and one whose vault closed meanwhile, go back
        // to idle without a message.
        bool quiet = false;
        try {
            std::rethrow_exception(error);
        } catch (const CancellationError &) {
            quiet = true;
        } catch (const AttachmentException &e) {
            quiet = e.error() == AttachmentError::locked;
        } catch (...) {
            // Any other error shows its failure text.
        }
        if (quiet)
            self->setPhase({});
        else
            self->setPhase({ AttachmentExportController::Phase::Kind::failed, {}, {}, attachmentExportFailureText(error) });
    }
};

AttachmentExportController::AttachmentExportController(Fetch fetch, QObject *parent)
    : QObject(parent)
    , fetch_(std::move(fetch))
{ }

AttachmentExportController::~AttachmentExportController()
{
    *alive_ = false;
    drop();
}

void AttachmentExportController::start(const QString &noteID, const AttachmentMeta &meta)
{
    if (phase_.kind != Phase::Kind::idle)
        return;
    generation_ += 1;
    const qint64 generation = generation_;
    drop();
    try {
        file_ = platform::MemoryFile::create();
    } catch (const platform::MemoryFileError &) {
        setPhase({ Phase::Kind::failed, {}, {}, kAttachmentExportNoMemoryText });
        return;
    }
    setPhase({ Phase::Kind::running, {}, {}, {} });
    if (!fetch_) {
        drop();
        setPhase({});
        return;
    }
    QCoro::Task<void> task = AttachmentExportRun::run(
        this, alive_, fetch_, noteID, meta.id, file_, attachmentExportFileName(meta.name), generation);
    Q_UNUSED(task);
}

void AttachmentExportController::cancel()
{
    generation_ += 1;
    drop();
    setPhase({});
}

void AttachmentExportController::drop()
{
    // A run still writing holds the file too: emptied here, its late bytes
    // go when the run lets go of it and wipes it.
    if (file_)
        file_->wipe();
    file_.reset();
}

void AttachmentExportController::setPhase(Phase phase)
{
    assignIfChanged(phase_, std::move(phase), this, &AttachmentExportController::phaseChanged);
}

FeatureFactories::Factory<AttachmentExportFeature> attachmentExportFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<AttachmentExportFeature> {
        return std::make_unique<AttachmentExportController>(context.decryptAttachment);
    };
}

} // namespace pellum
