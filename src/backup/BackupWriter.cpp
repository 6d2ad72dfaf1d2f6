/*
 * Builds a backup from stored items in two passes. The scan opens each candidate item to learn
 * whether it can be exported and which attachments it refers to; write() then exports the usable
 * items again and streams manifest, items, attachments and an end record, in that order, into a
 * temporary file. Both passes use the same item export, so they judge an item by the same rules,
 * and the attachment check shares its chunk loop with the writer. The file takes its final name
 * only in the commit, the last step, and an exception before the rename leaves it to the
 * destructor to remove.
 */
#include "backup/BackupWriter.h"

#include "attachments/AttachmentFiles.h"
#include "attachments/AttachmentFormat.h"
#include "backup/BackupError.h"
#include "platform/FileCalls.h"
#include "platform/NewUUID.h"
#include "vault/AttachmentError.h"
#include "vault/JSONValue.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/VaultFileSystem.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>

namespace pellum {

// ---- Summary texts ----------------------------------------------------------

QString BackupSummary::text() const
{
    return QStringLiteral("%1 not, %2 parola ve %3 ek yedeklendi.").arg(notes).arg(passwords).arg(attachments);
}

std::vector<QString> BackupSummary::notices() const
{
    // Stays empty when nothing was left out; otherwise the missing attachments come before the
    // unreadable items.
    std::vector<QString> lines;
    if (missingAttachments >= 1)
        lines.push_back(QString::number(missingAttachments)
            + QStringLiteral(" ek indirilemediği için yedeğe girmedi. İnternete bağlanıp yedeği yeniden al."));
    if (unreadable >= 1)
        lines.push_back(QString::number(unreadable) + QStringLiteral(" öğe çözülemediği için yedeğe girmedi."));
    return lines;
}

// ---- Output -----------------------------------------------------------------

namespace {

// "/b/a.x" gives "/b", "/a.x" gives "/" rather than an empty string, and a bare "a.x" gives ".",
// so the result can always be joined with a further "/" and a name.
QString folderPart(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString namePart(const QString &path)
{
    // Without a slash lastIndexOf() returns -1, so mid(0) yields the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

QString numberedBackupName(const QString &name, int counter)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot does not start an extension: with counter 2, "a.nuvora" becomes "a
    // (2).nuvora", but ".a" becomes ".a (2)".
    if (dot <= 0)
        return name + QStringLiteral(" (%1)").arg(counter);
    return name.left(dot) + QStringLiteral(" (%1).").arg(counter) + name.mid(dot + 1);
}

BackupOutput::BackupOutput(QString destination)
    : url_(std::move(destination))
{
    // The temporary file lies in the destination's own folder, so the later rename stays within
    // one directory. For "/b/a.x" it is "/b/.a.x.<uuid>.tmp".
    temp_ = folderPart(url_) + QStringLiteral("/.") + namePart(url_) + u'.' + platform::newUUID()
        + QStringLiteral(".tmp");
    fd_ = platform::createPrivateFile(temp_);
    if (!fd_.valid())
        throw FileSystemError("create", errno);
}

BackupOutput::~BackupOutput()
{
    discard();
}

void BackupOutput::append(QByteArrayView bytes)
{
    throwIfFailed(platform::writeFully(fd_.get(), bytes));
}

void BackupOutput::commit()
{
    if (committed_)
        return;
    if (fd_.valid()) {
        // The content has to reach the disk before the rename; otherwise a crash could leave the
        // final name on an incomplete file.
        if (::fsync(fd_.get()) != 0)
            throw FileSystemError("sync", errno);
        // Closed explicitly because a close can still report a write error, which must stop the
        // file from getting its final name.
        if (fd_.release() != 0)
            throw FileSystemError("close", errno);
    }
    const QByteArray from = QFile::encodeName(temp_);
    const QString folder = folderPart(url_);
    const QString name = namePart(url_);
    QString target = url_;
    // The plain destination is tried first, then "(2)", "(3)" and so on. Only EEXIST moves on to
    // the next name; another error, or a counter past 10,000, ends the loop with an exception. An
    // error code of 0 is reported as EIO.
    for (int counter = 2;; ++counter) {
        const auto failure = platform::renameWithoutReplacing(from, QFile::encodeName(target));
        if (!failure)
            break;
        const int error = failure->code;
        if (error != EEXIST || counter > 10'000)
            throw FileSystemError("rename", error != 0 ? error : EIO);
        // Built from the original name, not from the last target, so the second retry gives "a
        // (3).x" and not "a (2) (3).x".
        target = folder + u'/' + numberedBackupName(name, counter);
    }
    url_ = target;
    // From here discard() does nothing, so the destructor no longer touches the file.
    committed_ = true;
    throwIfFailed(platform::syncFolder(platform::folderOf(QFile::encodeName(url_))));
}

void BackupOutput::discard()
{
    if (committed_)
        return;
    // Assigning an empty descriptor closes the file before it is unlinked. Clearing temp_
    // afterwards makes a second call, such as the one from the destructor, harmless.
    fd_ = platform::FileDescriptor();
    if (!temp_.isEmpty()) {
        ::unlink(QFile::encodeName(temp_).constData());
        temp_.clear();
    }
}

// ---- Scan and export --------------------------------------------------------

namespace BackupMaker {

namespace {

bool isBackupKind(const QString &kind)
{
    return kind == kinds::note || kind == kinds::password;
}

// Opens the stored file of an attachment, checks its length and calls the
// action with each opened chunk. Closes the file on every path.
template <typename Action>
void forEachStoredChunk(const AttachmentMeta &meta, const QString &storedFile, const SymmetricKey &key, Action action)
{
    if (meta.size < 0)
        throw CryptoException(CryptoError::decryptionFailed);
    // Both values are empty when no valid layout exists for the size; that counts as a failed
    // decryption, like a file of the wrong length.
    const std::optional<qint64> expected = storedAttachmentLength(meta.size);
    const std::optional<qint64> count = attachmentChunkCount(meta.size);
    if (!expected || !count)
        throw CryptoException(CryptoError::decryptionFailed);
    const platform::FileDescriptor file(openForReading(storedFile));
    const int fd = file.get();
    // Comparing the length first rejects a truncated or extended file before the first chunk is
    // read.
    if (fileLength(fd) != *expected)
        throw CryptoException(CryptoError::decryptionFailed);
    // One buffer each for the sealed and the opened chunk, kept from
    // chunk to chunk: a fresh megabyte for every chunk is a page fault
    // for every 4 KiB of every attachment.
    QByteArray sealed;
    QByteArray opened;
    for (qint64 index = 0; index < *count; ++index) {
        // All chunks but the last are full. With a count of 3, the first two hold
        // kAttachmentChunkSize bytes each and the last holds meta.size minus two chunk sizes.
        const qint64 plain
            = index + 1 < *count ? kAttachmentChunkSize : meta.size - (*count - 1) * kAttachmentChunkSize;
        readFullyInto(sealed, plain + kSealedChunkOverhead, fd);
        if (sealed.size() != plain + kSealedChunkOverhead)
            throw CryptoException(CryptoError::decryptionFailed);
        streamDecryptedAttachmentInto(opened, sealed, key, meta.id, index, *count);
        action(opened);
        // The action sees the plain bytes only during its call and must not keep a reference to
        // them, since the buffer is wiped and reused.
        wipeBytes(opened);
    }
}

} // namespace

// Opens the sealed payload, decodes and re-encodes it, wraps it in a record and finally reads that
// record back as a test. The plain buffers are wiped as soon as the next form exists. The caller
// owns the returned record and wipes it after use.
ExportedItem exportItem(const StoredItem &item, const SymmetricKey &dataKey)
{
    if (!isBackupKind(item.kind) || !isCanonicalAttachmentID(item.id))
        throw CryptoException(CryptoError::badFormat);
    // The id and kind are passed as associated data, so the payload opens only for the item it was
    // sealed for.
    QByteArray plain = unseal(item.payload, dataKey, itemAssociatedData(item.id, item.kind));
    ExportedItem exported;
    QByteArray data;
    try {
        if (item.kind == kinds::note) {
            std::optional<NotePayload> payload = NotePayload::decode(plain);
            if (!payload)
                throw CryptoException(CryptoError::badFormat);
            // Entries the vault kept aside as invalid, and an attachment
            // list that is no list at all, would make the record
            // unreadable by the backup's own reader.
            payload->invalidAttachments.clear();
            payload->extra.erase(QStringLiteral("attachments"));
            data = payload->encode();
            exported.attachments = payload->attachments;
        } else {
            std::optional<PasswordPayload> payload = PasswordPayload::decode(plain);
            if (!payload)
                throw CryptoException(CryptoError::badFormat);
            data = payload->encode();
        }
    } catch (...) {
        // Wipes the plain bytes and hands the error on.
        wipeBytes(plain);
        throw;
    }
    wipeBytes(plain);
    exported.record = backupItemRecord(item.id, item.kind, data);
    wipeBytes(data);
    // The backup promises a file its reader restores: a record the reader
    // would refuse (a payload nested deeper than a record may carry) fails
    // the export, so the scan leaves it out and counts it as unreadable.
    try {
        BackupReader::decodeItem(exported.record);
    } catch (const BackupException &) {
        // Refused by the reader: wiped here, handed on as a failed export.
        wipeBytes(exported.record);
        throw CryptoException(CryptoError::badFormat);
    }
    return exported;
}

// Exports each live note and password as a trial and keeps only the sealed item, the counts and
// the attachment descriptors. One unreadable item does not end the scan, while a BackupException
// does.
Scan scan(const StoredItems &items, const SymmetricKey &dataKey, const BackupStop &stop)
{
    Scan result;
    std::map<QString, qint64> seen;
    std::set<QString> conflicting;
    std::vector<AttachmentMeta> attachments;
    for (const StoredItem &item : items) {
        if (item.deleted || item.payload.isEmpty() || !isBackupKind(item.kind))
            continue;
        stop.check();
        ExportedItem exported;
        try {
            exported = exportItem(item, dataKey);
        } catch (const BackupException &) {
            throw;
        } catch (const std::exception &) {
            // An item that does not open or decode stays out and is counted.
            ++result.unreadable;
            continue;
        }
        // A record over the limit counts as unreadable, and its attachments are not collected.
        if (static_cast<quint64>(exported.record.size()) > kBackupRecordLimit) {
            ++result.unreadable;
            wipeBytes(exported.record);
            continue;
        }
        wipeBytes(exported.record);
        result.usable.push_back(item);
        if (item.kind == kinds::note)
            ++result.notes;
        else
            ++result.passwords;
        for (const AttachmentMeta &meta : exported.attachments) {
            // Remembers the first size seen for each attachment id. The same id with the same size
            // is listed once; if one note says 10 bytes and another 20, the id is conflicting and
            // is left out entirely, because neither size can be preferred.
            const auto [at, inserted] = seen.emplace(meta.id, meta.size);
            if (inserted)
                attachments.push_back(meta);
            else if (at->second != meta.size)
                conflicting.insert(meta.id);
        }
    }
    // Filtered only after all items are read, since a conflict may surface long after the id was
    // first listed. First-seen order is kept.
    for (AttachmentMeta &meta : attachments) {
        if (!conflicting.contains(meta.id))
            result.attachments.push_back(std::move(meta));
    }
    result.conflicting = static_cast<int>(conflicting.size());
    return result;
}

Scan scanWithKeyCopy(const BackupKeyCopy &keyCopy, const StoredItems &items, const BackupStop &stop)
{
    const SymmetricKey key = keyCopy.key();
    return scan(items, key, stop);
}

void verifyAttachment(
    const AttachmentMeta &meta, const QString &storedFile, const BackupKeyCopy &keyCopy, const BackupStop &stop)
{
    const SymmetricKey key = attachmentKey(keyCopy.key(), meta.id);
    // The opened bytes are ignored: getting through all chunks without an exception is the proof.
    // The stop is checked after each chunk, so a large file can be cancelled midway.
    forEachStoredChunk(meta, storedFile, key, [&](const QByteArray &) { stop.check(); });
}

// ---- Writing ----------------------------------------------------------------

QString write(const WriteInput &input, const BackupKeyCopy &keyCopy, const BackupStop &stop,
    const BackupProgressReport &progress, const BackupProgressThrottle::Clock &clock)
{
    // Declared before the stream, whose callback refers to it and must not outlive it.
    BackupOutput output(input.destination);
    // Starting at 1 keeps the progress division defined when there are no attachments: sizes 300
    // and 700 give a total of 1001.
    double total = 1;
    for (const AttachmentMeta &meta : input.attachments)
        total += static_cast<double>(std::max<qint64>(meta.size, 0));
    BackupProgressThrottle throttle(progress, clock);
    BackupStreamWriter stream(
        input.header, input.backupKey, [&output](QByteArrayView box) { output.append(box); }, input.nonces);

    // The header goes straight to the output; everything after it passes through the stream
    // writer.
    output.append(input.header.bytes);
    stream.writeRecord(BackupRecordKind::manifest, backupManifestJSON(input.manifest));
    for (const StoredItem &item : input.usable) {
        stop.check();
        // Exported anew because the scan wiped its records, so only one item's plain record is
        // held here at a time.
        ExportedItem exported = exportItem(item, keyCopy.key());
        stream.writeRecord(BackupRecordKind::item, exported.record);
        wipeBytes(exported.record);
    }
    for (const AttachmentMeta &meta : input.attachments) {
        stop.check();
        if (meta.size < 0)
            throw CryptoException(CryptoError::decryptionFailed);
        // The frame announces the length before the content, so the record can be streamed without
        // holding the attachment in memory. It covers the 36-byte id text plus the data: 1000
        // bytes give 1036.
        stream.write(backupRecordFrame(BackupRecordKind::attachment, static_cast<std::uint64_t>(meta.size) + 36));
        stream.write(meta.id.toUtf8());
        const SymmetricKey key = attachmentKey(keyCopy.key(), meta.id);
        if (!isCanonicalAttachmentID(meta.id))
            throw AttachmentException(AttachmentError::invalidID);
        forEachStoredChunk(meta, input.storeFolder + u'/' + meta.id, key, [&](const QByteArray &plain) {
            stop.check();
            stream.write(plain);
            throttle.report(BackupProgress::of(
                BackupProgress::Stage::writing, std::min(static_cast<double>(stream.plainBytes()) / total, 1.0)));
        });
    }
    stream.writeRecord(BackupRecordKind::end, {});
    stream.finish();
    // Last chance to cancel before the file appears under its final name.
    stop.check();
    output.commit();
    // Read after the commit, because the name may have gained a number.
    return output.url();
}

} // namespace BackupMaker

} // namespace pellum
