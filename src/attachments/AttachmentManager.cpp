/*
 * Keeps encrypted attachment files in one folder, together with an index of the ids still to be
 * uploaded. The operations package their work as jobs for a one-thread pool and await them, so
 * index and generation change in one job at a time. Storing encrypts the file first and records
 * its id afterwards. Raising the generation makes jobs that carry an older number end with
 * CancellationError. The constructor loads the index before any job can run, and the destructor
 * waits for the jobs still queued.
 */
#include "attachments/AttachmentManager.h"

#include "attachments/AttachmentFormat.h"
#include "attachments/AttachmentWorker.h"
#include "platform/FileCalls.h"
#include "sync/CancellationError.h"
#include "vault/AttachmentError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <algorithm>
#include <sys/stat.h>

namespace pellum {

namespace {

const QString kIndexName = QStringLiteral("index.json");

void removeAllOf(std::vector<QString> &list, const QString &id)
{
    // Drops every occurrence of the id; a list without it stays unchanged.
    list.erase(std::remove(list.begin(), list.end(), id), list.end());
}

bool contains(const std::vector<QString> &list, const QString &id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

bool isUploadRefusalStatus(int status)
{
    // Any other status, such as 500, ends the whole upload pass with its error instead of letting
    // it go on to the next id.
    return status == 400 || status == 404 || status == 409 || status == 413 || status == 507;
}

// Strict about structure, lenient about ids: a missing "pending" array or an entry that is not a
// string rejects the whole file, while a string that is not a canonical id is only skipped. A
// rejected file makes the constructor rebuild the list from the stored files.
std::optional<AttachmentManager::IndexFile> AttachmentManager::IndexFile::decode(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue pending = object.value(QStringLiteral("pending"));
    if (!pending.isArray())
        return std::nullopt;
    IndexFile index;
    for (const QJsonValue &entry : pending.toArray()) {
        if (!entry.isString())
            return std::nullopt;
        if (isCanonicalAttachmentID(entry.toString()))
            index.pending.push_back(entry.toString());
    }
    const QJsonValue last = object.value(QStringLiteral("lastGCAt"));
    // A missing or null time is valid and means that no clean-up has been recorded; another type
    // that is not a number rejects the file.
    if (!last.isUndefined() && !last.isNull()) {
        if (!last.isDouble())
            return std::nullopt;
        index.lastGCAt = Date::fromReferenceSeconds(last.toDouble());
    }
    return index;
}

QByteArray AttachmentManager::IndexFile::encode() const
{
    QJsonArray ids;
    for (const QString &id : pending)
        ids.append(id);
    QJsonObject object;
    object.insert(QStringLiteral("pending"), ids);
    // Left out when unset, which decode reads back as no clean-up yet.
    if (lastGCAt)
        object.insert(QStringLiteral("lastGCAt"), lastGCAt->referenceSeconds());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

AttachmentManager::AttachmentManager(
    QString directory, APIProvider api, Clock now, VaultFileSystem &indexFiles, AttachmentFileSystem &files)
    : directory_(std::move(directory))
    , api_(std::move(api))
    , now_(now ? std::move(now) : Clock([] { return Date::now(); }))
    , indexFiles_(indexFiles)
    , files_(files)
{
    // A single thread lets jobs run only one after another, which is why index_ and generation_
    // need no lock.
    worker_.setMaxThreadCount(1);
    // A negative timeout keeps the idle thread from expiring, so the jobs stay on one thread.
    worker_.setExpiryTimeout(-1);

    // Plain copies of an export that a crash interrupted.
    const QStringList names = QDir(directory_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // Matches the names exportPlain gives its temporary copies when it works in the store
        // folder.
        if (name.endsWith(QStringLiteral(".plain.tmp")))
            platform::removeQuietly(directory_ + u'/' + name);
    }

    // No index is an empty one: nothing was ever waiting. An index that is
    // there but cannot be read or decoded no longer says which files the
    // server lacks, so every stored file counts as waiting: the pass sends
    // those the vault's notes name, and the server answers "complete" at
    // once for what it already holds.
    const VaultFileSystem::ReadResult read = indexFiles_.readFile(directory_ + u'/' + kIndexName);
    if (read.status == VaultFileSystem::ReadResult::Status::notFound)
        return;
    std::optional<IndexFile> decoded;
    // Any other read status leaves the index undecoded and so takes the same path as a damaged
    // file.
    if (read.status == VaultFileSystem::ReadResult::Status::ok)
        decoded = IndexFile::decode(read.bytes);
    // The rebuilt index has no clean-up time, so the next collectGarbage is due at once.
    index_ = decoded ? std::move(*decoded) : IndexFile { storedIDs(), std::nullopt };
}

std::vector<QString> AttachmentManager::storedIDs() const
{
    // Oldest first, as they were stored; the name decides between equals.
    struct Stored {
        QString id;
        qint64 modified;
    };
    std::vector<Stored> found;
    const QStringList names = QDir(directory_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!isCanonicalAttachmentID(name))
            continue;
        struct stat info {};
        // lstat does not follow links, so a symbolic link with a canonical name is not taken for a
        // stored file.
        if (::lstat(QFile::encodeName(fileFor(name)).constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        // Seconds and nanoseconds are joined in one integer, so files written within the same
        // second still sort by age.
        found.push_back({ name, qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec });
    }
    std::sort(found.begin(), found.end(), [](const Stored &a, const Stored &b) {
        return a.modified != b.modified ? a.modified < b.modified : a.id < b.id;
    });
    std::vector<QString> ids;
    ids.reserve(found.size());
    for (Stored &s : found)
        ids.push_back(std::move(s.id));
    return ids;
}

AttachmentManager::~AttachmentManager()
{
    // Jobs hold a plain pointer to this object, so none may still be running when the members are
    // destroyed.
    worker_.waitForDone();
}

QString AttachmentManager::defaultDirectory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Without this test an empty base would give "/Pellum/attachments" at the root of the file
    // system.
    if (base.isEmpty())
        return QString();
    return base + QStringLiteral("/Pellum/attachments");
}

// ---- Worker steps ------------------------------------------------------------

void AttachmentManager::checkGeneration(qint64 generation) const
{
    // The number only counts upwards, so a job that has once become stale stays stale.
    if (generation != generation_)
        throw CancellationError();
}

void AttachmentManager::makeStoreFolder()
{
    indexFiles_.makeFolders(directory_);
}

void AttachmentManager::saveIndex()
{
    // The folder may be gone, for example after removeAll, so it is made again before each write.
    makeStoreFolder();
    indexFiles_.writeAtomically(directory_ + u'/' + kIndexName, index_.encode());
}

void AttachmentManager::markPendingNow(const QString &id, const QString &file)
{
    const bool added = !contains(index_.pending, id);
    if (added)
        index_.pending.push_back(id);
    try {
        saveIndex();
    } catch (...) {
        // Undoes both halves of the store, so that no encrypted file is left behind without an
        // index entry to get it uploaded.
        removeAllOf(index_.pending, id);
        platform::removeQuietly(file);
        throw;
    }
}

qint64 AttachmentManager::storeNow(
    const QString &id, qint64 generation, const std::function<qint64(const QString &)> &encrypt)
{
    // Tested before anything is written, so a stale job leaves no trace.
    checkGeneration(generation);
    // The id becomes a file name, so it has to be checked before fileFor builds a path from it.
    if (!isCanonicalAttachmentID(id))
        throw AttachmentException(AttachmentError::invalidID);
    const QString target = fileFor(id);
    makeStoreFolder();
    // Comes before the index entry: if encryption throws, no id is recorded for a file that was
    // never finished.
    const qint64 size = encrypt(target);
    markPendingNow(id, target);
    return size;
}

// ---- Operations --------------------------------------------------------------

QCoro::Task<qint64> AttachmentManager::generation()
{
    // A caller takes this number before a longer piece of work and hands it back with each later
    // step, which then notices a cancellation in between.
    auto read = attachmentworker::run(&worker_, [this] { return generation_; });
    const qint64 value = co_await read;
    co_return value;
}

QCoro::Task<AttachmentManager::IndexFile> AttachmentManager::index()
{
    auto read = attachmentworker::run(&worker_, [this] { return index_; });
    IndexFile value = co_await read;
    co_return value;
}

QCoro::Task<void> AttachmentManager::createDirectory()
{
    auto make = attachmentworker::run(&worker_, [this] { makeStoreFolder(); });
    co_await make;
}

QCoro::Task<int> AttachmentManager::pendingCount(std::optional<std::set<QString>> ids)
{
    // No set counts every pending id, whereas an empty set counts none.
    auto count = attachmentworker::run(&worker_, [this, ids] {
        if (!ids)
            return static_cast<int>(index_.pending.size());
        return static_cast<int>(std::count_if(
            index_.pending.begin(), index_.pending.end(), [&](const QString &id) { return ids->count(id) > 0; }));
    });
    const int value = co_await count;
    co_return value;
}

QCoro::Task<qint64> AttachmentManager::storeData(
    QByteArray plain, QString id, platform::SecretBytes dataKey, qint64 generation)
{
    // The job runs on another thread and therefore holds its own copies of the arguments. The
    // inner function may capture by reference, because storeNow calls it before returning.
    auto store = attachmentworker::run(&worker_, [this, plain, id, dataKey, generation] {
        return storeNow(id, generation, [&](const QString &target) {
            AttachmentIO io;
            io.fs = &files_;
            return encryptAttachmentData(dataKey, id, plain, target, io);
        });
    });
    const qint64 size = co_await store;
    co_return size;
}

QCoro::Task<qint64> AttachmentManager::storeFile(
    QString source, QString id, platform::SecretBytes dataKey, qint64 generation)
{
    // The source is opened only when the job runs, so it must stay in place until the task has
    // finished.
    auto store = attachmentworker::run(&worker_, [this, source, id, dataKey, generation] {
        return storeNow(id, generation, [&](const QString &target) {
            AttachmentIO io;
            io.fs = &files_;
            return encryptAttachmentFile(dataKey, id, source, target, io);
        });
    });
    const qint64 size = co_await store;
    co_return size;
}

QCoro::Task<void> AttachmentManager::markPending(QString id, QString file)
{
    // No generation is tested here, so a cancellation does not stop this job.
    auto mark = attachmentworker::run(&worker_, [this, id, file] { markPendingNow(id, file); });
    co_await mark;
}

QCoro::Task<void> AttachmentManager::markPending(std::vector<QString> ids, qint64 generation)
{
    auto mark = attachmentworker::run(&worker_, [this, ids, generation] {
        checkGeneration(generation);
        std::vector<QString> added;
        for (const QString &id : ids) {
            // Keeps the given order and drops repeats: with a pending, the ids a, b, b add just
            // one b.
            if (!contains(index_.pending, id) && !contains(added, id))
                added.push_back(id);
        }
        if (added.empty())
            return;
        index_.pending.insert(index_.pending.end(), added.begin(), added.end());
        try {
            saveIndex();
        } catch (...) {
            // Only the ids added here are taken back; those pending before remain, and no file is
            // deleted.
            for (const QString &id : added)
                removeAllOf(index_.pending, id);
            throw;
        }
    });
    co_await mark;
}

QCoro::Task<void> AttachmentManager::removeLocal(QString id)
{
    auto remove = attachmentworker::run(&worker_, [this, id] {
        // A bad id is ignored without an error, and never reaches the path that is deleted.
        if (!isCanonicalAttachmentID(id))
            return;
        platform::removeQuietly(fileFor(id));
        if (!contains(index_.pending, id))
            return;
        removeAllOf(index_.pending, id);
        try {
            saveIndex();
        } catch (const std::exception &) {
            // The id is gone in memory; the file on disk catches up at the
            // next successful save, and its stored file is already deleted.
        }
    });
    co_await remove;
}

QCoro::Task<void> AttachmentManager::cancelUploads()
{
    auto raise = attachmentworker::run(&worker_, [this] { ++generation_; });
    co_await raise;
    // Forgets the pass without stopping it: its coroutine keeps its own reference and fails at its
    // next generation test, while a new uploadPending starts a fresh pass.
    pass_.reset();
}

QCoro::Task<void> AttachmentManager::removeAll()
{
    // One step: nothing reads the raised generation before the store is gone.
    auto wipe = attachmentworker::run(&worker_, [this] {
        ++generation_;
        platform::removeQuietly(directory_);
        // Clears the clean-up time along with the pending ids.
        index_ = IndexFile();
    });
    co_await wipe;
    pass_.reset();
}

QCoro::Task<void> AttachmentManager::testGeneration(qint64 generation)
{
    // Lets coroutine code on the caller's thread test the number, which only the worker may read.
    auto test = attachmentworker::run(&worker_, [this, generation] { checkGeneration(generation); });
    co_await test;
}

QCoro::Task<QByteArray> AttachmentManager::decryptStored(platform::SecretBytes dataKey, AttachmentMeta meta)
{
    auto decrypt = attachmentworker::run(&worker_, [this, dataKey, meta] {
        // Nothing is downloaded here; a caller that cannot count on the stored file runs
        // ensureLocal first.
        if (!isCanonicalAttachmentID(meta.id))
            throw AttachmentException(AttachmentError::invalidID);
        AttachmentIO io;
        io.fs = &files_;
        return decryptAttachment(dataKey, meta.id, meta.size, fileFor(meta.id), io);
    });
    QByteArray plain = co_await decrypt;
    co_return plain;
}

int AttachmentManager::sweepLocal(const std::set<QString> &referenced, Date now)
{
    int removed = 0;
    const QStringList names
        = QDir(directory_).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name == kIndexName || referenced.count(name) > 0)
            continue;
        const QString path = directory_ + u'/' + name;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        const double modified = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
        // An entry changed 23 hours ago stays even when unreferenced, which gives new content time
        // to show up in the referenced set.
        if (now.secondsSince1970 - modified < 86'400)
            continue;
        platform::removeQuietly(path);
        // Changes the list in memory only; collectGarbage saves the index after the sweep.
        removeAllOf(index_.pending, name);
        ++removed;
    }
    return removed;
}

} // namespace pellum
