/*
 * Keeps the notes shared with and by one account: it opens their cached copies with the account's
 * key pair, publishes them as a sorted list with a state, and brings them up to date from the
 * server. unlock loads the cache and raises what the other methods need, close takes it all away.
 * Work that waits on the network remembers epoch_ and gives up when it has changed. A refresh
 * gathers on a chain of its own, then merges its result on the operation chain. Changes end in a
 * cache write followed by publish, which rebuilds state and notes from data_.
 */
#include "sharing/ShareManager.h"

#include "platform/AssignIfChanged.h"
#include "sharing/ShareCacheFile.h"
#include "sharing/ShareChain.h"
#include "sharing/ShareError.h"
#include "sharing/ShareHeldSaves.h"
#include "sharing/ShareManagerPrivate.h"
#include "sharing/SharePeople.h"
#include "sync/CancellationError.h"
#include "sync/SharingAPI.h"
#include "sync/WireJSON.h"
#include "vault/ISODate.h"
#include "vault/LocalStore.h"
#include "vault/PurposeLabels.h"
#include "vault/Vault.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <set>

namespace pellum::sharing {

// Answers false for an error of another kind, whatever status it carries, so a decoding failure is
// not mistaken for a missing share or key pair.
bool isStatus(const APIException &error, int status)
{
    return error.error().kind() == APIError::Kind::http && error.error().status() == status;
}

bool isCode(const APIException &error, const char *code)
{
    return error.error().kind() == APIError::Kind::http && error.error().code() == QLatin1String(code);
}

// Ends an operation whose vault was closed while it waited. The throw leaves the coroutine at
// once, so nothing after it touches the new state.
void cancelled()
{
    throw CancellationError();
}

// An answer about another share becomes a decoding error, which runRefresh treats as a refusal of
// that one share instead of a failure of the whole refresh.
void checkAnswered(const ShareHead &head, const QString &askedID)
{
    if (head.id != askedID)
        throw APIException(APIError::decoding());
}

// Neither number may go down, and equal ones pass. With key version 2 and rev 7 cached, a head of
// version 3 and rev 6 is refused although its key version rose.
void checkNotOlder(const ShareHead &head, const ShareHead &cached)
{
    if (head.keyVersion < cached.keyVersion || head.rev < cached.rev)
        throw APIException(APIError::decoding());
}

namespace {

QString label(const char *text)
{
    return QString::fromLatin1(text);
}

// The first of January of year 1: undated notes sort last.
const Date kDistantPast = Date::fromSecondsSince1970(-62135596800.0);

// The version is part of the key, so share "abc" has separate entries "abc:1" and "abc:2" and a
// key of one version is not used on a payload of another.
QString cacheKey(const QString &shareID, qint64 keyVersion)
{
    return shareID + QLatin1Char(':') + QString::number(keyVersion);
}

} // namespace

// ---- Lifecycle --------------------------------------------------------------

ShareManager::ShareManager(LocalStore &store, APISource api, QObject *parent)
    : QObject(parent)
    , store_(store)
    , api_(std::move(api))
    , people_(std::make_unique<People>())
    , held_(std::make_unique<HeldSaves>())
    , cacheFile_(std::make_unique<CacheFile>(store))
    , chain_(std::make_shared<Chain>())
    , refreshChain_(std::make_shared<Chain>())
{
}

ShareManager::~ShareManager()
{
    // A save still on its way when the application quits stays sealed in
    // the vault file and is pushed after the next unlock.
    holdInflight();
}

ShareManager::CacheData ShareManager::freshCache(const QString &userID) const
{
    CacheData data;
    data.userId = userID;
    return data;
}

// Starts a session for one account. The cache is completed in a local copy and moved into data_
// only when the key pair is settled and the abandoned shares are in; held saves are resumed last,
// when all of that is in place.
void ShareManager::unlock(const platform::SecretBytes &dataKey, const QString &userID)
{
    // Must come before dek_ is replaced: an earlier cache that is still unsaved is written under
    // the key it belongs to, and the operations of the earlier session lose their epoch.
    close();
    dek_ = dataKey;

    // openKeyPair below reads dek_, so the key is set first. When open returns nothing, the
    // account starts with an empty cache that holds just its user id.
    CacheData data = cacheFile_->open(*dek_, userID).value_or(freshCache(userID));
    if (data.publicKey && data.wrappedPrivateKey) {
        if (std::optional<platform::P256PrivateKey> key = openKeyPair(*data.publicKey, *data.wrappedPrivateKey)) {
            privateKey_ = std::move(*key);
        } else {
            // Both halves go together. With privateKey_ empty, the next ensureKeyPair asks the
            // server for the pair, and until then safetyCodeOf works out no code from the dropped
            // public key.
            data.publicKey.reset();
            data.wrappedPrivateKey.reset();
        }
    }
    held_->adoptAbandoned(data, userID);
    data_ = std::move(data);
    publish();
    resumeHeldSaves();
}

// Ends the session. The order matters: saves are held and the cache written while data_, dek_ and
// the epoch still stand, then the epoch rises, and after that the keys and opened contents go. It
// can run on a vault that is already closed, as unlock does at its start.
void ShareManager::close()
{
    // Before the epoch rises, because HeldSaves picks the saves to hold by the epoch they were
    // made in.
    holdInflight();
    if (cacheFile_->unsaved()) {
        // The last chance while the key is here; a failure leaves the file
        // with its earlier cache, and the next refresh brings the rest.
        const std::exception_ptr lastTry = writeCache(true);
        Q_UNUSED(lastTry);
    }
    cacheFile_->settled();
    // An operation that began in epoch 4 and resumes in epoch 5 is cancelled by checkEpoch, even
    // if a vault is open again by then. Testing data_ alone would let it write into the next
    // account's cache.
    ++epoch_;
    dek_.reset();
    if (privateKey_)
        privateKey_->close();
    privateKey_.reset();
    data_.reset();
    problem_.reset();
    keys_.clear();
    opened_.clear();
    people_->forgetCodes();
    // With data_ gone this publishes the no-account state and an empty list, and clears the
    // refusals that publish carries over while a vault is open.
    publish();
}

// One refresh or lookup on its way, for as long as its frame runs.
struct ShareManager::Waiting {
    explicit Waiting(ShareManager *m)
        : manager(m)
    {
        // The object lives in the coroutine's frame, so the count also goes down when the refresh
        // or lookup ends by an exception.
        ++manager->waiting_;
    }
    ~Waiting() { --manager->waiting_; }
    // A copy would count down once more than it counted up, and busy would turn false while work
    // is still waiting.
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;
    ShareManager *manager;
};

// waiting_ is needed beside the two chains because lookup runs on neither of them.
bool ShareManager::busy() const
{
    return waiting_ > 0 || chain_->busy() || refreshChain_->busy();
}

// Closes the vault, then runs a nested event loop until no operation is left or the time limit is
// reached. With nothing on its way it returns without starting the loop.
void ShareManager::quit()
{
    // Saves on their way are held in the vault file first; every operation
    // that resumes after this finds the vault closed and ends cancelled.
    close();
    if (!busy())
        return;
    // The client ends its requests from the event loop; the operations
    // waiting on them resume there and end (each touches this manager, so
    // it must not go first). Bounded: a quit never hangs on them.
    QEventLoop loop;
    // busy has no signal for its end, so it is asked every 5 ms.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
        if (!busy())
            loop.quit();
    });
    QTimer::singleShot(kQuitWaitMilliseconds, &loop, &QEventLoop::quit);
    poll.start();
    // User input is kept out of this loop, so that a click cannot start new work while the last
    // operations end.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Unseals the private scalar with dek_, rebuilds the key and compares its public half with the
