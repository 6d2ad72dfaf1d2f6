// The test server's attachment store: uploads in numbered chunks of the
// encrypted file, completion, chunk downloads, the account's list with the
// server's clock, deletion, and the account's quota.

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

// The length of every stored chunk but the last. Uploads are checked against it and seeded bytes
// are cut by it, so a client must split its file at the same size or its chunks are refused.
constexpr std::int64_t kServerChunk = 1'048'604;

std::string compactJSON(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

std::string errorJSON(const char *code)
{
    QJsonObject o;
    o.insert(QStringLiteral("error"), QString::fromLatin1(code));
    return compactJSON(o);
}

// Accounts are keyed by lowercased e-mail, so the const lookups below pass the address through
// here first. The unsigned char parameter matters: std::tolower is undefined for the negative
// values a plain char can hold.
std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Accepts only the 8-4-4-4-12 hex form with dashes at offsets 8, 13, 18 and 23. Uppercase hex is
// refused, not folded, so one id cannot be stored under two spellings.
bool canonicalID(const std::string &id)
{
    if (id.size() != 36)
        return false;
    for (std::size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Reads a chunk index from a path segment; empty text, signs and other non-digits give none. The
// limit of nine digits keeps std::stoll from ever throwing on overflow.
std::optional<std::int64_t> decimalIndex(const std::string &text)
{
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(text);
}

// Rounds up, with at least one chunk even for size 0. A size of 1,048,604 gives 1 chunk and
// 1,048,605 gives 2.
std::int64_t chunkCountOf(std::int64_t size)
{
    return std::max<std::int64_t>(1, (size + kServerChunk - 1) / kServerChunk);
}

// The last chunk takes what remains: for size 1,048,605, index 0 is 1,048,604 bytes long and index
// 1 is 1 byte. An index past the end would also get the full length, so callers check the range
// first.
std::int64_t chunkLength(std::int64_t size, std::int64_t index)
{
    const std::int64_t count = chunkCountOf(size);
    return index + 1 == count ? size - (count - 1) * kServerChunk : kServerChunk;
}

std::string dateText(std::int64_t milliseconds)
{
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'Z'"))
        .toStdString();
}

} // namespace

// State per account, guarded by the server's mutex_. An attachment's `size` is what was announced
// at creation, while `chunks` fills up as uploads come; being an ordered map, it yields the chunks
// in file order.
struct TestServer::AttachmentStore {
    struct Attachment {
        std::int64_t size = 0;
        bool complete = false;
        std::map<std::int64_t, std::string> chunks;
        std::string createdAt;
    };
    std::map<std::string, std::map<std::string, Attachment>> byUser; // user id → id → attachment
    std::int64_t quota = std::int64_t(1) << 30;
    // Comes to 104,860,400 bytes, which is exactly 100 full chunks.
    std::int64_t maxSize = 100 * 1'048'576 + 100 * 28;
    bool omitServerTime = false;

    // Sums announced sizes, so an unfinished upload takes its whole share of the quota from
    // creation on. Nothing is cached, so a deletion frees the space at once.
    std::int64_t used(const std::string &userId) const
    {
        std::int64_t total = 0;
        const auto it = byUser.find(userId);
        if (it != byUser.end()) {
            for (const auto &[id, a] : it->second)
                total += a.size;
        }
        return total;
    }
};

// Created on first use, which is why the pointer is mutable and const methods can call this.
// Callers must hold mutex_, or two threads could each create a store.
TestServer::AttachmentStore &TestServer::attachmentStore() const
{
    if (!attachments_)
        attachments_ = std::make_shared<AttachmentStore>();
    return *attachments_;
}

namespace {

QJsonObject stateJSON(const std::string &id, std::int64_t size, bool complete, const std::vector<std::int64_t> &held)
{
    QJsonArray chunks;
    for (std::int64_t index : held)
        chunks.append(static_cast<qint64>(index));
    QJsonObject o;
    o.insert(QStringLiteral("id"), QString::fromStdString(id));
    o.insert(QStringLiteral("size"), static_cast<qint64>(size));
    o.insert(QStringLiteral("chunkCount"), static_cast<qint64>(chunkCountOf(size)));
    o.insert(QStringLiteral("complete"), complete);
    o.insert(QStringLiteral("chunks"), chunks);
    return o;
}

} // namespace

// Takes no lock itself, as handlers run with the state locked and std::mutex cannot be locked
// twice by one thread. Once the path prefix matches, there is always a reply, a 404 at the end if
// no endpoint fits, so none strictly means the path belongs elsewhere.
std::optional<TestServer::Reply> TestServer::routeAttachments(const Call &call)
{
    const std::vector<std::string> &p = call.segments;
    if (p.size() < 2 || p[0] != "api" || p[1] != "attachments")
        return std::nullopt;
    const Account *account = authorised(call);
    if (!account)
        return Reply { 401, errorJSON("unauthorized") };
    AttachmentStore &store = attachmentStore();
    auto &mine = store.byUser[account->userId];

    const auto state = [](const std::string &id, const AttachmentStore::Attachment &a) {
        std::vector<std::int64_t> held;
        for (const auto &[index, bytes] : a.chunks)
            held.push_back(index);
        return Reply { 200, compactJSON(stateJSON(id, a.size, a.complete, held)) };
    };

    if (p.size() == 2 && call.method == "GET") {
        QJsonArray items;
        for (const auto &[id, a] : mine) {
            QJsonObject item;
            item.insert(QStringLiteral("id"), QString::fromStdString(id));
            item.insert(QStringLiteral("size"), static_cast<qint64>(a.size));
            item.insert(QStringLiteral("complete"), a.complete);
            item.insert(QStringLiteral("createdAt"), QString::fromStdString(a.createdAt));
            items.append(item);
        }
        QJsonObject o;
        o.insert(QStringLiteral("attachments"), items);
        o.insert(QStringLiteral("used"), static_cast<qint64>(store.used(account->userId)));
        o.insert(QStringLiteral("quota"), static_cast<qint64>(store.quota));
        if (!store.omitServerTime)
            o.insert(QStringLiteral("serverTime"), QString::fromStdString(serverTimeText()));
        return Reply { 200, compactJSON(o) };
    }
    if (p.size() == 2 && call.method == "POST") {
        const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(call.body)).object();
        const QJsonValue idValue = body.value(QStringLiteral("id"));
        const QJsonValue sizeValue = body.value(QStringLiteral("size"));
        const std::string id = idValue.toString().toStdString();
        // A body that is not a JSON object parses to an empty one, so it ends here as invalid_id.
        if (!idValue.isString() || !canonicalID(id))
            return Reply { 400, errorJSON("invalid_id") };
        const double sizeNumber = sizeValue.toDouble(-1);
        // The cast back and forth rejects fractions: 28.5 becomes 28 and no longer matches.
        if (!sizeValue.isDouble() || sizeNumber < 28 || sizeNumber != static_cast<double>(static_cast<std::int64_t>(sizeNumber)))
            return Reply { 400, errorJSON("invalid_size") };
        const auto size = static_cast<std::int64_t>(sizeNumber);
        const auto existing = mine.find(id);
        // Creating the same id again with the same size is no error: it answers the current state
        // with the chunks held, so a client can resume. It comes before the limits so that an
        // existing attachment is not counted against the quota twice.
        if (existing != mine.end()) {
            if (existing->second.size != size)
                return Reply { 409, errorJSON("size_mismatch") };
            return state(id, existing->second);
        }
        if (size > store.maxSize)
            return Reply { 413, errorJSON("attachment_too_large") };
        // Filling the quota exactly is allowed: with 60 of 100 used, 40 more fits and 41 gets 507.
        if (store.used(account->userId) + size > store.quota)
            return Reply { 507, errorJSON("quota_exceeded") };
        AttachmentStore::Attachment created;
        created.size = size;
        created.createdAt = dateText(now() * 1000);
        mine[id] = created;
        return state(id, created);
    }

    const std::string &id = p.size() > 2 ? p[2] : std::string();
    const auto found = mine.find(id);
    if (p.size() == 3 && call.method == "DELETE") {
        if (found == mine.end())
            return Reply { 404, errorJSON("not_found") };
        mine.erase(found);
        return Reply { 200, "{}" };
    }
    if (p.size() == 4 && p[3] == "complete" && call.method == "POST") {
        if (found == mine.end())
            return Reply { 404, errorJSON("not_found") };
        // Comparing counts is enough, because uploads only store indexes below the chunk count and
        // a map holds each index once.
        if (static_cast<std::int64_t>(found->second.chunks.size()) != chunkCountOf(found->second.size))
            return Reply { 409, errorJSON("chunks_missing") };
        found->second.complete = true;
        return state(id, found->second);
    }
    if (p.size() == 5 && p[3] == "chunks" && (call.method == "PUT" || call.method == "GET")) {
        if (found == mine.end())
            return Reply { 404, errorJSON("not_found") };
        AttachmentStore::Attachment &a = found->second;
        const std::optional<std::int64_t> index = decimalIndex(p[4]);
        if (call.method == "GET") {
            // Chunks stay hidden until completion. The count() check also keeps the operator[]
            // below from inserting an empty chunk.
            if (!a.complete || !index || a.chunks.count(*index) == 0)
                return Reply { 404, errorJSON("not_found") };
            return Reply { 200, a.chunks[*index], "application/octet-stream" };
        }
        if (!index || *index >= chunkCountOf(a.size))
            return Reply { 400, errorJSON("invalid_chunk") };
        // The length must match exactly, for the last chunk too. Sending an index again replaces
        // its bytes.
        if (static_cast<std::int64_t>(call.body.size()) != chunkLength(a.size, *index))
            return Reply { 400, errorJSON("invalid_chunk_length") };
        a.chunks[*index] = call.body;
        return Reply { 200, "{}" };
    }
    return Reply { 404, errorJSON("not_found") };
}

// Skips the id, size and quota checks of the upload path and replaces any attachment with that id.
// An unknown e-mail is silently ignored.
void TestServer::seedAttachment(const std::string &email, const std::string &id, const std::string &stored,
    std::int64_t ageSeconds, std::optional<std::string> createdAt)
{
    std::lock_guard lock(mutex_);
    const Account *account = accountByEmail(email);
    if (!account)
        return;
    AttachmentStore::Attachment a;
    a.size = static_cast<std::int64_t>(stored.size());
    a.complete = true;
    const std::int64_t count = chunkCountOf(a.size);
    for (std::int64_t i = 0; i < count; ++i)
        a.chunks[i] = stored.substr(static_cast<std::size_t>(i * kServerChunk), static_cast<std::size_t>(chunkLength(a.size, i)));
    a.createdAt = createdAt ? *createdAt : dateText((now() - ageSeconds) * 1000);
    attachmentStore().byUser[account->userId][id] = a;
}

// An unfinished upload gives none here, though hasAttachment and attachmentCount do include it.
std::optional<std::string> TestServer::attachmentBytes(const std::string &email, const std::string &id) const
{
    std::lock_guard lock(mutex_);
    const auto accountIt = accounts_.find(lowercased(email));
    if (accountIt == accounts_.end())
        return std::nullopt;
    const auto &mine = attachmentStore().byUser[accountIt->second.userId];
    const auto found = mine.find(id);
    if (found == mine.end() || !found->second.complete)
        return std::nullopt;
    std::string joined;
    for (const auto &[index, bytes] : found->second.chunks)
        joined += bytes;
    return joined;
}

bool TestServer::hasAttachment(const std::string &email, const std::string &id) const
{
    std::lock_guard lock(mutex_);
    const auto accountIt = accounts_.find(lowercased(email));
    if (accountIt == accounts_.end())
        return false;
    return attachmentStore().byUser[accountIt->second.userId].count(id) > 0;
}

std::size_t TestServer::attachmentCount(const std::string &email) const
{
    std::lock_guard lock(mutex_);
    const auto accountIt = accounts_.find(lowercased(email));
    if (accountIt == accounts_.end())
        return 0;
    return attachmentStore().byUser[accountIt->second.userId].size();
}

// Limits are tested only when an attachment is created, so lowering them leaves stored ones in
// place and the list may then report more used than the quota.
void TestServer::setAttachmentLimits(std::int64_t quota, std::int64_t maxSize)
{
    std::lock_guard lock(mutex_);
    attachmentStore().quota = quota;
    attachmentStore().maxSize = maxSize;
}

void TestServer::omitAttachmentServerTime(bool omit)
{
    std::lock_guard lock(mutex_);
    attachmentStore().omitServerTime = omit;
}

} // namespace pellum::test
