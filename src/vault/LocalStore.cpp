#include "vault/LocalStore.h"

#include "platform/ContinuousClock.h"
#include "platform/UnicodeText.h"
#include "vault/Sealing.h"

#include <QDateTime>
#include <QMetaObject>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace pellum {
namespace {

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? (slash == 0 ? QStringLiteral("/") : QStringLiteral(".")) : path.left(slash);
}

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// What a failed read of the vault file says about it (the read's errno).
VaultLoadProblem readProblem(int error)
{
    switch (error) {
    case EISDIR:
        return VaultLoadProblem::folderAtPath;
    case EINVAL:
        return VaultLoadProblem::specialFileAtPath;
    case EACCES:
    case EPERM:
        return VaultLoadProblem::noPermission;
    default:
        return VaultLoadProblem::unreadable;
    }
}

} // namespace

QString LocalStoreException::text() const
{
    if (error_ == LocalStoreError::fileChanged)
        return QStringLiteral("Kasa dosyası bu pencerenin dışında değişti (başka bir Pellum ya da başka bir program "
                              "yazdı). Üzerine yazılmadı; son değişikliklerin yalnızca bu pencerede duruyor. "
                              "Saklamak istediklerini kopyala, sonra Pellum'u kapatıp yeniden aç.");
    return QStringLiteral("Kasa dosyası okunamadı. Dosya olduğu gibi bırakıldı.");
}

LocalStore::LocalStore(
    std::optional<QString> fileLocation, VaultFileSystem &fileSystem, platform::ContinuousClock *retryClock)
    : fileURL_(std::move(fileLocation))
    , fs_(fileSystem)
    , retryClock_(retryClock ? *retryClock : platform::BootTimeClock::shared())
{
    if (fileURL_) {
        // Left by a save that was killed before its rename.
        const QByteArray name = fileNameOf(*fileURL_).toUtf8();
        fs_.removeStaleTemporaries(
            folderOf(*fileURL_), [&name](QByteArrayView target) { return target == QByteArrayView(name); });
    }
    auto loaded = loadFile(fileURL_, fs_);
    file = std::move(loaded.file);
    loadProblem_ = loaded.problem;
    onDisk_ = loaded.identity;
    rebuildIndex();
}

LocalStore::~LocalStore() = default;

QString LocalStore::defaultFileURL()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Pellum/vault.json");
}

LocalStore::LoadResult LocalStore::loadFile(const std::optional<QString> &location, VaultFileSystem &fileSystem)
{
    if (!location)
        return {};
    // What a read that gave no bytes makes of the file: none, or unreadable.
    const auto unread = [](const VaultFileSystem::ReadResult &read) -> std::optional<LoadResult> {
        switch (read.status) {
        case VaultFileSystem::ReadResult::Status::notFound:
            return LoadResult {};
        case VaultFileSystem::ReadResult::Status::failed:
            return LoadResult { VaultFile {}, readProblem(read.error), std::nullopt };
        case VaultFileSystem::ReadResult::Status::ok:
            break;
        }
        return std::nullopt;
    };
    auto read = fileSystem.readFile(*location);
    if (auto result = unread(read))
        return *result;
    // Read in place first: the payloads stay in the buffer the file was
    // read into. Reading in place can fail where a plain reading would not
    // (an allocation that failed on the thread pool), so a failure is only
    // taken from the plain reading of the file read again.
    auto decoded = VaultFile::decodeInPlace(read.bytes);
    fileSystem.keepForNextRead(std::move(read.bytes));
    if (!decoded) {
        read = fileSystem.readFile(*location);
        if (auto result = unread(read))
            return *result;
        decoded = VaultFile::decode(read.bytes);
    }
    if (!decoded)
        return { VaultFile {}, VaultLoadProblem::undecodable, read.identity };
    // A damaged wrapped key is a damaged file, not a wrong password: the
    // file is kept as it is.
    if (decoded->wrappedDek && !isWellFormedSealedKey(*decoded->wrappedDek))
        return { VaultFile {}, VaultLoadProblem::undecodable, read.identity };
    return { std::move(*decoded), std::nullopt, read.identity };
}

bool LocalStore::retryLoad()
{
    if (!loadProblem_)
        return true;
    // Nothing is written while the load has a problem: no write can run.
    auto loaded = loadFile(fileURL_, fs_);
    file = std::move(loaded.file);
    loadProblem_ = loaded.problem;
    {
        const std::lock_guard lock(diskLock_);
        onDisk_ = loaded.identity;
    }
    rebuildIndex();
    return !loadProblem_;
}

bool LocalStore::hasVault() const
{
    return file.account.has_value() && file.wrappedDek.has_value();
}

void LocalStore::rebuildIndex()
{
    index_.clear();
    shared_.clear();
    index_.reserve(static_cast<qsizetype>(file.items.size()));
    // Read only: a chunk a write holds is not copied for this.
    const StoredItems &items = file.items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString key = platform::lowercasedRoot(items[i].id);
        const qsizetype before = index_.size();
        // The last item of an id is the one looked up.
        index_.insert(key, static_cast<qsizetype>(i));
        if (index_.size() == before)
            shared_.insert(key);
    }
    recountDirty();
}

