#include "attachments/AttachmentFormat.h"

#include "platform/Crypto.h"
#include "platform/FileCalls.h"
#include "platform/FileDescriptor.h"
#include "platform/SecretText.h"
#include "vault/AttachmentError.h"
#include "vault/PurposeLabels.h"

#include <QThread>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

namespace pellum {

std::optional<qint64> attachmentChunkCount(qint64 plainSize)
{
    if (plainSize < 0)
        return std::nullopt;
    if (plainSize == 0)
        return 1;
    return plainSize / kAttachmentChunkSize + (plainSize % kAttachmentChunkSize != 0 ? 1 : 0);
}

std::optional<qint64> storedAttachmentLength(qint64 plainSize)
{
    const std::optional<qint64> count = attachmentChunkCount(plainSize);
    if (!count)
        return std::nullopt;
    qint64 overhead = 0;
    qint64 total = 0;
    if (__builtin_mul_overflow(*count, kSealedChunkOverhead, &overhead)
        || __builtin_add_overflow(plainSize, overhead, &total))
        return std::nullopt;
    return total;
}

QString attachmentChunkAAD(const QString &id, qint64 index, qint64 count)
{
    return QLatin1String(labels::kAttachment) + u':' + id + u':' + QString::number(index) + u':'
        + QString::number(count);
}

SymmetricKey attachmentKey(const SymmetricKey &dataKey, const QString &id)
{
    return hkdf(dataKey, QLatin1String(labels::kAttachment) + u':' + id);
}

namespace {

std::span<const std::uint8_t> bytesOf(QByteArrayView view)
{
    return { reinterpret_cast<const std::uint8_t *>(view.data()), static_cast<std::size_t>(view.size()) };
}

std::array<std::uint8_t, 12> nonceFor(const AttachmentIO &io, qint64 index)
{
    if (io.nonces)
        return io.nonces(index);
    const Bytes random = platform::randomBytes(platform::kGcmNonceSize);
    std::array<std::uint8_t, 12> nonce {};
    std::memcpy(nonce.data(), random.data(), nonce.size());
    return nonce;
}

// Seals one chunk whose plain bytes already stand in box after the nonce's
// place: they are sealed where they are, and nonce and tag written around
// them.
void sealChunkInPlace(QByteArray &box, const SymmetricKey &key, const QString &id, qint64 index, qint64 count,
    const std::array<std::uint8_t, 12> &nonce)
{
    if (key.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    const QByteArray aad = attachmentChunkAAD(id, index, count).toUtf8();
    std::memcpy(box.data(), nonce.data(), nonce.size());
    auto *plain = reinterpret_cast<std::uint8_t *>(box.data()) + nonce.size();
    try {
        platform::aesGcmSealInto(key, nonce,
            { plain, static_cast<std::size_t>(box.size() - kSealedChunkOverhead) }, bytesOf(aad), plain);
    } catch (const platform::CryptoLibraryError &) {
        throw CryptoException(CryptoError::badFormat);
    }
}

qint64 chunkPlainLength(qint64 plainSize, qint64 index, qint64 count)
{
    return index + 1 < count ? kAttachmentChunkSize : plainSize - (count - 1) * kAttachmentChunkSize;
}

void checkDataKey(const SymmetricKey &dataKey)
{
    if (dataKey.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
}

// Opens the stored file and checks its length against the plain size's;
// returns the open descriptor and the chunk count.
std::pair<platform::FileDescriptor, qint64> openStored(
    const QString &stored, qint64 plainSize, const AttachmentIO &io)
{
    const std::optional<qint64> expected = storedAttachmentLength(plainSize);
    if (!expected)
        throw CryptoException(CryptoError::decryptionFailed);
    platform::FileDescriptor fd(openForReading(stored, *io.fs));
    if (fileLength(fd.get()) != *expected)
        throw CryptoException(CryptoError::decryptionFailed);
    return { std::move(fd), *attachmentChunkCount(plainSize) };
}

// Reads and opens chunk `index` of an open stored file.
QByteArray readChunk(int fd, const SymmetricKey &key, const QString &id, qint64 plainSize, qint64 index, qint64 count,
    const AttachmentIO &io)
{
    const qint64 sealedLength = chunkPlainLength(plainSize, index, count) + kSealedChunkOverhead;
    const QByteArray sealed = readFully(sealedLength, fd, *io.fs);
    if (sealed.size() != sealedLength)
        throw CryptoException(CryptoError::decryptionFailed);
    return streamDecryptedAttachment(sealed, key, id, index, count);
}

// Chunk-sized buffers kept for the next file. Fresh memory is costly (each
// page is faulted in on first touch), so the boxes of one encryption serve
// the next; a few are kept, the rest freed.
class ChunkBoxes {
public:
    QByteArray take()
    {
        {
            const std::lock_guard lock(mutex_);
            if (!kept_.empty()) {
                QByteArray box = std::move(kept_.back());
                kept_.pop_back();
                return box;
            }
        }
        QByteArray box;
        box.reserve(static_cast<qsizetype>(kSealedChunkSize));
        return box;
    }
    void give(QByteArray &&box)
    {
        if (box.capacity() < kSealedChunkSize)
            return;
        const std::lock_guard lock(mutex_);
        if (kept_.size() < kKept)
            kept_.push_back(std::move(box));
    }

private:
    static constexpr std::size_t kKept = 8;
    std::mutex mutex_;
    std::vector<QByteArray> kept_;
};

ChunkBoxes &chunkBoxes()
{
    static ChunkBoxes boxes;
    return boxes;
}

// Reads chunk `index` (of `want` plain bytes) into the box behind the
// nonce's place; a source shorter than its measured size fails with
// sourceChanged.
void readChunkInto(QByteArray &box, qint64 want, int in, const AttachmentIO &io)
{
    box.resize(static_cast<qsizetype>(want + kSealedChunkOverhead));
    if (readFullyInto(box.data() + platform::kGcmNonceSize, want, in, *io.fs) != want)
        throw AttachmentException(AttachmentError::sourceChanged);
}

// One chunk after another on the calling thread: read into the box, sealed
// there, appended.
void sealSerially(int in, qint64 size, qint64 count, const SymmetricKey &key, const QString &id,
    const AttachmentIO &io, AtomicFileWriter &writer)
{
    QByteArray box = chunkBoxes().take();
    for (qint64 i = 0; i < count; ++i) {
        readChunkInto(box, chunkPlainLength(size, i, count), in, io);
        sealChunkInPlace(box, key, id, i, count, nonceFor(io, i));
        writer.append(box);
    }
    chunkBoxes().give(std::move(box));
}

// Reading, sealing and writing overlapped: the calling thread reads the
// chunks in order (and draws their nonces in order), sealers seal them on
// threads of their own, and a writer thread appends them in order. The
// chunks pass through a ring of boxes; chunk i lives in box i mod n, which
// is free again once chunk i - n is written. The first failure of any stage
// stops them all and is thrown here after every thread has ended; the
// writer is then left unfinished, so the destination stays as it was.
class SealPipeline {
public:
    SealPipeline(const SymmetricKey &key, const QString &id, qint64 count, int sealers, AtomicFileWriter &writer)
        : key_(key)
        , id_(id)
        , count_(count)
        , sealers_(sealers)
        , writer_(writer)
    {
        boxes_.resize(static_cast<std::size_t>(sealers + 3));
        for (Box &box : boxes_)
            box.bytes = chunkBoxes().take();
    }

    ~SealPipeline()
    {
        stop(nullptr);
        for (std::thread &thread : threads_)
            if (thread.joinable())
                thread.join();
        for (Box &box : boxes_)
            chunkBoxes().give(std::move(box.bytes));
    }

    void run(int in, qint64 size, const AttachmentIO &io)
    {
        threads_.emplace_back([this] { guarded([this] { writeAll(); }); });
        for (int s = 0; s < sealers_; ++s)
            threads_.emplace_back([this] { guarded([this] { sealWhatIsRead(); }); });
        guarded([&] { readAll(in, size, io); });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || written_ == count_; });
        stopped_ = true;
        changed_.notify_all();
        lock.unlock();
        for (std::thread &thread : threads_)
            thread.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    struct Box {
        QByteArray bytes;
        std::array<std::uint8_t, 12> nonce {};
        bool sealed = false;
    };

    Box &boxOf(qint64 index) { return boxes_[static_cast<std::size_t>(index % qint64(boxes_.size()))]; }

    // Runs one stage; its first failure stops every stage.
    template <typename Stage>
    void guarded(Stage stage)
    {
        try {
            stage();
        } catch (...) {
            // Not dropped: a read or write error, a source that changed or
            // a sealing error is thrown again by run() on the calling
            // thread once all threads have ended, so the caller gets it as
            // from the serial loop and shows its text; the writer stays
            // unfinished, so the destination is left as it was.
            stop(std::current_exception());
        }
    }

    void stop(std::exception_ptr failure)
    {
        const std::lock_guard lock(mutex_);
        if (failure && !failure_)
            failure_ = failure;
        stopped_ = true;
        changed_.notify_all();
    }

    void readAll(int in, qint64 size, const AttachmentIO &io)
    {
        for (qint64 i = 0; i < count_; ++i) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopped_ || i - written_ < qint64(boxes_.size()); });
                if (stopped_)
                    return;
            }
            // Box i is this thread's alone until it is marked read.
            Box &box = boxOf(i);
            readChunkInto(box.bytes, chunkPlainLength(size, i, count_), in, io);
            box.nonce = nonceFor(io, i);
            if (sealers_ == 0)
                sealChunkInPlace(box.bytes, key_, id_, i, count_, box.nonce);
            const std::lock_guard lock(mutex_);
            read_ = i + 1;
            box.sealed = sealers_ == 0;
            changed_.notify_all();
        }
    }

    void sealWhatIsRead()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stopped_ || taken_ < read_ || taken_ == count_; });
            if (stopped_ || taken_ == count_)
                return;
            const qint64 i = taken_++;
            Box &box = boxOf(i);
            lock.unlock();
            sealChunkInPlace(box.bytes, key_, id_, i, count_, box.nonce);
            lock.lock();
            box.sealed = true;
            changed_.notify_all();
        }
    }

    void writeAll()
    {
        for (qint64 i = 0; i < count_; ++i) {
            Box &box = boxOf(i);
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopped_ || box.sealed; });
                if (stopped_)
                    return;
            }
            writer_.append(box.bytes);
            const std::lock_guard lock(mutex_);
            box.sealed = false;
            written_ = i + 1;
            changed_.notify_all();
        }
    }

    const SymmetricKey &key_;
    const QString &id_;
    const qint64 count_;
    const int sealers_;
    AtomicFileWriter &writer_;
    std::vector<Box> boxes_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable changed_;
    qint64 read_ = 0;
    qint64 taken_ = 0;
    qint64 written_ = 0;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

