/*
 * Translates share records between the server's JSON and the structs of the header. The public
 * readers run inside strictly, which turns a DecodeFailure from any depth into the one
 * APIException callers see; readShareHead and readShareWithPayload both go through readHead, which
 * reads the members in turn. The writers take role and status texts from the same functions the
 * readers compare with, so both directions share one spelling. Nothing is kept between calls.
 */
#include "sharing/ShareWire.h"

#include "sync/APIError.h"
#include "sync/WireJSON.h"

#include <QJsonArray>

namespace pellum::sharing {
namespace {

using wire::DecodeFailure;
using wire::Reader;

[[noreturn]] void unreadable()
{
    throw APIException(APIError::decoding());
}

// Runs a reader and passes its result on. Only DecodeFailure is translated; another exception
// leaves unchanged. Since unreadable does not return, the catch path needs no value.
template <typename Read> auto strictly(Read read)
{
    try {
        return read();
    } catch (const DecodeFailure &) {
        unreadable();
    }
}

// An unknown role fails the decoding instead of falling back to read, so a role this client does
// not know is not mistaken for one it does.
ShareRole readRole(const Reader &r, const QString &key)
{
    const std::optional<ShareRole> role = roleFromText(r.string(key));
    if (!role)
        throw DecodeFailure("role");
    return *role;
}

ShareStatus readStatus(const Reader &r, const QString &key)
{
    const std::optional<ShareStatus> status = statusFromText(r.string(key));
    if (!status)
        throw DecodeFailure("status");
    return *status;
}

// publicKey is the one field that may be without a value. A single bad member fails the list it
// stands in, and with it the whole head.
ShareMember readMember(const QJsonValue &value)
{
    const Reader r = Reader::of(value);
    ShareMember m;
    m.userId = r.string(QStringLiteral("userId"));
    m.email = r.string(QStringLiteral("email"));
    m.publicKey = r.optionalString(QStringLiteral("publicKey"));
    m.role = readRole(r, QStringLiteral("role"));
    m.status = readStatus(r, QStringLiteral("status"));
    return m;
}

ShareHead readHead(const Reader &r)
{
    ShareHead h;
    h.id = r.string(QStringLiteral("id"));
    h.kind = r.string(QStringLiteral("kind"));
    h.ownerId = r.string(QStringLiteral("ownerId"));
    h.ownerEmail = r.string(QStringLiteral("ownerEmail"));
    h.role = readRole(r, QStringLiteral("role"));
    h.status = readStatus(r, QStringLiteral("status"));
    h.keyVersion = r.integer(QStringLiteral("keyVersion"));
    h.rev = r.integer(QStringLiteral("rev"));
    h.wrappedKey = r.string(QStringLiteral("wrappedKey"));
    h.updatedAt = r.string(QStringLiteral("updatedAt"));
    // A missing or null list leaves h.members without a value, which is not the same as an empty
    // one: [] gives a vector of size 0.
    const QJsonValue members = r.json().value(QStringLiteral("members"));
    if (!members.isUndefined() && !members.isNull()) {
        // 500 entries pass, 501 fail the whole head.
        if (!members.isArray() || members.toArray().size() > kMostListedMembers)
            throw DecodeFailure("members");
        std::vector<ShareMember> list;
        for (const QJsonValue &m : members.toArray())
            list.push_back(readMember(m));
        h.members = std::move(list);
    }
    return h;
}

} // namespace

QString roleText(ShareRole role)
{
    switch (role) {
    case ShareRole::owner:
        return QStringLiteral("owner");
    case ShareRole::write:
        return QStringLiteral("write");
    case ShareRole::read:
        // read shares the return after the switch, so a value outside the enumerators gets the
        // text of read as well.
        break;
    }
    return QStringLiteral("read");
}

QString statusText(ShareStatus status)
{
    return status == ShareStatus::accepted ? QStringLiteral("accepted") : QStringLiteral("pending");
}

// Compares with what roleText gives for each role, so the spellings stand in one place; "Owner" or
// "owner " finds nothing. A new role has to join this list as well as roleText, or it could be
// written but not read back.
std::optional<ShareRole> roleFromText(const QString &text)
{
    for (ShareRole role : { ShareRole::owner, ShareRole::write, ShareRole::read }) {
        if (text == roleText(role))
            return role;
    }
    return std::nullopt;
}

std::optional<ShareStatus> statusFromText(const QString &text)
{
    for (ShareStatus status : { ShareStatus::pending, ShareStatus::accepted }) {
        if (text == statusText(status))
            return status;
    }
    return std::nullopt;
}

ShareHead readShareHead(const QJsonObject &json)
{
    return strictly([&] { return readHead(Reader(json)); });
}

ShareWithPayload readShareWithPayload(const QJsonObject &json)
{
    return strictly([&] {
        const Reader r(json);
        ShareWithPayload s;
        s.head = readHead(r);
        s.payload = r.string(QStringLiteral("payload"));
        return s;
    });
}

ShareKeyPair readShareKeyPair(const QJsonObject &json)
{
    return strictly([&] {
        const Reader r(json);
        return ShareKeyPair { r.string(QStringLiteral("publicKey")), r.string(QStringLiteral("wrappedPrivateKey")) };
    });
}

ShareLookup readShareLookup(const QJsonObject &json)
{
    return strictly([&] {
        const Reader r(json);
        return ShareLookup { r.string(QStringLiteral("userId")), r.string(QStringLiteral("email")),
            r.string(QStringLiteral("publicKey")) };
    });
}

// rev is required in both answers. payload and keyVersion are read for a conflict only; after ok
// they keep their defaults, an empty string and 0.
SharePushAnswer readSharePushAnswer(const QJsonObject &json)
{
    return strictly([&] {
        const Reader r(json);
        const QString status = r.string(QStringLiteral("status"));
        SharePushAnswer a;
        a.rev = r.integer(QStringLiteral("rev"));
        if (status == QLatin1String("ok")) {
            a.status = SharePushAnswer::Status::ok;
        } else if (status == QLatin1String("conflict")) {
            a.status = SharePushAnswer::Status::conflict;
            a.payload = r.string(QStringLiteral("payload"));
            a.keyVersion = r.integer(QStringLiteral("keyVersion"));
        } else {
            // A status outside the two fails the answer. The text given here does not reach the
            // caller, as strictly throws its own error in place of this one.
            throw DecodeFailure("status: " + status.toStdString());
        }
        return a;
    });
}

QJsonObject toJSON(const ShareMember &m)
{
    QJsonObject o;
    o.insert(QStringLiteral("userId"), m.userId);
    o.insert(QStringLiteral("email"), m.email);
    if (m.publicKey)
        o.insert(QStringLiteral("publicKey"), *m.publicKey);
    o.insert(QStringLiteral("role"), roleText(m.role));
    o.insert(QStringLiteral("status"), statusText(m.status));
    return o;
}

// Writes the same keys that readHead asks for, so the two must change together.
QJsonObject toJSON(const ShareHead &h)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), h.id);
    o.insert(QStringLiteral("kind"), h.kind);
    o.insert(QStringLiteral("ownerId"), h.ownerId);
    o.insert(QStringLiteral("ownerEmail"), h.ownerEmail);
    o.insert(QStringLiteral("role"), roleText(h.role));
    o.insert(QStringLiteral("status"), statusText(h.status));
    o.insert(QStringLiteral("keyVersion"), h.keyVersion);
    o.insert(QStringLiteral("rev"), h.rev);
    o.insert(QStringLiteral("wrappedKey"), h.wrappedKey);
    o.insert(QStringLiteral("updatedAt"), h.updatedAt);
    // An empty list is still written, as [], so it stays apart from a head that has no list.
    if (h.members) {
        QJsonArray list;
        for (const ShareMember &m : *h.members)
            list.append(toJSON(m));
        o.insert(QStringLiteral("members"), list);
    }
    return o;
}