void LocalStore::recountDirty()
{
    dirty_ = 0;
    for (const StoredItem &item : file.items)
        dirty_ += item.dirty ? 1 : 0;
}

std::optional<StoredItem> LocalStore::item(const QString &id) const
{
    auto it = index_.constFind(platform::lowercasedRoot(id));
    if (it == index_.constEnd())
        return std::nullopt;
    return file.items[static_cast<std::size_t>(*it)];
}

void LocalStore::upsert(const StoredItem &item)
{
    upsert(item, platform::lowercasedRoot(item.id));
}

void LocalStore::reserve(std::size_t more)
{
    // Grown as pushing would grow it: a batch of one on every save must not
    // move every item each time.
    const std::size_t wanted = file.items.size() + more;
    const auto held = static_cast<std::size_t>(index_.capacity());
    if (wanted <= held)
        return;
    const std::size_t room = std::max(wanted, 2 * held);
    file.items.reserve(room);
    index_.reserve(static_cast<qsizetype>(room));
}

void LocalStore::upsert(const StoredItem &item, const QString &key)
{
    auto it = index_.constFind(key);
    if (it != index_.constEnd()) {
        StoredItem &held = file.items[static_cast<std::size_t>(*it)];
        dirty_ += (item.dirty ? 1 : 0) - (held.dirty ? 1 : 0);
        held = item;
        return;
    }
    index_.insert(key, static_cast<qsizetype>(file.items.size()));
    file.items.push_back(item);
    dirty_ += item.dirty ? 1 : 0;
}

void LocalStore::removeIfUnsynced(const QString &id)
{
    auto it = index_.constFind(platform::lowercasedRoot(id));
    if (it == index_.constEnd())
        return;
    const auto position = static_cast<std::size_t>(*it);
    if (file.items[position].mayBeOnServer())
        return;
    file.items.erase(file.items.begin() + static_cast<std::ptrdiff_t>(position));
    rebuildIndex();
}

std::vector<StoredItem> LocalStore::dirtyItems() const
{
    std::vector<StoredItem> out;
    for (const auto &item : file.items)
        if (item.dirty)
            out.push_back(item);
    return out;
}


void LocalStore::purgeItems(const std::vector<QString> &ids)
{
    std::vector<bool> gone;
    for (const auto &id : ids) {
        auto it = index_.constFind(platform::lowercasedRoot(id));
        if (it == index_.constEnd())
            continue;
        const auto position = static_cast<std::size_t>(*it);
        StoredItem &stored = file.items[position];
        // Sent once, the server may hold it although no answer said so: only
        // a deletion it receives keeps it from coming back.
        if (stored.mayBeOnServer()) {
            stored.payload.clear();
            stored.deleted = true;
            dirty_ += stored.dirty ? 0 : 1;
            stored.dirty = true;
        } else {
            if (gone.empty())
                gone.resize(file.items.size());
            gone[position] = true;
        }
    }
    if (gone.empty())
        return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < file.items.size(); ++i) {
        if (gone[i])
            continue;
        if (kept != i)
            file.items[kept] = std::move(file.items[i]);
        ++kept;
    }
    file.items.erase(file.items.begin() + static_cast<std::ptrdiff_t>(kept), file.items.end());
    rebuildIndex();
}

void LocalStore::purge(const std::vector<QString> &ids)
{
    const VaultFile copy = file;
    purgeItems(ids);
    try {
        save();
    } catch (...) {
        file = copy;
        rebuildIndex();
        throw;
    }
}

void LocalStore::purgeInBackground(const std::vector<QString> &ids, std::function<void(std::exception_ptr)> done)
{
    if (loadProblem_)
        throw LocalStoreException(LocalStoreError::fileUnavailable);
    purgeItems(ids);
    saveInBackground(std::move(done));
}

void LocalStore::markAllForUpload()
{
    for (std::size_t i = 0; i < file.items.size(); ++i) {
        StoredItem &item = file.items[i];
        item.dirty = true;
        item.rev = 0;
        // Nothing of it was sent to the account it goes to now.
        item.sent.reset();
        item.conflictCopy = false;
    }
    dirty_ = static_cast<qsizetype>(file.items.size());
    file.cursor = 0;
}

void LocalStore::reset(ChangedFile changed)
{
    if (loadProblem_)
        throw LocalStoreException(LocalStoreError::fileUnavailable);
    // No write asked for before may land after the file is gone.
    writer_.waitUntilIdle();
    if (changed == ChangedFile::refuse)
        checkUnchanged();
    // A file without an account record or wrapped key still holds sealed
    // items: it is moved aside, never deleted, before anything changes.
    keptAside_.reset();
    if (fileURL_ && !hasVault() && !file.items.empty())
        moveAside();
    ++generation_;
    file = VaultFile {};
    index_.clear();
    shared_.clear();
    dirty_ = 0;
    // Nothing is left to write.
    retry_.reset();
    {
        const std::lock_guard lock(diskLock_);
        lastFailure_.reset();
    }
    writes_.cleared();
    if (!fileURL_)
        return;
    fs_.removeFile(*fileURL_);
    const std::lock_guard lock(diskLock_);
    onDisk_.reset();
}

