#pragma once

// What the application model needs of the feature controllers that run jobs
// of their own (attachments, voice, images, exports, imports, sharing,
// backup, AI polish). Each controller is made by its own subsystem; the
// model only creates it on first use through the factory that subsystem
// registers, hands it a FeatureContext, and calls it at the moments named
// here (opening, locking, resetting the device, after a sync run). A
// subsystem that registers no factory simply has no controller: the model
// then skips its steps. The sheets the subsystems show over the main window
// come the same way (FeatureFactories::sheets).

#include "app/model/FeatureSheets.h"
#include "platform/SecretBytes.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentMeta.h"
#include "vault/Date.h"

#include <QByteArray>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class AttachmentAPI;
class LocalStore;
namespace platform {
class SecureKeyValueStore;
class UserDefaults;
} // namespace platform
class SharedKeyAPI;
class SharingAPI;
class Vault;

// Attachment transfers and the local attachment store.
class AttachmentCoordinatorFeature {
public:
    virtual ~AttachmentCoordinatorFeature() = default;
    // Stops the passes and deletes the whole local attachment store.
    virtual QCoro::Task<void> wipe() = 0;
    // Removes stored attachments that no note of the open vault references.
    virtual QCoro::Task<void> collectGarbage() = 0;
    // Starts one pass (pending uploads, then clean-up when due); returns at once.
    virtual void kick() = 0;
    // No further pass starts; a running pass drops its results.
    virtual void halt() = 0;
    // Uploads still waiting, only those of the given ids when a set is given.
    virtual QCoro::Task<int> pendingCount(std::optional<std::set<QString>> ids) = 0;
    // Decrypts the stored attachment of the vault into a plain file at the
    // two locations (destination and work folder, as the caller's contract
    // with the coordinator says), downloading it again once when it does not
    // decrypt. Throws AttachmentException (locked once the vault is no longer
    // the current one, tampered) or the transfer's error; CancellationError
    // once the stop flag is set, between two chunks, leaving the stored copy
    // whole.
    virtual QCoro::Task<void> exportPlain(
        const Vault *vault, AttachmentMeta meta, QString firstLocation, QString secondLocation, StopFlag stop = {})
        = 0;
    // The plain bytes of an attachment for display (at most 50 MiB).
    virtual QCoro::Task<QByteArray> loadData(QString noteID, QString attachmentID) = 0;
};

class VoiceRecorderFeature {
public:
    enum class Phase { idle, requestingPermission, recording, saving };
    // Why a recording stops; the notice after its save depends on it.
    // userStopped is the stop button's (also the stop before an update's
    // relaunch) and shows no notice.
    enum class StopReason : std::uint8_t {
        userStopped,
        limitReached,
        background,
        vaultLocked,
        noteClosed,
        interrupted,
        failed,
    };
    virtual ~VoiceRecorderFeature() = default;
    virtual Phase phase() const = 0;
    virtual void resetState() = 0;
    // Saves a running recording to its note; notices go to onRecorderNotice.
    virtual void stopAndSave(StopReason reason) = 0;
    // Discards a running recording and its file.
    virtual void cancel() = 0;
    // Forgets the note whose microphone request was refused.
    virtual void clearDeniedOwner() = 0;
    // The vault that is closing while a recording is saved into it: kept
    // alive until that save has ended, then destroyed. Any other vault is
    // destroyed at once.
    virtual void keepClosingVault(std::unique_ptr<Vault> vault) = 0;
    // Runs the event loop until a running save has ended or the time is up;
    // true when nothing is being saved any more.
    virtual bool waitUntilSaved(int timeoutMs) = 0;
};

class VoicePlayerFeature {
public:
    virtual ~VoicePlayerFeature() = default;
    virtual void stop() = 0;
    // Empties the per-recording problem texts and the known durations.
    virtual void forgetRecordings() = 0;
};

// Also the shape of the note export, the PDF, Word and Markdown imports and
// the voice-to-note conversion: one reset that drops the running job.
class ResettableJobFeature {
public:
    virtual ~ResettableJobFeature() = default;
    virtual void reset() = 0;
};

class ImageImportFeature {
public:
    virtual ~ImageImportFeature() = default;
    // Running imports drop their results, the active and waiting sets are
    // emptied and the work folder is removed.
    virtual void abandonAll() = 0;
};

class ImageViewerFeature {
public:
    virtual ~ImageViewerFeature() = default;
    virtual void close() = 0;
};

class AttachmentExportFeature {
public:
    virtual ~AttachmentExportFeature() = default;
    virtual void cancel() = 0;
};