QJsonObject toJSON(const ShareKeyPair &p)
{
    QJsonObject o;
    o.insert(QStringLiteral("publicKey"), p.publicKey);
    o.insert(QStringLiteral("wrappedPrivateKey"), p.wrappedPrivateKey);
    return o;
}

QJsonObject toJSON(const ShareMemberInput &m)
{
    QJsonObject o;
    o.insert(QStringLiteral("userId"), m.userId);
    o.insert(QStringLiteral("role"), roleText(m.role));
    o.insert(QStringLiteral("wrappedKey"), m.wrappedKey);
    return o;
}

namespace {
QJsonArray memberInputs(const std::vector<ShareMemberInput> &members)
{
    QJsonArray list;
    for (const ShareMemberInput &m : members)
        list.append(toJSON(m));
    return list;
}
} // namespace

QJsonObject toJSON(const CreateShare &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), r.id);
    o.insert(QStringLiteral("kind"), r.kind);
    o.insert(QStringLiteral("payload"), r.payload);
    o.insert(QStringLiteral("keyVersion"), r.keyVersion);
    o.insert(QStringLiteral("members"), memberInputs(r.members));
    return o;
}

QJsonObject toJSON(const SharePush &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("payload"), r.payload);
    o.insert(QStringLiteral("baseRev"), r.baseRev);
    o.insert(QStringLiteral("keyVersion"), r.keyVersion);
    return o;
}

// payload goes out whenever it has a value, even an empty string; only a missing value leaves the
// key out.
QJsonObject toJSON(const ShareMembersChange &r)
{
    QJsonObject o;
    o.insert(QStringLiteral("baseRev"), r.baseRev);
    o.insert(QStringLiteral("keyVersion"), r.keyVersion);
    if (r.payload)
        o.insert(QStringLiteral("payload"), *r.payload);
    o.insert(QStringLiteral("members"), memberInputs(r.members));
    return o;
}

} // namespace pellum::sharing
