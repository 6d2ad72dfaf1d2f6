#pragma once

// Writing a backup: the scan that decides which stored items go in and
// which attachments they need, the check that an attachment file opens
// completely, the export of one item into its record, the writer itself and
// the output file that reaches its destination complete or not at all.
// Everything here runs on one background thread per backup; the data key
// is read only through the job's key copy.

#include "backup/BackupFormat.h"
#include "backup/BackupResults.h"
#include "backup/BackupPrimitives.h"
#include "platform/FileDescriptor.h"
#include "vault/AttachmentMeta.h"
#include "vault/StoredItems.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace pellum {

// The destination of one backup file: a hidden temporary sibling
// (".<name>.<uuid>.tmp", created 0600 with O_EXCL) that commit() syncs and
// renames to the destination without ever replacing a file: when a file
// appeared at the name meanwhile, the next free "<base> (n).<ext>" is used.
// Dropped or discarded before the commit, it leaves nothing behind.
class BackupOutput {
public:
    // Throws FileSystemError.
    explicit BackupOutput(QString destination);
    ~BackupOutput();
    BackupOutput(const BackupOutput &) = delete;
    BackupOutput &operator=(const BackupOutput &) = delete;

    void append(QByteArrayView bytes);
    // Syncs and closes the file, moves it to a free name and syncs the
    // folder. Throws FileSystemError; the temporary file then stays until
    // discard().
    void commit();
    void discard();

    // The destination; after the commit the name the file really got.
    const QString &url() const { return url_; }
    const QString &temp() const { return temp_; }
    bool committed() const { return committed_; }

private:
    QString url_;
    QString temp_;
    platform::FileDescriptor fd_;
    bool committed_ = false;
};

// "<base> (<counter>).<ext>" beside the name, the extension after its last ".".
QString numberedBackupName(const QString &name, int counter);

namespace BackupMaker {

struct Scan {
    std::vector<StoredItem> usable;
    int notes = 0;
    int passwords = 0;
    int unreadable = 0;
    std::vector<AttachmentMeta> attachments;
    int conflicting = 0;
};

struct ExportedItem {
    QByteArray record;
    std::vector<AttachmentMeta> attachments; // of a note; empty for a password
};

// Stored items of other kinds (a setting) are no part of a backup and are
// skipped without counting; trashed items and tombstones too.
Scan scanWithKeyCopy(const BackupKeyCopy &keyCopy, const StoredItems &items, const BackupStop &stop);
Scan scan(const StoredItems &items, const SymmetricKey &dataKey, const BackupStop &stop);

// The item's record. A note carries only its valid attachment descriptors,
// so that every backup written can be read back. Throws
// CryptoException(badFormat | decryptionFailed).
ExportedItem exportItem(const StoredItem &item, const SymmetricKey &dataKey);

// Every chunk of the stored file opens. Throws
// CryptoException(decryptionFailed) for a wrong length or a chunk that does
// not open, the file system's error for a file that cannot be opened.
void verifyAttachment(
    const AttachmentMeta &meta, const QString &storedFile, const BackupKeyCopy &keyCopy, const BackupStop &stop);

struct WriteInput {
    QString destination;
    BackupHeader header;
    SymmetricKey backupKey;
    BackupManifest manifest;
    std::vector<StoredItem> usable;
    std::vector<AttachmentMeta> attachments;
    QString storeFolder;
    BackupNonceSource nonces; // empty: random
};

// Writes the whole file; returns where it ended up. On failure nothing new
// remains beside the destination.
QString write(const WriteInput &input, const BackupKeyCopy &keyCopy, const BackupStop &stop,
    const BackupProgressReport &progress, const BackupProgressThrottle::Clock &clock = {});

} // namespace BackupMaker

} // namespace pellum
