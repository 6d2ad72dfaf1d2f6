#include "attachments/AttachmentFormat.h"

#include "platform/Crypto.h"
#include "vault/AttachmentError.h"
#include "vault/PurposeLabels.h"

#include <cstring>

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

// nonce ‖ ciphertext ‖ tag of one chunk, into box (resized; its storage is
// reused from chunk to chunk).
void sealChunkInto(QByteArray &box, const SymmetricKey &key, const QString &id, qint64 index, qint64 count,
    QByteArrayView plain, const AttachmentIO &io)
{
    if (key.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    const std::array<std::uint8_t, 12> nonce = nonceFor(io, index);
    const QByteArray aad = attachmentChunkAAD(id, index, count).toUtf8();
    box.resize(plain.size() + kSealedChunkOverhead);
    std::memcpy(box.data(), nonce.data(), nonce.size());
    try {
        platform::aesGcmSealInto(key, nonce, bytesOf(plain), bytesOf(aad),
            reinterpret_cast<std::uint8_t *>(box.data()) + nonce.size());
    } catch (const platform::CryptoLibraryError &) {
        throw CryptoException(CryptoError::badFormat);
    }
}

// The same with the plain bytes already standing in box after the nonce's
// place: they are sealed where they are, and nonce and tag written around
// them.
void sealChunkInPlace(QByteArray &box, const SymmetricKey &key, const QString &id, qint64 index, qint64 count,
    const AttachmentIO &io)
{
    if (key.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    const std::array<std::uint8_t, 12> nonce = nonceFor(io, index);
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
std::pair<int, qint64> openStored(const QString &stored, qint64 plainSize, const AttachmentIO &io)
{
    const std::optional<qint64> expected = storedAttachmentLength(plainSize);
    if (!expected)
        throw CryptoException(CryptoError::decryptionFailed);
    const int fd = openForReading(stored, *io.fs);
    qint64 length = 0;
    try {
        length = fileLength(fd);
    } catch (...) {
        closeQuietly(fd);
        throw;
    }
    if (length != *expected) {
        closeQuietly(fd);
        throw CryptoException(CryptoError::decryptionFailed);
    }
    return { fd, *attachmentChunkCount(plainSize) };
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

} // namespace

qint64 encryptAttachmentFile(const SymmetricKey &dataKey, const QString &id, const QString &source,
    const QString &destination, const AttachmentIO &io)
{
    checkDataKey(dataKey);
    const int in = openForReading(source, *io.fs);
    try {
        const qint64 size = fileLength(in);
        const qint64 count = *attachmentChunkCount(size);
        const SymmetricKey key = attachmentKey(dataKey, id);
        AtomicFileWriter writer(destination, *io.fs);
        // Each chunk is read into the box behind the nonce's place and sealed
        // there: one buffer, kept from chunk to chunk (a fresh megabyte each
        // time would be mapped and faulted in again), and no copy between a
        // plain and a sealed buffer.
        QByteArray box;
        for (qint64 i = 0; i < count; ++i) {
            const qint64 want = chunkPlainLength(size, i, count);
            box.resize(static_cast<qsizetype>(want + kSealedChunkOverhead));
            if (readFullyInto(box.data() + platform::kGcmNonceSize, want, in, *io.fs) != want)
                throw AttachmentException(AttachmentError::sourceChanged);
            sealChunkInPlace(box, key, id, i, count, io);
            writer.append(box);
        }
        writer.finish();
        closeQuietly(in);
        return size;
    } catch (...) {
        closeQuietly(in);
        throw;
    }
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
        sealChunkInto(box, key, id, i, count, plain.sliced(start, chunkPlainLength(size, i, count)), io);
        writer.append(box);
    }
    writer.finish();
    return size;
}

QByteArray decryptAttachment(
    const SymmetricKey &dataKey, const QString &id, qint64 plainSize, const QString &stored, const AttachmentIO &io)
{
    if (plainSize < 0)
        throw CryptoException(CryptoError::decryptionFailed);
    const auto [fd, count] = openStored(stored, plainSize, io);
    try {
        const SymmetricKey key = attachmentKey(dataKey, id);
        QByteArray plain;
        plain.reserve(static_cast<qsizetype>(plainSize));
        for (qint64 i = 0; i < count; ++i)
            plain.append(readChunk(fd, key, id, plainSize, i, count, io));
        closeQuietly(fd);
        return plain;
    } catch (...) {
        closeQuietly(fd);
        throw;
    }
}

void decryptAttachmentToFile(const QString &stored, qint64 plainSize, const QString &id,
    const SymmetricKey &attachmentKey, const QString &destination, const AttachmentIO &io)
{
    if (plainSize < 0)
        throw CryptoException(CryptoError::decryptionFailed);
    const auto [fd, count] = openStored(stored, plainSize, io);
    try {
        AtomicFileWriter writer(destination, *io.fs);
        for (qint64 i = 0; i < count; ++i)
            writer.append(readChunk(fd, attachmentKey, id, plainSize, i, count, io));
        writer.finish();
    } catch (...) {
        closeQuietly(fd);
        throw;
    }
    closeQuietly(fd);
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
