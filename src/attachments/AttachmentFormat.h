#pragma once

// The encrypted attachment file: the plain content cut into 1 MiB chunks,
// each sealed with AES-256-GCM under the attachment's own key (HKDF of the
// data key with the attachment label and the id) and bound to its index and
// the chunk count, stored back to back as nonce ‖ ciphertext ‖ tag with no
// header. The plain size is not in the file: every reader is given it.

#include "attachments/AttachmentFiles.h"
#include "sync/CancellationError.h"
#include "vault/Sealing.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace pellum {

inline constexpr qint64 kAttachmentChunkSize = 1'048'576;
inline constexpr qint64 kSealedChunkOverhead = 28;
inline constexpr qint64 kSealedChunkSize = kAttachmentChunkSize + kSealedChunkOverhead;

// 1 for an empty attachment, else ceil(size / 1 MiB); none for a negative size.
std::optional<qint64> attachmentChunkCount(qint64 plainSize);
// plainSize + 28 × count; none for a negative size or one whose stored
// length does not fit in 64 bits.
std::optional<qint64> storedAttachmentLength(qint64 plainSize);

// "<label>:<id>:<index>:<count>".
QString attachmentChunkAAD(const QString &id, qint64 index, qint64 count);
// The attachment's own key, derived from the vault's data key.
SymmetricKey attachmentKey(const SymmetricKey &dataKey, const QString &id);

// Draws the nonce of one chunk; the default draws fresh random bytes.
using ChunkNonceSource = std::function<std::array<std::uint8_t, 12>(qint64 index)>;

struct AttachmentIO {
    AttachmentFileSystem *fs = &AttachmentFileSystem::standard();
    ChunkNonceSource nonces; // empty: random
    // Read before each chunk a decryption opens: once set, it ends with
    // CancellationError (nothing written, nothing left behind).
    StopFlag stop;
};

// Encrypts the file (its size measured when it is opened) into the
// destination through an AtomicFileWriter; returns that size. A source that
// ends early fails with AttachmentException(sourceChanged), an all-zero key
// with CryptoException(zeroKey); on every failure the destination is left
// as it was and no temporary file remains.
qint64 encryptAttachmentFile(const SymmetricKey &dataKey, const QString &id, const QString &source,
    const QString &destination, const AttachmentIO &io = {});
qint64 encryptAttachmentData(const SymmetricKey &dataKey, const QString &id, QByteArrayView plain,
    const QString &destination, const AttachmentIO &io = {});

// Seals chunk `index` of `count`, as every writer of the format stores it
// (nonce ‖ ciphertext ‖ tag, bound to its index and the count), into `box`,
// whose allocation is kept from chunk to chunk. The nonce comes from `io`
// (fresh random bytes unless it says otherwise). An all-zero key fails with
// CryptoException(zeroKey).
void sealAttachmentChunkInto(QByteArray &box, const SymmetricKey &attachmentKey, const QString &id, qint64 index,
    qint64 count, QByteArrayView plain, const AttachmentIO &io = {});

// The plain bytes of a stored attachment of the given plain size. A negative
// size, a stored length other than the size's, or any chunk that does not
// open fails with CryptoException(decryptionFailed); file errors pass on.
// A stop through `io` ends it with CancellationError.
QByteArray decryptAttachment(const SymmetricKey &dataKey, const QString &id, qint64 plainSize, const QString &stored,
    const AttachmentIO &io = {});
// The same into a plain file (0600) with the already derived attachment
// key; the destination receives the complete file or stays as it was.
void decryptAttachmentToFile(const QString &stored, qint64 plainSize, const QString &id,
    const SymmetricKey &attachmentKey, const QString &destination, const AttachmentIO &io = {});
// The same into an open file (a memory file) from its start, each plain
// chunk wiped once written; on any failure the file is left empty.
void decryptAttachmentToDescriptor(const QString &stored, qint64 plainSize, const QString &id,
    const SymmetricKey &attachmentKey, int destination, const AttachmentIO &io = {});
// Opens one sealed chunk; CryptoException(decryptionFailed) when it does not.
QByteArray streamDecryptedAttachment(
    QByteArrayView sealed, const SymmetricKey &attachmentKey, const QString &id, qint64 index, qint64 count);
// The same into `plain`, whose allocation is kept from chunk to chunk.
void streamDecryptedAttachmentInto(QByteArray &plain, QByteArrayView sealed, const SymmetricKey &attachmentKey,
    const QString &id, qint64 index, qint64 count);

} // namespace pellum
