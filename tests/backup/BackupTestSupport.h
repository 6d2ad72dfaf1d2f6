/*
 * Builds backup files with known contents and reads them back, so that tests can compare both
 * ends. PlainBuilder and the record helpers make the plain record stream, sealBackup() encrypts it
 * behind a header, and readBackup() opens the file with the same key and collects what the reader
 * reports. Keys, salts, nonces, ids and dates are fixed, which makes a failing case repeatable.
 * The two PrintTo functions make failed comparisons readable.
 */
#pragma once

#include "backup/BackupError.h"
#include "backup/BackupFormat.h"
#include "support/TestFiles.h"
#include "vault/AttachmentMeta.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

// gtest finds PrintTo through the namespace of the argument's type, so for QString it has to be in
// the global one.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace pellum {
// In pellum for the same lookup. The exception is built for its text and not thrown.
inline void PrintTo(BackupError error, std::ostream *out)
{
    *out << BackupException(error).what();
}
} // namespace pellum

namespace pellum::test {

// The BackupError the action throws; none (and a test failure) otherwise.
inline std::optional<BackupError> backupErrorOf(const std::function<void()> &action)
{
    // Handlers are tried in order, so the one for BackupException stands before the general one.
    try {
        action();
    } catch (const BackupException &e) {
        return e.error();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "other error: " << e.what();
        return std::nullopt;
    }
    // Reached when the action throws nothing. No failure is recorded here; the caller notices by
    // comparing the result with the error it expects.
    return std::nullopt;
}

// Byte i is first + 3 * i, cut to 8 bits: the default 7 gives 7, 10, 13 and so on up to 100. Two
// different seeds give different keys.
inline SymmetricKey fixedKey(std::uint8_t first = 7)
{
    SymmetricKey key(32);
    for (std::size_t i = 0; i < 32; ++i)
        key.data()[i] = static_cast<std::uint8_t>(first + 3 * i);
    return key;
}

// The 32 bytes 0xa0 to 0xbf.
inline QByteArray fixedSalt()
{
    QByteArray salt;
    for (int i = 0; i < 32; ++i)
        salt.append(static_cast<char>(0xa0 + i));
    return salt;
}

// Index 0 gives the bytes 0x10 to 0x1b, index 1 gives 0x11 to 0x1c. The bytes wrap, so index 256
// repeats the nonce of index 0.
inline BackupNonceSource countingNonces()
{
    return [](std::uint64_t index) {
        std::array<std::uint8_t, 12> nonce {};
        for (std::size_t i = 0; i < nonce.size(); ++i)
            nonce[i] = static_cast<std::uint8_t>(0x10 + i + index);
        return nonce;
    };
}

// A plain stream of records, built by hand so that a test can break any rule.
struct PlainBuilder {
    QByteArray bytes;
    // The frame states the true payload size. The kind is a plain number, so a test can also pass
    // one the format does not know.
    PlainBuilder &record(std::uint8_t kind, const QByteArray &payload)
    {
        bytes += backupRecordFrame(static_cast<BackupRecordKind>(kind), static_cast<std::uint64_t>(payload.size()));
        bytes += payload;
        return *this;
    }
    // A frame without its payload: the length is whatever the test claims, and raw() can add fewer
    // or more bytes behind it.
    PlainBuilder &frame(std::uint8_t kind, std::uint64_t length)
    {
        bytes += backupRecordFrame(static_cast<BackupRecordKind>(kind), length);
        return *this;
    }
    PlainBuilder &raw(const QByteArray &more)
    {
        bytes += more;
        return *this;
    }
    // The counts are claims and are not compared with the records added, so a test can make them
    // disagree.
    PlainBuilder &manifest(qint64 notes, qint64 passwords, qint64 attachments = 0, qint64 missing = 0)
    {
        BackupManifest m;
        m.createdAt = QStringLiteral("2026-01-05T10:00:00.000Z");
        m.notes = notes;
        m.passwords = passwords;
        m.attachments = attachments;
        m.missingAttachments = missing;
        return record(1, backupManifestJSON(m));
    }
    PlainBuilder &end() { return record(0, {}); }
};

// Pads the number to 12 digits: 7 gives 0a1b2c3d-0000-4000-8000-000000000007, 36 characters in the
// form of a UUID.
inline QString testID(int n)
{
    return QStringLiteral("0a1b2c3d-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The body has letters outside ASCII, so its UTF-8 form is longer than its character count. The
// note is modified 100 seconds after its creation.
inline NotePayload testNote(const QString &title, std::vector<AttachmentMeta> attachments = {})
{
    NotePayload payload;
    payload.title = title;
    payload.body = QStringLiteral("Gövde: çğıöşü");
    payload.createdAt = Date::fromMilliseconds(1'767'600'000'000);
    payload.modifiedAt = Date::fromMilliseconds(1'767'600'100'000);
    payload.attachments = std::move(attachments);
    return payload;
}

inline PasswordPayload testPassword(const QString &title)
{
    PasswordPayload payload;
    payload.title = title;
    payload.url = QStringLiteral("https://ornek.com/giris");
    payload.username = QStringLiteral("ayse");
    payload.password = QStringLiteral("gizli-parola-1");
    payload.createdAt = Date::fromMilliseconds(1'767'600'000'000);
    payload.modifiedAt = Date::fromMilliseconds(1'767'600'000'000);
    return payload;
}

// The size is taken as given and can differ from the stored content.
inline AttachmentMeta testMeta(const QString &id, qint64 size, const QString &name = QStringLiteral("ek.bin"))
{
    AttachmentMeta meta;
    meta.id = id;
    meta.name = name;
    meta.mime = QStringLiteral("application/octet-stream");
    meta.size = size;
    meta.createdAt = QStringLiteral("2026-01-05T10:00:00.000Z");
    return meta;
}

// Gives the payload of a record; PlainBuilder::record() puts the frame before it.
inline QByteArray noteRecord(const QString &id, const NotePayload &payload)
{
    return backupItemRecord(id, QStringLiteral("note"), payload.encode());
}

inline QByteArray passwordRecord(const QString &id, const PasswordPayload &payload)
{
    return backupItemRecord(id, QStringLiteral("password"), payload.encode());
}

// No separator follows the id: with an id from testID() the content starts at byte 36.
inline QByteArray attachmentRecord(const QString &id, const QByteArray &content)
{
    return id.toUtf8() + content;
}

// Seals the plain stream into a backup file with the header and key given.
inline void sealBackup(const QString &path, const BackupHeader &header, const SymmetricKey &key, const QByteArray &plain,
    BackupNonceSource nonces = {})
{
    // The header goes in front as it is and the boxes follow in the order the writer emits them.
    // The file is written after finish(), so what that call emits is included.
    QByteArray file = header.bytes;
    BackupStreamWriter writer(header, key, [&file](QByteArrayView box) { file.append(box); }, std::move(nonces));
    writer.write(plain);
    writer.finish();
    writeAll(path, file);
}

struct ReadBack {
    BackupManifest manifest;
    std::vector<BackupItem> items;
    std::vector<std::pair<QString, QByteArray>> attachments;
};

// A sink that keeps the bytes.
class CollectingSink : public BackupChunkSink {
public:
    explicit CollectingSink(std::pair<QString, QByteArray> &slot)
        : slot_(slot)
    { }
    void write(QByteArrayView bytes) override { slot_.second.append(bytes); }
    void finish() override { }

private:
    // Points into ReadBack::attachments, so that vector must not reallocate while the sink is in
    // use.
    std::pair<QString, QByteArray> &slot_;
};

// Reads the file's records with the given key (no derivation).
inline ReadBack readBackup(const QString &path, const SymmetricKey &key)
{
    ReadBack back;
    const QByteArray file = readAll(path);
    // first() needs a length within the array, hence the minimum: a file of 10 bytes hands parse()
    // those 10 bytes. The descriptor below skips the same 45.
    const BackupHeader header = BackupHeader::parse(file.first(std::min<qsizetype>(45, file.size())));
    // Opened after the header is parsed, so a header that throws leaves no descriptor open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ::lseek(fd, 45, SEEK_SET);
    BackupPlainStream stream(fd, static_cast<std::uint64_t>(file.size()), header.hex(), key, nullptr);
    // Keeps the references held by the sinks valid: up to 64 attachments are added without moving
    // the earlier ones.
    back.attachments.reserve(64);
    try {
        back.manifest = BackupReader::readLoop(
            stream, [&](const BackupManifest &, std::vector<BackupItem> &items) { back.items = items; },
            [&](const QString &id, qint64) -> std::unique_ptr<BackupChunkSink> {
                back.attachments.push_back({ id, {} });
                return std::make_unique<CollectingSink>(back.attachments.back());
            });
    } catch (...) {
        ::close(fd);
        // The descriptor is closed first, then the same exception goes on to the caller, for
        // example backupErrorOf().
        throw;
    }
    ::close(fd);
    return back;
}

} // namespace pellum::test
