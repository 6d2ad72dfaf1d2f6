#include "attachments/AttachmentCoordinator.h"

#include "attachments/NoteLimits.h"
#include "platform/NewUUID.h"
#include "platform/Settled.h"
#include "sync/APIError.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"
#include "vault/BackgroundSave.h"
#include "vault/CryptoError.h"
#include "vault/ISODate.h"
#include "vault/Vault.h"

namespace pellum {

namespace {

constexpr qint64 kLargestShownAttachment = 52'428'800;

bool isSessionExpired(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIException &e) {
        return e.error().kind() == APIError::Kind::sessionExpired;
    } catch (...) {
        // Only a question of kind: the caller still holds and reports the
        // failure.
        return false;
    }
}

// The request did not get through (no connection, cut, too slow, the
// session gone): the server said nothing about the attachment itself.
bool isTransportFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const APIException &e) {
        return e.error().kind() == APIError::Kind::network || e.error().kind() == APIError::Kind::sessionExpired;
    } catch (...) {
        // Only a question: the caller still holds and reports the failure.
        return false;
    }
}

} // namespace

std::optional<QString> attachmentNoticeText(const std::vector<UploadReport::Refusal> &refusals)
{
    if (refusals.empty())
        return std::nullopt;
    const QString &code = refusals.front().code;
    if (code == QLatin1String("quota_exceeded"))
        return QStringLiteral("Ek alanın doldu, bazı dosyalar yüklenemedi.");
    if (code == QLatin1String("attachment_too_large"))
        return QStringLiteral("Bir dosya çok büyük olduğu için yüklenemedi.");
    return QStringLiteral("Bazı ek dosyalar şu anda yüklenemiyor.");
}

AttachmentCoordinator::AttachmentCoordinator(std::unique_ptr<AttachmentManager> manager, Hooks hooks)
    : manager_(std::move(manager))
    , hooks_(std::move(hooks))
{ }

AttachmentCoordinator::~AttachmentCoordinator()
{
    *alive_ = false;
}

// ---- Passes --------------------------------------------------------------------

void AttachmentCoordinator::kick()
{
    if (halted_ || running_)
        return;
    running_ = true;
    // Runs on by itself; it ends by clearing running_ while its epoch holds.
    runPass(epoch_);
}

QCoro::Task<void> AttachmentCoordinator::runPass(int epoch)
{
    const std::weak_ptr<bool> alive = alive_;
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (vault) {
        std::set<QString> ids;
        for (const AttachmentMeta &meta : vault->allAttachments())
            ids.insert(meta.id);
        std::exception_ptr failure;
        try {
            auto upload = manager_->uploadPending(ids);
            const UploadReport report = co_await upload;
            if (alive.expired())
                co_return;
            if (epoch_ == epoch) {
                if (hooks_.onNotice)
                    hooks_.onNotice(attachmentNoticeText(report.refused));
                auto collect = dailyCollection(epoch);
                co_await collect;
            }
        } catch (...) {
            // Handed on below: an expired session signs out, anything else
            // waits for the next pass, which tries again.
            failure = std::current_exception();
        }
        if (alive.expired())
            co_return;
        if (failure && epoch_ == epoch && isSessionExpired(failure) && hooks_.onSessionExpired)
            hooks_.onSessionExpired();
    }
    if (epoch_ == epoch)
        running_ = false;
}

QCoro::Task<void> AttachmentCoordinator::dailyCollection(int epoch)
{
    const std::weak_ptr<bool> alive = alive_;
    auto since = manager_->timeSinceLastCollection();
    const std::optional<double> elapsed = co_await since;
    if (alive.expired() || (elapsed && *elapsed < 86'400))
        co_return;
    if (epoch_ != epoch || (hooks_.isTextSyncRunning && hooks_.isTextSyncRunning()))
        co_return;
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!vault || !vault->store().dirtyItems().empty())
        co_return;
    vault->reload();
    const std::optional<std::set<QString>> referenced = vault->referencedAttachmentIDs();
    if (!referenced)
        co_return;
    auto collect = manager_->collectGarbage(*referenced, true);
    co_await collect;
}

QCoro::Task<void> AttachmentCoordinator::collectGarbage()
{
    if (halted_)
        co_return;
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!vault)
        co_return;
    const std::optional<std::set<QString>> referenced = vault->referencedAttachmentIDs();
    if (!referenced)
        co_return;
    try {
        auto collect = manager_->collectGarbage(*referenced, false);
        co_await collect;
    } catch (const std::exception &) {
        // A local clean-up on request: what it could not remove now goes
        // with the next one; nothing the user must act on.
    }
}

