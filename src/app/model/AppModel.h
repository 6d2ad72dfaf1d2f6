#pragma once

// The application model: the one main-thread object every screen talks to.
// It owns the life of the vault from start-up to locking (which screen
// shows first, creating a device-only or an account vault, signing in,
// unlocking by master password or biometrics, opening and closing the
// vault), schedules sync, follows the application into the background and
// back, locks on time, changes the master password, deletes the account,
// resets the device, and creates the feature controllers on first use.
//
// Observable fields have a change signal that fires only when the value
// really changes. The asynchronous operations return QCoro tasks: include
// <QCoro/QCoroTask> where you await them. Every key derivation and every
// biometric read runs off the GUI thread; after each wait an operation checks
// that the vault file (its generation) and the open vault are still the ones
// it started with, and drops its result otherwise.
//
// The model is the one face of its parts, which it owns (AppModelPrivate.h):
// the account keys (AccountKeys), the auto-lock and the registered windows
// (AwayLock, WindowRegister), the sync schedule (SyncSchedule) and the
// feature controllers (FeatureRegistry).
//
// The definitions stand by the sections below: the state, the owned objects,
// the flush hooks and the notices in AppModel.cpp; opening and locking in
// AppModelOpening.cpp; accounts in AppModelAccounts.cpp; unlocking and the
// master-password checks in AppModelUnlocking.cpp (the password export's
// in AppModelPasswordExport.cpp); the master-password change, the account's
// deletion and the device's reset in AppModelAccountChanges.cpp; sync in
// AppModelSync.cpp; the foreground, the auto-lock and the windows in
// AppModelForeground.cpp.

#include "app/model/ModelFeatures.h"
#include "sync/AppConfig.h"
#include "sync/SignupCodeSends.h"
#include "vault/Date.h"
#include "vault/OpenedItems.h"
#include "vault/Sealing.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QThreadPool;

namespace QCoro {
template <typename T> class Task;
} // namespace QCoro

namespace pellum {

class APIClient;
class ForegroundMonitor;
class LocalStore;
class PasswordGate;
class SyncDebouncer;
class SyncEngine;
class Vault;
class WindowProbe;
struct ForegroundEvaluation;
struct StickerRegistry;
struct PasswordCSV;
class ExportTempFiles;
struct AccountInfo;
enum class PasswordCSVFormat;
enum class AutoLockSetting : int;
enum class ForegroundPhase;

namespace platform {
class BiometricAuthenticator;
class ContinuousClock;
class SecureKeyValueStore;
class UserDefaults;
} // namespace platform

// What the sync status rows show.
struct SyncStatus {
    enum class Kind { error, localOnly, idle, syncing, offline, signedOut };
    Kind kind = Kind::idle;
    QString text; // error only

    static SyncStatus error(QString text) { return { Kind::error, std::move(text) }; }
    static SyncStatus localOnly() { return { Kind::localOnly, {} }; }
    static SyncStatus idle() { return { Kind::idle, {} }; }
    static SyncStatus syncing() { return { Kind::syncing, {} }; }
    static SyncStatus offline() { return { Kind::offline, {} }; }
    static SyncStatus signedOut() { return { Kind::signedOut, {} }; }

