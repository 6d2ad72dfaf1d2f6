// Setting up a vault on this device: the key derivation, a new account, the
// sign-in, a vault without an account and its upgrade to one.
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

namespace pellum {

namespace {

const QString kLocalNormEmail = QStringLiteral("local");

[[noreturn]] void throwNotConfigured()
{
    throw APIException(APIError::notConfigured());
}

// What upgrading a device-only vault changes in the vault file, to be put
// back when the file cannot be saved.
struct UpgradeSnapshot {
    std::optional<AccountInfo> account;
    std::optional<QString> wrappedDek;
    qint64 cursor = 0;
    std::vector<std::pair<bool, qint64>> itemFlags; // dirty, rev

    static UpgradeSnapshot of(const LocalStore &store)
    {
        UpgradeSnapshot s { store.file.account, store.file.wrappedDek, store.file.cursor, {} };
        s.itemFlags.reserve(store.file.items.size());
        for (const StoredItem &item : store.file.items)
            s.itemFlags.emplace_back(item.dirty, item.rev);
        return s;
    }

    void restore(LocalStore &store) const
    {
        store.file.account = account;
        store.file.wrappedDek = wrappedDek;
        store.file.cursor = cursor;
        const std::size_t n = std::min(itemFlags.size(), store.file.items.size());
        for (std::size_t i = 0; i < n; ++i) {
            store.file.items[i].dirty = itemFlags[i].first;
            store.file.items[i].rev = itemFlags[i].second;
        }
        store.recountDirty();
    }
};

} // namespace

// ---- Key derivation --------------------------------------------------------

QCoro::Task<DerivedKeys> AppModel::deriveKeys(std::optional<QString> storedNormEmail, std::optional<QString> typedEmail,
    QString password, std::optional<Bytes> vaultSalt)
{
    auto task
        = d->keys->derive(std::move(storedNormEmail), std::move(typedEmail), std::move(password), std::move(vaultSalt));
    DerivedKeys keys = co_await task;
    co_return keys;
}

// ---- Account creation and sign-in -----------------------------------------

QCoro::Task<void> AppModel::sendSignupCode(QString email)
{
    if (!isSyncConfigured())
        throwNotConfigured();
    const QString normEmail = normalizeEmail(email);
    // A client of its own: the model's client and the saved session stay as they are.
    QNetworkAccessManager *network = d->network ? d->network : sharedNetworkAccessManager();
    auto client = std::make_shared<APIClient>(*config_.apiURL, network, std::make_shared<InMemorySessionStore>());
    auto request = client->requestSignupCode(normEmail);
    co_await request;
    SignupCodeSends sends = signupCodeSends_;
    sends.record(normEmail, d->now());
    setSignupCodeSends(sends);
}

QCoro::Task<void> AppModel::createAccount(QString email, QString password, std::optional<QString> code)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    if (!isSyncConfigured())
        throwNotConfigured();
    const SymmetricKey dek = randomDataKey();
    auto derivation = deriveKeys(std::nullopt, email, password);
    const DerivedKeys keys = co_await derivation;
    const QString wrapped = wrapDEK(dek, keys.kek);
    configureAPIClient();
    if (!api_)
        throwNotConfigured();
    const std::shared_ptr<APIClient> client = api_;
    // The key's text goes to the client alone, which wipes it once sent.
    auto signUp = client->signUp(keys.normEmail, VaultKeys::keyHex(keys.authKey), wrapped, code);
    const AuthSession session = co_await signUp;
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto wipe = coordinator->wipe();
        co_await wipe;
    }
    resetStore();
    clearDeviceState();
    store_.file.account
        = AccountInfo { AccountInfo::Mode::remote, session.user.email, keys.normEmail, session.user.id };
    store_.file.wrappedDek = wrapped;
    store_.save();
    openVault(dek);
}

QCoro::Task<void> AppModel::signIn(QString email, QString password)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    if (!isSyncConfigured())
        throwNotConfigured();
    auto derivation = deriveKeys(std::nullopt, email, password);
    const DerivedKeys keys = co_await derivation;
    configureAPIClient();
    if (!api_)
        throwNotConfigured();
    const std::shared_ptr<APIClient> client = api_;
    auto login = client->logIn(keys.normEmail, VaultKeys::keyHex(keys.authKey));
    const AuthSession session = co_await login;
    auto fetch = client->fetchVault();
    const QString wrapped = co_await fetch;
    // The server has just accepted the password: a key that does not open
    // is damaged, the password is right.
    std::optional<SymmetricKey> opened;
    try {
        opened = unwrapDEK(wrapped, keys.kek);
    } catch (const CryptoException &) { }
    if (!opened)
        throw UnlockException(UnlockError::damagedKey);
    const SymmetricKey dek = std::move(*opened);
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto wipe = coordinator->wipe();
        co_await wipe;
    }
    resetStore();
    clearDeviceState();
    store_.file.account
        = AccountInfo { AccountInfo::Mode::remote, session.user.email, keys.normEmail, session.user.id };
    store_.file.wrappedDek = wrapped;
    store_.save();
    openVault(dek);
}

