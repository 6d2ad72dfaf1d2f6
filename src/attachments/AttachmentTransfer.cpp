// The attachment manager's server work: the upload pass, downloads, plain
// exports and the daily clean-up.

#include "attachments/AttachmentFormat.h"
#include "attachments/AttachmentManager.h"
#include "attachments/AttachmentWorker.h"
#include "platform/FileCalls.h"
#include "platform/MemoryFile.h"
#include "platform/NewUUID.h"
#include "platform/Settled.h"
#include "sync/APIError.h"
#include "sync/AttachmentAPI.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/ISODate.h"

#include <QFile>
#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace pellum {

namespace {

// In seconds. Serves both as the pause between two clean-ups and as the age a server item must
// reach before it is deleted.
constexpr double kCollectionInterval = 86'400;

// How an upload of one id ended, when it did not succeed.
enum class UploadFailure { none, missingFile, refused, other };

// Finds the kind by throwing the failure again and catching it by type. The code is filled in only
// for a refusal and otherwise keeps its value.
UploadFailure classifyUploadFailure(const std::exception_ptr &failure, QString &code)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancellationError &) {
        return UploadFailure::other;
    } catch (const APIException &e) {
        if (e.error().kind() == APIError::Kind::http && isUploadRefusalStatus(e.error().status())) {
            code = e.error().code();
            return UploadFailure::refused;
        }
        return UploadFailure::other;
    } catch (const std::exception &e) {
        return isMissingFileError(e) ? UploadFailure::missingFile : UploadFailure::other;
    } catch (...) {
        // Only a question of kind: the pass still holds the failure and
        // hands it on.
        return UploadFailure::other;
    }
}

bool isHTTPStatus(const std::exception_ptr &failure, int status)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIException &e) {
        // The kind is compared first because a status counts only for an HTTP error;
        // collectGarbage uses this to recognise a 404.
        return e.error().kind() == APIError::Kind::http && e.error().status() == status;
    } catch (...) {
        // Only a question of kind: the caller still holds the failure and
        // hands it on.
        return false;
    }
}

} // namespace

// One pass, shared by its starter and every caller that joins it.
struct AttachmentManager::Pass {
    // Signals only that the pass has ended. The outcome travels in report or error, which runPass
    // fills before it finishes the promise.
    QPromise<void> promise;
    QFuture<void> future;
    std::optional<UploadReport> report;
    std::exception_ptr error;
};

QCoro::Task<UploadReport> AttachmentManager::uploadPending(std::set<QString> referenced)
{
    // The local reference keeps the pass alive while waiting, since pass_ may be cleared or
    // replaced in the meantime.
    std::shared_ptr<Pass> pass = pass_;
    if (!pass) {
        pass = std::make_shared<Pass>();
        pass->future = pass->promise.future();
        pass->promise.start();
        // Set before the first await, so a second call arriving during that wait joins this pass
        // instead of starting another.
        pass_ = pass;
        auto read = generation();
        const qint64 g = co_await read;
        // Runs on by itself; the waiters below learn its end through the future.
        runPass(pass, std::move(referenced), g);
    }
    QFuture<void> done = pass->future;
    co_await done;
    // Every waiter gets the same failure. Without one, the report is present and can be read.
    if (pass->error)
        std::rethrow_exception(pass->error);
    co_return *pass->report;
}

QCoro::Task<void> AttachmentManager::runPass(std::shared_ptr<Pass> pass, std::set<QString> referenced, qint64 g)
{
    // Handed to every waiter of the pass.
    platform::Settled<UploadReport> uploaded
        = co_await platform::settled([&] { return uploadAll(std::move(referenced), g); });
    if (uploaded.value)
        pass->report = std::move(*uploaded.value);
    pass->error = uploaded.error;
    // After cancelUploads a newer pass may already be registered here, and an older one that ends
    // late must not clear it.
    if (pass_ == pass)
        pass_.reset();
    // Comes last, because waiters may resume from here on and read report or error.
    pass->promise.finish();
}