// given text. A closed vault, a text that does not unseal and a pair that does not match all give
// nullopt, so callers need no handling of CryptoException.
std::optional<platform::P256PrivateKey> ShareManager::openKeyPair(
    const QString &publicKey, const QString &wrappedPrivateKey) const
{
    if (!dek_)
        return std::nullopt;
    try {
        const QByteArray raw = unseal(wrappedPrivateKey, *dek_, label(labels::kSharePrivate));
        const platform::SecretBytes scalar(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t *>(raw.constData()), static_cast<std::size_t>(raw.size())));
        platform::P256PrivateKey key = ShareCrypto::privateKey(scalar.span());
        // A key that opens but belongs to another public key is refused too; otherwise ready would
        // hand out two halves that do not fit each other.
        if (ShareCrypto::publicKeyText(key) != publicKey) {
            key.close();
            return std::nullopt;
        }
        return key;
    } catch (const CryptoException &) {
        return std::nullopt;
    }
}

// ---- Publishing -------------------------------------------------------------

void ShareManager::setNotes(std::vector<SharedNote> notes)
{
    assignIfChanged(notes_, std::move(notes), this, &ShareManager::notesChanged);
}

void ShareManager::setState(State state)
{
    assignIfChanged(state_, std::move(state), this, &ShareManager::stateChanged);
}

