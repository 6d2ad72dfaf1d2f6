/*
 * Translates between the server's JSON and the sync records. Each `decode` passes a reader
 * function to `decodeWith`, which parses the body, runs the function and turns a DecodeFailure
 * from any depth into none, so that one bad field discards the whole answer and no half-filled
 * record gets out. Revisions and sequence numbers go through `counter`, and sealed payloads change
 * between text and bytes in `payloadBytes` and `payloadValue`.
 */
#include "sync/WireRecords.h"

#include "sync/WireJSON.h"

#include <QJsonArray>

namespace pellum {

using wire::DecodeFailure;
using wire::Reader;

namespace {

// Only DecodeFailure is caught; other exceptions, such as a failed allocation, pass through. The
// reason for the failure is dropped with the exception, so callers learn no more than that the
// answer did not read.
template <typename Record, typename Read> std::optional<Record> decodeWith(const QByteArray &json, Read read)
{
    try {
        return read(Reader(wire::parseObject(json)));
    } catch (const DecodeFailure &) {
        return std::nullopt;
    }
}

// Keeps the server's order. One unreadable item fails the whole list, because leaving it out would
// give the caller a page with a gap it cannot see.
std::vector<RemoteItem> readItems(const QJsonArray &array)
{
    std::vector<RemoteItem> items;
    items.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            throw DecodeFailure("item is not an object");
        items.push_back(RemoteItem::fromJSON(value.toObject()));
    }
    return items;
}

// A revision or change sequence number: 0 to 2^53. Anything else is no
// number a server hands out; stored, a huge one would stop every later pull
// and a negative one would be sent back as a base revision.
qint64 counter(qint64 value)
{
    if (value < 0 || value > kMaxCounter)
        throw DecodeFailure("counter out of range");
    return value;
}

// A sealed payload: the server's text as UTF-8 bytes. A text beyond ASCII is
// kept as it came, and fails to open like any other damaged payload.
QByteArray payloadBytes(const Reader &r)
{
    // A missing or null payload becomes empty bytes and is no failure; a payload that is not a
    // string does fail.
    return r.stringOr(QStringLiteral("payload"), QString()).toUtf8();
}

// The JSON string of a payload: ASCII as it stands, anything else as UTF-8.
QJsonValue payloadValue(const QByteArray &payload)
{
    // The cast is needed where char is signed: there a byte such as 0xC3 is negative and would
    // never compare as 0x80 or more. Below 0x80 Latin-1 and UTF-8 agree, so the last line can take
    // the bytes as they stand.
    for (const char c : payload)
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString::fromUtf8(payload);
    return QLatin1StringView(payload);
}

} // namespace

// Throws DecodeFailure itself, so a caller outside `decodeWith` has to catch it. Both counters are
// required, while `payload` and `deleted` may be absent: {"id":"a","kind":"k","rev":3,"seq":9}
// reads as an item that is not deleted and has an empty payload.
RemoteItem RemoteItem::fromJSON(const QJsonObject &object)
{
    const Reader r(object);
    RemoteItem item;
    item.id = r.string(QStringLiteral("id"));
    item.kind = r.string(QStringLiteral("kind"));
    item.payload = payloadBytes(r);
    item.deleted = r.booleanOr(QStringLiteral("deleted"), false);
    item.rev = counter(r.integer(QStringLiteral("rev")));
    item.seq = counter(r.integer(QStringLiteral("seq")));
    return item;
}

std::optional<PullResponse> PullResponse::decode(const QByteArray &json)
{
    return decodeWith<PullResponse>(json, [](const Reader &r) {
        PullResponse page;
        page.items = readItems(r.array(QStringLiteral("items")));
        // Required, with no default: a guess of false would end the paging early and leave later
        // changes unread. An empty `items` list, by contrast, is a valid page.
        page.hasMore = r.boolean(QStringLiteral("hasMore"));
        page.serverTime = r.optionalString(QStringLiteral("serverTime"));
        return page;
    });
}

std::optional<SettingItemsResponse> SettingItemsResponse::decode(const QByteArray &json)
{
    return decodeWith<SettingItemsResponse>(
        json, [](const Reader &r) { return SettingItemsResponse { readItems(r.array(QStringLiteral("items"))) }; });
}

// All five fields are written every time, also for a deletion, when `deleted` is false or when the
// payload is empty.
QJsonObject PushRequest::toJSON() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), id);
    object.insert(QStringLiteral("kind"), kind);
    object.insert(QStringLiteral("payload"), payloadValue(payload));
    object.insert(QStringLiteral("deleted"), deleted);
    object.insert(QStringLiteral("baseRev"), baseRev);
    return object;
}

std::optional<PushResponse> PushResponse::decode(const QByteArray &json)
{
    return decodeWith<PushResponse>(json, [](const Reader &r) {
        const QString answer = r.string(QStringLiteral("status"));
        const qint64 revision = counter(r.integer(QStringLiteral("rev")));
        // Unlike the revision, the sequence number may be absent and then reads as 0. Both are
        // checked before the status is looked at, so a bad counter fails the answer whatever its
        // status.
        const qint64 sequence = counter(r.integerOr(QStringLiteral("seq"), 0));
        if (answer == QLatin1String("ok"))
            return PushResponse::ok(revision, sequence);
        // Only a conflict carries the server's own version, so the payload and the two flags are
        // read here alone; in an "ok" answer they are ignored, even if malformed.
        if (answer == QLatin1String("conflict")) {
            QByteArray current = payloadBytes(r);
            const bool removed = r.booleanOr(QStringLiteral("deleted"), false);
            const bool accepted = r.booleanOr(QStringLiteral("alreadyAccepted"), false);
            return PushResponse::conflict(revision, sequence, std::move(current), removed, accepted);
        }
        // An unknown status must not pass for either outcome, as the caller would then settle the
        // item on a guess. It ends as none, like any unreadable answer.
        throw DecodeFailure("status: " + answer.toStdString());
    });
}

std::optional<AttachmentState> AttachmentState::decode(const QByteArray &json)
{
    return decodeWith<AttachmentState>(json, [](const Reader &r) {
        AttachmentState state;
        state.id = r.string(QStringLiteral("id"));
        state.size = r.integer(QStringLiteral("size"));
        state.chunkCount = r.integer(QStringLiteral("chunkCount"));
        state.complete = r.boolean(QStringLiteral("complete"));
        // The numbers keep the server's order and any repeats. An empty list is accepted, but one
        // entry that is not a whole number fails the entire state.
        for (const QJsonValue &value : r.array(QStringLiteral("chunks")))
            state.chunks.push_back(wire::integerValue(value));
        return state;
    });
}

std::optional<AttachmentList> AttachmentList::decode(const QByteArray &json)
{
    return decodeWith<AttachmentList>(json, [](const Reader &r) {
        AttachmentList list;
        for (const QJsonValue &value : r.array(QStringLiteral("attachments"))) {
            const Reader item = Reader::of(value);
            // The braces fill the entry by position, so the order here has to follow the order of
            // the members in its type.
            list.attachments.push_back({ item.string(QStringLiteral("id")), item.integer(QStringLiteral("size")),
                item.boolean(QStringLiteral("complete")), item.string(QStringLiteral("createdAt")) });
        }
        // The totals come from the server as sent, not from adding up the entries read above.
        list.used = r.integer(QStringLiteral("used"));
        list.quota = r.integer(QStringLiteral("quota"));
        list.serverTime = r.optionalString(QStringLiteral("serverTime"));
        return list;
    });
}

} // namespace pellum
