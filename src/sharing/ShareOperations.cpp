// The share manager's operations: creating a share, members and roles,
// removal with key rotation, invitations, leaving and ending, copying, and
// saving edits.

#include "platform/NewUUID.h"
#include "sharing/ShareError.h"
#include "sharing/ShareManager.h"
#include "sharing/ShareHeldSaves.h"
#include "sharing/ShareManagerPrivate.h"
#include "sync/CancellationError.h"
#include "sync/SharingAPI.h"
#include "vault/ConflictTitle.h"
#include "vault/ISODate.h"
#include "vault/LocalStore.h"
#include "vault/Vault.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

namespace pellum::sharing {
namespace {

bool tooLong(const QString &title, const QString &body)
{
    return title.size() + body.size() > ShareManager::kMaxNoteLength;
}

template <typename T> QFuture<T> failedFuture(std::exception_ptr error)
{
    QPromise<T> promise;
    promise.start();
    promise.setException(error);
    promise.finish();
    return promise.future();
}

// The person the user compared the code of must still be the one the
// server names, with the same key.
void checkSamePerson(const ShareManager::Person &confirmed, const ShareManager::Person &fresh, const QString &ownID)
{
    if (fresh.userId != confirmed.userId || fresh.publicKey != confirmed.publicKey)
        throw ShareError(shareText::personKeyChanged);
    if (fresh.userId == ownID)
        throw ShareError(shareText::self);
}

} // namespace

// ---- Creating a share ---------------------------------------------------------

void ShareManager::removeSourceNote(const QString &noteID, Vault &vault)
{
    if (store_.item(noteID))
        vault.deleteForever(noteID);
    else
        vault.setDeleted(noteID, true);
}

QCoro::Task<QString> ShareManager::createShare(QString noteID, Person person, ShareRole role)
{
    const Ready r = ready();
    if (role == ShareRole::owner)
        throw ShareError(shareText::badRole);
    Vault *vault = currentVault ? currentVault() : nullptr;
    if (!vault)
        throw ShareError(shareText::noteNotFound);
    const std::optional<Note> note = vault->note(noteID);
    if (!note || note->deleted)
        throw ShareError(shareText::noteNotFound);
    if (!note->payload.attachments.empty() || !note->payload.invalidAttachments.empty())
        throw ShareError(shareText::hasAttachments);
    if (tooLong(note->payload.title, note->payload.body))
        throw ShareError(shareText::tooLong);
    if (person.userId == r.userId)
        throw ShareError(shareText::self);
    const qint64 epoch = epoch_;

    QCoro::Task<Person> look = lookup(person.email);
    const Person fresh = co_await look;
    checkEpoch(epoch);
    checkSamePerson(person, fresh, r.userId);

    const QString shareID = platform::newUUID();
    const SymmetricKey key = newShareKey();
    const SharedContent content { note->payload.title, note->payload.body, formatISODate(note->payload.createdAt),
        formatISODate(note->payload.modifiedAt), {} };
    CreateShare request;
    request.id = shareID;
    request.payload = sealSharedContent(content, key, shareID, 1);
    request.keyVersion = 1;
    request.members.push_back({ r.userId, ShareRole::owner, wrapShareKey(key, r.publicKey, shareID, 1, r.userId) });
    request.members.push_back({ fresh.userId, role, wrapShareKey(key, fresh.publicKey, shareID, 1, fresh.userId) });

    // An answer refused here, or one that never came, may leave the share
    // on the server while the note stays in the vault: the share is then
    // deleted there, now or at a later refresh, and the note lives in one
    // place. Only the server's own refusal surely made nothing.
    std::optional<ShareHead> answered;
    std::exception_ptr unsure;
    try {
        QCoro::Task<pellum::ShareHead> send = r.api->createShare(envelope(request));
        const pellum::ShareHead answer = co_await send;
        answered = readShareHead(answer.json);
        // Cached under another id the share would be out of reach while
        // the note leaves the vault: refused, the note stays.
        checkAnswered(*answered, shareID);
    } catch (const APIException &e) {
        if (e.error().kind() == APIError::Kind::http && e.error().status() < 500)
            throw;
        unsure = std::current_exception();
    }
    if (epoch != epoch_ || !data_) {
        held_->abandonLater(r.userId, shareID);
        cancelled();
    }
    if (unsure) {
        QCoro::Task<void> drop = abandon(shareID, r.api);
        co_await drop;
        std::rethrow_exception(unsure);
    }
    const ShareHead head = *answered;

    rememberKey(shareID, 1, key);
    data_->shares.push_back({ head, request.payload });
    saveCache();
    if (Vault *open = currentVault ? currentVault() : nullptr) {
        try {
            removeSourceNote(noteID, *open);
        } catch (const std::exception &) {
            // The share exists and is cached; the note simply stays in the
            // vault as well, nothing is lost.
        }
    }
    co_return shareID;
}

QCoro::Task<void> ShareManager::abandon(QString shareID, std::shared_ptr<SharingAPI> api)
{
    const qint64 epoch = epoch_;
    if (std::find(data_->abandoned.begin(), data_->abandoned.end(), shareID) == data_->abandoned.end())
        data_->abandoned.push_back(shareID);
    saveCache();
    bool gone = false;
    try {
        // Nobody but this device can have changed a share it just made.
        QCoro::Task<void> end = api->endShare(shareID, std::nullopt);
        co_await end;
        gone = true;
    } catch (const APIException &e) {
        // Asked again at the next refresh, unless it is not there.
        gone = isStatus(e, 404);
    }
    if (gone && epoch == epoch_ && data_) {
        std::erase(data_->abandoned, shareID);
        saveCache();
    }
}

// ---- Members -------------------------------------------------------------------

QCoro::Task<ShareHead> ShareManager::changeMembers(
    QString shareID, std::function<ShareMembersChange(const Cached &)> build, qint64 epoch,
    std::shared_ptr<SharingAPI> api)
{
    for (int attempt = 0;; ++attempt) {
        const Cached share = ownedShare(shareID);
        const ShareMembersChange change = build(share);
        try {
            QCoro::Task<pellum::ShareHead> send = api->updateShareMembers(shareID, envelope(change));
            const pellum::ShareHead answer = co_await send;
            const ShareHead head = readShareHead(answer.json);
            checkAnswered(head, shareID);
            checkNotOlder(head, share.head);
            checkEpoch(epoch);
            co_return head;
        } catch (const APIException &e) {
            if (attempt > 0 || !isCode(e, "conflict"))
                throw;
            // Someone changed the share first: reload and build again, once.
        }
        QCoro::Task<void> reload = fetchShare(shareID, api);
        co_await reload;
        checkEpoch(epoch);
    }
}

QCoro::Task<void> ShareManager::addMember(QString shareID, Person person, ShareRole role)
{
    const Ready r = ready();
    if (role == ShareRole::owner)
        throw ShareError(shareText::badRole);
    ownedShare(shareID);
    if (person.userId == r.userId)
        throw ShareError(shareText::self);
    const qint64 epoch = epoch_;
    QCoro::Task<Person> look = lookup(person.email);
    const Person fresh = co_await look;
    checkEpoch(epoch);
    checkSamePerson(person, fresh, r.userId);
    {
        const Cached share = ownedShare(shareID);
        for (const ShareMember &m : *share.head.members) {
            if (m.userId == fresh.userId)
                throw ShareError(shareText::alreadyMember);
        }
    }
    auto build = [this, fresh, role, shareID](const Cached &share) {
        const SymmetricKey key = shareKey(share);
        ShareMembersChange change;
        change.baseRev = share.head.rev;
        change.keyVersion = share.head.keyVersion;
        for (const ShareMember &m : share.head.members.value_or(std::vector<ShareMember> {})) {
            if (m.userId != fresh.userId)
                change.members.push_back({ m.userId, m.role, share.head.wrappedKey });
        }
        change.members.push_back(
            { fresh.userId, role, wrapShareKey(key, fresh.publicKey, shareID, share.head.keyVersion, fresh.userId) });
        return change;
    };
    QCoro::Task<ShareHead> send = changeMembers(shareID, build, epoch, r.api);
    const ShareHead head = co_await send;
    if (Cached *c = findShare(shareID))
        c->head = head;
    saveCache();
}

QCoro::Task<void> ShareManager::changeRole(QString shareID, QString userID, ShareRole role)
{
    const Ready r = ready();
    if (role == ShareRole::owner)
        throw ShareError(shareText::badRole);
    {
        const Cached share = ownedShare(shareID);
        const auto &members = *share.head.members;
        if (std::none_of(members.begin(), members.end(),
                [&](const ShareMember &m) { return m.userId == userID && m.role != ShareRole::owner; }))
            throw ShareError(shareText::notMember);
    }
    const qint64 epoch = epoch_;
    auto build = [userID, role](const Cached &share) {
        ShareMembersChange change;
        change.baseRev = share.head.rev;
        change.keyVersion = share.head.keyVersion;
        for (const ShareMember &m : share.head.members.value_or(std::vector<ShareMember> {}))
            change.members.push_back({ m.userId, m.userId == userID ? role : m.role, share.head.wrappedKey });
        return change;
    };
    QCoro::Task<ShareHead> send = changeMembers(shareID, build, epoch, r.api);
    const ShareHead head = co_await send;
    if (Cached *c = findShare(shareID))
        c->head = head;
    saveCache();
}

// ---- Removing a member: the key rotates ---------------------------------------------

QCoro::Task<void> ShareManager::removeMember(QString shareID, QString userID)
{
    const Ready r = ready();
    // The members who stay: never without the owner's own entry, every one
    // with a key, none whose key differs from one the user compared.
    auto remainingOf = [this, userID, r](const Cached &share) {
        std::vector<ShareMember> remaining;
        bool removed = false;
        bool ownerStays = false;
        for (const ShareMember &m : share.head.members.value_or(std::vector<ShareMember> {})) {
            if (m.userId == userID) {
                if (m.role == ShareRole::owner || m.userId == r.userId)
                    throw ShareError(shareText::notMember);
                removed = true;
                continue;
            }
            if (m.userId == r.userId && m.role == ShareRole::owner)
                ownerStays = true;
            remaining.push_back(m);
        }
        if (!removed || !ownerStays)
            throw ShareError(shareText::notMember);
        for (const ShareMember &m : remaining) {
            if (m.userId != r.userId && !m.publicKey)
                throw ShareError(shareText::memberKeyUnreadable);
            if (m.userId != r.userId && memberTrust(m.userId, m.email, m.publicKey).changed)
                throw ShareError(shareText::memberKeyChanged);
        }
        return remaining;
    };
    {
        const Cached share = ownedShare(shareID);
        if (remainingOf(share).size() < 2)
            throw ShareError(shareText::lastMember);
    }
    const SymmetricKey newKey = newShareKey();
    const qint64 epoch = epoch_;
    auto sealed = std::make_shared<std::pair<QString, qint64>>();

    auto build = [this, remainingOf, newKey, shareID, r, sealed](const Cached &share) {
        const std::vector<ShareMember> remaining = remainingOf(share);
        const qint64 version = share.head.keyVersion + 1;
        const SymmetricKey current = shareKey(share);
        const SharedContent content = openSharedContent(share.payload, current, share.head.id, share.head.keyVersion);
        ShareMembersChange change;
        change.baseRev = share.head.rev;
        change.keyVersion = version;
        change.payload = sealSharedContent(content, newKey, shareID, version);
        for (const ShareMember &m : remaining) {
            // The own entry takes the key this device holds, not the one listed.
            const QString key = m.userId == r.userId ? r.publicKey : *m.publicKey;
            change.members.push_back({ m.userId, m.role, wrapShareKey(newKey, key, shareID, version, m.userId) });
        }
        *sealed = { *change.payload, version };
        return change;
    };
    QCoro::Task<ShareHead> send = changeMembers(shareID, build, epoch, r.api);
    const ShareHead head = co_await send;
    // A head still at the old version would have writers seal new edits
    // under the key the removed member holds.
    if (head.keyVersion < sealed->second)
        throw APIException(APIError::decoding());
    if (Cached *c = findShare(shareID)) {
        c->head = head;
        c->payload = sealed->first;
    }
    rememberKey(shareID, sealed->second, newKey);
    saveCache();
}

// ---- Invitations, leaving, ending, copying -----------------------------------------

QCoro::Task<void> ShareManager::reload(QString shareID)
{
    const Ready r = ready();
    cachedShare(shareID);
    const qint64 epoch = epoch_;
    QCoro::Task<void> fetch = fetchShare(shareID, r.api);
    co_await fetch;
    checkEpoch(epoch);
    saveCache();
}

QCoro::Task<void> ShareManager::accept(QString shareID)
{
    const Ready r = ready();
    cachedShare(shareID);
    const qint64 epoch = epoch_;
    QCoro::Task<void> send = r.api->acceptShare(shareID);
    co_await send;
    checkEpoch(epoch);
    if (Cached *c = findShare(shareID))
        c->head.status = ShareStatus::accepted;
    saveCache();
}

QCoro::Task<void> ShareManager::leave(QString shareID)
{
    const Ready r = ready();
    if (cachedShare(shareID).head.role == ShareRole::owner)
        throw ShareError(shareText::ownerCannotLeave);
    const qint64 epoch = epoch_;
    try {
        QCoro::Task<void> send = r.api->leaveShare(shareID);
        co_await send;
    } catch (const APIException &e) {
        if (!isStatus(e, 404))
            throw;
        // The membership is already gone.
    }
    checkEpoch(epoch);
    std::erase_if(data_->shares, [&](const Cached &c) { return c.head.id == shareID; });
    saveCache();
}

QFuture<QString> ShareManager::endShare(QString shareID)
{
    return enqueue([this, shareID]() -> QCoro::Task<QString> { return runEndShare(shareID); });
}

namespace {

// How often an end refused for a newer revision is tried again with it.
constexpr int kEndShareAttempts = 4;

} // namespace

QCoro::Task<QString> ShareManager::runEndShare(QString shareID)
{
    const Ready r = ready();
    ownedShare(shareID);
    // The newest text comes back, not the one this device saw last: a
    // member's edit the owner has not pulled yet is fetched first. A share
    // the server no longer has is ended with what the cache holds.
    const qint64 epoch = epoch_;
    try {
        QCoro::Task<void> reload = fetchShare(shareID, r.api);
        co_await reload;
    } catch (const APIException &e) {
        if (!isStatus(e, 404))
            throw;
    }
    checkEpoch(epoch);
    const Cached share = ownedShare(shareID);
    const SymmetricKey key = shareKey(share);
    SharedContent content = openSharedContent(share.payload, key, share.head.id, share.head.keyVersion);
    qint64 endedRev = share.head.rev;
    Vault *open = currentVault ? currentVault() : nullptr;
    if (!open)
        throw ShareError(shareText::noAccount);
    QPointer<Vault> vault(open);

    // An earlier end whose outcome was unknown left its note: reuse it,
    // with the text the share holds now (edits may have followed). A note
    // the user changed meanwhile is left as it is and a new one is made.
    QString noteID;
    if (const auto it = restoredNotes_.find(shareID); it != restoredNotes_.end()) {
        const std::optional<Note> earlier = vault->note(it->second.noteID);
        if (earlier && !earlier->deleted && earlier->payload.title == it->second.title
            && earlier->payload.body == it->second.body) {
            noteID = it->second.noteID;
            if (earlier->payload.title != content.title || earlier->payload.body != content.body) {
                vault->updateNote(noteID, [&](NotePayload &p) {
                    p.title = content.title;
                    p.body = content.body;
                });
            }
        }
    }
    if (noteID.isEmpty())
        noteID = vault->createNote(content.title, content.body).id;

    // What the failure says about the share decides the note's fate.
    enum class Outcome { ended, gone, remains, unknown };
    Outcome outcome = Outcome::ended;
    std::exception_ptr failure;
    try {
        // The end names the revision whose text the note holds. An edit of
        // a member that came in meanwhile makes the server refuse it: the
        // newest text is fetched into the note and the end tried again.
        for (int attempt = 1;; ++attempt) {
            bool stale = false;
            try {
                QCoro::Task<void> send = r.api->endShare(shareID, endedRev);
                co_await send;
            } catch (const APIException &e) {
                if (!isStatus(e, 409) || attempt == kEndShareAttempts)
                    throw;
                stale = true;
            }
            if (!stale)
                break;
            QCoro::Task<void> reload = fetchShare(shareID, r.api);
            co_await reload;
            checkEpoch(epoch);
            const Cached newer = ownedShare(shareID);
            content = openSharedContent(newer.payload, shareKey(newer), newer.head.id, newer.head.keyVersion);
            endedRev = newer.head.rev;
            if (vault) {
                vault->updateNote(noteID, [&](NotePayload &p) {
                    p.title = content.title;
                    p.body = content.body;
                });
            }
        }
    } catch (const APIException &e) {
        failure = std::current_exception();
        const APIError &api = e.error();
        if (api.kind() == APIError::Kind::http && api.status() == 404)
            outcome = Outcome::gone;
        else if (api.kind() == APIError::Kind::http && api.status() >= 400 && api.status() < 500)
            outcome = Outcome::remains;
        else if (api.kind() == APIError::Kind::notConfigured || api.kind() == APIError::Kind::sessionExpired)
            outcome = Outcome::remains; // refused before or at the door
        else
            outcome = Outcome::unknown;
    } catch (const CancellationError &) {
        failure = std::current_exception();
        outcome = Outcome::unknown;
    }

    switch (outcome) {
    case Outcome::remains:
        // The share surely still holds the text: the copy goes again.
        restoredNotes_.erase(shareID);
        if (vault) {
            try {
                vault->deleteForever(noteID);
            } catch (const std::exception &) {
                // The note stays as an ordinary note; nothing is lost.
            }
        }
        std::rethrow_exception(failure);
    case Outcome::unknown:
        // The share may be gone: keep the note, and reuse it on a retry.
        restoredNotes_[shareID] = { noteID, content.title, content.body };
        std::rethrow_exception(failure);
    case Outcome::gone:
    case Outcome::ended:
        break;
    }
    restoredNotes_.erase(shareID);
    if (data_)
        std::erase_if(data_->shares, [&](const Cached &c) { return c.head.id == shareID; });
    saveCache();
    co_return noteID;
}

QString ShareManager::copyToNotes(const QString &shareID)
{
    const Cached share = cachedShare(shareID);
    const SymmetricKey key = shareKey(share);
    const SharedContent content = openSharedContent(share.payload, key, share.head.id, share.head.keyVersion);
    Vault *vault = currentVault ? currentVault() : nullptr;
    if (!vault)
        throw ShareError(shareText::noAccount);
    return vault->createNote(content.title, content.body).id;
}

// ---- Saving edits ------------------------------------------------------------------

ShareManager::PreparedSave ShareManager::prepareSave(
    const QString &shareID, const QString &title, const QString &body, qint64 baseRev)
{
    const Ready r = ready();
    const Cached share = cachedShare(shareID);
    const bool mayEdit = share.head.role == ShareRole::owner
        || (share.head.role == ShareRole::write && share.head.status == ShareStatus::accepted);
    if (!mayEdit)
        throw ShareError(shareText::noEditRight);
    if (tooLong(title, body))
        throw ShareError(shareText::tooLong);
    const SymmetricKey key = shareKey(share);
    const SharedContent stored = openSharedContent(share.payload, key, share.head.id, share.head.keyVersion);
    PreparedSave p;
    p.api = r.api;
    p.id = shareID;
    p.content = { title, body, stored.createdAt, formatISODate(now()), stored.extra };
    if (baseRev == share.head.rev)
        p.payload = sealSharedContent(p.content, key, shareID, share.head.keyVersion);
    p.keyVersion = share.head.keyVersion;
    p.baseRev = baseRev;
    p.epoch = epoch_;
    p.token = platform::newUUID();
    return p;
}

QFuture<ShareManager::SaveOutcome> ShareManager::save(
    const QString &shareID, const QString &title, const QString &body, qint64 baseRev, QObject *waiter)
{
    std::shared_ptr<PreparedSave> prepared;
    try {
        prepared = std::make_shared<PreparedSave>(prepareSave(shareID, title, body, baseRev));
    } catch (...) {
        // Handed to the caller, who words it; nothing is queued.
        return failedFuture<SaveOutcome>(std::current_exception());
    }
    prepared->waiter = waiter;
    held_->track(prepared);
    return enqueue([this, prepared]() -> QCoro::Task<SaveOutcome> { return settledPush(prepared); });
}

std::optional<QString> ShareManager::storeConflictCopy(const SharedContent &content)
{
    Vault *vault = currentVault ? currentVault() : nullptr;
    if (!vault)
        return std::nullopt;
    try {
        return vault->createNote(conflictTitle(content.title), content.body).id;
    } catch (const std::exception &) {
        // The vault rolled its store back; the outcome says no note.
        return std::nullopt;
    }
}

std::optional<QString> ShareManager::keepAsCopy(const QString &title, const QString &body)
{
    Vault *vault = currentVault ? currentVault() : nullptr;
    if (!vault)
        return std::nullopt;
    const QString noteID = vault->createNote(conflictTitle(title), body).id;
    Q_EMIT copyKept(noteID);
    return noteID;
}

std::optional<qint64> ShareManager::holdsOwnText(const PreparedSave &p)
{
    if (p.epoch != epoch_ || !data_)
        return std::nullopt;
    try {
        const Cached share = cachedShare(p.id);
        const SharedContent current
            = openSharedContent(share.payload, shareKey(share), share.head.id, share.head.keyVersion);
        if (current.title == p.content.title && current.body == p.content.body)
            return share.head.rev;
    } catch (const CryptoException &) {
        // Not comparable: the copy keeps the text.
    } catch (const ShareError &) {
        // The share or its key is gone: the copy keeps the text.
    }
    return std::nullopt;
}

void ShareManager::releaseSave(const QString &token)
{
    if (held_->release(data_ ? &*data_ : nullptr, token))
        saveCache();
}

void ShareManager::holdInflight()
{
    if (!data_ || !dek_ || !held_->holdInflight(*data_, epoch_))
        return;
    saveCache();
}

std::optional<ShareManager::Unsaved> ShareManager::takeUnsaved(const QString &shareID)
{
    if (!data_)
        return std::nullopt;
    std::optional<Unsaved> unsaved = held_->take(*data_, shareID);
    if (unsaved)
        saveCache();
    return unsaved;
}

void ShareManager::resumeHeldSaves()
{
    if (!data_ || data_->heldSaves.empty())
        return;
    std::shared_ptr<SharingAPI> api = api_ ? api_() : nullptr;
    if (!api)
        return;
    for (const std::shared_ptr<PreparedSave> &p : held_->resume(*data_, api, epoch_)) {
        QFuture<SaveOutcome> done
            = enqueue([this, p]() -> QCoro::Task<SaveOutcome> { return settledPush(p); });
        Q_UNUSED(done); // its outcome lands in the cache or the vault
    }
}

bool ShareManager::unattended(const PreparedSave &p)
{
    return p.resumed || !p.waiter;
}

QCoro::Task<ShareManager::SaveOutcome> ShareManager::settledPush(std::shared_ptr<PreparedSave> p)
{
    std::exception_ptr failure;
    bool permanent = false;
    try {
        QCoro::Task<SaveOutcome> run = push(p);
        SaveOutcome outcome = co_await run;
        // Nobody takes this outcome: the user hears of the copy from here,
        // and a copy the vault refused leaves the text held.
        if (outcome.kind == SaveOutcome::Kind::copied && unattended(*p)) {
            if (!outcome.noteID) {
                keepUnstoredCopy(*p);
                co_return outcome;
            }
            releaseSave(p->token);
            Q_EMIT copyKept(*outcome.noteID);
            co_return outcome;
        }
        releaseSave(p->token);
        co_return outcome;
    } catch (const CancellationError &) {
        // Closed meanwhile: the save was held in the vault file.
        throw;
    } catch (const APIException &e) {
        failure = std::current_exception();
        permanent = e.error().kind() == APIError::Kind::http && e.error().status() < 500;
    } catch (const std::exception &) {
        failure = std::current_exception();
        permanent = true;
    }
    // The vault closed while the push ran: the save was held with the
    // cache, and goes out after the next unlock.
    if (p->epoch != epoch_ || !data_)
        cancelled();
    // Nobody waits for a resumed save, nor for one whose editor went: the
    // manager keeps its text.
    if (unattended(*p) && !permanent) {
        // Held, and pushed again after the next refresh or unlock.
        HeldSaves::hold(*data_, *p);
        held_->untrack(p->token);
        saveCache();
        std::rethrow_exception(failure);
    }
    if (unattended(*p)) {
        // Refused for good: its text goes into the vault, and the user is
        // told; where the vault refuses the copy too, the text stays held.
        if (const std::optional<QString> noteID = storeConflictCopy(p->content)) {
            releaseSave(p->token);
            Q_EMIT copyKept(*noteID);
        } else {
            keepUnstoredCopy(*p);
        }
        std::rethrow_exception(failure);
    }
    releaseSave(p->token);
    std::rethrow_exception(failure);
}

void ShareManager::keepUnstoredCopy(const PreparedSave &p)
{
    // Pushed again with the held saves (the next refresh or unlock), and
    // handed to a pane that opens the share: the copy is tried each time
    // the push meets the conflict or the refusal again.
    HeldSaves::hold(*data_, p);
    held_->untrack(p.token);
    saveCache();
    if (held_->firstUnstored(p.token))
        Q_EMIT copyNotStored(p.id);
}

void ShareManager::outcomeNotTaken(const SaveOutcome &outcome)
{
    if (outcome.kind == SaveOutcome::Kind::copied && outcome.noteID)
        Q_EMIT copyKept(*outcome.noteID);
}

QCoro::Task<ShareManager::SaveOutcome> ShareManager::push(std::shared_ptr<PreparedSave> p)
{
    // The vault closed after the preparation: the save is held, not sent.
    if (p->epoch != epoch_ || !data_)
        cancelled();
    if (!p->payload) {
        // Prepared on an older revision than the cached one, which may be
        // the very text (its push went through, its answer was lost).
        if (const std::optional<qint64> rev = holdsOwnText(*p))
            co_return SaveOutcome::saved(*rev);
        co_return SaveOutcome::copied(storeConflictCopy(p->content));
    }
    bool mayRetry = true;
    QString payload = *p->payload;
    qint64 keyVersion = p->keyVersion;
    while (true) {
        const qint64 epoch = epoch_;
        std::optional<SharePushAnswer> answer;
        try {
            const SharePush request { payload, p->baseRev, keyVersion };
            QCoro::Task<pellum::SharePushResponse> send = p->api->pushShare(p->id, envelope(request));
            const pellum::SharePushResponse raw = co_await send;
            answer = readSharePushAnswer(raw.json);
        } catch (const APIException &e) {
            if (!mayRetry || !isCode(e, "key_changed"))
                throw;
        }
        if (answer && answer->status == SharePushAnswer::Status::ok) {
            if (epoch == epoch_ && data_) {
                if (Cached *c = findShare(p->id)) {
                    c->head.rev = answer->rev;
                    c->payload = payload;
                }
                saveCache();
            }
            co_return SaveOutcome::saved(answer->rev);
        }
        if (answer) {
            // A newer version on the server: it becomes the cached one, the
            // user's text a vault note. Closed meanwhile, the save was held
            // with the cache and meets the conflict again after the unlock.
            checkEpoch(epoch);
            QCoro::Task<void> reload = fetchShare(p->id, p->api);
            co_await reload;
            checkEpoch(epoch);
            saveCache();
            // A save that had in fact reached the server (its answer was
            // lost, or it was held over a lock) meets its own text: nothing
            // to copy.
            if (const std::optional<qint64> rev = holdsOwnText(*p))
                co_return SaveOutcome::saved(*rev);
            co_return SaveOutcome::copied(storeConflictCopy(p->content));
        }
        // "key_changed": the key rotated since the preparation.
        QCoro::Task<void> reload = fetchShare(p->id, p->api);
        co_await reload;
        checkEpoch(epoch);
        const Cached share = cachedShare(p->id);
        if (share.head.rev != p->baseRev) {
            saveCache();
            if (const std::optional<qint64> rev = holdsOwnText(*p))
                co_return SaveOutcome::saved(*rev);
            co_return SaveOutcome::copied(storeConflictCopy(p->content));
        }
        payload = sealSharedContent(p->content, shareKey(share), p->id, share.head.keyVersion);
        keyVersion = share.head.keyVersion;
        mayRetry = false;
    }
}

} // namespace pellum::sharing
