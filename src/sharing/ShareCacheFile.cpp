/*
 * Keeps the share cache as sealed JSON inside the local store's file. open() notes the store's
 * generation and returns the cache if it unseals, decodes and belongs to the user; write() seals
 * and saves a new one, but not into a store whose generation has moved on. Failures to save are
 * returned, not thrown. The remaining methods keep the state for retries: whether one is pending,
 * how many were asked for and whether there is still something unsaved.
 */
#include "sharing/ShareCacheFile.h"

#include "sync/APIError.h"
#include "sync/WireJSON.h"
#include "vault/LocalStore.h"
#include "vault/PurposeLabels.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace pellum::sharing {
namespace {

// Sealing and unsealing both take the label from here, so the two cannot drift apart.
QString cacheLabel()
{
    return QString::fromLatin1(labels::kShareCache);
}

// ---- The share cache's JSON ------------------------------------------------

QJsonObject cacheToJSON(const ShareManager::CacheData &data)
{
    QJsonObject o;
    o.insert(QStringLiteral("userId"), data.userId);
    // Optional values are left out when absent, not written as empty text, so that reading them
    // back gives "none" again.
    if (data.publicKey)
        o.insert(QStringLiteral("publicKey"), *data.publicKey);
    if (data.wrappedPrivateKey)
        o.insert(QStringLiteral("wrappedPrivateKey"), *data.wrappedPrivateKey);
    QJsonArray shares;
    for (const ShareManager::Cached &c : data.shares) {
        QJsonObject entry;
        entry.insert(QStringLiteral("head"), toJSON(c.head));
        entry.insert(QStringLiteral("payload"), c.payload);
        shares.append(entry);
    }
    o.insert(QStringLiteral("shares"), shares);
    QJsonObject contacts;
    // The address is the object's key, so there is one entry for each contact.
    for (const auto &[email, contact] : data.contacts) {
        QJsonObject entry;
        entry.insert(QStringLiteral("publicKey"), contact.publicKey);
        entry.insert(QStringLiteral("verified"), contact.verified);
        if (contact.userId)
            entry.insert(QStringLiteral("userId"), *contact.userId);
        contacts.insert(email, entry);
    }
    o.insert(QStringLiteral("contacts"), contacts);
    // This list and the abandoned one are written only when they hold something; cacheFromJSON()
    // must therefore accept a cache without them.
    if (!data.heldSaves.empty()) {
        QJsonArray held;
        for (const ShareManager::HeldSave &h : data.heldSaves) {
            QJsonObject entry;
            entry.insert(QStringLiteral("token"), h.token);
            entry.insert(QStringLiteral("shareId"), h.shareID);
            entry.insert(QStringLiteral("content"), h.content);
            if (h.payload)
                entry.insert(QStringLiteral("payload"), *h.payload);
            entry.insert(QStringLiteral("keyVersion"), h.keyVersion);
            entry.insert(QStringLiteral("baseRev"), h.baseRev);
            held.append(entry);
        }
        o.insert(QStringLiteral("heldSaves"), held);
    }
    if (!data.abandoned.empty()) {
        QJsonArray abandoned;
        for (const QString &id : data.abandoned)
            abandoned.append(id);
        o.insert(QStringLiteral("abandoned"), abandoned);
    }
    return o;
}

// Rebuilds what cacheToJSON() wrote. Decoding is all or nothing: a decode failure in one share or
// contact discards the whole result and gives nullopt.
std::optional<ShareManager::CacheData> cacheFromJSON(const QByteArray &bytes)
{
    try {
        const wire::Reader r(wire::parseObject(bytes));
        ShareManager::CacheData data;
        data.userId = r.string(QStringLiteral("userId"));
        data.publicKey = r.optionalString(QStringLiteral("publicKey"));
        data.wrappedPrivateKey = r.optionalString(QStringLiteral("wrappedPrivateKey"));
        for (const QJsonValue &value : r.array(QStringLiteral("shares"))) {
            const wire::Reader entry = wire::Reader::of(value);
            data.shares.push_back(
                { readShareHead(entry.object(QStringLiteral("head"))), entry.string(QStringLiteral("payload")) });
        }
        const QJsonObject contacts = r.object(QStringLiteral("contacts"));
        for (auto it = contacts.begin(); it != contacts.end(); ++it) {
            const wire::Reader entry = wire::Reader::of(it.value());
            data.contacts[it.key()] = { entry.string(QStringLiteral("publicKey")),
                entry.boolean(QStringLiteral("verified")), entry.optionalString(QStringLiteral("userId")) };
        }
        // Looked up in the raw object because the key may rightly be absent; anything but an array
        // counts as no held saves.
        const QJsonValue held = r.json().value(QStringLiteral("heldSaves"));
        if (held.isArray()) {
            for (const QJsonValue &value : held.toArray()) {
                const wire::Reader entry = wire::Reader::of(value);
                // The values fill HeldSave by position. Several are plain strings, so a changed
                // order would still compile and mix up the fields.
                data.heldSaves.push_back({ entry.string(QStringLiteral("token")),
                    entry.string(QStringLiteral("shareId")), entry.string(QStringLiteral("content")),
                    entry.optionalString(QStringLiteral("payload")), entry.integer(QStringLiteral("keyVersion")),
                    entry.integer(QStringLiteral("baseRev")) });
            }
        }
        const QJsonValue abandoned = r.json().value(QStringLiteral("abandoned"));
        if (abandoned.isArray()) {
            for (const QJsonValue &value : abandoned.toArray()) {
                // Unlike the entries above, one that is not text is passed over and the rest of
                // the cache is kept.
                if (value.isString())
                    data.abandoned.push_back(value.toString());
            }
        }
        return data;
    } catch (const wire::DecodeFailure &) {
        return std::nullopt;
    } catch (const APIException &) {
        return std::nullopt;
    }
}

} // namespace