QCoro::Task<void> AttachmentCoordinator::haltUploads()
{
    auto cancel = manager_->cancelUploads();
    co_await cancel;
}

void AttachmentCoordinator::halt()
{
    halted_ = true;
    ++epoch_;
    running_ = false;
    // The generation rises on the worker; the running pass stops at its
    // next test and drops its results, since the epoch moved.
    haltUploads();
}

QCoro::Task<void> AttachmentCoordinator::wipe()
{
    halted_ = true;
    ++epoch_;
    running_ = false;
    const std::weak_ptr<bool> alive = alive_;
    auto remove = manager_->removeAll();
    co_await remove;
    if (!alive.expired())
        halted_ = false;
}

QCoro::Task<int> AttachmentCoordinator::pendingCount(std::optional<std::set<QString>> ids)
{
    auto count = manager_->pendingCount(std::move(ids));
    const int value = co_await count;
    co_return value;
}

// ---- Reading ---------------------------------------------------------------------

platform::SecretBytes AttachmentCoordinator::vaultKey(const QPointer<Vault> &vault) const
{
    Vault *current = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!vault || !current || current != vault.data())
        throw AttachmentException(AttachmentError::locked);
    return vault->dek();
}

QCoro::Task<QByteArray> AttachmentCoordinator::loadData(QString noteID, QString attachmentID)
{
    Vault *vault = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!vault)
        throw AttachmentException(AttachmentError::locked);
    const std::optional<AttachmentMeta> found = vault->attachment(noteID, attachmentID);
    if (!found)
        throw AttachmentException(AttachmentError::notFound);
    const AttachmentMeta meta = *found;
    if (meta.size > kLargestShownAttachment)
        throw AttachmentException(AttachmentError::tampered);
    const QPointer<Vault> remembered(vault);

    auto local = manager_->ensureLocal(meta);
    co_await local;

    // A failure is thrown again below, or answered by one fresh download.
    platform::Settled<QByteArray> opened
        = co_await platform::settled([&] { return manager_->decryptStored(vaultKey(remembered), meta); });
    if (opened.value)
        co_return std::move(*opened.value);
    if (!isDecryptionFailure(opened.error))
        std::rethrow_exception(opened.error);

    // The stored copy does not open: one fresh download, then one more try.
    auto repair = repairDownload(meta, {});
    co_await repair;
    try {
        auto again = manager_->decryptStored(vaultKey(remembered), meta);
        QByteArray plain = co_await again;
        co_return plain;
    } catch (const CryptoException &e) {
        if (e.error() == CryptoError::decryptionFailed)
            throw AttachmentException(AttachmentError::tampered);
        throw;
    }
}

// A stored copy that does not open is fetched once more. A stop, and a
// fetch that never reached the server's answer, are handed on as they are
// (the copy may be repaired later); any other failed fetch counts as a
// damaged attachment.
QCoro::Task<void> AttachmentCoordinator::repairDownload(AttachmentMeta meta, StopFlag stop)
{
    const platform::Settled<void> fetched
        = co_await platform::settled([&] { return manager_->redownload(meta, stop); });
    const std::exception_ptr failure = fetched.error;
    if (failure && (isCancellation(failure) || isTransportFailure(failure)))
        std::rethrow_exception(failure);
    if (failure)
        throw AttachmentException(AttachmentError::tampered);
}