// Rebuilds what the outside sees from data_, privateKey_ and problem_, so it has to run after a
// change to one of them. A missing client and a closed vault look the same here: sharing is not
// available and there is no account.
void ShareManager::publish()
{
    State next;
    if (!api_ || !api_() || !data_) {
        next = { false, shareText::noAccount, std::nullopt, {}, std::nullopt };
    } else {
        next.available = privateKey_.has_value();
        // The key pair's problem is shown only while there is no private key; a leftover text
        // would otherwise stand beside working shares.
        if (!privateKey_)
            next.problem = problem_;
        // Refusals are learnt by a refresh and live nowhere but in state_, so they are carried
        // over; a publish after a save would otherwise wipe them.
        next.refused = state_.refused;
        next.refusedShares = state_.refusedShares;
        next.refusedBriefly = state_.refusedBriefly;
    }
    // State before notes: decodeShares reads state_.refusedShares to mark the refused ones.
    setState(std::move(next));
    setNotes(decodeShares());
}

std::optional<SharedContent> ShareManager::openedContent(const Cached &share)
{
    // An opened content counts only for the same key version and the same payload. If either
    // differs the share is opened anew, and a success replaces the entry, since opened_ keeps one
    // per share id.
    auto it = opened_.find(share.head.id);
    if (it != opened_.end() && it->second.keyVersion == share.head.keyVersion && it->second.payload == share.payload)
        return it->second.content;
    std::optional<SharedContent> content;
    try {
        // shareKey throws ShareError through ready when the key is not unwrapped yet and the key
        // pair is missing.
        const SymmetricKey key = shareKey(share);
        content = openSharedContent(share.payload, key, share.head.id, share.head.keyVersion);
    } catch (const CryptoException &) {
    } catch (const ShareError &) {
        // Not ready: no key of this share opens now; shown as broken.
    }
    // Only a success is remembered: a share that did not open while the
    // key was not ready opens at a later publish.
    if (content)
        opened_[share.head.id] = { share.head.keyVersion, share.payload, content };
    return content;
}

std::optional<QString> ShareManager::safetyCodeOf(const Member &member)
{
    // The user's own row has no code, as a code compares two different people's keys; nor has a
    // member whose public key is unknown.
    if (!data_ || !data_->publicKey || !member.publicKey || member.userId == data_->userId)
        return std::nullopt;
    return people_->safetyCodeOf(*data_->publicKey, *member.publicKey);
}

// Turns the cached shares into the published list. Without a private key the list is empty, though
// the cache may hold shares; with one, a share that does not open is still listed, marked as
// broken and without title or body.
std::vector<ShareManager::SharedNote> ShareManager::decodeShares()
{
    std::vector<SharedNote> list;
    if (!data_ || !privateKey_)
        return list;
    list.reserve(data_->shares.size());
    // Copies: opening may unwrap keys, which touches the manager.
    const std::vector<Cached> shares = data_->shares;
    for (const Cached &share : shares) {
        const ShareHead &h = share.head;
        const std::optional<SharedContent> content = openedContent(share);
        SharedNote n;
        n.id = h.id;
        n.ownerEmail = h.ownerEmail;
        n.role = h.role;
        n.status = h.status;
        n.rev = h.rev;
        n.broken = !content;
        n.refused = std::find(state_.refusedShares.begin(), state_.refusedShares.end(), h.id)
            != state_.refusedShares.end();
        if (content) {
            n.title = content->title;
            n.body = content->body;
        }
        // A pending share can be read but not edited before it is accepted, and a broken one has
        // no content here that an edit could start from.
        n.readOnly = h.role == ShareRole::read || h.status == ShareStatus::pending || n.broken;
        // The date inside the content comes first, then the server's updatedAt, then kDistantPast.
        // A broken share is therefore sorted by its updatedAt.
        std::optional<Date> modified = content ? parseISODate(content->modifiedAt) : std::nullopt;
        if (!modified)
            modified = parseISODate(h.updatedAt);
        n.modifiedAt = modified.value_or(kDistantPast);
        // Member rows are made for the owner, and only when the head brought a member list;
        // otherwise n.members keeps its default.
        if (h.role == ShareRole::owner && h.members && data_ && data_->publicKey) {
            std::vector<Member> rows;
            for (const ShareMember &m : *h.members) {
                Member row;
                row.userId = m.userId;
                row.email = m.email;
                row.role = m.role;
                row.status = m.status;
                row.publicKey = m.publicKey;
                // The user's own row gets no trust marks: verified and changed are about other
                // people's keys.
                if (m.userId != data_->userId) {
                    const Trust trust = memberTrust(m.userId, m.email, m.publicKey);
                    row.verified = trust.verified;
                    row.changed = trust.changed;
                }
                rows.push_back(std::move(row));
            }
            n.members = std::move(rows);
        }
        list.push_back(std::move(n));
    }
    // Newest first. The sort is stable, so notes of the same date keep the order of the cache and
    // do not swap places between publishes.
    std::stable_sort(list.begin(), list.end(),
        [](const SharedNote &a, const SharedNote &b) { return a.modifiedAt > b.modifiedAt; });
    return list;
}

