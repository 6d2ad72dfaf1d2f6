#include "sync/SyncEngine.h"

#include "platform/NewUUID.h"
#include "platform/ThreadPools.h"
#include "platform/UnicodeText.h"
#include "sync/CancellationError.h"
#include "vault/BackgroundSave.h"
#include "vault/ConflictTitle.h"
#include "vault/ISODate.h"
#include "vault/NotePayload.h"
#include "vault/PasswordPayload.h"
#include "vault/TrashExpiry.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <utility>

namespace pellum {

namespace {

// Whether two versions of an item hold the same content, dates aside.
template <typename Payload> bool sameContent(Payload local, const std::optional<Payload> &server)
{
    if (!server)
        return false;
    local.modifiedAt = server->modifiedAt;
    return local == *server;
}

// Every word of `ours`, in its order, is in `theirs`: whatever was added
// or moved around it, none of its text is missing.
bool keepsWords(const QString &ours, const QString &theirs)
{
    const QStringList mine = ours.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList other = theirs.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    qsizetype at = 0;
    for (const QString &word : mine) {
        while (at < other.size() && other[at] != word)
            ++at;
        if (at == other.size())
            return false;
        ++at;
    }
    return true;
}

// A value of ours that the other version keeps as it was, or that we left
// empty.
bool keepsValue(const QString &ours, const QString &theirs)
{
    return ours.isEmpty() || ours == theirs;
}

// Whether `theirs` was made later than `ours` and holds all of its content:
// then taking it discards nothing of ours.
bool holdsAllOf(const NotePayload &theirs, const NotePayload &ours)
{
    if (!(theirs.modifiedAt > ours.modifiedAt))
        return false;
    if (!keepsWords(ours.title, theirs.title) || !keepsWords(ours.body, theirs.body))
        return false;
    for (const QString &tag : ours.tags)
        if (!theirs.tags.contains(tag))
            return false;
    for (const AttachmentMeta &attachment : ours.attachments)
        if (std::none_of(theirs.attachments.begin(), theirs.attachments.end(),
                [&](const AttachmentMeta &other) { return other.id == attachment.id; }))
            return false;
    return keepsValue(ours.notebook, theirs.notebook);
}

bool holdsAllOf(const PasswordPayload &theirs, const PasswordPayload &ours)
{
    if (!(theirs.modifiedAt > ours.modifiedAt))
        return false;
    return keepsWords(ours.title, theirs.title) && keepsWords(ours.notes, theirs.notes)
        && keepsValue(ours.url, theirs.url) && keepsValue(ours.username, theirs.username)
        && keepsValue(ours.password, theirs.password) && keepsValue(ours.otpauth, theirs.otpauth);
}

// Clears the flag on every way out of a run.
class SyncingFlag {
public:
    explicit SyncingFlag(bool &flag)
        : flag_(flag)
    {
        flag_ = true;
    }
    ~SyncingFlag() { flag_ = false; }
    SyncingFlag(const SyncingFlag &) = delete;
    SyncingFlag &operator=(const SyncingFlag &) = delete;

private:
    bool &flag_;
};

} // namespace

std::shared_ptr<SyncEngine> SyncEngine::create(
    LocalStore &store, std::shared_ptr<SyncAPI> api, const SymmetricKey &dataKey, Clock now)
{
    return std::shared_ptr<SyncEngine>(new SyncEngine(store, std::move(api), dataKey, std::move(now)));
}

SyncEngine::SyncEngine(LocalStore &store, std::shared_ptr<SyncAPI> api, const SymmetricKey &dataKey, Clock now)
    : store_(store)
    , api_(std::move(api))
    , dek_(dataKey)
    , now_(std::move(now))
    , generation_(store.generation())
{
    if (!now_)
        now_ = [] { return Date::now(); };
}

void SyncEngine::lock()
{
    locked_ = true;
    dek_.reset();
}

void SyncEngine::throwIfLocked() const
{
    if (locked_)
        throw CancellationError();
}

void SyncEngine::throwIfGone() const
{
    if (stopped_ || store_.generation() != generation_)
        throw CancellationError();
}

QCoro::Task<std::optional<SyncEngine::RunSummary>> SyncEngine::sync()
{
    // The task holds the engine, so an engine dropped on lock lives until
    // its run has ended.
    return run(shared_from_this());
}

QCoro::Task<std::optional<SyncEngine::RunSummary>> SyncEngine::run(std::shared_ptr<SyncEngine> self)
{
    if (self->isSyncing_)
        co_return std::nullopt;
    SyncingFlag syncing(self->isSyncing_);
    RunSummary summary;

    std::exception_ptr failure;
    try {
        const std::optional<QString> serverTime = co_await self->pull(summary);
        co_await self->expireTrash(serverTime);
        co_await self->push(summary);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await self->saveAfterFailure();
        std::rethrow_exception(failure);
    }

    self->store_.file.lastSyncAt = self->now_();
    self->unsavedResults_ = 0;
    self->batchStart_.reset();
    auto written = saveInBackground(self->store_);
    co_await written;
    co_return summary;
}

void SyncEngine::touched(const QString &id)
{
    if (!touched_.contains(id)) {
        touched_.insert(id);
        touchedOrder_.push_back(id);
    }
}

std::vector<QString> SyncEngine::takeTouched()
{
    touched_.clear();
    return std::exchange(touchedOrder_, {});
}

void SyncEngine::changed(int results)
{
    unsavedResults_ += results;
    if (!batchStart_)
        batchStart_ = now_();
}

QCoro::Task<void> SyncEngine::saveIfDue()
{
    if (!batchStart_)
        co_return;
    const double elapsed = now_().secondsSince1970 - batchStart_->secondsSince1970;
    // A clock that went back counts as due.
    if (unsavedResults_ < kSaveBatchItems && elapsed >= 0 && elapsed < kSaveBatchSeconds)
        co_return;
    co_await saveNow();
}

QCoro::Task<void> SyncEngine::saveAfterFailure()
{
    if (!batchStart_)
        co_return;
    unsavedResults_ = 0;
    batchStart_.reset();
    // Not for a vault being wiped or a store reset meanwhile: those results
    // belong to a file that is gone.
    if (stopped_ || store_.generation() != generation_)
        co_return;
    try {
        auto written = saveInBackground(store_);
        co_await written;
    } catch (const std::exception &) {
        // The run's own failure is the one reported; the results stay in
        // memory, the store tries the write again, and the window says that
        // the file lacks them while it does.
    }
}

QCoro::Task<std::optional<QString>> SyncEngine::pull(RunSummary &summary)
{
    std::optional<QString> serverTime;
    for (;;) {
        throwIfLocked();
        const qint64 since = store_.file.cursor;
        PullResponse page;
        try {
            page = co_await api_->pull(since, kPageSize);
        } catch (...) {
            throwIfGone();
            throw;
        }
        throwIfGone();
        // Without the data key no server version can be checked; the page
        // comes again with the next run.
        if (!dek_)
            throw CancellationError();

        qint64 highest = store_.file.cursor;
        for (const RemoteItem &remote : page.items) {
            highest = std::max(highest, remote.seq);
            std::optional<StoredItem> local = store_.item(remote.id);
            if (local && local->dirty) {
                // Our own earlier write, taken by the server although its
                // answer never arrived: its revision is adopted, and a newer
                // local change goes out on top of it.
                if (isOwnWrite(*local, remote.payload, remote.deleted, remote.rev)) {
                    adopt(*local, remote.rev, remote.payload, remote.deleted);
                    store_.upsert(*local);
                }
                continue; // the local change meets this version when it is pushed
            }
            if (local && isRefusedOver(*local, remote.id, remote.kind, remote.payload)) {
                summary.refusedServerItems.append(remote.id);
                continue;
            }
            // Our own pushes come back with the next pull: only a version
            // the store did not hold changes what the lists show.
            if (!local || local->id != remote.id || local->kind != remote.kind || local->deleted != remote.deleted
                || local->payload != remote.payload)
                touched(remote.id);
            store_.upsert(StoredItem { remote.id, remote.kind, remote.payload, remote.deleted, remote.rev, false });
            ++summary.pulled;
        }
        // The cursor moves together with the items it covers: both are in
        // memory now and are written by the same save.
        store_.file.cursor = std::max(store_.file.cursor, highest);
        changed(0);
        co_await saveIfDue();
        serverTime = page.serverTime;

        if (!page.hasMore || page.items.empty())
            break;
        // A page that did not move the cursor would be asked for again and
        // again.
        if (store_.file.cursor == since)
            break;
    }
    co_return serverTime;
}

QCoro::Task<void> SyncEngine::expireTrash(const std::optional<QString> &serverTime)
{
    if (!dek_ || !serverTime)
        co_return;
    const std::optional<Date> time = parseISODate(*serverTime);
    if (!time)
        co_return;
    if (lastTrashExpiry_) {
        const double since = time->secondsSince1970 - lastTrashExpiry_->secondsSince1970;
        if (since >= 0 && since < kTrashExpiryIntervalSeconds) // seconds of the server's clock
            co_return;
    }
    // Trashed items with unsent changes are left for the push. Their dates
    // are read on the job pool, from copies of the items (their payloads
    // shared, not copied): the window goes on meanwhile.
    auto trashed = std::make_shared<std::vector<StoredItem>>();
    for (const StoredItem &item : store_.file.items)
        if (item.deleted && !item.dirty && !item.payload.isEmpty())
            trashed->push_back(item);
    std::vector<QString> candidates;
    if (!trashed->empty()) {
        QFuture<std::vector<QString>> looking = QtConcurrent::run(platform::jobPool(),
            [trashed, key = *dek_, at = *time] { return trashExpiryCandidates(*trashed, at, key, false); });
        candidates = co_await looking;
        throwIfGone();
        // An item changed since it was copied (restored, edited, replaced)
        // is left for the next expiry.
        QHash<QString, const StoredItem *> copied;
        for (const StoredItem &item : *trashed)
            copied.insert(item.id, &item);
        std::erase_if(candidates, [&](const QString &id) {
            const StoredItem *before = copied.value(id);
            const std::optional<StoredItem> now = store_.item(id);
            return !before || !now || !now->deleted || now->dirty || now->payload != before->payload;
        });
    }
    if (!candidates.empty()) {
        // A file that does not load is not changed; a write that fails
        // leaves the purge in memory for the store's next write. Either way
        // the next run tries again.
        try {
            auto purged = purgeInBackground(store_, candidates);
            // Purged in memory before the first suspension, whatever the
            // write then says.
            for (const QString &id : candidates)
                touched(id);
            co_await purged;
        } catch (const std::exception &) {
            throwIfGone();
            co_return;
        }
        throwIfGone();
    }
    lastTrashExpiry_ = time;
}

bool SyncEngine::isOwnWrite(const StoredItem &local, const QByteArray &payload, bool deleted, qint64 rev)
{
    // Our write was based on the item's revision, so the server took it at
    // a later one.
    return local.sent && rev > local.rev && local.sent->contains(sentDigest(payload, deleted));
}

bool SyncEngine::madeIn(const RunSummary &summary, const QString &id)
{
    return std::any_of(summary.conflictCopies.begin(), summary.conflictCopies.end(),
        [&](const ConflictCopy &copy) { return copy.copyID == id; });
}

bool SyncEngine::isFirstWriteOfCopy(const StoredItem &sent)
{
    // The copy's id was made here and only one version of it ever went
    // out, each time on no revision: whatever the server holds under that
    // id began as that version, accepted at the first revision.
    return sent.conflictCopy && sent.rev == 0 && sent.sent && sent.sent->baseRev == 0 && sent.sent->digests.size() == 1
        && sent.sent->contains(sentDigest(sent.payload, sent.deleted));
}

void SyncEngine::adopt(StoredItem &item, qint64 rev, const QByteArray &payload, bool deleted)
{
    item.rev = rev;
    item.sent.reset();
    item.conflictCopy = false;
    if (item.payload == payload && item.deleted == deleted)
        item.dirty = false;
}

bool SyncEngine::markSent(const StoredItem &item)
{
    const QByteArray digest = sentDigest(item.payload, item.deleted);
    if (item.sent && item.sent->baseRev == item.rev && item.sent->contains(digest))
        return false;
    StoredItem marked = item;
    if (!marked.sent)
        marked.sent = SentVersions { item.rev, {} };
    marked.sent->add(item.rev, digest);
    store_.upsert(marked);
    return true;
}

QCoro::Task<void> SyncEngine::saveNow()
{
    unsavedResults_ = 0;
    batchStart_.reset();
    auto written = saveInBackground(store_);
    co_await written;
    throwIfGone();
}

QCoro::Task<void> SyncEngine::push(RunSummary &summary)
{
    // What goes out is marked as sent, and written, before its request: an
    // answer that never arrives (a dropped connection, a run killed before
    // its batch was written) then leaves a mark that recognises the
    // server's version as ours, however the item changes meanwhile.
    // Versions that went out before this run: only those can the server
    // have taken already although no answer said so.
    QSet<QString> sentBefore;
    bool marked = false;
    for (const StoredItem &item : store_.dirtyItems()) {
        if (markSent(item))
            marked = true;
        else
            sentBefore.insert(item.id);
    }
    if (marked)
        co_await saveNow();

    QSet<QString> attempted; // ids as stored
    QSet<QString> sentOnTop; // pushed again on top of our own earlier write
    for (;;) {
        // Taken again before every item: copies and edits made meanwhile are
        // pushed in this run too, every id at most once (twice when the
        // first answer was our own earlier write).
        std::optional<QString> nextID;
        for (const StoredItem &item : store_.file.items) {
            if (item.dirty && !attempted.contains(item.id)) {
                nextID = item.id;
                break;
            }
        }
        if (!nextID)
            co_return;
        throwIfLocked();
        attempted.insert(*nextID);
        // Changed or made during the run: marked now, and written, before it
        // goes out. The version marked is the one sent: an edit made while
        // the mark is written waits for the next run, as one made while the
        // request is out.
        const bool marking = markSent(*store_.item(*nextID));
        const StoredItem next = *store_.item(*nextID);
        if (marking) {
            co_await saveNow();
            throwIfLocked();
        }

        const PushRequest request { next.id, next.kind, next.payload, next.deleted, next.rev };
        PushResponse answer;
        try {
            answer = co_await api_->push(request);
        } catch (const APIException &e) {
            throwIfGone();
            if (const std::optional<QString> code = rejectionCode(e.error())) {
                summary.rejected.push_back(RejectedPush { next.id, next.kind, *code });
                continue;
            }
            throw;
        } catch (...) {
            throwIfGone();
            throw;
        }
        throwIfGone();
        // An honest answer stands past the revision the push was based on:
        // "ok" stores a new one, and a conflict means the head moved on. A
        // revision at or below it, which this device has already seen for
        // the item, is no server's truth: refused like a version that does
        // not open, and the local version stays, still to be sent.
        if (answer.rev <= request.baseRev) {
            summary.refusedServerItems.append(next.id);
            continue;
        }

        std::optional<StoredItem> current = store_.item(next.id);
        // A conflict that holds one of the versions we sent is our own
        // write, accepted by an earlier push whose answer never arrived
        // (dropped connection, time-out, the application ended): taken like
        // "ok", and no copy is made.
        const bool conflict = answer.status == PushResponse::Status::conflict;
        const bool ownWrite = conflict && isOwnWrite(next, answer.payload, answer.deleted, answer.rev);
        if (!conflict || ownWrite) {
            const QByteArray &taken = ownWrite ? answer.payload : request.payload;
            const bool takenDeleted = ownWrite ? answer.deleted : request.deleted;
            if (!current) {
                // Removed here while the server took it: without a deletion
                // of our own the next pull would bring it back. A deletion the
                // server took needs no second push.
                store_.upsert(StoredItem { request.id, request.kind, QByteArray(), true, answer.rev, !takenDeleted });
                touched(request.id);
            } else {
                adopt(*current, answer.rev, taken, takenDeleted);
                store_.upsert(*current);
                // The newer local version goes out on top of our own write
                // in this run; an edit made during an "ok" waits for the next.
                if (ownWrite && current->dirty && !sentOnTop.contains(current->id)) {
                    sentOnTop.insert(current->id);
                    attempted.remove(current->id);
                }
            }
            ++summary.pushed;
            changed();
            co_await saveIfDue();
            continue;
        }

        if (!current)
            continue;
        if (!dek_)
            throw CancellationError();
        if (current->conflictCopy && madeIn(summary, current->id)) {
            // A copy made in this run was never sent before: no server can
            // hold another version of it. The answer is refused and no copy
            // of the copy is made, so a run never copies without end.
            summary.rejected.push_back(RejectedPush { current->id, current->kind, QStringLiteral("conflict") });
            continue;
        }
        if (isRefusedOver(*current, current->id, current->kind, answer.payload)) {
            // A version that does not open never replaces one that does;
            // the local item stays as it is, still to be sent.
            summary.refusedServerItems.append(current->id);
            continue;
        }
        const bool unchangedSinceSent = current->payload == request.payload && current->deleted == request.deleted;
        // The server says it took this very version earlier (its answer was
        // lost) and another device changed it since. Its word alone discards
        // nothing: the version it answers with must show that it was made
        // on ours (it opens, is newer, and holds all of our content), and
        // ours must have gone out before this run. A deletion never shows
        // that; whatever fails the check keeps our version as a copy.
        const bool claimedOurs = answer.alreadyAccepted || isFirstWriteOfCopy(next);
        if (unchangedSinceSent && claimedOurs && sentBefore.contains(next.id) && isBuiltOn(next, answer)) {
            store_.upsert(StoredItem { current->id, current->kind, answer.payload, answer.deleted, answer.rev, false });
            touched(current->id);
            changed();
            co_await saveIfDue();
            continue;
        }
        if (std::optional<StoredItem> copy = conflictCopy(*current, answer)) {
            store_.upsert(*copy);
            touched(copy->id);
            summary.conflictCopies.push_back(ConflictCopy { current->id, copy->id, copy->kind });
        }
        store_.upsert(StoredItem { current->id, current->kind, answer.payload, answer.deleted, answer.rev, false });
        touched(current->id);
        changed();
        co_await saveIfDue();
    }
}

bool SyncEngine::isBuiltOn(const StoredItem &sent, const PushResponse &answer) const
{
    if (answer.payload.isEmpty() || sent.payload.isEmpty())
        return false;
    const std::optional<QByteArray> theirs = openPayload(answer.payload, sent.id, sent.kind);
    const std::optional<QByteArray> ours = openPayload(sent.payload, sent.id, sent.kind);
    if (!theirs || !ours)
        return false;
    if (sent.kind == kinds::note) {
        const std::optional<NotePayload> other = NotePayload::decode(*theirs);
        const std::optional<NotePayload> mine = NotePayload::decode(*ours);
        return other && mine && holdsAllOf(*other, *mine);
    }
    if (sent.kind == kinds::password) {
        const std::optional<PasswordPayload> other = PasswordPayload::decode(*theirs);
        const std::optional<PasswordPayload> mine = PasswordPayload::decode(*ours);
        return other && mine && holdsAllOf(*other, *mine);
    }
    return false;
}

bool SyncEngine::opens(const QByteArray &payload, const QString &id, const QString &kind) const
{
    if (!dek_)
        return false;
    try {
        unseal(payload, *dek_, itemAssociatedData(id, kind));
        return true;
    } catch (const CryptoException &) {
        return false;
    }
}

bool SyncEngine::isRefusedOver(
    const StoredItem &local, const QString &id, const QString &kind, const QByteArray &payload) const
{
    // An empty payload is a deletion, which the server may always send.
    if (payload.isEmpty() || opens(payload, id, kind))
        return false;
    return !local.payload.isEmpty() && opens(local.payload, local.id, local.kind);
}

std::optional<QByteArray> SyncEngine::openPayload(const QByteArray &payload, const QString &id, const QString &kind) const
{
    if (!dek_ || payload.isEmpty())
        return std::nullopt;
    try {
        return unseal(payload, *dek_, itemAssociatedData(id, kind));
    } catch (const CryptoException &) {
        return std::nullopt;
    }
}

std::optional<StoredItem> SyncEngine::conflictCopy(const StoredItem &local, const PushResponse &server) const
{
    if (!dek_ || local.payload.isEmpty())
        return std::nullopt;
    if (local.kind != kinds::note && local.kind != kinds::password)
        return std::nullopt;
    try {
        const std::optional<QByteArray> plaintext = openPayload(local.payload, local.id, local.kind);
        if (!plaintext)
            return std::nullopt;
        // A trashed item keeps its text as a copy in the trash, unless the
        // server's version holds that text already (a trash that met
        // another trash or a change of dates only).
        const std::optional<QByteArray> serverPlaintext
            = local.deleted ? openPayload(server.payload, local.id, local.kind) : std::nullopt;
        const QString id = platform::newUUID();
        QByteArray json;
        if (local.kind == kinds::note) {
            std::optional<NotePayload> note = NotePayload::decode(*plaintext);
            if (!note)
                return std::nullopt;
            if (serverPlaintext && sameContent(*note, NotePayload::decode(*serverPlaintext)))
                return std::nullopt;
            note->title = conflictTitle(note->title);
            note->modifiedAt = now_();
            json = note->encode();
        } else {
            std::optional<PasswordPayload> entry = PasswordPayload::decode(*plaintext);
            if (!entry)
                return std::nullopt;
            if (serverPlaintext && sameContent(*entry, PasswordPayload::decode(*serverPlaintext)))
                return std::nullopt;
            entry->needsReview = true;
            entry->reviewReason.reset();
            entry->modifiedAt = now_();
            json = entry->encode();
        }
        const QByteArray sealed = sealBytes(json, *dek_, itemAssociatedData(id, local.kind));
        StoredItem copy { id, local.kind, sealed, local.deleted, 0, true };
        copy.conflictCopy = true;
        return copy;
    } catch (const std::exception &) {
        // A copy that cannot be made is no failure: the server version wins.
        return std::nullopt;
    }
}

std::optional<QString> rejectionCode(const APIError &error)
{
    if (error.kind() != APIError::Kind::http)
        return std::nullopt;
    switch (error.status()) {
    case 400:
    case 404:
    case 413:
        return error.code();
    case 409:
        if (error.code() == QLatin1String("id_taken"))
            return error.code();
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

std::optional<QString> rejectedPushMessage(const QStringList &titles, int hiddenPasswords, bool quotaFull)
{
    if (titles.isEmpty() && hiddenPasswords < 1)
        return std::nullopt;
    QStringList parts;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, titles.size()); ++i)
        parts.append(QStringLiteral("\u201C") + titles[i] + QStringLiteral("\u201D"));
    if (titles.size() > 3)
        parts.append(QString::number(titles.size() - 3) + QStringLiteral(" öğe daha"));
    if (hiddenPasswords >= 1)
        parts.append(QString::number(hiddenPasswords) + QStringLiteral(" parola kaydı"));
    QString text = QStringLiteral("Gönderilemedi: ") + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (quotaFull)
        text += QStringLiteral(" Öğe alanın doldu.");
    text += QStringLiteral(" Bu cihazda duruyor, her senkronda yeniden denenir.");
    return text;
}

} // namespace pellum
