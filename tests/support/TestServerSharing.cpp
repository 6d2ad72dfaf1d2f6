// The test server's note sharing: account key pairs, lookup, shares seen by
// their members only, pushes with revisions and key versions, member
// changes with key rotation, invitations, leaving and ending.

#include "support/TestServer.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <cctype>

namespace pellum::test {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string error(const char *code)
{
    QJsonObject o;
    o.insert(QStringLiteral("error"), QString::fromLatin1(code));
    return compact(o);
}

QString q(const std::string &s)
{
    return QString::fromStdString(s);
}

constexpr std::size_t kMaxMembers = 50;
constexpr int kLookupsPerMinute = 30;

bool validRole(const std::string &role)
{
    return role == "owner" || role == "write" || role == "read";
}

} // namespace

struct TestServer::SharingState {
    struct KeyPair {
        std::string publicKey;
        std::string wrappedPrivateKey;
    };
    struct Member {
        std::string userId;
        std::string role;
        std::string status;
        std::string wrappedKey;
    };
    struct Share {
        std::string id;
        std::string kind;
        std::string ownerId;
        std::string payload;
        std::int64_t keyVersion = 1;
        std::int64_t rev = 1;
        std::string updatedAt;
        std::vector<Member> members;

        Member *member(const std::string &userId)
        {
            for (Member &m : members) {
                if (m.userId == userId)
                    return &m;
            }
            return nullptr;
        }
    };
    std::map<std::string, KeyPair> keys; // by user id
    std::vector<Share> shares; // in creation order
    std::map<std::string, std::string> listedKeySwaps; // user id → key
    std::map<std::string, std::string> lookupKeySwaps; // lowercased e-mail → key
    std::map<std::string, std::string> listedEmailSwaps; // user id → address
    std::optional<std::string> answeredId;
    std::map<std::string, Share> beforeMemberChange; // share id → earlier state
    std::size_t padding = 0;
    std::string paddingKey;
    std::map<std::string, std::vector<std::int64_t>> lookups; // user id → times
    std::size_t memberLimit = kMaxMembers; // the owner counted

    Share *share(const std::string &id)
    {
        for (Share &s : shares) {
            if (s.id == id)
                return &s;
        }
        return nullptr;
    }
};

TestServer::SharingState &TestServer::sharing() const
{
    if (!sharing_)
        sharing_ = std::make_shared<SharingState>();
    return *sharing_;
}

void TestServer::swapListedKey(const std::string &userId, const std::string &publicKey)
{
    std::lock_guard lock(mutex_);
    sharing().listedKeySwaps[userId] = publicKey;
}

void TestServer::swapLookupKey(const std::string &email, const std::string &publicKey)
{
    std::lock_guard lock(mutex_);
    sharing().lookupKeySwaps[lower(email)] = publicKey;
}

void TestServer::swapListedEmail(const std::string &userId, const std::string &email)
{
    std::lock_guard lock(mutex_);
    sharing().listedEmailSwaps[userId] = email;
}

void TestServer::misnameAnsweredHeads(const std::string &id)
{
    std::lock_guard lock(mutex_);
    sharing().answeredId = id;
}

void TestServer::rollBackShare(const std::string &shareId)
{
    std::lock_guard lock(mutex_);
    SharingState &state = sharing();
    const auto earlier = state.beforeMemberChange.find(shareId);
    if (SharingState::Share *s = state.share(shareId); s && earlier != state.beforeMemberChange.end())
        *s = earlier->second;
}

void TestServer::padMemberLists(std::size_t count, const std::string &publicKey)
{
    std::lock_guard lock(mutex_);
    sharing().padding = count;
    sharing().paddingKey = publicKey;
}

void TestServer::dropSharing(const std::string &userId)
{
    SharingState &state = sharing();
    state.keys.erase(userId);
    std::erase_if(state.shares, [&](const SharingState::Share &s) { return s.ownerId == userId; });
    for (SharingState::Share &s : state.shares)
        std::erase_if(s.members, [&](const SharingState::Member &m) { return m.userId == userId; });
}

void TestServer::setShareMemberLimit(std::size_t limit)
{
    std::lock_guard lock(mutex_);
    sharing().memberLimit = limit;
}

void TestServer::clearSharingHooks()
{
    std::lock_guard lock(mutex_);
    sharing().listedKeySwaps.clear();
    sharing().lookupKeySwaps.clear();
    sharing().listedEmailSwaps.clear();
    sharing().answeredId.reset();
    sharing().padding = 0;
}

