#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

// The JSON records of the sync server's item and attachment interface. The
// readers follow one rule set: unknown keys are ignored; a required field
// that is missing, null or of another type makes the whole answer
// unreadable; an optional field that is missing or null takes its default.
// Integers are kept exactly as 64-bit values.
namespace pellum {

// The largest revision and change sequence number that is read (2^53);
// records with a negative or larger one are unreadable.
inline constexpr qint64 kMaxCounter = qint64(1) << 53;

// One sealed item as the server holds it.
struct RemoteItem {
    QString id;
    QString kind;
    QByteArray payload; // sealed text as UTF-8 (ASCII when it is sound); empty for a deletion tombstone
    bool deleted = false;
    qint64 rev = 0;
    qint64 seq = 0; // the server's change sequence number of this version

    friend bool operator==(const RemoteItem &, const RemoteItem &) = default;
    static RemoteItem fromJSON(const QJsonObject &object); // throws wire::DecodeFailure
};

// One page of changes since a cursor.
struct PullResponse {
    std::vector<RemoteItem> items;
    bool hasMore = false;
    std::optional<QString> serverTime; // ISO-8601 text

    friend bool operator==(const PullResponse &, const PullResponse &) = default;
    static std::optional<PullResponse> decode(const QByteArray &json);
};

struct SettingItemsResponse {
    std::vector<RemoteItem> items;

    friend bool operator==(const SettingItemsResponse &, const SettingItemsResponse &) = default;
    static std::optional<SettingItemsResponse> decode(const QByteArray &json);
};

// The body of one item push.
struct PushRequest {
    QString id;
    QString kind;
    QByteArray payload; // sealed text (ASCII)
    bool deleted = false;
    qint64 baseRev = 0; // the revision the device last saw; 0 if never accepted

    friend bool operator==(const PushRequest &, const PushRequest &) = default;
    QJsonObject toJSON() const;
};

// The answer of one item push: accepted (ok) with the new revision, or a
// conflict carrying the server's current version.
struct PushResponse {
    enum class Status { ok, conflict };

    Status status = Status::ok;
    qint64 rev = 0;
    qint64 seq = 0;
    QByteArray payload; // conflict only; as in RemoteItem
    bool deleted = false; // conflict only
    // Conflict only, from a server that keeps the history of an item: the
    // version pushed is the one that followed its base revision, so the
    // push was taken before (its answer lost) and the current version was
    // made on top of it. False when the server does not say.
    bool alreadyAccepted = false;

    static PushResponse ok(qint64 rev, qint64 seq) { return { Status::ok, rev, seq, {}, false, false }; }
    static PushResponse conflict(qint64 rev, qint64 seq, QByteArray payload, bool deleted, bool alreadyAccepted = false)
    {
        return { Status::conflict, rev, seq, std::move(payload), deleted, alreadyAccepted };
    }

    friend bool operator==(const PushResponse &, const PushResponse &) = default;
    static std::optional<PushResponse> decode(const QByteArray &json);
};

// The server's state of one attachment upload.
struct AttachmentState {
    QString id;
    qint64 size = 0;
    qint64 chunkCount = 0;
    bool complete = false;
    std::vector<qint64> chunks; // indices of the chunks the server holds

    friend bool operator==(const AttachmentState &, const AttachmentState &) = default;
    static std::optional<AttachmentState> decode(const QByteArray &json);
};

struct AttachmentList {
    struct Item {
        QString id;
        qint64 size = 0;
        bool complete = false;
        QString createdAt; // ISO-8601 text

        friend bool operator==(const Item &, const Item &) = default;
    };

    std::vector<Item> attachments;
    qint64 used = 0;
    qint64 quota = 0;
    std::optional<QString> serverTime;

    friend bool operator==(const AttachmentList &, const AttachmentList &) = default;
    static std::optional<AttachmentList> decode(const QByteArray &json);
};

} // namespace pellum
