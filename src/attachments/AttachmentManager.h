#pragma once

#include "attachments/AttachmentFiles.h"
#include "platform/SecretBytes.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentMeta.h"
#include "vault/Date.h"
#include "vault/VaultFileSystem.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pellum {

class AttachmentAPI;

// The result of one upload pass.
struct UploadReport {
    struct Refusal {
        QString id;
        QString code; // the server's error code
        friend bool operator==(const Refusal &, const Refusal &) = default;
    };
    qint64 uploaded = 0;
    std::vector<Refusal> refused; // refused for good in this pass, in order

    friend bool operator==(const UploadReport &, const UploadReport &) = default;
};

// The HTTP statuses after which the server's refusal of one attachment is
// final for the pass: 400, 404, 409, 413, 507.
bool isUploadRefusalStatus(int status);

// The local store of encrypted attachments: one file per attachment named by
// its id, and "index.json" with the ids the server does not have yet and
// the time of the last clean-up. Every operation runs on one serial worker
// thread that alone touches the index and the generation; callers on the
// GUI thread await a hop there and back. Server requests are made on the
// caller's thread (the client is thread-affine), and the generation is
// tested again after each of them: a cancellation, halt or wipe in between
// ends the job with CancellationError before it writes anything more.
class AttachmentManager {
public:
    using APIProvider = std::function<std::shared_ptr<AttachmentAPI>()>;
    using Clock = std::function<Date()>;

    struct IndexFile {
        std::vector<QString> pending;
        std::optional<Date> lastGCAt;

        // None for an undecodable file; ids that are not canonical are
        // dropped.
        static std::optional<IndexFile> decode(const QByteArray &json);
        QByteArray encode() const;
        friend bool operator==(const IndexFile &, const IndexFile &) = default;
    };

    // Loads the index (rebuilt from the stored files when it is there but
    // cannot be read); removes plain temporary files a crash left behind.
    AttachmentManager(QString directory, APIProvider api, Clock now = {},
        VaultFileSystem &indexFiles = VaultFileSystem::standard(),
        AttachmentFileSystem &files = AttachmentFileSystem::standard());
    ~AttachmentManager();
    AttachmentManager(const AttachmentManager &) = delete;
    AttachmentManager &operator=(const AttachmentManager &) = delete;

    // GenericDataLocation + "/Pellum/attachments"; empty when the system
    // names no data folder.
    static QString defaultDirectory();
    const QString &directory() const { return directory_; }
    QString fileFor(const QString &id) const { return directory_ + u'/' + id; }

    QCoro::Task<qint64> generation();
    QCoro::Task<void> createDirectory();
    QCoro::Task<int> pendingCount(std::optional<std::set<QString>> ids);

    // Encrypt new content under a new id and record it pending. A stale
    // generation gives CancellationError, a bad id AttachmentException
    // (invalidID); on failure nothing stays behind.
    QCoro::Task<qint64> storeData(QByteArray plain, QString id, platform::SecretBytes dataKey, qint64 generation);
    QCoro::Task<qint64> storeFile(QString source, QString id, platform::SecretBytes dataKey, qint64 generation);
    // Records the id; when the index cannot be written the id is dropped
    // again, the file deleted and the error thrown.
    QCoro::Task<void> markPending(QString id, QString file);
    // Records the ids not yet pending; a failed save drops them again.
    QCoro::Task<void> markPending(std::vector<QString> ids, qint64 generation);
    QCoro::Task<void> removeLocal(QString id);
    QCoro::Task<void> removeAll();
    QCoro::Task<void> cancelUploads();

    // Starts a pass over the pending ids that the given set holds, or joins
    // the running one (whose ids stay those it started with).
    QCoro::Task<UploadReport> uploadPending(std::set<QString> referenced);
    // At most once a day: deletes unreferenced server items at least a day
    // old (by the server's clock) and unreferenced local entries a day old.
    // Returns the number removed.
    QCoro::Task<int> collectGarbage(std::set<QString> referenced, bool includeServer);
    QCoro::Task<std::optional<double>> timeSinceLastCollection();
    // A set stop flag ends the four below with CancellationError between
    // two chunks; the stored copy then stays as it was and no partial or
    // temporary file remains.
    //
    // The stored file, downloaded first when missing or of the wrong length.
    QCoro::Task<QString> ensureLocal(AttachmentMeta meta, StopFlag stop = {});
    // Decrypts the attachment into the destination through a private
    // temporary file in the work folder (the store folder when none); a
    // destination that is a memory file's path is written in place.
    QCoro::Task<void> exportPlain(platform::SecretBytes dataKey, AttachmentMeta meta, QString destination,
        std::optional<QString> workFolder, StopFlag stop = {});
    // Replaces a stored copy that did not open; refused for an attachment
    // that was never uploaded.
    QCoro::Task<void> redownload(AttachmentMeta meta, StopFlag stop = {});
    QCoro::Task<QString> download(AttachmentMeta meta, QString target, StopFlag stop = {});
    // The plain bytes of the stored file.
    QCoro::Task<QByteArray> decryptStored(platform::SecretBytes dataKey, AttachmentMeta meta);

private:
    friend struct AttachmentsTestAccess;

    QCoro::Task<IndexFile> index();

    struct Pass;

    // The ids of the stored files, oldest first.
    std::vector<QString> storedIDs() const;

    // Worker-only steps.
    void saveIndex();
    void makeStoreFolder();
    void checkGeneration(qint64 generation) const;
    void markPendingNow(const QString &id, const QString &file);
    void dropPendingAndSave(const QString &id);
    qint64 storeNow(const QString &id, qint64 generation, const std::function<qint64(const QString &)> &encrypt);
    int sweepLocal(const std::set<QString> &referenced, Date now);

    QCoro::Task<void> testGeneration(qint64 generation);
    QCoro::Task<void> runPass(std::shared_ptr<Pass> pass, std::set<QString> referenced, qint64 generation);
    QCoro::Task<UploadReport> uploadAll(std::set<QString> referenced, qint64 generation);
    QCoro::Task<void> uploadOne(QString id, std::shared_ptr<AttachmentAPI> api, qint64 generation);

    const QString directory_;
    const APIProvider api_;
    const Clock now_;
    VaultFileSystem &indexFiles_;
    AttachmentFileSystem &files_;
    QThreadPool worker_;

    // Worker thread only.
    IndexFile index_;
    qint64 generation_ = 0;

    // Caller's thread only.
    std::shared_ptr<Pass> pass_;
};

} // namespace pellum