QCoro::Task<UploadReport> AttachmentManager::uploadAll(std::set<QString> referenced, qint64 g)
{
    UploadReport report;
    const std::shared_ptr<AttachmentAPI> api = api_ ? api_() : nullptr;
    // With no server client the report is empty and the pending ids stay as they are.
    if (!api)
        co_return report;
    // Works on a snapshot: ids recorded while the pass runs wait for the next one.
    auto copy = attachmentworker::run(&worker_, [this] { return index_.pending; });
    const std::vector<QString> pending = co_await copy;

    for (const QString &id : pending) {
        auto test = testGeneration(g);
        co_await test;
        // An id that nothing refers to is not sent, but it stays pending.
        if (referenced.count(id) == 0)
            continue;

        // Carries the failure out of the handler, because C++ does not allow co_await inside a
        // catch block.
        std::exception_ptr failure;
        try {
            auto one = uploadOne(id, api, g);
            co_await one;
            // The test and the index change share one job, so no cancellation can slip in between
            // them.
            auto done = attachmentworker::run(&worker_, [this, id, g] {
                checkGeneration(g);
                dropPendingAndSave(id);
            });
            co_await done;
            ++report.uploaded;
        } catch (const CancellationError &) {
            // A cancellation ends the pass at once and is never counted against a single
            // attachment.
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            continue;

        QString code;
        switch (classifyUploadFailure(failure, code)) {
        case UploadFailure::missingFile: {
            // The stored file is gone: nothing left to send.
            auto drop = attachmentworker::run(&worker_, [this, id, g] {
                checkGeneration(g);
                dropPendingAndSave(id);
            });
            co_await drop;
            break;
        }
        // The id stays in the index, so a later pass tries it again. If b out of a, b, c is
        // refused with 413 and the others succeed, the report shows two uploads and one refusal,
        // and b is still pending.
        case UploadFailure::refused: {
            auto again = testGeneration(g);
            co_await again;
            report.refused.push_back({ id, code });
            break;
        }
        case UploadFailure::none:
        case UploadFailure::other:
            // Ends the pass: ids not reached stay pending, while those already uploaded have left
            // the saved index.
            std::rethrow_exception(failure);
        }
    }
    co_return report;
}

void AttachmentManager::dropPendingAndSave(const QString &id)
{
    index_.pending.erase(std::remove(index_.pending.begin(), index_.pending.end(), id), index_.pending.end());
    saveIndex();
}

QCoro::Task<void> AttachmentManager::uploadOne(QString id, std::shared_ptr<AttachmentAPI> api, qint64 g)
{
    if (!isCanonicalAttachmentID(id))
        throw AttachmentException(AttachmentError::invalidID);
    // Opened on the worker; closed whatever way the job ends.
    auto descriptor = std::make_shared<platform::FileDescriptor>();
    // The length and all chunks come from this one open descriptor, so they belong to the same
    // file even if the name is replaced during the upload.
    auto open = attachmentworker::run(&worker_, [this, id, descriptor] {
        *descriptor = platform::FileDescriptor(openForReading(fileFor(id), files_));
        return fileLength(descriptor->get());
    });
    const qint64 length = co_await open;

    auto create = api->createAttachment(id, length);
    const AttachmentState state = co_await create;
    auto afterCreate = testGeneration(g);
    co_await afterCreate;
    // The server already holds everything, so no chunk is sent and uploadAll drops the id as for a
    // fresh upload.
    if (state.complete)
        co_return;

    // Rounds up, with at least one chunk: a length of two sealed chunks plus 5 bytes gives 3,
    // exactly two gives 2, and an empty file gives 1.
    const qint64 count = std::max<qint64>(1, length / kSealedChunkSize + (length % kSealedChunkSize != 0 ? 1 : 0));
    for (qint64 index = 0; index < count; ++index) {
        // Chunks the server already listed are skipped, which lets an interrupted upload go on
        // where it left off.
        if (std::find(state.chunks.begin(), state.chunks.end(), index) != state.chunks.end())
            continue;
        auto read = attachmentworker::run(&worker_, [this, descriptor, index, count, length, g] {
            checkGeneration(g);
            const qint64 offset = index * kSealedChunkSize;
            // Only the last chunk may be shorter: with two full chunks plus 5 bytes, index 2
            // expects 5.
            const qint64 expected = index + 1 == count ? length - offset : kSealedChunkSize;
            // Skipped chunks leave the file position behind, so every read sets its own.
            if (::lseek(descriptor->get(), static_cast<off_t>(offset), SEEK_SET) < 0)
                throw FileSystemError("seek", errno);
            QByteArray bytes = readFully(expected, descriptor->get(), files_);
            // A short read means the file no longer has the measured length; sending it would give
            // the server a damaged chunk.
            if (bytes.size() != expected)
                throw FileSystemError("read", EIO);
            return bytes;
        });
        const QByteArray bytes = co_await read;
        auto put = api->putAttachmentChunk(id, index, bytes);
        co_await put;
    }
    // A cancellation during the last chunk must stop the job before the upload is declared
    // complete.
    auto beforeComplete = testGeneration(g);
    co_await beforeComplete;
    auto complete = api->completeAttachment(id);
    co_await complete;
}

QCoro::Task<QString> AttachmentManager::download(AttachmentMeta meta, QString target, StopFlag stop)
{
    // Taken first, so that a wipe or cancellation at any later point is noticed by the worker
    // steps below.
    auto read = generation();
    const qint64 g = co_await read;
    const std::shared_ptr<AttachmentAPI> api = api_ ? api_() : nullptr;
    if (!api)
        throw AttachmentException(AttachmentError::unavailable);
    const std::optional<qint64> counted = attachmentChunkCount(meta.size);
    // A size for which no chunk count or stored length exists is rejected before a file is opened
    // or a request made.
    if (!counted || !storedAttachmentLength(meta.size))
        throw CryptoException(CryptoError::decryptionFailed);
    const qint64 count = *counted;

    std::shared_ptr<AtomicFileWriter> writer;
    auto open = attachmentworker::run(&worker_, [this, g, target] {
        checkGeneration(g);
        makeStoreFolder();
        return std::make_shared<AtomicFileWriter>(target, files_);
    });
    writer = co_await open;

    for (qint64 index = 0; index < count; ++index) {
        throwIfStopped(stop);
        QByteArray bytes;
        try {
            auto get = api->getAttachmentChunk(meta.id, index);
            bytes = co_await get;
        } catch (const APIException &e) {
            // Without its first chunk the server has no such attachment (it
            // hands out only complete ones); a later chunk that is missing
            // means its copy went away, or lost a part, while we read it.
            if (e.error().kind() == APIError::Kind::http && e.error().status() == 404)
                throw AttachmentException(index == 0 ? AttachmentError::unavailable : AttachmentError::incomplete);
            throw;
        }
        // The last chunk holds the remaining plain bytes plus the sealing overhead: a size of two
        // plain chunks plus 5, count 3, gives 5 plus the overhead at index 2.
        const qint64 expected
            = index + 1 == count ? meta.size - (count - 1) * kAttachmentChunkSize + kSealedChunkOverhead : kSealedChunkSize;
        auto append = attachmentworker::run(&worker_, [this, g, stop, writer, bytes, expected] {
            checkGeneration(g);
            // Tested again because the flag may have been set while the request was under way.
            throwIfStopped(stop);
            // A chunk of the wrong length is refused before it reaches the writer.
            if (bytes.size() != expected)
                throw CryptoException(CryptoError::decryptionFailed);
            writer->append(bytes);
        });
        co_await append;
    }
    auto finish = attachmentworker::run(&worker_, [this, g, writer] {
        // After a wipe during the last step the file must not appear in the store again.
        checkGeneration(g);
        writer->finish();
    });
    co_await finish;
    co_return target;
}

QCoro::Task<void> AttachmentManager::redownload(AttachmentMeta meta, StopFlag stop)
{
    auto check = attachmentworker::run(&worker_, [this, meta] {
        // A pending attachment may not be complete on the server, so its local copy must not be
        // given up for a download.
        if (std::find(index_.pending.begin(), index_.pending.end(), meta.id) != index_.pending.end() || meta.size < 0)
            throw CryptoException(CryptoError::decryptionFailed);
        if (!isCanonicalAttachmentID(meta.id))
            throw AttachmentException(AttachmentError::invalidID);
    });
    co_await check;
    // Downloads whatever the present length is, whereas ensureLocal would accept a damaged file of
    // the right length.
    auto fetch = download(meta, fileFor(meta.id), stop);
    co_await fetch;
}

QCoro::Task<QString> AttachmentManager::ensureLocal(AttachmentMeta meta, StopFlag stop)
{
    if (!isCanonicalAttachmentID(meta.id))
        throw AttachmentException(AttachmentError::invalidID);
    const std::optional<qint64> expected = storedAttachmentLength(meta.size);
    if (!expected)
        throw CryptoException(CryptoError::decryptionFailed);
    const QString file = fileFor(meta.id);
    auto measure = attachmentworker::run(&worker_, [file]() -> std::optional<qint64> {
        struct stat info {};
        // A failed stat and anything but a regular file both count as missing.
        if (::stat(QFile::encodeName(file).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        return static_cast<qint64>(info.st_size);
    });
    const std::optional<qint64> size = co_await measure;
    // The expected length is always set here, so a missing file never compares equal and goes on
    // to the download. Only the length is compared; the content shows its state when it is
    // decrypted.
    if (size == expected)
        co_return file;
    auto fetch = download(meta, file, stop);
    QString fetched = co_await fetch;
    co_return fetched;
}

QCoro::Task<void> AttachmentManager::exportPlain(platform::SecretBytes dataKey, AttachmentMeta meta,
    QString destination, std::optional<QString> workFolder, StopFlag stop)
{
    // Read before ensureLocal, so a cancellation during the download also stops the export that
    // follows.
    auto read = generation();
    const qint64 g = co_await read;
    auto local = ensureLocal(meta, stop);
    const QString stored = co_await local;
    auto write = attachmentworker::run(&worker_, [this, g, stop, dataKey, meta, stored, destination, workFolder] {
        checkGeneration(g);
        AttachmentIO io;
        io.fs = &files_;
        io.stop = stop;
        // A memory file is written in place: no plain copy passes a folder.
        if (const platform::FileDescriptor memory = platform::MemoryFile::reopen(destination); memory.valid()) {
            decryptAttachmentToDescriptor(stored, meta.size, meta.id, attachmentKey(dataKey, meta.id), memory.get(), io);
            return;
        }
        makeStoreFolder();
        const QString folder = workFolder ? *workFolder : directory_;
        // The new UUID keeps two exports of the same attachment apart, and the suffix lets the
        // constructor find a copy left in the store folder.
        const QString temp = folder + u'/' + meta.id + u'.' + platform::newUUID() + QStringLiteral(".plain.tmp");
        try {
            decryptAttachmentToFile(stored, meta.size, meta.id, attachmentKey(dataKey, meta.id), temp, io);
            // The destination is touched only after the whole file has been decrypted, so a
            // failure part way leaves it as it was.
            moveReplacing(temp, destination, files_);
        } catch (...) {
            platform::removeQuietly(temp);
            throw;
        }
        // Also runs after success, so no plain copy stays behind should the move have left one.
        platform::removeQuietly(temp);
    });
    co_await write;
}

QCoro::Task<std::optional<double>> AttachmentManager::timeSinceLastCollection()
{
    auto read = attachmentworker::run(&worker_, [this]() -> std::optional<double> {
        if (!index_.lastGCAt)
            return std::nullopt;
        // The clock is called on the worker thread, so one passed to the constructor must work
        // from there.
        return now_().secondsSince1970 - index_.lastGCAt->secondsSince1970;
    });
    const std::optional<double> elapsed = co_await read;
    co_return elapsed;
}

QCoro::Task<int> AttachmentManager::collectGarbage(std::set<QString> referenced, bool includeServer)
{
    struct Start {
        bool due = false;
        qint64 generation = 0;
        Date now;
    };
    auto begin = attachmentworker::run(&worker_, [this] {
        Start start;
        // A clean-up 23 hours ago ends the call with 0, before any request or deletion.
        if (index_.lastGCAt && now_().secondsSince1970 - index_.lastGCAt->secondsSince1970 < kCollectionInterval)
            return start;
        start.due = true;
        start.generation = generation_;
        // This one reading serves the whole run: the local ages, the recorded time and, when the
        // server sends none, the server ages.
        start.now = now_();
        return start;
    });
    const Start start = co_await begin;
    if (!start.due)
        co_return 0;
    const qint64 g = start.generation;
    int removed = 0;

    // Without a client only the server part is skipped; the local sweep still runs.
    const std::shared_ptr<AttachmentAPI> api = includeServer && api_ ? api_() : nullptr;
    if (includeServer) {
        auto test = testGeneration(g);
        co_await test;
    }
    if (api) {
        auto list = api->listAttachments();
        const AttachmentList listed = co_await list;
        auto afterList = testGeneration(g);
        co_await afterList;
        // A server time that is present but cannot be parsed leaves no reference, and then no
        // server item is deleted.
        const std::optional<Date> reference = listed.serverTime ? parseISODate(*listed.serverTime) : start.now;
        for (const AttachmentList::Item &item : listed.attachments) {
            if (!isCanonicalAttachmentID(item.id) || referenced.count(item.id) > 0 || !reference)
                continue;
            const std::optional<Date> created = parseISODate(item.createdAt);
            // An item with an unreadable date is kept, as is one created 20 hours before the
            // reference time.
            if (!created || reference->secondsSince1970 - created->secondsSince1970 < kCollectionInterval)
                continue;
            // Turns a thrown failure into a value, so the code after it can still await.
            const platform::Settled<void> removal
                = co_await platform::settled([&] { return api->deleteAttachment(item.id); });
            const std::exception_ptr failure = removal.error;
            // Already deleted elsewhere (another device): gone all the same.
            const bool gone = failure && isHTTPStatus(failure, 404);
            // Any other failure ends the run before the time is recorded, so the next call is due
            // again.
            if (failure && !gone)
                std::rethrow_exception(failure);
            auto afterDelete = testGeneration(g);
            co_await afterDelete;
            // An item that was already gone does not count as removed by this run.
            if (!gone)
                ++removed;
        }
    }

    auto sweep = attachmentworker::run(&worker_, [this, g, referenced, now = start.now] {
        checkGeneration(g);
        const int swept = sweepLocal(referenced, now);
        // Set only after the server part has succeeded and the sweep is done. The save that
        // follows also writes out the pending ids the sweep dropped.
        index_.lastGCAt = now;
        saveIndex();
        return swept;
    });
    removed += co_await sweep;
    co_return removed;
}

} // namespace pellum