ShareManager::CacheFile::CacheFile(LocalStore &store)
    : store_(store)
{ }

std::optional<ShareManager::CacheData> ShareManager::CacheFile::open(
    const SymmetricKey &dataKey, const QString &userID)
{
    // Noted before any return, so that write() works for this store even when no cache could be
    // read.
    generation_ = store_.generation();
    if (!store_.file.sealedShares)
        return std::nullopt;
    try {
        const QByteArray plain = unseal(*store_.file.sealedShares, dataKey, cacheLabel());
        // The key alone is not enough: a cache that unseals but names another user is turned down
        // too.
        if (std::optional<CacheData> decoded = cacheFromJSON(plain); decoded && decoded->userId == userID)
            return decoded;
    } catch (const CryptoException &) {
        // Another data key or damaged text: a fresh cache replaces it.
    }
    return std::nullopt;
}

std::exception_ptr ShareManager::CacheFile::write(
    const CacheData &data, const SymmetricKey &dataKey, bool keepOnFailure)
{
    // The store has changed since open(), so this cache no longer belongs in it. The null result
    // is the same as after a success: the caller sees no failure.
    if (store_.generation() != generation_)
        return {};
    // Held back because the new text is assigned before save(), which may throw and would
    // otherwise leave an unsaved cache in memory.
    const std::optional<QString> previous = store_.file.sealedShares;
    try {
        const QByteArray json = QJsonDocument(cacheToJSON(data)).toJson(QJsonDocument::Compact);
        store_.file.sealedShares = seal(json, dataKey, cacheLabel());
        store_.save();
    } catch (...) {
        // Nothing is lost: the failure is returned to the caller. An
        // operation's own save rethrows it, the operation is undone and the
        // sharing view shows its text; a save of what the server already
        // agreed to keeps the newest cache in memory, and it goes out with
        // the store's next save or a retry on a timer.
        if (!keepOnFailure)
            store_.file.sealedShares = previous;
        return std::current_exception();
    }
    return {};
}

void ShareManager::CacheFile::settled()
{
    // Ends the series of retries, so the next one starts again at one second. retryPending_ stays:
    // a timer already running still fires, and retryDue() then answers false.
    unsaved_ = false;
    retries_ = 0;
}

std::optional<int> ShareManager::CacheFile::retryDelay()
{
    // One retry at a time: while a timer is out, the caller gets no delay and must not start
    // another.
    if (retryPending_)
        return std::nullopt;
    retryPending_ = true;
    // Milliseconds, doubling with each retry: 1000, 2000, 4000 and so on up to 64000, reached at
    // retries_ = 6. The limit on the shift holds it there and keeps the number from overflowing.
    const int delay = 1000 * (1 << std::min(retries_, 6));
    ++retries_;
    return delay;
}

bool ShareManager::CacheFile::retryDue()
{
    // Cleared whatever the answer is, so that a retry that fails can ask retryDelay() for the next
    // delay.
    retryPending_ = false;
    return unsaved_;
}

} // namespace pellum::sharing
