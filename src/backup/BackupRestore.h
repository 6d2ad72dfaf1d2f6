#pragma once

// Restoring a backup into the open vault: the reading half (background)
// opens the file, checks every record, decides what the vault lacks and
// writes the attachments those items need into the store under new ids; the
// merging half (GUI thread) adds the items under new ids in one vault call.
// A restore only ever adds.

#include "attachments/AttachmentFiles.h"
#include "backup/BackupFormat.h"
#include "backup/BackupPrimitives.h"
#include "backup/BackupResults.h"
#include "vault/StoredItems.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace pellum {

class Vault;

struct PreparedRestore {
    std::vector<BackupItem> additions;
    int existing = 0;
    std::map<QString, QString> blobs; // id in the backup → new id in the store
};

// As long as the title ends with " (yedekten)", those characters go.
QString strippedBackupSuffix(QString title);

// The content identity of a note or password entry, as one byte key:
// texts in NFC (canonically equivalent texts are equal), dates in whole
// milliseconds, a note's files by name, size and type in order.
namespace BackupIdentity {
QByteArray note(const NotePayload &payload);
QByteArray password(const PasswordPayload &payload);
QByteArray of(const BackupItem &item);
} // namespace BackupIdentity

struct VaultIdentities {
    QSet<QByteArray> identities;
    QSet<QString> ids; // in lowercase, as the store compares them
};
// Over the live notes and password entries that open.
VaultIdentities vaultIdentities(const StoredItems &items, const SymmetricKey &dataKey);

// Seals one restored attachment into the store's file format under its new id.
class BackupBlobSink : public BackupChunkSink {
public:
    // Throws CryptoException(zeroKey) or FileSystemError.
    BackupBlobSink(const SymmetricKey &dataKey, QString id, qint64 size, const QString &destination);
    ~BackupBlobSink() override;

    void write(QByteArrayView bytes) override;
    // BackupException(corrupt) when the byte count is not the size.
    void finish() override;

private:
    void flush();

    QString id_;
    SymmetricKey key_;
    qint64 size_;
    qint64 count_;
    AtomicFileWriter out_;
    QByteArray buffer_;
    qint64 index_ = 0;
    qint64 consumed_ = 0;
};

struct RestoreInput {
    QString file;
    QString password;
    StoredItems items; // the vault's snapshot
    QString storeFolder;
};

// The reading half. Every attachment file it wrote is removed again on
// any failure, a stop seen after the last record included. Throws
// BackupException (openFailed, wrongPasswordOrCorrupt, newerVersion,
// corrupt, locked, cancelled) or the file system's error.
PreparedRestore runRestore(
    const RestoreInput &input, const BackupKeyCopy &keyCopy, const BackupStop &stop, const BackupProgressReport &progress);

// The merging half, on the GUI thread: the additions the vault still
// lacks, under new ids, in one Vault::addRestored call. Returns the result
// and the new attachment ids the added notes use.
std::pair<BackupRestoreResult, std::set<QString>> commitRestore(const PreparedRestore &prepared, Vault &vault);

} // namespace pellum