void LocalStore::checkUnchanged()
{
    if (!fileURL_)
        return;
    const std::optional<FileIdentity> found = fs_.identify(*fileURL_);
    std::optional<FileIdentity> expected;
    {
        const std::lock_guard lock(diskLock_);
        expected = onDisk_;
    }
    if (found == expected)
        return;
    const SaveFailure failure { SaveFailure::Kind::fileChanged, 0 };
    {
        const std::lock_guard lock(diskLock_);
        lastFailure_ = failure;
    }
    writes_.answered(writes_.nextNumber(), failure);
    scheduleRetry();
    throw LocalStoreException(LocalStoreError::fileChanged);
}

void LocalStore::moveAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n <= 1000; ++n) {
        const QString suffix = n == 1 ? QString() : QLatin1Char('-') + QString::number(n);
        const QString aside = *fileURL_ + QLatin1Char('.') + stamp + suffix + QStringLiteral(".bak");
        try {
            if (fs_.renameNoReplace(*fileURL_, aside)) {
                keptAside_ = aside;
                return;
            }
        } catch (const FileSystemError &e) {
            if (e.code() == ENOENT)
                return; // nothing on disk to keep
            throw;
        }
    }
    throw FileSystemError("rename", EEXIST);
}

VaultWriter::Write LocalStore::snapshotWrite()
{
    if (loadProblem_)
        throw LocalStoreException(LocalStoreError::fileUnavailable);
    if (!fileURL_)
        return {};
    // Writes run one at a time, each after the one before has landed or
    // failed: the file it may replace is the one the last of them left.
    return [this, number = writes_.nextNumber(), path = *fileURL_, snapshot = file] {
        try {
            fs_.makeFolders(folderOf(path));
            std::optional<FileIdentity> expected;
            {
                const std::lock_guard lock(diskLock_);
                expected = onDisk_;
            }
            const FileIdentity written = fs_.writeAtomically(
                path, [&snapshot](const std::function<void(QByteArrayView)> &write) { snapshot.encode(write); },
                ReplaceGuard::only(expected));
            {
                const std::lock_guard lock(diskLock_);
                onDisk_ = written;
            }
        } catch (const FileChangedError &) {
            const LocalStoreException refused(LocalStoreError::fileChanged);
            answered(number, std::make_exception_ptr(refused));
            throw refused;
        } catch (...) {
            // Handed on: to the store's state below and to every caller of
            // this write, which reports it.
            answered(number, std::current_exception());
            throw;
        }
        answered(number, nullptr);
    };
}

void LocalStore::answered(quint64 number, std::exception_ptr error)
{
    std::optional<SaveFailure> failure;
    if (error)
        failure = SaveFailure::of(error);
    {
        const std::lock_guard lock(diskLock_);
        lastFailure_ = failure;
    }
    // Posted before the callbacks of the write run: whoever they tell
    // finds the store's state up to date. Dropped with the store.
    QMetaObject::invokeMethod(
        &writes_,
        [this, number, failure] {
            writes_.answered(number, failure);
            scheduleRetry();
        },
        Qt::QueuedConnection);
}

std::optional<SaveFailure> LocalStore::lastWriteFailure() const
{
    const std::lock_guard lock(diskLock_);
    return lastFailure_;
}

void LocalStore::scheduleRetry()
{
    const std::optional<SaveFailure> &failure = writes_.failure();
    if (!failure || !failure->worthRetrying()) {
        retry_.reset();
        return;
    }
    if (retry_)
        return;
    retry_ = retryClock_.wait(std::chrono::nanoseconds(static_cast<qint64>(kRetrySeconds * 1e9)), [this] { retry(); });
}

void LocalStore::retry()
{
    retry_.reset();
    // A write that landed meanwhile, or a load problem, leaves nothing to
    // try again.
    if (!writes_.failure() || loadProblem_ || !fileURL_)
        return;
    // Its answer comes back through scheduleRetry, which waits again.
    saveInBackground(nullptr);
}

void LocalStore::save()
{
    VaultWriter::Write write = snapshotWrite();
    if (write)
        writer_.writeAndWait(std::move(write));
}

void LocalStore::saveInBackground(std::function<void(std::exception_ptr)> done)
{
    VaultWriter::Write write = snapshotWrite();
    if (!write) {
        if (done)
            done(nullptr);
        return;
    }
    writer_.queue(std::move(write), std::move(done));
}

void LocalStore::waitForWrites()
{
    writer_.waitUntilIdle();
}

} // namespace pellum
