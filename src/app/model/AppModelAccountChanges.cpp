// Changing the master password, deleting the account and wiping the vault
// from this device.
#include "app/model/AppModel.h"

#include "app/model/AppModelPrivate.h"
#include "app/model/AppModelWorker.h"
#include "app/model/PasswordGate.h"
#include "platform/Keychain.h"
#include "platform/SecretText.h"
#include "platform/Settled.h"
#include "platform/ThreadPools.h"
#include "platform/UserDefaults.h"
#include "sync/APIClient.h"
#include "sync/APIError.h"
#include "sync/KeychainSessionStore.h"
#include "sync/NetworkAccess.h"
#include "sync/SessionStore.h"
#include "sync/SyncDebouncer.h"
#include "sync/SyncEngine.h"
#include "sync/VaultKeys.h"
#include "vault/AttachmentError.h"
#include "vault/BackgroundSave.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoro/QCoroTask>
#include <QPointer>

#include <openssl/crypto.h>

namespace pellum {

namespace {

// Whether two passwords derive the same keys under one salt: equal once
// composed, as the derivation composes them. The composed copies are wiped.
bool isSamePassword(const QString &a, const QString &b)
{
    QString first = a.normalized(QString::NormalizationForm_C);
    QString second = b.normalized(QString::NormalizationForm_C);
    const bool same = first == second;
    for (QString *copy : { &first, &second })
        OPENSSL_cleanse(copy->data(), static_cast<std::size_t>(copy->size()) * sizeof(QChar));
    return same;
}

// The text of the warning shown before the vault leaves this device.
QString signOutWarningText(bool isLocal, qsizetype unsentChanges, int pendingUploads)
{
    if (isLocal)
        return QStringLiteral("Hesapsız kasadaki tüm notlar ve parolalar kalıcı olarak silinir.");
    QStringList sentences;
    if (unsentChanges >= 1)
        sentences << QString::number(unsentChanges) + QStringLiteral(" değişiklik henüz gönderilmedi ve kaybolacak.");
    if (pendingUploads >= 1)
        sentences << QString::number(pendingUploads) + QStringLiteral(" ek dosya henüz yüklenmedi ve kaybolacak.");
    if (sentences.isEmpty())
        return QStringLiteral("Bu cihazdaki şifreli kopya silinir; verilerin hesabında kalır.");
    return sentences.join(QLatin1Char(' '));
}

} // namespace

// ---- Master-password change, account deletion, device reset --------------

QCoro::Task<void> AppModel::changeMasterPassword(QString current, QString next)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipeCurrent(current);
    const platform::TextWipe wipeNext(next);
    // Only an open vault with an account record and a wrapped key; a call
    // without them must not look like a change that succeeded.
    if (!vault_)
        throw AttachmentException(AttachmentError::locked);
    const std::optional<AccountInfo> account = store_.file.account;
    const std::optional<QString> wrapped = store_.file.wrappedDek;
    if (!account || !wrapped)
        throw MissingAccountException();
    const QPointer<Vault> changing = vault_.get();
    const qint64 generation = store_.generation();
    // The keys of the current and of the new password, derived side by
    // side; a device-only vault takes a new salt of its own with the new
    // password (an account vault keeps the e-mail's, which the server's
    // sign-in is derived from).
    // The keys of the same password under a new salt differ: it is told
    // apart by its text.
    if (isSamePassword(current, next))
        throw VaultKeys::ChangeException(VaultKeys::ChangeError::samePassword);
    const bool remote = account->mode == AccountInfo::Mode::remote;
    const std::optional<Bytes> nextSalt = remote ? std::nullopt : std::optional<Bytes>(newVaultSalt());
    auto currentDerivation = deriveKeys(account->normEmail, std::nullopt, current, account->keySalt);
    auto nextDerivation = deriveKeys(account->normEmail, std::nullopt, next, nextSalt);
    const DerivedKeys currentKeys = co_await currentDerivation;
    const DerivedKeys nextKeys = co_await nextDerivation;
    if (!vault_ || vault_.get() != changing.data())
        throw AttachmentException(AttachmentError::locked);
    // Wrap the data key anew (told to the server for an account vault).
    const std::shared_ptr<APIClient> client = remote ? api_ : nullptr;
    auto flow = VaultKeys::changeMasterPassword(vault_->dek(), *wrapped, currentKeys, nextKeys, client);
    const QString rewrapped = co_await flow;
    // Save the new wrapping unless the vault file was replaced meanwhile.
    if (store_.generation() != generation)
        co_return;
    // The salt and the wrapping it opens are written together.
    store_.file.account = account;
    store_.file.account->keySalt = nextSalt;
    store_.file.wrappedDek = rewrapped;
    // Written on the store's writer thread; the change is done once the
    // file holds the new wrapping.
    auto saving = saveInBackground(store_);
    co_await saving;
}

