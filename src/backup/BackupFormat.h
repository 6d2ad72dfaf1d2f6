#pragma once

// The backup file: a plain 45-byte header ("NUVORABK", version 1, the
// PBKDF2 iteration count, a 32-byte salt) followed by AES-256-GCM chunks of
// 1 MiB plain bytes each (the last one 1 to 1 MiB, the only one marked
// final), each bound to the header, its index and the final flag. The plain
// stream holds records: one manifest, the items, the attachments and one end
// record, each a kind byte, a 64-bit big-endian length and the payload.

#include "backup/BackupPrimitives.h"
#include "vault/Date.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/Sealing.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTimeZone>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pellum {

class AttachmentFileSystem;

inline constexpr char kBackupMagic[] = "NUVORABK";
inline constexpr qsizetype kBackupHeaderSize = 45;
inline constexpr std::uint32_t kBackupIterations = 600'000;
inline constexpr std::uint32_t kBackupMaxIterations = 5'000'000;
inline constexpr qint64 kBackupChunkSize = 1'048'576;
inline constexpr qint64 kBackupBoxSize = kBackupChunkSize + 28;
inline constexpr quint64 kBackupRecordLimit = 4'194'304;
inline constexpr qsizetype kBackupFrameSize = 9;
inline constexpr qsizetype kBackupIDSize = 36;

enum class BackupRecordKind : std::uint8_t { end = 0, manifest = 1, item = 2, attachment = 3 };

struct BackupHeader {
    std::uint32_t iterations = kBackupIterations;
    QByteArray salt;
    QByteArray bytes; // the 45 bytes as they stand in the file

    // Does not check the salt's length.
    static BackupHeader make(std::uint32_t iterations, const QByteArray &salt);
    // Throws BackupException(wrongPasswordOrCorrupt | newerVersion).
    static BackupHeader parse(QByteArrayView bytes);
    // Lowercase hexadecimal of the 45 bytes.
    QString hex() const;

    friend bool operator==(const BackupHeader &, const BackupHeader &) = default;
};

// PBKDF2-HMAC-SHA256 of the NFC password with the header's salt and count,
// then HKDF-SHA256 with the backup label. Throws CryptoException(kdfFailed).
SymmetricKey deriveBackupKey(const QString &password, const BackupHeader &header);
// "<label>:<header hex>:<index>:<1 | 0>".
QByteArray backupHeaderAAD(const QString &headerHex, std::uint64_t index, bool final);
QByteArray backupRecordFrame(BackupRecordKind kind, std::uint64_t length);
// "Pellum yedek YYYY-MM-DD.nuvora" for the date's day in the zone.
QString defaultBackupFileName(Date date, const QTimeZone &zone);

struct BackupManifest {
    QString format = QStringLiteral("nuvora-backup");
    qint64 version = 1;
    QString createdAt;
    qint64 notes = 0;
    qint64 passwords = 0;
    qint64 attachments = 0;
    qint64 missingAttachments = 0;

    friend bool operator==(const BackupManifest &, const BackupManifest &) = default;
};

// Sorted keys, unescaped slashes.
QByteArray backupManifestJSON(const BackupManifest &manifest);

struct BackupItem {
    QString id;
    std::variant<NotePayload, PasswordPayload> content;

    bool isNote() const { return std::holds_alternative<NotePayload>(content); }
    const NotePayload &note() const { return std::get<NotePayload>(content); }
    const PasswordPayload &password() const { return std::get<PasswordPayload>(content); }
};

// {"id":…,"kind":…,"data":…} on one line, the data as given.
QByteArray backupItemRecord(const QString &id, const QString &kind, const QByteArray &dataJSON);

// Draws the nonce of one chunk; empty means fresh random bytes.
using BackupNonceSource = std::function<std::array<std::uint8_t, 12>(std::uint64_t index)>;

// Cuts the plain stream into chunks and hands each sealed box to the sink.
class BackupStreamWriter {
public:
    using Sink = std::function<void(QByteArrayView)>;

    BackupStreamWriter(const BackupHeader &header, SymmetricKey key, Sink sink, BackupNonceSource nonces = {});
    ~BackupStreamWriter();
    BackupStreamWriter(const BackupStreamWriter &) = delete;
    BackupStreamWriter &operator=(const BackupStreamWriter &) = delete;

    void write(QByteArrayView bytes);
    void writeRecord(BackupRecordKind kind, QByteArrayView payload);
    // Seals the final chunk; CryptoException(badFormat) when finished
    // already or when nothing is pending.
    void finish();
    std::uint64_t plainBytes() const { return plainBytes_; }
    std::uint64_t chunkCount() const { return index_; }

private:
    void sealChunk(bool final);

    QString headerHex_;
    SymmetricKey key_;
    Sink sink_;
    BackupNonceSource nonces_;
    QByteArray pending_;
    // The sealed box of the chunk at hand, its allocation kept from chunk to
    // chunk (the sink sees only a view of it).
    QByteArray box_;
    std::uint64_t index_ = 0;
    bool finished_ = false;
    std::uint64_t plainBytes_ = 0;
};

// Reads the body of an open backup file chunk by chunk from offset 45;
// the final flag comes from the bytes that remain, so truncation and
// appended bytes always fail authentication.
class BackupPlainStream {
public:
    BackupPlainStream(int fd, std::uint64_t fileLength, QString headerHex, SymmetricKey key, const BackupStop *stop,
        AttachmentFileSystem *fs = nullptr);
    ~BackupPlainStream();
    BackupPlainStream(const BackupPlainStream &) = delete;
    BackupPlainStream &operator=(const BackupPlainStream &) = delete;

    std::optional<QByteArray> readUpTo(qsizetype count);
    QByteArray readExactly(qsizetype count);
    bool isAtEnd() const;
    std::uint64_t position() const { return position_; }
    std::uint64_t fileLength() const { return fileLength_; }
    // No more plain bytes than this can follow.
    std::uint64_t plainBytesLeftAtMost() const;

private:
    friend struct BackupTestAccess;

    bool nextChunk();

    int fd_;
    std::uint64_t fileLength_;
    QString headerHex_;
    SymmetricKey key_;
    const BackupStop *stop_;
    AttachmentFileSystem *fs_;
    std::uint64_t position_ = kBackupHeaderSize;
    std::uint64_t index_ = 0;
    QByteArray current_;
    qsizetype offset_ = 0;
};

// Receives one attachment's plain bytes: write any number of times, then
// finish once.
class BackupChunkSink {
public:
    virtual ~BackupChunkSink() = default;
    virtual void write(QByteArrayView bytes) = 0;
    virtual void finish() = 0;
};

namespace BackupReader {

struct Frame {
    BackupRecordKind kind;
    std::uint64_t length;
    std::uint8_t rawKind;
};

using ItemsCallback = std::function<void(const BackupManifest &, std::vector<BackupItem> &)>;
using AttachmentCallback = std::function<std::unique_ptr<BackupChunkSink>(const QString &id, qint64 size)>;

// Each throws BackupException(corrupt) on a broken rule.
Frame readFrame(BackupPlainStream &stream);
BackupManifest readManifest(QByteArrayView bytes);
BackupItem decodeItem(QByteArrayView bytes);
// Reads every record and checks every rule; the items callback runs once
// after the last item, before any attachment.
BackupManifest readLoop(BackupPlainStream &stream, const ItemsCallback &items, const AttachmentCallback &attachments);

} // namespace BackupReader

} // namespace pellum
