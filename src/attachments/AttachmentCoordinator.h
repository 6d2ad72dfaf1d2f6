#pragma once

#include "app/model/ModelFeatures.h"
#include "attachments/AttachmentManager.h"
#include "vault/AttachmentMeta.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace pellum {

class Vault;

// The notice after an upload pass: decided by the first refusal's code;
// none when nothing was refused.
std::optional<QString> attachmentNoticeText(const std::vector<UploadReport::Refusal> &refusals);

// The GUI thread's entry to attachments: one upload-then-clean-up pass after
// each sync, loading and exporting with one repair download, attaching an
// importer's file to a note, halting and wiping the store. Every late result
// is tied to the vault that was open when the work started: a lock (no
// vault) or a lock and unlock (another vault object) meanwhile fails with
// AttachmentException(locked). Lives as long as the application model.
class AttachmentCoordinator : public AttachmentCoordinatorFeature {
public:
    struct Hooks {
        std::function<Vault *()> currentVault;
        std::function<bool()> isTextSyncRunning;
        std::function<void()> onSessionExpired;
        std::function<void(std::optional<QString>)> onNotice;
    };

    // An imported file's image details: all three or none.
    struct ImageDetails {
        qint64 width = 0;
        qint64 height = 0;
        QString thumb;
    };
    // The content of an imported attachment: bytes, or a plain file.
    struct Content {
        std::optional<QByteArray> bytes;
        std::optional<QString> file;
        static Content ofBytes(QByteArray b) { return { std::move(b), std::nullopt }; }
        static Content ofFile(QString path) { return { std::nullopt, std::move(path) }; }
    };

    AttachmentCoordinator(std::unique_ptr<AttachmentManager> manager, Hooks hooks);
    ~AttachmentCoordinator() override;

    AttachmentManager &manager() { return *manager_; }
    int epoch() const { return epoch_; }

    // AttachmentCoordinatorFeature.
    QCoro::Task<void> wipe() override;
    QCoro::Task<void> collectGarbage() override;
    void kick() override;
    void halt() override;
    QCoro::Task<int> pendingCount(std::optional<std::set<QString>> ids) override;
    // Destination and work folder.
    QCoro::Task<void> exportPlain(const Vault *vault, AttachmentMeta meta, QString destination, QString workFolder,
        StopFlag stop = {}) override;
    QCoro::Task<QByteArray> loadData(QString noteID, QString attachmentID) override;

    // Stores the content under a new id and adds its descriptor to the note.
    // Fails with AttachmentException (locked, notFound, imageLimit,
    // noteFull) or the store's and the vault's errors; after a failure no
    // stored file and no pending entry remain and the note is unchanged.
    QCoro::Task<AttachmentMeta> attachImportedFile(
        QString noteID, Content content, QString name, QString mime, std::optional<ImageDetails> image);

    // The open vault's data key while `vault` is still the open one.
    platform::SecretBytes vaultKey(const QPointer<Vault> &vault) const;

private:
    friend struct AttachmentsTestAccess;

    QCoro::Task<void> runPass(int epoch);
    QCoro::Task<void> dailyCollection(int epoch);
    QCoro::Task<void> haltUploads();
    QCoro::Task<void> repairDownload(AttachmentMeta meta, StopFlag stop);

    std::unique_ptr<AttachmentManager> manager_;
    Hooks hooks_;
    bool halted_ = false;
    int epoch_ = 0;
    bool running_ = false;
    // Work that outlives the coordinator checks this before it goes on.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Registered with the application model: the store in
// AttachmentManager::defaultDirectory(), the model's server client. None
// when the system names no data folder.
FeatureFactories::Factory<AttachmentCoordinatorFeature> attachmentCoordinatorFactory();

} // namespace pellum
