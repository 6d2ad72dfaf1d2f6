#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace pellum {

namespace kinds {
inline const QString note = QStringLiteral("note");
inline const QString password = QStringLiteral("password");
inline const QString setting = QStringLiteral("setting");
} // namespace kinds

// What this device has pushed of an item since the server last confirmed
// one of its revisions: the digests of the versions sent (`sentDigest`) and
// the revision they were based on. The server may hold any of them although
// no answer said so (a lost answer, a run that was killed), so a version it
// answers with that is one of these is our own earlier write, never another
// device's.
struct SentVersions {
    static constexpr std::size_t kMaxDigests = 8; // the oldest is dropped first

    qint64 baseRev = 0;
    std::vector<QByteArray> digests; // lowercase hex, oldest first

    bool contains(const QByteArray &digest) const;
    // Adds the digest of a version about to be sent on `rev`; a new base
    // revision starts the list again.
    void add(qint64 rev, const QByteArray &digest);

    friend bool operator==(const SentVersions &, const SentVersions &) = default;
};

// The digest that identifies one sealed version of an item (its payload and
// deleted flag) in `SentVersions`.
QByteArray sentDigest(const QByteArray &payload, bool deleted);

// One sealed item of the vault file.
struct StoredItem {
    StoredItem() = default;
    StoredItem(QString itemID, QString itemKind, QByteArray sealed, bool isDeleted, qint64 revision, bool isDirty)
        : id(std::move(itemID))
        , kind(std::move(itemKind))
        , payload(std::move(sealed))
        , deleted(isDeleted)
        , rev(revision)
        , dirty(isDirty)
    { }

    QString id; // exactly as last written; compared in lowercase
    QString kind; // "note", "password" or "setting"
    QByteArray payload; // sealed text (ASCII); empty for a deletion tombstone
    bool deleted = false;
    qint64 rev = 0; // 0: never accepted by the server
    bool dirty = false;
    // Kept in the vault file only while present (older files have neither).
    std::optional<SentVersions> sent;
    // A conflict copy made here that the server has not accepted yet: a
    // conflict answer for it claims a version made on top of one we sent,
    // taken when the copy is unchanged since its only version sent and the
    // answer holds all of it (never a deletion), copied again (one suffix)
    // otherwise; refused in the run that made the copy (never sent before).
    bool conflictCopy = false;

    // Whether the server may hold the item: it accepted it once, or it was
    // sent (an answer may have been lost). Only an item that is neither may
    // be forgotten without a deletion for the server.
    bool mayBeOnServer() const { return rev != 0 || sent.has_value(); }

    friend bool operator==(const StoredItem &, const StoredItem &) = default;
};

// A new local version of an item (dirty), keeping what this device knows of
// the item's sync: the revision, the versions sent and the copy mark.
StoredItem localVersion(const QString &id, const QString &kind, const QByteArray &payload, bool deleted,
    const std::optional<StoredItem> &previous);

} // namespace pellum