// Searches the published list, not the cache, and returns a copy that stays valid when the next
// publish replaces notes_.
std::optional<ShareManager::SharedNote> ShareManager::note(const QString &id) const
{
    for (const SharedNote &n : notes_) {
        if (n.id == id)
            return n;
    }
    return std::nullopt;
}

int ShareManager::acceptedCount() const
{
    return static_cast<int>(std::count_if(
        notes_.begin(), notes_.end(), [](const SharedNote &n) { return n.status == ShareStatus::accepted; }));
}

int ShareManager::pendingCount() const
{
    return static_cast<int>(std::count_if(
        notes_.begin(), notes_.end(), [](const SharedNote &n) { return n.status == ShareStatus::pending; }));
}

// ---- The cache in the vault file ----------------------------------------------

std::exception_ptr ShareManager::writeCache(bool keepOnFailure)
{
    // An empty pointer means no failure. A closed vault gives one as well, since there is nothing
    // to write and no key to seal it with.
    if (!dek_ || !data_)
        return {};
    return cacheFile_->write(*data_, *dek_, keepOnFailure);
}

void ShareManager::saveCache()
{
    // What is cached here the server has agreed to: a failed write keeps it
    // in memory and tries again, and the operation that changed it stands.
    if (!writeCache(true)) {
        cacheFile_->settled();
    } else {
        cacheFile_->failed();
        retryCacheLater();
    }
    publish();
}

// For changes that must not stand unless they are stored: unlike saveCache it passes the failure
// on and leaves undoing the change to the caller.
void ShareManager::saveCacheOrThrow()
{
    // Publishes on the way out, after a good write and while a failure is being thrown alike.
    struct PublishLast {
        ShareManager *manager;
        ~PublishLast() { manager->publish(); }
    } publishLast { this };
    if (const std::exception_ptr failure = writeCache(false))
        std::rethrow_exception(failure);
}

void ShareManager::retryCacheLater()
{
    const std::optional<int> delay = cacheFile_->retryDelay();
    if (!delay)
        return;
    // The epoch is captured so that a retry set in one session does nothing in the next. If the
    // write fails again, saveCache comes back here for another delay.
    QTimer::singleShot(*delay, this, [this, epoch = epoch_] {
        if (cacheFile_->retryDue() && epoch == epoch_)
            saveCache();
    });
}

// Belongs after a co_await and before data_ or dek_ is used again, as the vault may have been
// closed, or opened for another account, during the wait.
void ShareManager::checkEpoch(qint64 epoch) const
{
    if (epoch != epoch_ || !data_)
        cancelled();
}

// ---- The chain --------------------------------------------------------------

QFuture<void> ShareManager::enqueue(std::function<QCoro::Task<void>()> operation)
{
    // The three overloads put their work on the same chain and differ only in the result type, so
    // saves, creations and member changes keep one common order.
    return chain_->enqueue<void>(this, std::move(operation));
}

QFuture<QString> ShareManager::enqueue(std::function<QCoro::Task<QString>()> operation)
{
    return chain_->enqueue<QString>(this, std::move(operation));
}

QFuture<ShareManager::SaveOutcome> ShareManager::enqueue(std::function<QCoro::Task<SaveOutcome>()> operation)
{
    return chain_->enqueue<SaveOutcome>(this, std::move(operation));
}

// ---- Readiness and lookups ----------------------------------------------------

ShareManager::Ready ShareManager::ready() const
{
    // Gathers what an operation needs, or throws the text to show: noAccount without client or
    // open vault, then problem_ or keyNotReady when the key pair is missing. The result is held by
    // value, so it can be kept across a co_await while close empties the members.
    std::shared_ptr<SharingAPI> api = api_ ? api_() : nullptr;
    if (!api || !data_ || !dek_)
        throw ShareError(shareText::noAccount);
    if (!privateKey_ || !data_->publicKey)
        throw ShareError(problem_.value_or(shareText::keyNotReady));
    return { std::move(api), data_->userId, *data_->publicKey, *privateKey_ };
}