QCoro::Task<void> AttachmentCoordinator::exportPlain(
    const Vault *vault, AttachmentMeta meta, QString destination, QString workFolder, StopFlag stop)
{
    const QPointer<Vault> remembered(const_cast<Vault *>(vault));
    vaultKey(remembered); // locked unless it is still the open vault
    auto local = manager_->ensureLocal(meta, stop);
    co_await local;

    // A failure is thrown again below, or answered by one fresh download.
    const platform::Settled<void> written = co_await platform::settled(
        [&] { return manager_->exportPlain(vaultKey(remembered), meta, destination, workFolder, stop); });
    if (!written.error)
        co_return;
    if (!isDecryptionFailure(written.error))
        std::rethrow_exception(written.error);

    auto repair = repairDownload(meta, stop);
    co_await repair;
    try {
        auto again = manager_->exportPlain(vaultKey(remembered), meta, destination, workFolder, stop);
        co_await again;
    } catch (const CryptoException &e) {
        if (e.error() == CryptoError::decryptionFailed)
            throw AttachmentException(AttachmentError::tampered);
        throw;
    }
}

// ---- Importing -------------------------------------------------------------------

QCoro::Task<AttachmentMeta> AttachmentCoordinator::attachImportedFile(
    QString noteID, Content content, QString name, QString mime, std::optional<ImageDetails> image)
{
    Vault *opened = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (!opened)
        throw AttachmentException(AttachmentError::locked);
    const QPointer<Vault> vault(opened);
    if (!opened->note(noteID))
        throw AttachmentException(AttachmentError::notFound);
    const QString id = platform::newUUID();
    const QString createdAt = formatISODate(opened->now());
    const platform::SecretBytes dataKey = opened->dek();

    qint64 size = 0;
    try {
        auto read = manager_->generation();
        const qint64 generation = co_await read;
        if (content.bytes) {
            auto store = manager_->storeData(*content.bytes, id, dataKey, generation);
            size = co_await store;
        } else {
            auto store = manager_->storeFile(content.file.value_or(QString()), id, dataKey, generation);
            size = co_await store;
        }
    } catch (const CancellationError &) {
        throw AttachmentException(AttachmentError::locked);
    }

    AttachmentMeta meta;
    meta.id = id;
    meta.name = name;
    meta.mime = mime;
    meta.size = size;
    meta.createdAt = createdAt;
    if (image) {
        meta.width = image->width;
        meta.height = image->height;
        meta.thumb = image->thumb;
    }

    std::exception_ptr failure;
    Vault *current = hooks_.currentVault ? hooks_.currentVault() : nullptr;
    if (halted_ || !vault || current != vault.data()) {
        failure = std::make_exception_ptr(AttachmentException(AttachmentError::locked));
    } else if (const std::optional<Note> note = vault->note(noteID); !note) {
        failure = std::make_exception_ptr(AttachmentException(AttachmentError::notFound));
    } else if (image && !noteCanTakeImage(note->payload, meta)) {
        failure = std::make_exception_ptr(AttachmentException(AttachmentError::imageLimit));
    } else if (!image && !noteFitsWith(note->payload, meta)) {
        // Whatever the content, a note that would no longer seal within its
        // limit could never be synced.
        failure = std::make_exception_ptr(AttachmentException(AttachmentError::noteFull));
    } else {
        // The vault file is written in the background; the attachment is
        // added once the file holds it.
        bool inVault = false;
        Vault *target = vault.data();
        const platform::Settled<void> added = co_await platform::settled([&] {
            return changeInBackground(*target, [&] {
                target->addAttachment(noteID, meta);
                inVault = true;
            });
        });
        // Handed on: thrown again below.
        failure = added.error;
        // A failed write leaves the note in the vault holding the
        // attachment, for the next save: its file stays.
        if (failure && inVault)
            std::rethrow_exception(failure);
    }
    if (!failure)
        co_return meta;
    auto remove = manager_->removeLocal(id);
    co_await remove;
    std::rethrow_exception(failure);
}

// ---- Registration ----------------------------------------------------------------

FeatureFactories::Factory<AttachmentCoordinatorFeature> attachmentCoordinatorFactory()
{
    return [](const FeatureContext &context) -> std::unique_ptr<AttachmentCoordinatorFeature> {
        const QString folder = AttachmentManager::defaultDirectory();
        if (folder.isEmpty())
            return nullptr;
        auto manager = std::make_unique<AttachmentManager>(folder, context.attachmentClient, context.now);
        AttachmentCoordinator::Hooks hooks { context.currentVault, context.isTextSyncRunning, context.onSessionExpired,
            context.onAttachmentNotice };
        return std::make_unique<AttachmentCoordinator>(std::move(manager), std::move(hooks));
    };
}

} // namespace pellum