std::optional<std::string> TestServer::sharingPublicKey(const std::string &userId) const
{
    std::lock_guard lock(mutex_);
    const auto it = sharing().keys.find(userId);
    if (it == sharing().keys.end())
        return std::nullopt;
    return it->second.publicKey;
}

std::size_t TestServer::shareCount() const
{
    std::lock_guard lock(mutex_);
    return sharing().shares.size();
}

std::optional<TestServer::Reply> TestServer::routeSharing(const Call &call)
{
    const std::vector<std::string> &p = call.segments;
    if (p.size() < 2 || p[0] != "api" || (p[1] != "keys" && p[1] != "shares"))
        return std::nullopt;
    const Account *account = authorised(call);
    if (!account)
        return Reply { 401, error("unauthorized") };
    SharingState &state = sharing();
    const std::string &me = account->userId;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(call.body));
    const QJsonObject body = document.object();
    const auto str = [&](const char *key) { return body.value(QLatin1String(key)).toString().toStdString(); };
    const auto has = [&](const char *key, bool string) {
        const QJsonValue v = body.value(QLatin1String(key));
        return string ? v.isString() : v.isDouble();
    };

    const auto publicKeyOf = [&](const std::string &userId) -> std::optional<std::string> {
        if (const auto swap = state.listedKeySwaps.find(userId); swap != state.listedKeySwaps.end())
            return swap->second;
        const auto it = state.keys.find(userId);
        if (it == state.keys.end())
            return std::nullopt;
        return it->second.publicKey;
    };
    const auto emailOf = [&](const std::string &userId) {
        if (const auto swap = state.listedEmailSwaps.find(userId); swap != state.listedEmailSwaps.end())
            return swap->second;
        Account *a = accountById(userId);
        return a ? a->email : std::string();
    };
    // `one`: the answer about this share alone (not the list).
    const auto headFor = [&](const SharingState::Share &s, const SharingState::Member &viewer, bool one) {
        QJsonObject o;
        o.insert(QStringLiteral("id"), q(one && state.answeredId ? *state.answeredId : s.id));
        o.insert(QStringLiteral("kind"), q(s.kind));
        o.insert(QStringLiteral("ownerId"), q(s.ownerId));
        o.insert(QStringLiteral("ownerEmail"), q(emailOf(s.ownerId)));
        o.insert(QStringLiteral("role"), q(viewer.role));
        o.insert(QStringLiteral("status"), q(viewer.status));
        o.insert(QStringLiteral("keyVersion"), static_cast<qint64>(s.keyVersion));
        o.insert(QStringLiteral("rev"), static_cast<qint64>(s.rev));
        o.insert(QStringLiteral("wrappedKey"), q(viewer.wrappedKey));
        o.insert(QStringLiteral("updatedAt"), q(s.updatedAt));
        QJsonArray members;
        for (const SharingState::Member &m : s.members) {
            QJsonObject entry;
            entry.insert(QStringLiteral("userId"), q(m.userId));
            entry.insert(QStringLiteral("email"), q(emailOf(m.userId)));
            if (const std::optional<std::string> key = publicKeyOf(m.userId))
                entry.insert(QStringLiteral("publicKey"), q(*key));
            entry.insert(QStringLiteral("role"), q(m.role));
            entry.insert(QStringLiteral("status"), q(m.status));
            members.append(entry);
        }
        for (std::size_t i = 0; i < state.padding; ++i) {
            QJsonObject entry;
            entry.insert(QStringLiteral("userId"), q("uye-" + std::to_string(i)));
            entry.insert(QStringLiteral("email"), q("uye" + std::to_string(i) + "@example.org"));
            entry.insert(QStringLiteral("publicKey"), q(state.paddingKey));
            entry.insert(QStringLiteral("role"), QStringLiteral("read"));
            entry.insert(QStringLiteral("status"), QStringLiteral("accepted"));
            members.append(entry);
        }
        o.insert(QStringLiteral("members"), members);
        return o;
    };
    // The member list of a request; none when it does not read.
    const auto readMembers = [&]() -> std::optional<std::vector<SharingState::Member>> {
        const QJsonValue value = body.value(QStringLiteral("members"));
        if (!value.isArray())
            return std::nullopt;
        std::vector<SharingState::Member> list;
        for (const QJsonValue &v : value.toArray()) {
            const QJsonObject m = v.toObject();
            const std::string userId = m.value(QStringLiteral("userId")).toString().toStdString();
            const std::string role = m.value(QStringLiteral("role")).toString().toStdString();
            const std::string wrapped = m.value(QStringLiteral("wrappedKey")).toString().toStdString();
            if (userId.empty() || !validRole(role) || wrapped.empty())
                return std::nullopt;
            list.push_back({ userId, role, "pending", wrapped });
        }
        return list;
    };

    // ---- api/keys
    if (p.size() == 2 && p[1] == "keys") {
        if (call.method == "GET") {
            const auto it = state.keys.find(me);
            if (it == state.keys.end())
                return Reply { 404, error("not_found") };
            QJsonObject o;
            o.insert(QStringLiteral("publicKey"), q(it->second.publicKey));
            o.insert(QStringLiteral("wrappedPrivateKey"), q(it->second.wrappedPrivateKey));
            return Reply { 200, compact(o) };
        }
        if (call.method == "PUT") {
            if (!has("publicKey", true) || !has("wrappedPrivateKey", true))
                return Reply { 400, error("bad_request") };
            if (state.keys.count(me))
                return Reply { 409, error("key_exists") };
            state.keys[me] = { str("publicKey"), str("wrappedPrivateKey") };
            return Reply { 204, {} };
        }
        return Reply { 405, error("method_not_allowed") };
    }

    // ---- api/shares/lookup
    if (p.size() == 3 && p[2] == "lookup" && call.method == "POST") {
        std::vector<std::int64_t> &times = state.lookups[me];
        std::erase_if(times, [&](std::int64_t t) { return t <= now() - 60; });
        if (static_cast<int>(times.size()) >= kLookupsPerMinute)
            return Reply { 429, error("rate_limited") };
        times.push_back(now());
        const std::string email = lower(str("email"));
        Account *found = accountByEmail(email);
        if (!found)
            return Reply { 404, error("no_account") };
        if (found->userId == me)
            return Reply { 400, error("self") };
        const auto key = state.keys.find(found->userId);
        if (key == state.keys.end())
            return Reply { 404, error("no_key") };
        QJsonObject o;
        o.insert(QStringLiteral("userId"), q(found->userId));
        o.insert(QStringLiteral("email"), q(found->email));
        const auto swap = state.lookupKeySwaps.find(email);
        o.insert(QStringLiteral("publicKey"), q(swap != state.lookupKeySwaps.end() ? swap->second : key->second.publicKey));
        return Reply { 200, compact(o) };
    }

    // ---- api/shares
    if (p.size() == 2) {
        if (call.method == "GET") {
            QJsonArray list;
            for (const SharingState::Share &s : state.shares) {
                for (const SharingState::Member &m : s.members) {
                    if (m.userId == me)
                        list.append(headFor(s, m, false));
                }
            }
            QJsonObject o;
            o.insert(QStringLiteral("shares"), list);
            return Reply { 200, compact(o) };
        }
        if (call.method == "POST") {
            std::optional<std::vector<SharingState::Member>> members = readMembers();
            if (!has("id", true) || !has("kind", true) || !has("payload", true) || !has("keyVersion", false)
                || !members || members->empty())
                return Reply { 400, error("bad_request") };
            if (members->front().userId != me || members->front().role != "owner")
                return Reply { 400, error("bad_request") };
            if (members->size() > state.memberLimit)
                return Reply { 400, error("too_many_members") };
            if (state.share(str("id")))
                return Reply { 409, error("conflict") };
            for (SharingState::Member &m : *members) {
                if (!accountById(m.userId))
                    return Reply { 400, error("no_account") };
                m.status = m.userId == me ? "accepted" : "pending";
            }
            SharingState::Share s { str("id"), str("kind"), me, str("payload"),
                body.value(QStringLiteral("keyVersion")).toInteger(), 1, serverTimeText(), std::move(*members) };
            state.shares.push_back(std::move(s));
            SharingState::Share &stored = state.shares.back();
            return Reply { 200, compact(headFor(stored, *stored.member(me), true)) };
        }
        return Reply { 405, error("method_not_allowed") };
    }

    // ---- api/shares/{id}[/…]
    SharingState::Share *share = state.share(p[2]);
    SharingState::Member *mine = share ? share->member(me) : nullptr;
    if (!share || !mine)
        return Reply { 404, error("not_found") };

    if (p.size() == 3) {
        if (call.method == "GET") {
            QJsonObject o = headFor(*share, *mine, true);
            o.insert(QStringLiteral("payload"), q(share->payload));
            return Reply { 200, compact(o) };
        }
        if (call.method == "DELETE") {
            if (mine->role != "owner")
                return Reply { 403, error("forbidden") };
            // The revision the owner ends, when named: an edit that came in
            // after the owner last looked refuses the end.
            if (const auto rev = call.query.find("rev");
                rev != call.query.end() && rev->second != std::to_string(share->rev))
                return Reply { 409, error("stale_rev") };
            const std::string id = share->id;
            std::erase_if(state.shares, [&](const SharingState::Share &s) { return s.id == id; });
            return Reply { 204, {} };
        }
        return Reply { 405, error("method_not_allowed") };
    }
    const std::string &action = p[3];
    if (p.size() != 4)
        return Reply { 404, error("not_found") };

    if (action == "push" && call.method == "POST") {
        if (!has("payload", true) || !has("baseRev", false) || !has("keyVersion", false))
            return Reply { 400, error("bad_request") };
        if (mine->role == "read" || mine->status == "pending")
            return Reply { 403, error("forbidden") };
        if (body.value(QStringLiteral("keyVersion")).toInteger() != share->keyVersion)
            return Reply { 409, error("key_changed") };
        QJsonObject o;
        if (body.value(QStringLiteral("baseRev")).toInteger() != share->rev) {
            o.insert(QStringLiteral("status"), QStringLiteral("conflict"));
            o.insert(QStringLiteral("rev"), static_cast<qint64>(share->rev));
            o.insert(QStringLiteral("payload"), q(share->payload));
            o.insert(QStringLiteral("keyVersion"), static_cast<qint64>(share->keyVersion));
            return Reply { 200, compact(o) };
        }
        share->payload = str("payload");
        share->rev += 1;
        share->updatedAt = serverTimeText();
        o.insert(QStringLiteral("status"), QStringLiteral("ok"));
        o.insert(QStringLiteral("rev"), static_cast<qint64>(share->rev));
        return Reply { 200, compact(o) };
    }

    if (action == "members" && call.method == "PUT") {
        if (mine->role != "owner")
            return Reply { 403, error("forbidden") };
        std::optional<std::vector<SharingState::Member>> members = readMembers();
        if (!has("baseRev", false) || !has("keyVersion", false) || !members)
            return Reply { 400, error("bad_request") };
        if (body.value(QStringLiteral("baseRev")).toInteger() != share->rev)
            return Reply { 409, error("conflict") };
        if (members->size() > state.memberLimit)
            return Reply { 400, error("too_many_members") };
        const SharingState::Member *ownerEntry = nullptr;
        for (const SharingState::Member &m : *members) {
            if (m.userId == share->ownerId && m.role == "owner")
                ownerEntry = &m;
            else if (m.role == "owner" || !accountById(m.userId))
                return Reply { 400, error("bad_request") };
        }
        if (!ownerEntry)
            return Reply { 400, error("bad_request") };
        const std::int64_t version = body.value(QStringLiteral("keyVersion")).toInteger();
        const bool rotation = version == share->keyVersion + 1;
        if (!rotation && version != share->keyVersion)
            return Reply { 409, error("key_changed") };
        if (rotation != has("payload", true))
            return Reply { 400, error("bad_request") };
        std::vector<SharingState::Member> next;
        for (const SharingState::Member &m : *members) {
            SharingState::Member entry = m;
            if (const SharingState::Member *old = share->member(m.userId)) {
                entry.status = old->status;
                // The same key version keeps the wraps the members hold.
                if (!rotation)
                    entry.wrappedKey = old->wrappedKey;
            }
            next.push_back(entry);
        }
        // Without a new key nobody may be taken out: the removed would keep it.
        if (!rotation) {
            for (const SharingState::Member &old : share->members) {
                if (std::none_of(next.begin(), next.end(), [&](const auto &m) { return m.userId == old.userId; }))
                    return Reply { 400, error("bad_request") };
            }
        }
        state.beforeMemberChange[share->id] = *share;
        share->members = std::move(next);
        if (rotation) {
            share->keyVersion = version;
            share->payload = str("payload");
        }
        share->updatedAt = serverTimeText();
        return Reply { 200, compact(headFor(*share, *share->member(me), true)) };
    }

    if (action == "accept" && call.method == "POST") {
        mine->status = "accepted";
        return Reply { 204, {} };
    }

    if (action == "membership" && call.method == "DELETE") {
        if (mine->role == "owner")
            return Reply { 403, error("forbidden") };
        std::erase_if(share->members, [&](const SharingState::Member &m) { return m.userId == me; });
        return Reply { 204, {} };
    }
    return Reply { 404, error("not_found") };
}

} // namespace pellum::test
