/*
 * The rules for sync bookkeeping on an item: how a sealed version is digested, how the list of
 * sent digests is kept short and tied to one revision, and how a local edit carries that state
 * forward.
 */
#include "vault/StoredItem.h"

#include <QCryptographicHash>

#include <algorithm>

namespace pellum {

bool SentVersions::contains(const QByteArray &digest) const
{
    return std::find(digests.begin(), digests.end(), digest) != digests.end();
}

void SentVersions::add(qint64 rev, const QByteArray &digest)
{
    if (rev != baseRev) {
        baseRev = rev;
        digests.clear();
    }
    if (contains(digest))
        return;
    // With eight held, a ninth pushes out the first; a digest already listed keeps its place.
    if (digests.size() >= kMaxDigests)
        digests.erase(digests.begin());
    digests.push_back(digest);
}

QByteArray sentDigest(const QByteArray &payload, bool deleted)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The prefix gives a deletion and a live version with equal payloads different digests.
    hash.addData(deleted ? QByteArrayView("d:") : QByteArrayView("l:"));
    hash.addData(payload);
    // 128 bits tell sealed versions apart; each has a fresh random nonce.
    return hash.result().left(16).toHex();
}

StoredItem localVersion(const QString &id, const QString &kind, const QByteArray &payload, bool deleted,
    const std::optional<StoredItem> &previous)
{
    StoredItem item { id, kind, payload, deleted, 0, true };
    if (previous) {
        item.rev = previous->rev;
        item.sent = previous->sent;
        item.conflictCopy = previous->conflictCopy;
    }
    return item;
}

} // namespace pellum