    friend bool operator==(const SyncStatus &a, const SyncStatus &b)
    {
        return a.kind == b.kind && (a.kind != Kind::error || a.text == b.text);
    }
};

// A push the server refused (the sync engine's record of it).
struct RejectedPushRecord {
    QString id;
    QString kind;
    QString code;
    friend bool operator==(const RejectedPushRecord &, const RejectedPushRecord &) = default;
};

// Everything the model reaches outside itself. Empty fields take the
// platform's own: the user's defaults file, the keyring, no biometrics,
// the boot-time clock, the system time, PBKDF2 with 600 000 rounds, the
// process's network access manager, Qt's windows.
struct AppModelEnvironment {
    platform::UserDefaults *defaults = nullptr;
    platform::SecureKeyValueStore *keychain = nullptr;
    platform::BiometricAuthenticator *biometrics = nullptr;
    platform::ContinuousClock *clock = nullptr;
    std::function<Date()> now;
    // The account-key derivation: the stored normalised e-mail when known,
    // else the typed one, the password, and the vault's own salt when it
    // has one. Runs on a worker thread.
    std::function<DerivedKeys(const std::optional<QString> &storedNormEmail, const std::optional<QString> &typedEmail,
        const QString &password, const std::optional<Bytes> &vaultSalt)>
        deriveKeys;
    // Opens items [begin, end) of the vault file while the vault opens
    // after an unlock. Runs on worker threads, several ranges at once.
    // Empty: OpenedItems::open. An opener that waits for something else
    // hands its thread back while it waits (`AppModel::openingPool()`'s
    // releaseThread, then reserveThread), or later openings queue behind it.
    std::function<OpenedItems(const StoredItems &items, std::size_t begin, std::size_t end,
        const SymmetricKey &dataKey)>
        openItems;
    QNetworkAccessManager *network = nullptr;
    WindowProbe *windowProbe = nullptr;
    // Without a window probe, Qt's windows are asked; this finds the object
    // that owns a window (the top-level widget of a Qt Widgets window),
    // whose role property counts as the window's. Empty: the window alone.
    std::function<const QObject *(const QWindow *)> windowOwner;
    // Subscribe to the application's and windows' activity (the
    // application does; tests drive the model by hand).
    bool observeSystem = true;
    // Folder of password saves left by other processes; none: none.
    std::optional<QString> pendingSaveFolder;
    // Base of the private work folders; none: the per-user default.
    std::optional<QString> workFolderBase;
    // The build information (display name and version); none: the build's.
    std::optional<BuildInfo> info;
    FeatureFactories features;
};

class AppModel : public QObject {
    Q_OBJECT

public:
    enum class Phase { onboarding, locked, unlocked, vaultUnreadable };
    enum class FlushReason { background, lock, terminate };
    enum class NoticeField { voice, image };
    // damagedKey: the server accepted the password, the wrapped data key
    // does not open with it.
    enum class UnlockError { wrongPassword, damagedKey };

    // "Ana parola hatalı.", or what to do about a damaged key.
    class UnlockException : public std::exception {
    public:
        explicit UnlockException(UnlockError error = UnlockError::wrongPassword)
            : error_(error)
        { }
        UnlockError error() const { return error_; }
        QString text() const;
        const char *what() const noexcept override
        {
            return error_ == UnlockError::damagedKey ? "AppModel.UnlockError.damagedKey"
                                                     : "AppModel.UnlockError.wrongPassword";
        }

    private:
        UnlockError error_;
    };

    // The master-password change or the deletion found no account record
    // or no wrapped data key in the vault file. It carries no text of its
    // own: the sheets show their fallback.
    class MissingAccountException : public std::exception {
    public:
        const char *what() const noexcept override { return "AppModel.missingAccount"; }
    };

    using FlushHook = std::function<void(FlushReason)>;
    using KeyDerivation = std::function<DerivedKeys(const std::optional<QString> &storedNormEmail,
        const std::optional<QString> &typedEmail, const QString &password, const std::optional<Bytes> &vaultSalt)>;
    using WallClock = std::function<Date()>;
    using ItemRangeOpener = std::function<OpenedItems(
        const StoredItems &items, std::size_t begin, std::size_t end, const SymmetricKey &dataKey)>;

    using Environment = AppModelEnvironment;

    AppModel(LocalStore &store, AppConfig config, Environment environment = {}, QObject *parent = nullptr);
    ~AppModel() override;

    // ---- Observed state ----------------------------------------------------

    Phase phase() const { return phase_; }
    Vault *vault() const { return vault_.get(); }
    const SyncStatus &syncStatus() const { return syncStatus_; }
    const std::optional<Date> &lastSyncAt() const { return lastSyncAt_; }
    bool biometricEnabled() const { return biometricEnabled_; }
    AutoLockSetting autoLockSetting() const { return autoLockSetting_; }
    const std::optional<QString> &lockMessage() const { return lockMessage_; }
    qint64 backgroundEpoch() const { return backgroundEpoch_; }
    bool isInBackground() const { return isInBackground_; }
    bool sheetIsKey() const { return sheetIsKey_; }
    bool stickerHasFocus() const { return stickerHasFocus_; }
    const std::optional<QString> &attachmentNotice() const { return attachmentNotice_; }
    const std::optional<QString> &voiceNotice() const { return voiceNotice_; }
    const std::optional<QString> &imageNotice() const { return imageNotice_; }
    // A failure of the model's own work that no screen waits for (the
    // server's newer wrapping of the data key not written): the root view
    // shows it once while unlocked and clears it.
    const std::optional<QString> &failureNotice() const { return failureNotice_; }
    const SignupCodeSends &signupCodeSends() const { return signupCodeSends_; }