QCoro::Task<void> AppModel::createLocalVault(QString password)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    const SymmetricKey dek = randomDataKey();
    // A salt of its own: no two device-only vaults derive alike.
    const Bytes salt = newVaultSalt();
    auto derivation = deriveKeys(kLocalNormEmail, std::nullopt, password, salt);
    const DerivedKeys keys = co_await derivation;
    const QString wrapped = wrapDEK(dek, keys.kek);
    if (AttachmentCoordinatorFeature *coordinator = attachmentSync()) {
        auto wipe = coordinator->wipe();
        co_await wipe;
    }
    resetStore();
    clearDeviceState();
    store_.file.account = AccountInfo::localVault();
    store_.file.account->keySalt = salt;
    store_.file.wrappedDek = wrapped;
    store_.save();
    dropAPIClient();
    openVault(dek);
}

QCoro::Task<void> AppModel::upgradeToAccount(
    QString email, QString password, QString current, std::optional<QString> code)
{
    // The password is wiped with the frame (where it holds it last).
    const platform::TextWipe wipePassword(password);
    const platform::TextWipe wipeCurrent(current);
    // Only an open device-only vault with a wrapped key becomes an account.
    if (!vault_ || isRemote(store_) || !store_.file.wrappedDek)
        co_return;
    if (!isSyncConfigured())
        throwNotConfigured();
    // What the upgrade starts from, to notice a vault file replaced meanwhile.
    const QPointer<Vault> upgrading = vault_.get();
    const QString storedWrapped = *store_.file.wrappedDek;
    const qint64 generation = store_.generation();
    // The keys of the current password and of the new account.
    const std::optional<Bytes> salt = store_.file.account ? store_.file.account->keySalt : std::nullopt;
    auto oldDerivation = deriveKeys(kLocalNormEmail, std::nullopt, current, salt);
    const DerivedKeys oldKeys = co_await oldDerivation;
    auto newDerivation = deriveKeys(std::nullopt, email, password);
    const DerivedKeys newKeys = co_await newDerivation;
    if (!vault_ || vault_.get() != upgrading.data())
        throw AttachmentException(AttachmentError::locked);
    // The current password must unwrap the open vault's key, which is then
    // wrapped for the account.
    bool currentMatches = false;
    try {
        currentMatches = unwrapDEK(storedWrapped, oldKeys.kek) == vault_->dek();
    } catch (const CryptoException &) { }
    if (!currentMatches)
        throw VaultKeys::ChangeException(VaultKeys::ChangeError::wrongCurrentPassword);
    const SymmetricKey dek = vault_->dek();
    const QString wrapped = wrapDEK(dek, newKeys.kek);
    // Sign up with the new keys.
    configureAPIClient();
    if (!api_)
        throwNotConfigured();
    const std::shared_ptr<APIClient> client = api_;
    auto signUp = client->signUp(newKeys.normEmail, VaultKeys::keyHex(newKeys.authKey), wrapped, code);
    const AuthSession session = co_await signUp;
    // The vault file was replaced meanwhile: nothing of the answer is kept.
    if (store_.generation() != generation)
        co_return;
    // Record the account and mark every item for upload. A failed save puts
    // the record, the key, the items' flags and the cursor back, so memory
    // matches the disk and a retry starts over.
    const UpgradeSnapshot before = UpgradeSnapshot::of(store_);
    store_.file.account
        = AccountInfo { AccountInfo::Mode::remote, session.user.email, newKeys.normEmail, session.user.id };
    store_.file.wrappedDek = wrapped;
    store_.markAllForUpload();
    try {
        store_.save();
    } catch (...) {
        before.restore(store_);
        throw;
    }
    // Tell the views; nothing more when the vault was closed meanwhile.
    bumpAccountRevision();
    if (!vault_ || vault_.get() != upgrading.data() || !api_)
        co_return;
    // From now on the vault syncs as an account vault.
    engine_ = SyncEngine::create(store_, api_, dek, d->now);
    vault_->reload();
    resetShares(dek);
    startPeriodicSync();
    auto first = syncNow();
    co_await first;
}

void AppModel::resetStore(bool evenIfChanged)
{
    store_.reset(evenIfChanged ? LocalStore::ChangedFile::remove : LocalStore::ChangedFile::refuse);
    if (const std::optional<QString> &kept = store_.keptAside())
        keptFileNotice_ = QStringLiteral("Hesap kaydı olmayan eski kasa dosyası silinmedi, şurada saklandı: ") + *kept;
}

} // namespace pellum