// Files of a few chunks are sealed on the calling thread; larger ones
// through the pipeline when there is a second core for the writer, with a
// sealer for every further core up to three.
constexpr qint64 kPipelinedChunks = 3;

} // namespace

qint64 encryptAttachmentFile(const SymmetricKey &dataKey, const QString &id, const QString &source,
    const QString &destination, const AttachmentIO &io)
{
    checkDataKey(dataKey);
    const platform::FileDescriptor input(openForReading(source, *io.fs));
    const int in = input.get();
    const qint64 size = fileLength(in);
    const qint64 count = *attachmentChunkCount(size);
    const SymmetricKey key = attachmentKey(dataKey, id);
    AtomicFileWriter writer(destination, *io.fs);
    const int cores = QThread::idealThreadCount();
    if (count >= kPipelinedChunks && cores >= 2) {
        SealPipeline pipeline(key, id, count, std::min(3, cores - 2), writer);
        pipeline.run(in, size, io);
    } else {
        sealSerially(in, size, count, key, id, io, writer);
    }
    writer.finish();
    return size;
}

qint64 encryptAttachmentData(const SymmetricKey &dataKey, const QString &id, QByteArrayView plain,
    const QString &destination, const AttachmentIO &io)
{
    checkDataKey(dataKey);
    const qint64 size = plain.size();
    const qint64 count = *attachmentChunkCount(size);
    const SymmetricKey key = attachmentKey(dataKey, id);
    AtomicFileWriter writer(destination, *io.fs);
    QByteArray box;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 start = i * kAttachmentChunkSize;
        sealAttachmentChunkInto(box, key, id, i, count, plain.sliced(start, chunkPlainLength(size, i, count)), io);
        writer.append(box);
    }
    writer.finish();
    return size;
}