class ShareManagerFeature {
public:
    virtual ~ShareManagerFeature() = default;
    virtual void unlock(const platform::SecretBytes &dataKey, const QString &userID) = 0;
    virtual void close() = 0;
    // The application's last step at quit, after the editors have handed
    // their text over and the client has ended its requests: what is still
    // running ends before this returns.
    virtual void quit() = 0;
    // Reloads the key pair and the shares from the server; run after a sync
    // through the share manager's own operation queue.
    virtual QCoro::Task<void> refresh() = 0;
    // Sharing can be offered now.
    virtual bool available() const = 0;
    // What the last refresh refused, as the user is told it; none when it
    // took everything the server said.
    virtual std::optional<QString> refreshProblem() const { return std::nullopt; }
};

class BackupFeature {
public:
    enum class Job { backup, restore };
    enum class StopReason { cancelled, locked };
    virtual ~BackupFeature() = default;
    virtual std::optional<Job> job() const = 0;
    virtual void cancel(StopReason reason) = 0;
    virtual void setIdle() = 0;
    // Ends when the running task (if any) has ended.
    virtual QCoro::Task<void> waitForRunningTask() = 0;
};

class AIPolishFeature {
public:
    virtual ~AIPolishFeature() = default;
    virtual void refreshKeyHint() = 0;
    // Deletes the stored AI-service key and clears the shown hint.
    virtual void forgetKey() = 0;
    virtual void storeSharedFlag(bool shared) = 0;
    // Adopts, keeps or drops the shared key after a sync run; never throws.
    virtual QCoro::Task<void> syncSharedKey() = 0;
};

// What the model hands a controller it creates. Every callback holds the
// model weakly: with the model gone they do nothing or answer none/false.
struct FeatureContext {
    LocalStore *store = nullptr;
    // The model's user defaults and secure store.
    platform::UserDefaults *defaults = nullptr;
    platform::SecureKeyValueStore *keychain = nullptr;
    std::function<Vault *()> currentVault;
    std::function<Date()> now;
    // Created first when needed.
    std::function<AttachmentCoordinatorFeature *()> coordinator;
    // The server client in its roles; none without a client, and the
    // sharing and key-sync ones also none unless the account is a server one.
    std::function<std::shared_ptr<AttachmentAPI>()> attachmentClient;
    std::function<std::shared_ptr<SharingAPI>()> sharingClient;
    std::function<std::shared_ptr<SharedKeyAPI>()> sharedKeyClient;
    // Work folders (removed at start-up, recreated by the features).
    QString passwordExportFolder;

    // Attachment coordinator.
    std::function<bool()> isTextSyncRunning;
    std::function<void()> onSessionExpired;
    std::function<void(std::optional<QString>)> onAttachmentNotice;
    // Voice recorder.
    std::function<void()> onWillRecord;
    std::function<void(QString)> onRecorderNotice;
    std::function<void(Vault *)> onRecordingSaved;
    // Voice player: playback refused while a recording is prepared, made or saved.
    std::function<bool()> playbackBlocked;
    // Image imports.
    std::function<void(QString)> onImageNotice;
    // The voice player's decryption and the exports' fetch: note id,
    // attachment id, the two file locations. Throws AttachmentException
    // (locked without the model or an open vault, notFound) or the
    // coordinator's error.
    std::function<QCoro::Task<void>(QString, QString, QString, QString)> decryptAttachment;
    // The same with a stop flag: once it is set the decryption ends with
    // CancellationError (the voice player's stop).
    std::function<QCoro::Task<void>(QString, QString, QString, QString, StopFlag)> decryptAttachmentStoppable;
    // The image viewer's loader: note id, attachment id.
    std::function<QCoro::Task<QByteArray>(QString, QString)> loadImage;
    // The application's AI polish (the voice-to-note conversion's tidy-up)
    // and the conversion itself (offered by the playback bars), created
    // first when needed.
    std::function<AIPolishFeature *()> aiPolish;
    std::function<ResettableJobFeature *()> voiceConvert;
    // The voice recorder, created first when needed (the playback bars
    // follow its phase).
    std::function<VoiceRecorderFeature *()> recorder;
};

// One factory per subsystem; an empty one means the subsystem is not part
// of this build and its controller never exists.
struct FeatureFactories {
    template <typename Feature> using Factory = std::function<std::unique_ptr<Feature>(const FeatureContext &)>;

    Factory<AttachmentCoordinatorFeature> attachmentSync;
    Factory<VoiceRecorderFeature> recorder;
    Factory<VoicePlayerFeature> player;
    Factory<ResettableJobFeature> voiceConvert;
    Factory<ImageImportFeature> imageImports;
    Factory<ImageViewerFeature> imageViewer;
    Factory<ResettableJobFeature> exports;
    Factory<AttachmentExportFeature> attachmentExports;
    Factory<ResettableJobFeature> pdfImports;
    Factory<ResettableJobFeature> wordImports;
    Factory<ResettableJobFeature> markdownImports;
    Factory<ShareManagerFeature> shares;
    Factory<BackupFeature> backups;
    // Created at start-up rather than on first use.
    Factory<AIPolishFeature> aiPolish;
    // The sheets the main window opens for the subsystems.
    FeatureSheets sheets;
};

} // namespace pellum