ShareManager::Cached ShareManager::cachedShare(const QString &id) const
{
    // Returns a copy, which outlives a refresh that replaces data_->shares. A closed vault ends in
    // the same shareGone as an unknown id.
    if (data_) {
        for (const Cached &c : data_->shares) {
            if (c.head.id == id)
                return c;
        }
    }
    throw ShareError(shareText::shareGone);
}

ShareManager::Cached ShareManager::ownedShare(const QString &id) const
{
    Cached share = cachedShare(id);
    // An owner's share without a member list is refused as well, so callers may read head.members
    // without a test.
    if (share.head.role != ShareRole::owner || !share.head.members)
        throw ShareError(shareText::ownerOnly);
    return share;
}

// The pointer reaches into data_->shares. It must not be kept across a co_await or a change of
// that vector; look the share up again instead.
ShareManager::Cached *ShareManager::findShare(const QString &id)
{
    if (!data_)
        return nullptr;
    for (Cached &c : data_->shares) {
        if (c.head.id == id)
            return &c;
    }
    return nullptr;
}

// Unwraps a share's key once per version and keeps it in keys_ until close. A failed unwrap throws
// before anything is stored, so a later call tries again.
SymmetricKey ShareManager::shareKey(const Cached &share)
{
    const QString key = cacheKey(share.head.id, share.head.keyVersion);
    if (const auto it = keys_.find(key); it != keys_.end())
        return it->second;
    const Ready r = ready();
    SymmetricKey unwrapped
        = unwrapShareKey(share.head.wrappedKey, r.privateKey, share.head.id, share.head.keyVersion, r.userId);
    keys_[key] = unwrapped;
    return unwrapped;
}

void ShareManager::rememberKey(const QString &shareID, qint64 keyVersion, const SymmetricKey &key)
{
    keys_[cacheKey(shareID, keyVersion)] = key;
}

// ---- Key pair -----------------------------------------------------------------

bool ShareManager::adoptKeyPair(const ShareKeyPair &pair)
{
    // The pair is opened before anything is changed: one that does not open leaves data_ as it was
    // and sets problem_. data_ is used unchecked below, so callers run checkEpoch first. Success
    // neither publishes nor writes; in a refresh, the saveCache in applyRefresh does both.
    std::optional<platform::P256PrivateKey> key = openKeyPair(pair.publicKey, pair.wrappedPrivateKey);
    if (!key) {
        problem_ = shareText::keyUnreadable;
        publish();
        return false;
    }
    privateKey_ = std::move(*key);
    data_->publicKey = pair.publicKey;
    data_->wrappedPrivateKey = pair.wrappedPrivateKey;
    problem_.reset();
    return true;
}

// Asks the server for the account's pair, and makes one only on a 404. The new pair is adopted
// after the server took it; on key_exists the pair already there is fetched and adopted instead,
// so the account's devices end up with the same one.
QCoro::Task<void> ShareManager::ensureKeyPair(std::shared_ptr<SharingAPI> api)
{
    if (privateKey_ || !dek_ || !data_)
        co_return;
    const qint64 epoch = epoch_;

    // C++ allows no co_await inside a catch block, so the handlers only set a flag and the next
    // request is made after them.
    bool missing = false;
    std::optional<ShareKeyPair> received;
    try {
        QCoro::Task<ShareKeyPairBody> fetch = api->fetchShareKeys();
        const ShareKeyPairBody body = co_await fetch;
        received = readShareKeyPair(body.json);
    } catch (const APIException &e) {
        if (!isStatus(e, 404))
            throw;
        missing = true;
    }
    checkEpoch(epoch);
    if (!missing) {
        adoptKeyPair(*received);
        co_return;
    }

    // The account has no pair yet: make one and offer it.
    platform::P256PrivateKey key = ShareCrypto::generate();
    const platform::SecretBytes scalar = key.scalar();
    // The label has to be the one openKeyPair unseals with, or the pair could not be opened again
    // on this or another device.
    const ShareKeyPair mine { ShareCrypto::publicKeyText(key), seal(scalar.span(), *dek_, label(labels::kSharePrivate)) };
    key.close();
    bool exists = false;
    try {
        QCoro::Task<void> put = api->putShareKeys(envelope(mine));
        co_await put;
    } catch (const APIException &e) {
        if (!isCode(e, "key_exists"))
            throw;
        exists = true;
    }
    // dek_ and data_ may belong to another session by now; without this check the pair would be
    // put into the wrong account's cache.
    checkEpoch(epoch);
    if (!exists) {
        adoptKeyPair(mine);
        co_return;
    }
    // Another device of the account was first: its pair is the one.
    QCoro::Task<ShareKeyPairBody> again = api->fetchShareKeys();
    const ShareKeyPairBody body = co_await again;
    const ShareKeyPair theirs = readShareKeyPair(body.json);
    checkEpoch(epoch);
    adoptKeyPair(theirs);
}

