#include "documents/NoteExporter.h"

#include "documents/DocxWriter.h"
#include "documents/ExportText.h"
#include "documents/PdfWriter.h"
#include "documents/ZipWriter.h"
#include "platform/FileCalls.h"
#include "platform/NewUUID.h"
#include "platform/ThreadPools.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/ISODate.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QtConcurrent/QtConcurrent>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <system_error>

namespace pellum {
namespace {

// A new owner-only file holding the bytes, synced; the file system's error
// otherwise, and nothing of the new file left.
void writeNewFile(const QString &path, const QByteArray &bytes)
{
    if (const std::optional<platform::FileCallFailure> failure
        = platform::writeNewPrivateFile(QFile::encodeName(path), bytes))
        platform::throwErrno(failure->code);
}

// Runs the work on the job pool; the future holds its error, if any,
// for the awaiting coroutine to throw again (rethrowFailure).
template <typename Work> QFuture<std::exception_ptr> offThread(Work work)
{
    return QtConcurrent::run(platform::jobPool(), [work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

void rethrowFailure(const std::exception_ptr &error)
{
    if (error)
        std::rethrow_exception(error);
}

bool isJPEG(const AttachmentMeta &meta)
{
    return normalizedMIMEType(meta.mime) == QStringLiteral("image/jpeg");
}

class Run {
public:
    Run(ExportJob job, QString session, NoteExporter::Options options)
        : job_(std::move(job))
        , session_(std::move(session))
        , work_(session_ + QStringLiteral("/.work"))
        , options_(std::move(options))
    {
        if (!options_.cancel)
            options_.cancel = std::make_shared<std::atomic_bool>(false);
        if (!options_.images)
            options_.images = [](const QString &) -> NoteExporter::PreparedImage {
                throw ExportError(ExportError::Kind::failed);
            };
    }

    QCoro::Task<ExportOutput> carryOut();

private:
    void checkCancelled() const
    {
        if (options_.cancel->load())
            throw CancellationError();
    }
    void step()
    {
        checkCancelled();
        ++done_;
        if (options_.progress)
            options_.progress(done_, total_);
    }
    QString workFile() const { return work_ + QLatin1Char('/') + platform::newUUID(); }
    void leaveOut(const ExportNote &note, const AttachmentMeta &meta, const QString &reason)
    {
        missing_.push_back({ cleanNoteTitle(note.title), meta.name, reason });
    }

    QCoro::Task<void> writeSingle(const ExportPlan &plan, QString output);
    QCoro::Task<void> writeArchive(const ExportPlan &plan, QString output);
    QCoro::Task<void> writeAttachments(const ExportPlan::PlannedNote &planned, const ExportPlan &plan);
    QCoro::Task<void> render(ExportNote note, QString target);
    QCoro::Task<std::optional<ExportImage>> prepareImage(const ExportNote &note, const AttachmentMeta &meta);
    QCoro::Task<bool> fetchInto(const ExportNote &note, const AttachmentMeta &meta, QString destination);

    ExportJob job_;
    QString session_;
    QString work_;
    NoteExporter::Options options_;
    std::vector<ExportMissing> missing_;
    int done_ = 0;
    int total_ = 0;
    std::unique_ptr<ZipWriter> zip_;
};

QCoro::Task<ExportOutput> Run::carryOut()
{
    const std::vector<ExportNote> notes = job_.notes();
    if (notes.empty())
        throw ExportError(ExportError::Kind::noNotes);
    {
        // Never with parents: a run whose folder went with a reset fails here.
        const QByteArray work = QFile::encodeName(work_);
        QFuture<std::exception_ptr> pending = offThread([work] {
            if (::mkdir(work.constData(), 0700) != 0)
                platform::throwErrno(errno);
        });
        const std::exception_ptr failure = co_await pending;
        rethrowFailure(failure);
    }
    const QString output = session_ + QLatin1Char('/') + job_.outputFileName();
    const ExportPlan plan = ExportPlan::make(job_);

    const bool documents = job_.format == ExportFormat::pdf || job_.format == ExportFormat::docx;
    for (const ExportPlan::PlannedNote &planned : plan.notes) {
        total_ += 1;
        if (documents) {
            std::set<QString> ids;
            for (const AttachmentMeta &meta : planned.note.attachments) {
                if (isJPEG(meta))
                    ids.insert(meta.id);
            }
            total_ += static_cast<int>(ids.size());
        } else {
            total_ += static_cast<int>(planned.newAttachments.size());
        }
    }
    if (options_.progress)
        options_.progress(0, total_);

    if (job_.producesArchive()) {
        co_await writeArchive(plan, output);
    } else {
        co_await writeSingle(plan, output);
    }
    QDir(work_).removeRecursively();
    co_return ExportOutput { output, missing_ };
}

QCoro::Task<void> Run::writeSingle(const ExportPlan &plan, QString output)
{
    const ExportPlan::PlannedNote &planned = plan.notes.front();
    if (job_.format == ExportFormat::pdf || job_.format == ExportFormat::docx) {
        co_await render(planned.note, output);
    } else {
        const QString text = job_.format == ExportFormat::md ? markdownExportText(planned.note, {})
                                                             : plainTextExportText(planned.note, {});
        const QByteArray bytes = text.toUtf8();
        const QString temporary = workFile();
        QString target = output;
        try {
            QFuture<std::exception_ptr> pending = offThread([bytes, temporary, target] {
                writeNewFile(temporary, bytes);
                if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
                    platform::throwErrno(errno);
            });
            const std::exception_ptr failure = co_await pending;
            rethrowFailure(failure);
        } catch (...) {
            platform::removeQuietly(temporary);
            throw;
        }
    }
    step();
}

QCoro::Task<void> Run::writeArchive(const ExportPlan &plan, QString output)
{
    {
        std::unique_ptr<ZipWriter> zip;
        QFuture<std::exception_ptr> pending = offThread([&zip, output] { zip = std::make_unique<ZipWriter>(output); });
        const std::exception_ptr failure = co_await pending;
        rethrowFailure(failure);
        zip_ = std::move(zip);
    }
    ZipWriter *zip = zip_.get();
    for (const ExportPlan::PlannedNote &planned : plan.notes) {
        checkCancelled();
        const std::optional<Date> modified = planned.note.modifiedAt;
        const QString entry = planned.entryName;
        if (job_.format == ExportFormat::pdf || job_.format == ExportFormat::docx) {
            const QString rendered = workFile();
            try {
                co_await render(planned.note, rendered);
                const std::atomic_bool *cancel = options_.cancel.get();
                QFuture<std::exception_ptr> pending = offThread([zip, entry, rendered, modified, cancel] { zip->addFile(entry, rendered, modified, cancel); });
                const std::exception_ptr failure = co_await pending;
                rethrowFailure(failure);
            } catch (...) {
                platform::removeQuietly(rendered);
                throw;
            }
            platform::removeQuietly(rendered);
        } else {
            const QString text = job_.format == ExportFormat::md ? markdownExportText(planned.note, plan.files)
                                                                 : plainTextExportText(planned.note, plan.files);
            const QByteArray bytes = text.toUtf8();
            QFuture<std::exception_ptr> pending = offThread([zip, entry, modified, bytes] {
                zip->add(entry, modified, [&bytes](const ZipWriter::ChunkWriter &write) { write(bytes); });
            });
            const std::exception_ptr failure = co_await pending;
            rethrowFailure(failure);
            co_await writeAttachments(planned, plan);
        }
        step();
    }
    QFuture<std::exception_ptr> pending = offThread([zip] { zip->finish(); });
    const std::exception_ptr failure = co_await pending;
    rethrowFailure(failure);
}

QCoro::Task<void> Run::writeAttachments(const ExportPlan::PlannedNote &planned, const ExportPlan &plan)
{
    ZipWriter *zip = zip_.get();
    for (const AttachmentMeta &meta : planned.newAttachments) {
        const QString fetched = workFile();
        try {
            const bool there = co_await fetchInto(planned.note, meta, fetched);
            const auto name = plan.files.find(meta.id);
            if (there && name != plan.files.end()) {
                const std::optional<Date> created = parseISODate(meta.createdAt);
                const std::optional<Date> stamp = created ? created : std::optional<Date>(planned.note.modifiedAt);
                const QString entry = QStringLiteral("ekler/") + name->second;
                const std::atomic_bool *cancel = options_.cancel.get();
                QFuture<std::exception_ptr> pending = offThread([zip, entry, fetched, stamp, cancel] { zip->addFile(entry, fetched, stamp, cancel); });
                const std::exception_ptr failure = co_await pending;
                rethrowFailure(failure);
            }
            step();
        } catch (...) {
            platform::removeQuietly(fetched);
            throw;
        }
        platform::removeQuietly(fetched);
    }
}

QCoro::Task<void> Run::render(ExportNote note, QString target)
{
    std::vector<ExportImage> images;
    std::set<QString> ids;
    const auto discard = [&images] {
        for (const ExportImage &image : images)
            platform::removeQuietly(image.file);
    };
    try {
        for (const AttachmentMeta &meta : note.attachments) {
            if (!isJPEG(meta) || ids.contains(meta.id))
                continue;
            ids.insert(meta.id);
            std::optional<ExportImage> image = co_await prepareImage(note, meta);
            if (image)
                images.push_back(std::move(*image));
            step();
        }
        checkCancelled();
        const bool pdf = job_.format == ExportFormat::pdf;
        if (!pdf && job_.format != ExportFormat::docx)
            throw ExportError(ExportError::Kind::failed);
        QFuture<std::exception_ptr> pending = offThread([pdf, note, images, target] {
            if (pdf)
                writeNotePDF(note, images, target);
            else
                writeNoteDocx(note, images, target);
        });
        const std::exception_ptr failure = co_await pending;
        rethrowFailure(failure);
    } catch (...) {
        discard();
        throw;
    }
    discard();
}

QCoro::Task<std::optional<ExportImage>> Run::prepareImage(const ExportNote &note, const AttachmentMeta &meta)
{
    if (meta.size > NoteExporter::kImageLimit) {
        leaveOut(note, meta, QStringLiteral("Çok büyük"));
        co_return std::nullopt;
    }
    const QString fetched = workFile();
    std::optional<ExportImage> result;
    try {
        const bool there = co_await fetchInto(note, meta, fetched);
        if (there) {
            const QString prepared = workFile();
            const NoteExporter::ImagePipeline pipeline = options_.images;
            // Empty when the image cannot be used; the reason is the same.
            std::optional<NoteExporter::PreparedImage> image;
            QFuture<std::exception_ptr> pending = offThread([pipeline, fetched, prepared, &image] {
                NoteExporter::PreparedImage made;
                try {
                    made = pipeline(fetched);
                } catch (const std::exception &) {
                    return;
                }
                try {
                    writeNewFile(prepared, made.jpeg);
                } catch (const std::system_error &) {
                    QFile::remove(prepared);
                    return;
                }
                image = std::move(made);
            });
            const std::exception_ptr failure = co_await pending;
            rethrowFailure(failure);
            if (image)
                result = ExportImage { meta, prepared, image->width, image->height };
            else
                leaveOut(note, meta, QStringLiteral("Çözülemedi"));
        }
    } catch (...) {
        platform::removeQuietly(fetched);
        throw;
    }
    platform::removeQuietly(fetched);
    co_return result;
}

QCoro::Task<bool> Run::fetchInto(const ExportNote &note, const AttachmentMeta &meta, QString destination)
{
    std::optional<QString> reason;
    try {
        if (!options_.fetch)
            throw AttachmentException(AttachmentError::unavailable);
        const QString noteID = note.id;
        const QString attachmentID = meta.id;
        const QString work = work_;
        co_await options_.fetch(noteID, attachmentID, destination, work);
        checkCancelled();
        co_return true;
    } catch (const CancellationError &) {
        throw;
    } catch (const AttachmentException &error) {
        if (error.error() == AttachmentError::locked)
            throw;
        reason = error.error() == AttachmentError::unavailable ? QStringLiteral("Henüz yüklenmedi")
            : error.error() == AttachmentError::tampered        ? QStringLiteral("Çözülemedi")
                                                                : QStringLiteral("Alınamadı");
    } catch (const APIError &error) {
        if (error.kind() == APIError::Kind::sessionExpired)
            throw;
        reason = QStringLiteral("Alınamadı");
    } catch (const std::exception &) {
        reason = QStringLiteral("Alınamadı");
    }
    checkCancelled();
    leaveOut(note, meta, *reason);
    co_return false;
}

} // namespace

QCoro::Task<ExportOutput> NoteExporter::run(ExportJob job, QString runFolder, Options options)
{
    Run run(std::move(job), std::move(runFolder), std::move(options));
    ExportOutput output = co_await run.carryOut();
    co_return output;
}

} // namespace pellum