QCoro::Task<void> AppModel::deleteAccount(QString password)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    const std::optional<AccountInfo> account = store_.file.account;
    const std::optional<QString> wrapped = store_.file.wrappedDek;
    if (!account || !wrapped)
        throw MissingAccountException();
    auto derivation = deriveKeys(account->normEmail, std::nullopt, password, account->keySalt);
    const DerivedKeys keys = co_await derivation;
    const std::shared_ptr<APIClient> client = account->mode == AccountInfo::Mode::remote ? api_ : nullptr;
    auto flow = VaultKeys::deleteAccount(keys, *wrapped, client);
    co_await flow;
    auto reset = resetDevice();
    co_await reset;
}

QCoro::Task<void> AppModel::resetDevice()
{
    // No more auto-lock; the view state lets go of the vault.
    d->awayLock->stop();
    d->onVaultWillClose();
    // A recording in progress ends without being kept.
    if (VoiceRecorderFeature *r = recorder()) {
        r->cancel();
        r->clearDeniedOwner();
    }
    // Stop every feature's running job.
    stopFeatureJobs();
    // Clear the notices and stop every sync.
    setVoiceNotice(std::nullopt);
    setImageNotice(std::nullopt);
    d->sync->cancelDebounced();
    d->sync->cancelPeriodic();
    if (engine_)
        engine_->stop();
    // Close sharing and attachment transfers; drop the server client.
    if (ShareManagerFeature *s = shares())
        s->close();
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync())
        coordinator->halt();
    dropAPIClient();
    // The session, the biometric copy and the gate's records leave the keyring.
    keychainDelete(d->keychain, QString::fromLatin1(kSessionAccount));
    deleteBiometricCopy();
    setBiometricEnabled(false);
    passwordGate().reset();
    // Forget the AI key, waiting password saves and this vault's settings.
    if (AIPolishFeature *polish = aiPolish()) {
        polish->forgetKey();
        polish->storeSharedFlag(false);
    }
    d->pendingSaves.removeAll();
    d->defaults.remove(kCustomNotebooksKey);
    d->defaults.remove(kPasswordFormNoticeKey);
    // Delete the vault file, also one changed elsewhere since it was read:
    // the device is emptied as asked.
    try {
        resetStore(true);
    } catch (const LocalStoreException &) { }
    // Close the vault and show the screen the device's state now calls for.
    if (engine_) {
        engine_->lock();
        engine_.reset();
    }
    setVault(nullptr);
    setLastSyncAt(std::nullopt);
    setAttachmentNotice(std::nullopt);
    setRejectedPushes({});
    if (store_.loadProblem())
        setPhase(Phase::vaultUnreadable);
    else
        setPhase(store_.hasVault() ? Phase::locked : Phase::onboarding);
    // Stop a running backup and wait for it to end.
    if (BackupFeature *b = backups()) {
        b->cancel(BackupFeature::StopReason::cancelled);
        b->setIdle();
        auto running = b->waitForRunningTask();
        co_await running;
    }
    // Remove the attachments kept on this device.
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto wipe = coordinator->wipe();
        co_await wipe;
    }
}

QCoro::Task<QString> AppModel::dataLossWarning()
{
    std::optional<std::set<QString>> ids;
    if (vault_) {
        ids.emplace();
        for (const AttachmentMeta &meta : vault_->allAttachments())
            ids->insert(meta.id);
    }
    int pendingUploads = 0;
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto count = coordinator->pendingCount(ids);
        pendingUploads = co_await count;
    }
    const bool local = !isRemote(store_);
    co_return signOutWarningText(local, pendingChangeCount(), pendingUploads);
}

} // namespace pellum