void sealAttachmentChunkInto(QByteArray &box, const SymmetricKey &attachmentKey, const QString &id, qint64 index,
    qint64 count, QByteArrayView plain, const AttachmentIO &io)
{
    if (attachmentKey.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    box.resize(plain.size() + kSealedChunkOverhead);
    if (!plain.isEmpty())
        std::memcpy(box.data() + platform::kGcmNonceSize, plain.data(), static_cast<std::size_t>(plain.size()));
    sealChunkInPlace(box, attachmentKey, id, index, count, nonceFor(io, index));
}

QByteArray decryptAttachment(
    const SymmetricKey &dataKey, const QString &id, qint64 plainSize, const QString &stored, const AttachmentIO &io)
{
    if (plainSize < 0)
        throw CryptoException(CryptoError::decryptionFailed);
    const auto [file, count] = openStored(stored, plainSize, io);
    const SymmetricKey key = attachmentKey(dataKey, id);
    QByteArray plain;
    plain.reserve(static_cast<qsizetype>(plainSize));
    for (qint64 i = 0; i < count; ++i) {
        throwIfStopped(io.stop);
        plain.append(readChunk(file.get(), key, id, plainSize, i, count, io));
    }
    return plain;
}

void decryptAttachmentToFile(const QString &stored, qint64 plainSize, const QString &id,
    const SymmetricKey &attachmentKey, const QString &destination, const AttachmentIO &io)
{
    if (plainSize < 0)
        throw CryptoException(CryptoError::decryptionFailed);
    const auto [file, count] = openStored(stored, plainSize, io);
    AtomicFileWriter writer(destination, *io.fs);
    for (qint64 i = 0; i < count; ++i) {
        throwIfStopped(io.stop);
        writer.append(readChunk(file.get(), attachmentKey, id, plainSize, i, count, io));
    }
    writer.finish();
}

void decryptAttachmentToDescriptor(const QString &stored, qint64 plainSize, const QString &id,
    const SymmetricKey &attachmentKey, int destination, const AttachmentIO &io)
{
    if (plainSize < 0)
        throw CryptoException(CryptoError::decryptionFailed);
    const auto empty = [destination] {
        while (::ftruncate(destination, 0) != 0 && errno == EINTR) { }
    };
    try {
        const auto [file, count] = openStored(stored, plainSize, io);
        empty();
        if (::lseek(destination, 0, SEEK_SET) < 0)
            throw FileSystemError("seek", errno);
        for (qint64 i = 0; i < count; ++i) {
            throwIfStopped(io.stop);
            QByteArray plain = readChunk(file.get(), attachmentKey, id, plainSize, i, count, io);
            const std::optional<platform::FileCallFailure> failure = platform::writeFully(destination, plain);
            platform::wipeBytes(plain);
            throwIfFailed(failure);
        }
    } catch (...) {
        // Not dropped: thrown on to the caller, which tells the user, once
        // no part of the plain text stays in the destination.
        empty();
        throw;
    }
}

QByteArray streamDecryptedAttachment(
    QByteArrayView sealed, const SymmetricKey &attachmentKey, const QString &id, qint64 index, qint64 count)
{
    QByteArray plain;
    streamDecryptedAttachmentInto(plain, sealed, attachmentKey, id, index, count);
    return plain;
}

void streamDecryptedAttachmentInto(QByteArray &plain, QByteArrayView sealed, const SymmetricKey &attachmentKey,
    const QString &id, qint64 index, qint64 count)
{
    if (sealed.size() < kSealedChunkOverhead)
        throw CryptoException(CryptoError::decryptionFailed);
    const std::span<const std::uint8_t> all = bytesOf(sealed);
    const auto nonce = all.first(platform::kGcmNonceSize);
    const auto tag = all.last(platform::kGcmTagSize);
    const auto ciphertext = all.subspan(platform::kGcmNonceSize, all.size() - kSealedChunkOverhead);
    const QByteArray aad = attachmentChunkAAD(id, index, count).toUtf8();
    plain.resize(static_cast<qsizetype>(ciphertext.size()));
    bool opened = false;
    try {
        opened = platform::aesGcmOpenInto(
            attachmentKey, nonce, ciphertext, tag, bytesOf(aad), reinterpret_cast<std::uint8_t *>(plain.data()));
    } catch (const platform::CryptoLibraryError &) {
        opened = false;
    }
    if (!opened) {
        plain.truncate(0);
        throw CryptoException(CryptoError::decryptionFailed);
    }
}

} // namespace pellum