// ---- Refresh ------------------------------------------------------------------

QCoro::Task<void> ShareManager::refresh()
{
    // Off the operation chain: a slow list holds no save and no member
    // change. Refreshes still run one after another.
    const Waiting waiting(this);
    QFuture<void> done = refreshChain_->enqueue<void>(this, [this]() -> QCoro::Task<void> { return runRefresh(); });
    co_await done;
}

// What a refresh learnt from the server, measured against the cache as it
// stood when the list was asked for.
struct ShareManager::Gathered {
    // Checked again in applyRefresh, which may wait behind other operations before it runs.
    qint64 epoch = 0;
    std::vector<Cached> before;
    // The shares to take over: heads and payloads from the server, and the cached copy of a
    // refused share where there is one.
    std::vector<Cached> next;
    // The first refusal, passed on once the rest is in, and the ids of the
    // shares refused.
    std::exception_ptr refusal;
    std::vector<QString> refusedIDs;
};

// Replaces the refusals of the last refresh, so one without refusals clears them. A single refused
// share titled Plan is named by that title, three are only counted: "3 paylaşılan not
// güncellenemedi". The reason of the first refusal follows the colon.
void ShareManager::setRefused(const std::shared_ptr<Gathered> &g)
{
    State next = state_;
    next.refused.reset();
    next.refusedBriefly.reset();
    next.refusedShares = g->refusedIDs;
    if (g->refusal) {
        // Named by the title this device holds; a share it never had has
        // none.
        const std::size_t count = g->refusedIDs.size();
        QString which;
        if (count == 1) {
            which = QStringLiteral("Yeni bir paylaşılan not alınamadı");
            if (Cached *kept = findShare(g->refusedIDs.front())) {
                const Cached copy = *kept;
                if (const std::optional<SharedContent> content = openedContent(copy)) {
                    const QString title
                        = content->title.trimmed().isEmpty() ? QStringLiteral("Adsız not") : content->title;
                    which = QLatin1Char('"') + title + QStringLiteral("\" güncellenemedi");
                }
            }
            next.refusedBriefly = QStringLiteral("Paylaşım alınamadı");
        } else {
            which = QStringLiteral("%1 paylaşılan not güncellenemedi").arg(count);
            next.refusedBriefly = QStringLiteral("%1 paylaşım alınamadı").arg(count);
        }
        next.refused = which + QStringLiteral(": ") + shareFailureText(g->refusal);
    }
    setState(std::move(next));
}

