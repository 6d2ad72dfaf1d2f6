#include "attachments/AttachmentExportController.h"

#include "documents/ExportFileNames.h"
#include "platform/PrivateWorkFolders.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/CryptoError.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace pellum {
namespace {

void removeTree(const QString &path)
{
    if (!path.isEmpty())
        QDir(path).removeRecursively();
}

} // namespace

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
        AttachmentExportController::Fetch fetch, QString noteID, QString attachmentID, QString target, QString work,
        QString runFolder, qint64 generation)
    {
        std::exception_ptr error;
        try {
            auto fetching = fetch(noteID, attachmentID, target, work);
            co_await fetching;
        } catch (...) {
            // Decided below: idle, or the failure text.
            error = std::current_exception();
        }
        removeTree(work);
        const bool current = *alive && self->generation_ == generation;
        if (!error && current) {
            self->setPhase({ AttachmentExportController::Phase::Kind::finished, target, {} });
            co_return;
        }
        removeTree(runFolder);
        if (!current)
            co_return;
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
            self->setPhase({ AttachmentExportController::Phase::Kind::failed, {}, attachmentExportFailureText(error) });
    }
};

AttachmentExportController::AttachmentExportController(ExportTempFiles files, Fetch fetch, QObject *parent)
    : QObject(parent)
    , files_(std::move(files))
    , fetch_(std::move(fetch))
{ }

AttachmentExportController::~AttachmentExportController()
{
    *alive_ = false;
}

void AttachmentExportController::start(const QString &noteID, const AttachmentMeta &meta)
{
    if (phase_.kind != Phase::Kind::idle)
        return;
    generation_ += 1;
    const qint64 generation = generation_;
    QString runFolder;
    try {
        runFolder = files_.make();
    } catch (const std::exception &) {
        setPhase({ Phase::Kind::failed, {}, kAttachmentExportFailedText });
        return;
    }
    const QString work = runFolder + QStringLiteral("/.work");
    if (::mkdir(QFile::encodeName(work).constData(), 0700) != 0) {
        setPhase({ Phase::Kind::failed, {}, kAttachmentExportFailedText });
        return;
    }
    const QString target = runFolder + QLatin1Char('/') + attachmentExportFileName(meta.name);
    setPhase({ Phase::Kind::running, {}, {} });
    if (!fetch_) {
        removeTree(runFolder);
        setPhase({});
        return;
    }
    QCoro::Task<void> task
        = AttachmentExportRun::run(this, alive_, fetch_, noteID, meta.id, target, work, runFolder, generation);
    Q_UNUSED(task);
}

void AttachmentExportController::cancel()
{
    generation_ += 1;
    files_.clear();
    setPhase({});
}

void AttachmentExportController::setPhase(Phase phase)
{
    if (phase == phase_)
        return;
    phase_ = std::move(phase);
    Q_EMIT phaseChanged();
}

FeatureFactories::Factory<AttachmentExportSeam> attachmentExportFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<AttachmentExportSeam> {
        const QFileInfo folder(context.attachmentExportFolder);
        ExportTempFiles files(platform::PrivateWorkFolders(folder.path()), folder.fileName());
        return std::make_unique<AttachmentExportController>(std::move(files), context.decryptAttachment);
    };
}

} // namespace pellum