    // ---- Owned objects -----------------------------------------------------

    LocalStore &store() const { return store_; }
    const AppConfig &config() const { return config_; }
    PasswordGate &passwordGate() const;
    // None until the AI polish subsystem registers its factory.
    AIPolishFeature *aiPolish() const;
    std::shared_ptr<APIClient> api() const { return api_; }
    SyncDebouncer &debouncer();
    StickerRegistry &stickers() const;
    platform::UserDefaults &defaults() const;

    // Feature controllers, created on first use by the factories of the
    // environment; none where the environment has no factory (a test that
    // leaves the feature out).
    AttachmentCoordinatorFeature *attachmentSync();
    VoiceRecorderFeature *recorder();
    VoicePlayerFeature *player();
    ResettableJobFeature *voiceConvert();
    ImageImportFeature *imageImports();
    ImageViewerFeature *imageViewer();
    ResettableJobFeature *exports();
    AttachmentExportFeature *attachmentExports();
    ResettableJobFeature *pdfImports();
    ResettableJobFeature *wordImports();
    ResettableJobFeature *markdownImports();
    ShareManagerFeature *shares();
    BackupFeature *backups();
    // The subsystems' sheets of the environment; a sheet without a factory
    // does not exist in this model.
    const FeatureSheets &sheets() const;

    // The work folders (under the per-user private base).
    const QString &passwordExportFolder() const { return passwordExportFolder_; }

    // "displayName", else "name", else the process name.
    QString appDisplayName() const;
    // "version", else empty.
    QString appVersion() const;
    // The model's wall clock (the one the sign-up code sends are recorded with).
    Date now() const;

    // ---- Flush hooks and the vault-close callback -------------------------

    // Registers a hook under a fresh id; returns the id for removal.
    QUuid addFlushHook(FlushHook hook);
    void removeFlushHook(const QUuid &id);
    // Calls every hook once with the reason, on a snapshot of the hooks.
    void runFlushHooks(FlushReason reason);
    // Called just before the open vault closes (lock, device reset).
    void setOnVaultWillClose(std::function<void()> callback);

    // ---- Notices -----------------------------------------------------------

    void clearImageNotice();
    void clearVoiceNotice();
    void clearFailureNotice();
    // Where a vault file without an account record was kept when a new
    // vault replaced it, as a text for the user; the root view shows it
    // once the new vault is open.
    const std::optional<QString> &keptFileNotice() const { return keptFileNotice_; }
    void clearKeptFileNotice() { keptFileNotice_.reset(); }

    // ---- Opening and locking ----------------------------------------------

    // The common last step of every vault set-up; never fails. The caller
    // waits while the items open (on the pool and the calling thread).
    void openVault(const SymmetricKey &dataKey);
    // The same with the items already opened from exactly the items the
    // store holds now.
    void openVault(const SymmetricKey &dataKey, OpenedItems opened);
    // Does nothing unless unlocked.
    void lock(const std::optional<QString> &message = std::nullopt);
    void configureAPIClient();
    void dropAPIClient();
    void clearDeviceState();
    void resetShares(const SymmetricKey &dataKey);
    void retryLoadingVault();
    bool isSyncConfigured() const;
    bool canShare();
    qsizetype pendingChangeCount() const;

    // ---- Accounts ----------------------------------------------------------

    QCoro::Task<DerivedKeys> deriveKeys(std::optional<QString> storedNormEmail, std::optional<QString> typedEmail,
        QString password, std::optional<Bytes> vaultSalt = std::nullopt);
    QCoro::Task<void> sendSignupCode(QString email);
    QCoro::Task<void> createAccount(QString email, QString password, std::optional<QString> code);
    QCoro::Task<void> signIn(QString email, QString password);
    QCoro::Task<void> createLocalVault(QString password);
    QCoro::Task<void> upgradeToAccount(QString email, QString password, QString current, std::optional<QString> code);

    // ---- Unlocking and master-password checks -----------------------------