// Settles the key pair and the abandoned shares first, then asks for the list and fetches only the
// shares that changed. data_->shares is not touched here; the result goes to applyRefresh. The
// epoch is checked between the steps.
QCoro::Task<void> ShareManager::runRefresh()
{
    std::shared_ptr<SharingAPI> api = api_ ? api_() : nullptr;
    if (!api || !data_)
        co_return;
    const qint64 epoch = epoch_;
    QCoro::Task<void> keyPair = ensureKeyPair(api);
    co_await keyPair;
    checkEpoch(epoch);
    QCoro::Task<void> cleanup = dropAbandoned(api);
    co_await cleanup;
    checkEpoch(epoch);

    auto g = std::make_shared<Gathered>();
    g->epoch = epoch;
    // Copied before the request goes out, so that applyRefresh can tell what this device changed
    // while the answer was on its way.
    g->before = data_->shares;
    std::map<QString, Cached> cached;
    for (const Cached &c : g->before)
        cached[c.head.id] = c; // a later entry of an id wins
    const std::vector<QString> abandoned = data_->abandoned;

    QCoro::Task<std::vector<pellum::ShareHead>> list = api->listShares();
    const std::vector<pellum::ShareHead> raw = co_await list;
    checkEpoch(epoch);

    // One head the client refuses is refused alone: that share keeps what
    // the cache holds, the others come in, and the refusal is passed on.
    const auto refuse = [&g](const QString &id, const std::optional<Cached> &kept) {
        // refuse has to be called inside a catch block, since std::current_exception is empty
        // outside one. The first refusal is kept as the reason; later ones add only their id.
        if (!g->refusal)
            g->refusal = std::current_exception();
        g->refusedIDs.push_back(id);
        if (kept)
            g->next.push_back(*kept);
    };
    for (const pellum::ShareHead &listed : raw) {
        // The id is read from the raw JSON, ahead of readShareHead, so that a head that cannot be
        // read is still matched with its cached share.
        const QString listedID = listed.json.value(QStringLiteral("id")).toString();
        const auto it = cached.find(listedID);
        const std::optional<Cached> previous
            = it == cached.end() ? std::nullopt : std::optional<Cached>(it->second);
        // A share given up on this device stays out even while the server still lists it.
        if (std::find(abandoned.begin(), abandoned.end(), listedID) != abandoned.end())
            continue;
        ShareHead head;
        try {
            head = readShareHead(listed.json);
            if (previous)
                checkNotOlder(head, previous->head);
        } catch (const APIException &) {
            refuse(listedID, previous);
            continue;
        }
        // With the same rev, key version and wrapped key the cached payload is reused without a
        // request. The head is still taken from the list, as its other fields, such as members or
        // status, may have changed.
        if (previous && previous->head.rev == head.rev && previous->head.keyVersion == head.keyVersion
            && previous->head.wrappedKey == head.wrappedKey) {
            g->next.push_back({ head, previous->payload });
            continue;
        }
        std::optional<ShareWithPayload> fetched;
        try {
            QCoro::Task<pellum::ShareWithPayload> fetch = api->fetchShare(head.id);
            const pellum::ShareWithPayload body = co_await fetch;
            fetched = readShareWithPayload(body.json);
            checkAnswered(fetched->head, head.id);
            // Measured against the listed head, not the cached one: if the list said rev 8, an
            // answer with rev 9 passes and one with rev 7 is refused.
            checkNotOlder(fetched->head, head);
        } catch (const APIException &e) {
            if (isStatus(e, 404))
                continue; // gone in between: left out
            // Only an unreadable or contradictory answer is refused alone. Other failures, such as
            // a lost connection, end the refresh before anything is applied.
            if (e.error().kind() != APIError::Kind::decoding)
                throw;
            refuse(listedID, previous);
            continue;
        }
        g->next.push_back({ fetched->head, fetched->payload });
    }
    checkEpoch(epoch);
    // The merge runs on the operation chain, so it does not fall into the middle of a save or
    // member change. applyRefresh takes g by value, which keeps it alive in that coroutine's own
    // frame.
    QFuture<void> applied = enqueue([this, g]() -> QCoro::Task<void> { return applyRefresh(g); });
    co_await applied;
}

// Merges three views of the shares: the cache before the request, the server's answer and the
// cache now. There is no co_await in it, so data_->shares cannot change under the pointers
// collected in current.
QCoro::Task<void> ShareManager::applyRefresh(std::shared_ptr<Gathered> g)
{
    checkEpoch(g->epoch);
    // An operation of this device that ran while the list was on its way
    // knows better than the list: what it changed, added or removed stays.
    std::map<QString, const Cached *> before;
    for (const Cached &c : g->before)
        before[c.head.id] = &c;
    std::map<QString, const Cached *> current;
    for (const Cached &c : data_->shares)
        current[c.head.id] = &c;
    std::vector<Cached> next;
    std::set<QString> taken;
    for (const Cached &c : g->next) {
        const auto was = before.find(c.head.id);
        const auto is = current.find(c.head.id);
        taken.insert(c.head.id);
        if (was != before.end() && is == current.end())
            continue; // left or ended meanwhile
        // With rev 5 before, rev 6 now and rev 5 in the answer, the present entry stays. If before
        // and now are equal, the server's entry is taken.
        if (is != current.end() && (was == before.end() || !(*was->second == *is->second))) {
            next.push_back(*is->second); // changed or made meanwhile
            continue;
        }
        next.push_back(c);
    }
    // A share that was there before the request and is missing from the answer is not added, which
    // is how ended shares leave the cache.
    for (const Cached &c : data_->shares) {
        if (!taken.count(c.head.id) && !before.count(c.head.id))
            next.push_back(c); // made after the list was asked for
    }
    data_->shares = std::move(next);
    // Before saveCache, whose publish carries the refusals over and marks the refused notes, and
    // after the new shares are in, where the title is looked up.
    setRefused(g);
    saveCache();
    resumeHeldSaves();
    // Last, so that the shares that did come in are already stored and shown when the refresh
    // reports its failure.
    if (g->refusal)
        std::rethrow_exception(g->refusal);
    co_return;
}

QCoro::Task<void> ShareManager::dropAbandoned(std::shared_ptr<SharingAPI> api)
{
    if (!data_ || data_->abandoned.empty())
        co_return;
    const qint64 epoch = epoch_;
    // A copy, because the list in data_ may change while abandon is awaited.
    const std::vector<QString> ids = data_->abandoned;
    for (const QString &id : ids) {
        QCoro::Task<void> drop = abandon(id, api);
        co_await drop;
        checkEpoch(epoch);
    }
}

