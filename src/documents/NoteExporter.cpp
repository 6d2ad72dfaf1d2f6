/*
 * Carries an export job from its plan to one finished file in memory. The run counts its steps,
 * then writes either the single note straight into the output or each note in turn into a ZIP
 * archive, fetching attachments on the way. Heavy work goes to the job pool as one closure at a
 * time, and the coroutine waits for it before it goes on, so the run's members need no lock. An
 * attachment that cannot be had is noted as missing and the run continues; cancellation, a locked
 * vault and an expired session end it.
 */
#include "documents/NoteExporter.h"

#include "documents/DocxWriter.h"
#include "documents/ExportText.h"
#include "documents/PdfWriter.h"
#include "documents/ZipWriter.h"
#include "platform/FileCalls.h"
#include "platform/MemoryFile.h"
#include "platform/ThreadPools.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/ISODate.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <set>
#include <system_error>

namespace pellum {
namespace {

using Memory = std::shared_ptr<platform::MemoryFile>;

// A new descriptor on the memory file, at its start.
platform::FileDescriptor openMemory(const platform::MemoryFile &file)
{
    platform::FileDescriptor fd = platform::MemoryFile::reopen(file.path());
    if (!fd.valid())
        throw ExportError(ExportError::Kind::failed);
    return fd;
}

// The bytes as the whole content of the (empty) memory file.
void writeInto(const platform::MemoryFile &file, const QByteArray &bytes)
{
    const platform::FileDescriptor fd = openMemory(file);
    if (const std::optional<platform::FileCallFailure> failure = platform::writeFully(fd.get(), bytes))
        platform::throwErrno(failure->code);
}

// The memory file's bytes, at most `limit` of them.
QByteArray readFrom(const platform::MemoryFile &file, qint64 limit)
{
    const platform::FileDescriptor fd = openMemory(file);
    // A negative size, which stands for a failed query, is read as an empty file here. The limit
    // caps the buffer before anything is allocated.
    const qint64 size = std::min(std::max<qint64>(file.size(), 0), limit);
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    const platform::FullRead read = platform::readFully(fd.get(), bytes.data(), bytes.size());
    if (read.failure)
        platform::throwErrno(read.failure->code);
    // The read may end before the size asked for; the tail of the buffer is uninitialised and must
    // not get out.
    bytes.truncate(read.count);
    return bytes;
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

// A step of its own after the await, so a caller can empty its memory files first and let the
// error go on afterwards.
void rethrowFailure(const std::exception_ptr &error)
{
    if (error)
        std::rethrow_exception(error);
}

bool isJPEG(const AttachmentMeta &meta)
{
    return normalizedMIMEType(meta.mime) == QStringLiteral("image/jpeg");
}

// The state of one run. It has to outlive its tasks: pool closures hold raw pointers to its ZIP
// writer and its cancel flag.
class Run {
public:
    Run(ExportJob job, NoteExporter::Options options)
        : job_(std::move(job))
        , options_(std::move(options))
    {
        // The rest of the run reads the flag without asking whether there is one.
        if (!options_.cancel)
            options_.cancel = std::make_shared<std::atomic_bool>(false);
        if (!options_.images)
            options_.images = [](const QByteArray &) -> NoteExporter::PreparedImage {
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
    // Checks before it counts, so a cancelled run reports no further progress.
    void step()
    {
        checkCancelled();
        ++done_;
        if (options_.progress)
            options_.progress(done_, total_);
    }
    void leaveOut(const ExportNote &note, const AttachmentMeta &meta, const QString &reason)
    {
        missing_.push_back({ cleanNoteTitle(note.title), meta.name, reason });
    }

    // The plan goes by reference: it lives in the frame of carryOut, which stays suspended until
    // these tasks have ended.
    QCoro::Task<void> writeSingle(const ExportPlan &plan, Memory output);
    QCoro::Task<void> writeArchive(const ExportPlan &plan, Memory output);
    QCoro::Task<void> writeAttachments(const ExportPlan::PlannedNote &planned, const ExportPlan &plan);
    QCoro::Task<void> render(ExportNote note, Memory target);
    // The image names its file by path alone, so the memory file has to be kept beside it until
    // the writer has read it.
    struct Prepared {
        ExportImage image;
        Memory file; // holds image.file
    };
    QCoro::Task<std::optional<Prepared>> prepareImage(const ExportNote &note, const AttachmentMeta &meta);
    QCoro::Task<bool> fetchInto(const ExportNote &note, const AttachmentMeta &meta, QString destination);

    ExportJob job_;
    NoteExporter::Options options_;
    std::vector<ExportMissing> missing_;
    int done_ = 0;
    int total_ = 0;
    std::unique_ptr<ZipWriter> zip_;
};

// Counts the steps, reports zero, writes, and hands out the memory file together with its path,
// which keeps the bytes alive for the caller.
QCoro::Task<ExportOutput> Run::carryOut()
{
    const std::vector<ExportNote> notes = job_.notes();
    if (notes.empty())
        throw ExportError(ExportError::Kind::noNotes);
    const Memory output = platform::MemoryFile::create();
    const ExportPlan plan = ExportPlan::make(job_);

    const bool documents = job_.format == ExportFormat::pdf || job_.format == ExportFormat::docx;
    for (const ExportPlan::PlannedNote &planned : plan.notes) {
        total_ += 1;
        if (documents) {
            // Counted by id because render prepares a repeated attachment once. A PDF note with
            // the JPEGs a, a and b adds 1 + 2 = 3 steps. This has to match the calls of step(), or
            // the progress would end short of the total or beyond it.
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

    try {
        if (job_.producesArchive()) {
            co_await writeArchive(plan, output);
        } else {
            co_await writeSingle(plan, output);
        }
    } catch (...) {
        // Not dropped: thrown on to the export controller, which shows its
        // text, once the failed run's bytes are gone from the output.
        output->wipe();
        throw;
    }
    const qint64 size = output->size();
    if (size < 0)
        throw ExportError(ExportError::Kind::failed);
    co_return ExportOutput { output->path(), job_.outputFileName(), output, size, missing_ };
}

QCoro::Task<void> Run::writeSingle(const ExportPlan &plan, Memory output)
{
    // carryOut has refused a job without notes before it comes here.
    const ExportPlan::PlannedNote &planned = plan.notes.front();
    if (job_.format == ExportFormat::pdf || job_.format == ExportFormat::docx) {
        co_await render(planned.note, output);
    } else {
        const QString text = job_.format == ExportFormat::md ? markdownExportText(planned.note, {})
                                                             : plainTextExportText(planned.note, {});
        const QByteArray bytes = text.toUtf8();
        // The closure holds copies of the bytes and of the shared pointer, so it does not lean on
        // this frame.
        QFuture<std::exception_ptr> pending = offThread([bytes, output] { writeInto(*output, bytes); });
        const std::exception_ptr failure = co_await pending;
        rethrowFailure(failure);
    }
    step();
}

QCoro::Task<void> Run::writeArchive(const ExportPlan &plan, Memory output)
{
    // Writes through a descriptor of its own; `output` keeps the memory file itself. Entries are
    // added strictly one after another, since each closure is awaited before the next one starts.
    zip_ = std::make_unique<ZipWriter>(openMemory(*output));
    ZipWriter *zip = zip_.get();
    for (const ExportPlan::PlannedNote &planned : plan.notes) {
        checkCancelled();
        const std::optional<Date> modified = planned.note.modifiedAt;
        const QString entry = planned.entryName;
        if (job_.format == ExportFormat::pdf || job_.format == ExportFormat::docx) {
            const Memory rendered = platform::MemoryFile::create();
            co_await render(planned.note, rendered);
            // Handed to the copy so that a large file can stop midway. The pointer stays good
            // because options_ holds the flag for the whole run.
            const std::atomic_bool *cancel = options_.cancel.get();
            const QString source = rendered->path();
            QFuture<std::exception_ptr> pending
                = offThread([zip, entry, source, modified, cancel] { zip->addFile(entry, source, modified, cancel); });
            const std::exception_ptr failure = co_await pending;
            // Emptied before the error is looked at, so the rendered note goes on success and on
            // failure alike.
            rendered->wipe();
            rethrowFailure(failure);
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
    // Comes after the last entry; a run that throws earlier does not get here, and its output is
    // wiped in carryOut.
    QFuture<std::exception_ptr> pending = offThread([zip] { zip->finish(); });
    const std::exception_ptr failure = co_await pending;
    rethrowFailure(failure);
}

// Packs the attachments the plan assigns to this note. Each one is fetched into a memory file,
// copied into the archive and emptied before the next is fetched, so one plain attachment is held
// at a time.
QCoro::Task<void> Run::writeAttachments(const ExportPlan::PlannedNote &planned, const ExportPlan &plan)
{
    ZipWriter *zip = zip_.get();
    for (const AttachmentMeta &meta : planned.newAttachments) {
        const Memory fetched = platform::MemoryFile::create();
        const bool there = co_await fetchInto(planned.note, meta, fetched->path());
        const auto name = plan.files.find(meta.id);
        if (there && name != plan.files.end()) {
            const std::optional<Date> created = parseISODate(meta.createdAt);
            // The attachment's own creation date if it can be read, otherwise the date of its
            // note.
            const std::optional<Date> stamp = created ? created : std::optional<Date>(planned.note.modifiedAt);
            const QString entry = QStringLiteral("ekler/") + name->second;
            const std::atomic_bool *cancel = options_.cancel.get();
            const QString source = fetched->path();
            QFuture<std::exception_ptr> pending
                = offThread([zip, entry, source, stamp, cancel] { zip->addFile(entry, source, stamp, cancel); });
            const std::exception_ptr failure = co_await pending;
            fetched->wipe();
            rethrowFailure(failure);
        }
        fetched->wipe();
        // Counted for an attachment left out as well, because the total includes it.
        step();
    }
}

// Prepares the note's JPEGs one by one, then lets the PDF or DOCX writer put note and images into
// the target. The note comes by value, so the coroutine's frame has its own copy across the
// awaits.
QCoro::Task<void> Run::render(ExportNote note, Memory target)
{
    std::vector<ExportImage> images;
    // The images' memory files, held until the writer has read them.
    std::vector<Memory> held;
    std::set<QString> ids;
    for (const AttachmentMeta &meta : note.attachments) {
        if (!isJPEG(meta) || ids.contains(meta.id))
            continue;
        ids.insert(meta.id);
        std::optional<Prepared> prepared = co_await prepareImage(note, meta);
        if (prepared) {
            images.push_back(std::move(prepared->image));
            held.push_back(std::move(prepared->file));
        }
        // One step for each distinct JPEG, embedded or left out, as carryOut counted them.
        step();
    }
    checkCancelled();
    const bool pdf = job_.format == ExportFormat::pdf;
    if (!pdf && job_.format != ExportFormat::docx)
        throw ExportError(ExportError::Kind::failed);
    QFuture<std::exception_ptr> pending = offThread([pdf, note, images, target] {
        platform::FileDescriptor out = openMemory(*target);
        if (pdf) {
            QFile file;
            // Exactly one side owns the descriptor at any time. If the open fails, `out` still has
            // it and closes it; once it succeeds, take() must follow, or it would be closed twice.
            if (!file.open(out.get(), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
                throw ExportError(ExportError::Kind::failed);
            out.take(); // closed by the file from now on
            writeNotePDF(file, note, images);
            // Closing may flush what is still buffered, so the error is read after it.
            file.close();
            if (file.error() != QFileDevice::NoError)
                throw ExportError(ExportError::Kind::failed);
        } else {
            writeNoteDocx(note, images, std::move(out));
        }
    });
    const std::exception_ptr failure = co_await pending;
    // The writer is done with the images whether it succeeded or not, so they are emptied before
    // its error goes on.
    for (const Memory &file : held)
        file->wipe();
    rethrowFailure(failure);
}

// Returns nothing when the image is left out, and the reason has been recorded by then.
// Cancellation and the errors that end a run pass through.
QCoro::Task<std::optional<Run::Prepared>> Run::prepareImage(const ExportNote &note, const AttachmentMeta &meta)
{
    // The size in the metadata saves a pointless fetch: 52428800 bytes pass, 52428801 do not. It
    // is just a statement, so the bytes that really arrive are limited again when they are read.
    if (meta.size > NoteExporter::kImageLimit) {
        leaveOut(note, meta, QStringLiteral("Çok büyük"));
        co_return std::nullopt;
    }
    const Memory fetched = platform::MemoryFile::create();
    const bool there = co_await fetchInto(note, meta, fetched->path());
    if (!there)
        co_return std::nullopt;
    const Memory prepared = platform::MemoryFile::create();
    const NoteExporter::ImagePipeline pipeline = options_.images;
    // Empty when the image cannot be used; the reason is the same.
    std::optional<NoteExporter::PreparedImage> image;
    // `image` is captured by reference into this coroutine's frame. That holds because the frame
    // is suspended at the await below until the closure has ended.
    QFuture<std::exception_ptr> pending = offThread([pipeline, fetched, prepared, &image] {
        NoteExporter::PreparedImage made;
        try {
            // One byte more than allowed tells the pipeline it is too large.
            made = pipeline(readFrom(*fetched, NoteExporter::kImageLimit + 1));
        } catch (const std::exception &) {
            return;
        }
        // The plain original is no longer needed once the pipeline has made its JPEG.
        fetched->wipe();
        try {
            writeInto(*prepared, made.jpeg);
        } catch (const std::exception &) {
            prepared->wipe();
            return;
        }
        // Set last, so a value here means that the prepared file was written in full.
        image = std::move(made);
    });
    const std::exception_ptr failure = co_await pending;
    fetched->wipe();
    rethrowFailure(failure);
    if (!image) {
        prepared->wipe();
        leaveOut(note, meta, QStringLiteral("Çözülemedi"));
        co_return std::nullopt;
    }
    co_return Prepared { ExportImage { meta, prepared->path(), image->width, image->height }, prepared };
}

// Returns true when the destination holds the attachment and false when it was recorded as
// missing. Trouble with one attachment costs just that attachment; what would hit the following
// ones too is thrown on.
QCoro::Task<bool> Run::fetchInto(const ExportNote &note, const AttachmentMeta &meta, QString destination)
{
    std::optional<QString> reason;
    try {
        if (!options_.fetch)
            throw AttachmentException(AttachmentError::unavailable);
        const QString noteID = note.id;
        const QString attachmentID = meta.id;
        // A memory file is written in place: no work folder is needed.
        co_await options_.fetch(noteID, attachmentID, destination, QString());
        // The flag may have been set while the fetch was under way.
        checkCancelled();
        co_return true;
    } catch (const CancellationError &) {
        throw;
    } catch (const AttachmentException &error) {
        // With the vault locked no other attachment could be opened either, so the run ends
        // instead of reporting each as missing.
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
    // A fetch may fail because the run was cancelled; that must end the run and not count as a
    // missing attachment.
    checkCancelled();
    leaveOut(note, meta, *reason);
    co_return false;
}

} // namespace

QCoro::Task<ExportOutput> NoteExporter::run(ExportJob job, Options options)
{
    // Lives in this coroutine's frame until carryOut has finished, as its tasks use its members.
    Run run(std::move(job), std::move(options));
    ExportOutput output = co_await run.carryOut();
    co_return output;
}

} // namespace pellum