    // Throws UnlockException, or the server's and the derivation's errors.
    // A sign-in to repair the session that fails after the vault opened
    // shows in the sync status.
    QCoro::Task<void> unlock(QString password);
    // Throws platform::KeychainError or UnlockException.
    QCoro::Task<void> unlockWithBiometrics();
    // False for a wrong password, and when the vault closed or its file
    // changed meanwhile. Throws the server's errors (a server that cannot be
    // reached proves nothing about the password), the derivation's, and
    // VaultKeys::UnlockException damagedKey.
    QCoro::Task<bool> verifyMasterPassword(QString password);
    // The passwords of the open vault as a CSV file, after the master
    // password is checked against the vault file on this device. Throws
    // PasswordExportError (wrongMaster, nothingToExport, locked: also when
    // the vault closed or its file changed meanwhile).
    QCoro::Task<PasswordCSV> passwordsForExport(QString masterPassword, PasswordCSVFormat format);
    // The password export's work folder ("password-export" among the
    // private work folders): run folders of the CSV write, removed by the
    // sheet as it closes and at lock.
    ExportTempFiles passwordExportFiles() const;
    void setBiometricEnabled(bool enabled);
    // Throws platform::KeychainError when the copy cannot be stored.
    void setBiometricUnlock(bool enabled);

    // ---- Master-password change, account deletion, device reset -----------

    // Throws AttachmentException(locked) without an open vault (also when
    // it closed while the keys were derived), MissingAccountException
    // without an account record or wrapped key, VaultKeys::ChangeException,
    // the server's error or the save's.
    QCoro::Task<void> changeMasterPassword(QString current, QString next);
    // Throws MissingAccountException without an account record or wrapped
    // key, VaultKeys::DeleteException or the server's error; the device is
    // left as it was unless the call succeeds.
    QCoro::Task<void> deleteAccount(QString password);
    QCoro::Task<void> resetDevice();
    QCoro::Task<QString> dataLossWarning();

    // ---- Sync --------------------------------------------------------------

    // Never throws; failures show in syncStatus.
    QCoro::Task<void> syncNow();
    // The vault's local-change callback.
    void scheduleSync();
    void startPeriodicSync();
    std::optional<QString> rejectedPushSummary() const;

    // ---- Foreground, background, auto-lock, windows -----------------------

    void scenePhaseChanged(ForegroundPhase phase);
    void updateAutoLockSetting(AutoLockSetting setting);

    // Windows register themselves; a destroyed window drops out by itself.
    void addMainWindow(QWindow *window);
    void addStickerWindow(QWindow *window);
    // Raises the first visible or minimised main window, else calls openNew.
    void showMainWindow(const std::function<void()> &openNew);

Q_SIGNALS:
    void phaseChanged();
    void vaultChanged();
    void syncStatusChanged();
    void lastSyncAtChanged();
    void biometricEnabledChanged();
    void autoLockSettingChanged();
    void lockMessageChanged();
    void backgroundEpochChanged();
    void isInBackgroundChanged();
    void sheetIsKeyChanged();
    void stickerHasFocusChanged();
    void attachmentNoticeChanged();
    void voiceNoticeChanged();
    void imageNoticeChanged();
    void failureNoticeChanged();
    void rejectedPushesChanged();
    // A sync run met a newer version of a note on the server: this device's
    // version was kept as a new note (the copy), and the note itself now
    // holds the server's version. Sent once the vault's lists hold both.
    void noteConflictCopied(const QString &noteID, const QString &copyID);
    void signupCodeSendsChanged();
    void accountRevisionChanged();

public:
    struct Private;

private:
    friend struct AppModelTestAccess;

    // The workers that open a vault's items after an unlock, shared by
    // every model of the process.
    static QThreadPool &openingPool();
    // While unlocked the text becomes the chosen notice; otherwise it is
    // appended to the lock message, joined by a space.
    void postNotice(const QString &text, NoticeField field);
    // The session-expired handler of the model's client, on the GUI thread;
    // a report of a client that is no longer the model's changes nothing.
    void handleSessionExpired(const APIClient *client);
    bool periodicSyncRunning() const;
    // One evaluation of the foreground monitor.
    void foregroundEvaluated(const ForegroundEvaluation &evaluation);
    void applicationWillTerminate();
    bool autoLockCounting() const;
    bool isStickerWindow(const QWindow *window) const;