// Brings one cached share up to date in place. The id is taken by value, since the coroutine may
// outlive the caller's string. Nothing is written or published here; that is left to the caller.
QCoro::Task<void> ShareManager::fetchShare(QString id, std::shared_ptr<SharingAPI> api)
{
    const qint64 epoch = epoch_;
    QCoro::Task<pellum::ShareWithPayload> fetch = api->fetchShare(id);
    const pellum::ShareWithPayload body = co_await fetch;
    const ShareWithPayload fetched = readShareWithPayload(body.json);
    checkAnswered(fetched.head, id);
    if (epoch != epoch_)
        cancelled();
    // Looked up after the wait, as a pointer taken before it could be stale. A share that has left
    // the cache meanwhile is not put back.
    if (Cached *c = findShare(id)) {
        checkNotOlder(fetched.head, c->head);
        c->head = fetched.head;
        c->payload = fetched.payload;
    }
}

// ---- People and trust -----------------------------------------------------------

ShareManager::Trust ShareManager::contactTrust(const QString &email, const std::optional<QString> &publicKey) const
{
    // With the vault closed there are no contacts to compare with, so the answer is a default
    // Trust.
    if (!data_)
        return {};
    return People::contactTrust(data_->contacts, email, publicKey);
}

ShareManager::Trust ShareManager::memberTrust(
    const QString &userID, const QString &email, const std::optional<QString> &publicKey) const
{
    if (!data_)
        return {};
    return People::memberTrust(data_->contacts, userID, email, publicKey);
}

// Finds a person by address and measures the key the server returns against the stored contact. It
// stores nothing; a mark is made by setVerified. An address that is empty once normalized is
// refused before any request.
QCoro::Task<ShareManager::Person> ShareManager::lookup(QString email)
{
    const Waiting waiting(this);
    const Ready r = ready();
    const QString address = normalizeEmail(email);
    if (address.isEmpty())
        throw ShareError(shareText::emptyEmail);
    QCoro::Task<ShareLookupResult> ask = r.api->lookUpShareUser(address);
    const ShareLookupResult body = co_await ask;
    const ShareLookup found = readShareLookup(body.json);
    // Judged by the address in the answer, not the typed one, so the trust belongs to the person
    // that is returned.
    const Trust trust = contactTrust(found.email, found.publicKey);
    const QString code = safetyCode(r.publicKey, found.publicKey);
    co_return Person { found.email, found.userId, found.publicKey, code, trust.verified, trust.changed };
}

// Stores whether the user has verified the key shown for an address. With a key and verified false
// the record stays, unmarked; with no key and verified false it is replaced by none. ready is
// called just for its exceptions, before data_ is used.
QCoro::Task<void> ShareManager::setVerified(QString email, QString shownPublicKey, bool verified, QString userID)
{
    ready();
    const QString address = normalizeEmail(email);
    std::optional<Contact> record;
    if (shownPublicKey.isEmpty()) {
        // A mark is always about the key the user was shown.
        if (verified)
            throw ShareError(shareText::keyNotShown);
        // Nothing is recorded for this address, so there is nothing to remove and no reason to
        // write the cache.
        if (!data_->contacts.count(address))
            co_return;
    } else {
        ShareCrypto::publicKeyBytes(shownPublicKey);
        record = Contact { shownPublicKey, verified,
            userID.isEmpty() ? std::optional<QString>() : std::optional<QString>(userID) };
    }
    const std::optional<Contact> previous = People::put(data_->contacts, address, std::move(record));
    try {
        saveCacheOrThrow();
    } catch (...) {
        // Not stored: the record is put back as it was (the mark would be
        // gone at the next start) and the failure passed on.
        People::put(data_->contacts, address, previous);
        // saveCacheOrThrow has already published with the new mark, so the restored record needs a
        // publish of its own.
        publish();
        throw;
    }
}

// ---- Factory ----------------------------------------------------------------------

FeatureFactories::Factory<ShareManagerFeature> shareManagerFactory()
{
    // The context's store must be set, as it is dereferenced unchecked. currentVault and now are
    // taken over only when given, so the manager otherwise keeps its own defaults.
    return [](const FeatureContext &context) -> std::unique_ptr<ShareManagerFeature> {
        auto manager = std::make_unique<ShareManager>(*context.store, context.sharingClient);
        if (context.currentVault)
            manager->currentVault = context.currentVault;
        if (context.now)
            manager->now = context.now;
        return manager;
    };
}

} // namespace pellum::sharing