    void setPhase(Phase v);
    // Returns the vault that was open before (after observers heard of the new one).
    std::unique_ptr<Vault> setVault(std::unique_ptr<Vault> v);
    void setSyncStatus(const SyncStatus &v);
    void setLastSyncAt(const std::optional<Date> &v);
    void setBiometricEnabledValue(bool v);
    void setAutoLockSettingValue(AutoLockSetting v);
    void setLockMessage(const std::optional<QString> &v);
    void bumpBackgroundEpoch();
    void setIsInBackground(bool v);
    void setSheetIsKey(bool v);
    void setStickerHasFocus(bool v);
    void setAttachmentNotice(const std::optional<QString> &v);
    void setVoiceNotice(const std::optional<QString> &v);
    void setImageNotice(const std::optional<QString> &v);
    void setFailureNotice(const std::optional<QString> &v);
    // LocalStore::reset, remembering where a file without an account record
    // was kept. A file changed elsewhere since it was read is refused,
    // unless `evenIfChanged`.
    void resetStore(bool evenIfChanged = false);
    void setRejectedPushes(std::vector<RejectedPushRecord> v);
    void setSignupCodeSends(const SignupCodeSends &v);
    void bumpAccountRevision();

    FeatureContext featureContext();
    void goToBackground();
    void returnToForeground();
    void stopFeatureJobs();
    void removeWorkFolder(const QString &name) const;
    QCoro::Task<void> runSync();
    QCoro::Task<void> refreshSharesAfterSync();
    QCoro::Task<void> collectGarbageAfterOpen();
    // Purges the trash that outlived its window, when due: the trashed items
    // are opened on the job pool, the purge made here once they are.
    void expireTrash();
    QCoro::Task<void> repairSession(QString normEmail, SymmetricKey authKey);
    // Writes the server's wrapping of the data key (and the account record)
    // into the vault file; false when the save failed, the document keeping
    // them for the next save.
    bool keepServerWrapping(const AccountInfo &account, const QString &wrappedDek);
    static QCoro::Task<void> startSyncNow(QPointer<AppModel> model);
    // One run. A run the user asked for shows the syncing status; one the
    // model starts itself (a timer, a change, a follow-up) leaves the failure
    // of the last run shown until it ends.
    QCoro::Task<void> syncRun(bool requested);
    // The last step of an unlock: opens the vault file's items off the GUI
    // thread, then the vault in one step. Nothing observable changes before
    // that; the result is dropped when the vault file was replaced, a vault
    // was opened or closed since `vaultEpoch`, or the model is gone. True
    // when this call opened the vault.
    static QCoro::Task<bool> openVaultOffThread(QPointer<AppModel> model, SymmetricKey dataKey, quint64 vaultEpoch);
    static QCoro::Task<void> decryptAttachment(
        QPointer<AppModel> model, QString noteID, QString attachmentID, QString first, QString second, StopFlag stop);
    static QCoro::Task<QByteArray> loadImage(QPointer<AppModel> model, QString noteID, QString attachmentID);
    void deleteBiometricCopy();

    // Observed fields.
    Phase phase_ = Phase::onboarding;
    std::unique_ptr<Vault> vault_;
    // Counts every change of vault_: a result asked for before a vault was
    // opened or closed is stale.
    quint64 vaultEpoch_ = 0;
    SyncStatus syncStatus_;
    std::optional<Date> lastSyncAt_;
    bool biometricEnabled_ = false;
    AutoLockSetting autoLockSetting_;
    std::optional<QString> lockMessage_;
    qint64 backgroundEpoch_ = 0;
    bool isInBackground_ = false;
    bool sheetIsKey_ = false;
    bool stickerHasFocus_ = false;
    std::optional<QString> attachmentNotice_;
    std::optional<QString> voiceNotice_;
    std::optional<QString> imageNotice_;
    std::optional<QString> failureNotice_;
    std::optional<QString> keptFileNotice_;
    std::vector<RejectedPushRecord> rejectedPushes_;
    SignupCodeSends signupCodeSends_;
    qint64 accountRevision_ = 0;

    LocalStore &store_;
    AppConfig config_;
    std::shared_ptr<APIClient> api_;
    std::shared_ptr<SyncEngine> engine_;
    QString passwordExportFolder_;
    std::unique_ptr<ForegroundMonitor> monitor_;
    std::unique_ptr<Private> d;
};

} // namespace pellum
