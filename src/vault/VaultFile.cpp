#include "vault/VaultFile.h"

#include "platform/Base64.h"
#include "platform/ParallelParts.h"
#include "vault/JSONReader.h"
#include "vault/JSONValue.h"
#include "vault/JSONWriter.h"
#include "vault/Sealing.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <new>

namespace pellum {
namespace {

std::optional<QString> optionalString(JSONReader &r)
{
    if (r.isNull())
        return std::nullopt;
    return r.string();
}

// The keys met in one object. A key met twice makes the document
// undecodable: keeping either value would lose what the other holds at the
// next save.
class SeenKeys {
public:
    void known(unsigned bit)
    {
        if (known_ & bit)
            throw JSONReadFailure {};
        known_ |= bit;
    }
    void other(const QString &name)
    {
        if (std::find(others_.begin(), others_.end(), name) != others_.end())
            throw JSONReadFailure {};
        others_.push_back(name);
    }
    bool has(unsigned bits) const { return (known_ & bits) == bits; }

private:
    unsigned known_ = 0;
    std::vector<QString> others_;
};

AccountInfo readAccount(JSONReader &r)
{
    AccountInfo a;
    SeenKeys seen;
    r.object([&](const JSONReader::Key &key) {
        if (key.is("mode")) {
            seen.known(1);
            const auto m = AccountInfo::modeFromRawValue(r.string());
            if (!m)
                throw JSONReadFailure {};
            a.mode = *m;
        } else if (key.is("email")) {
            seen.known(2);
            a.email = r.string();
        } else if (key.is("normEmail")) {
            seen.known(4);
            a.normEmail = r.string();
        } else if (key.is("userId")) {
            seen.known(8);
            a.userId = optionalString(r);
        } else if (key.is("keySalt")) {
            seen.known(16);
            // A salt that is not one decodes to no vault: derived without
            // it, no password would open the key.
            if (const std::optional<QString> text = optionalString(r)) {
                a.keySalt = platform::base64DecodeStrict(std::u16string_view(
                    reinterpret_cast<const char16_t *>(text->utf16()), static_cast<std::size_t>(text->size())));
                if (!a.keySalt || a.keySalt->size() != kVaultSaltSize)
                    throw JSONReadFailure {};
            }
        } else {
            seen.other(key.text());
            r.skipValue();
        }
    });
    if (!seen.has(7))
        throw JSONReadFailure {};
    return a;
}

StoredItem readItem(JSONReader &r)
{
    StoredItem item;
    qint64 sentRev = 0;
    SeenKeys seen;
    r.object([&](const JSONReader::Key &key) {
        if (key.is("id")) {
            seen.known(1);
            item.id = r.string();
        } else if (key.is("kind")) {
            seen.known(2);
            item.kind = r.string();
            // The usual kinds share one text.
            for (const QString *known : { &kinds::note, &kinds::password, &kinds::setting })
                if (item.kind == *known)
                    item.kind = *known;
        } else if (key.is("payload")) {
            seen.known(4);
            item.payload = r.utf8String();
        } else if (key.is("deleted")) {
            seen.known(8);
            item.deleted = r.boolean();
        } else if (key.is("rev")) {
            seen.known(16);
            item.rev = r.integer();
        } else if (key.is("dirty")) {
            seen.known(32);
            item.dirty = r.boolean();
        } else if (key.is("sent")) {
            seen.known(64);
            SentVersions sent;
            r.array([&] { sent.digests.push_back(r.utf8String()); });
            if (sent.digests.empty() || sent.digests.size() > SentVersions::kMaxDigests)
                throw JSONReadFailure {};
            item.sent = std::move(sent);
        } else if (key.is("sentRev")) {
            seen.known(128);
            sentRev = r.integer();
        } else if (key.is("copy")) {
            seen.known(256);
            item.conflictCopy = r.boolean();
        } else {
            seen.other(key.text());
            r.skipValue();
        }
    });
    if (!seen.has(63))
        throw JSONReadFailure {};
    // The versions sent and their base revision come together.
    if (seen.has(64) != seen.has(128))
        throw JSONReadFailure {};
    if (item.sent)
        item.sent->baseRev = sentRev;
    return item;
}

// The items of the vault file in parts, read at once on the thread pool.
// Where the parts start is guessed from the bytes alone: the text the file
// writer puts between two items, which in a valid document never stands
// inside a string (its quote follows a brace, so it would end the string,
// and what follows could not stand after a string). A part read from a true
// item start is the serial reading of those bytes; each part is read up to
// where the next one starts, so that one is a true start exactly when its
// predecessor lands on it. Anything else (a part that fails, overshoots its
// successor's start or meets the end of the array too early) gives nothing,
// and the caller reads the array in one pass, which then gives the result
// or the failure as it always has.
class ItemParts {
public:
    // Bytes per part: a few dozen parts for a vault of thousands of notes.
    static constexpr qsizetype kPartBytes = qsizetype(1) << 20;

    // The items of the array whose first item starts at `first` (after its
    // '[') and the position after its ']'; none when the parts do not fit.
    static std::optional<std::pair<StoredItems, const char *>> read(
        const char *first, const char *end, QByteArray *owner)
    {
        std::vector<const char *> starts { first };
        static constexpr char kBetween[] = "},{\"id\":\"";
        const QByteArrayView between(kBetween, sizeof kBetween - 1);
        for (const char *target = first + kPartBytes; end - target > kPartBytes; target += kPartBytes) {
            if (target <= starts.back())
                continue;
            const qsizetype at = QByteArrayView(target, end - target).indexOf(between);
            if (at < 0)
                break;
            starts.push_back(target + at + 2);
        }
        if (starts.size() < 2)
            return std::nullopt;

        struct Part {
            const char *start;
            const char *next; // null for the last part
            std::vector<StoredItem> items;
            const char *after = nullptr; // past the ']' (the last part only)
        };
        std::vector<Part> parts;
        parts.reserve(starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            parts.push_back(Part { starts[i], i + 1 < starts.size() ? starts[i + 1] : nullptr, {} });
        std::atomic<bool> abandoned { false };
        // The calling thread reads parts too, and all of them when no helper
        // is free: this never waits for a free thread.
        platform::forEachPart(parts.size(), [&](std::size_t i) {
            Part &part = parts[i];
            if (!readPart(part.start, part.next, end, owner, part.items, part.after, abandoned))
                abandoned.store(true, std::memory_order_relaxed);
        });
        if (abandoned.load())
            return std::nullopt;
        std::size_t count = 0;
        for (const Part &part : parts)
            count += part.items.size();
        StoredItems items;
        items.reserve(count);
        for (Part &part : parts) {
            for (StoredItem &item : part.items)
                items.push_back(std::move(item));
            part.items.clear();
        }
        return std::make_pair(std::move(items), parts.back().after);
    }

private:
    static bool readPart(const char *start, const char *next, const char *end, QByteArray *owner,
        std::vector<StoredItem> &items, const char *&after, const std::atomic<bool> &abandoned)
    {
        try {
            JSONReader r(QByteArrayView(start, end - start), owner);
            for (;;) {
                if (abandoned.load(std::memory_order_relaxed))
                    return false;
                items.push_back(readItem(r));
                const char c = r.peek();
                r.seek(r.position() + 1);
                if (c == ']') {
                    after = r.position();
                    return next == nullptr;
                }
                if (c != ',')
                    return false;
                r.ws();
                if (next && r.position() >= next)
                    return r.position() == next;
            }
        } catch (const JSONReadFailure &) {
            return false;
        } catch (const std::bad_alloc &) {
            // The reading in one pass meets it again and throws it.
            return false;
        }
    }
};

void readItems(JSONReader &r, StoredItems &items)
{
    const char *const open = r.position();
    if (r.end() - open > 2 * ItemParts::kPartBytes && QThread::idealThreadCount() > 1) {
        r.expect('[');
        if (r.peek() != ']') {
            if (auto read = ItemParts::read(r.position(), r.end(), r.owner())) {
                items = std::move(read->first);
                r.seek(read->second);
                return;
            }
            // The parts may have unescaped strings in the buffer where they
            // stand: the buffer no longer holds the file to read it again.
            if (r.owner())
                throw JSONReadFailure {};
        }
        r.seek(open);
    }
    r.array([&] { items.push_back(readItem(r)); });
}

} // namespace

QString AccountInfo::modeRawValue(Mode mode)
{
    return mode == Mode::remote ? QStringLiteral("remote") : QStringLiteral("local");
}

std::optional<AccountInfo::Mode> AccountInfo::modeFromRawValue(const QString &raw)
{
    if (raw == u"local")
        return Mode::local;
    if (raw == u"remote")
        return Mode::remote;
    return std::nullopt;
}

AccountInfo AccountInfo::localVault()
{
    AccountInfo a;
    a.mode = Mode::local;
    a.normEmail = QStringLiteral("local");
    return a;
}

void VaultFile::encode(const std::function<void(QByteArrayView)> &sink) const
{
    // Pieces of up to a mebibyte: a large file goes out in few writes, a
    // small one takes no more buffer than it needs.
    qsizetype estimate = 4096;
    for (const auto &item : items) {
        estimate += item.payload.size() + 128;
        if (estimate >= (1 << 20))
            break;
    }
    JSONWriter w(sink, std::min<qsizetype>(estimate, 1 << 20), JSONWriter::Slashes::escaped);
    w.raw("{");
    w.key("version");
    w.integer(version);
    if (account) {
        w.raw(",");
        w.key("account");
        w.raw("{");
        w.key("mode");
        w.string(AccountInfo::modeRawValue(account->mode));
        w.raw(",");
        w.key("email");
        w.string(account->email);
        w.raw(",");
        w.key("normEmail");
        w.string(account->normEmail);
        if (account->userId) {
            w.raw(",");
            w.key("userId");
            w.string(*account->userId);
        }
        if (account->keySalt) {
            w.raw(",");
            w.key("keySalt");
            w.string(QString::fromStdString(platform::base64Encode(*account->keySalt)));
        }
        w.raw("}");
    }
    if (wrappedDek) {
        w.raw(",");
        w.key("wrappedDek");
        w.string(*wrappedDek);
    }
    w.raw(",");
    w.key("cursor");
    w.integer(cursor);
    w.raw(",");
    w.key("items");
    w.raw("[");
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            w.raw(",");
        first = false;
        w.raw("{");
        w.key("id");
        w.string(item.id);
        w.raw(",");
        w.key("kind");
        w.string(item.kind);
        w.raw(",");
        w.key("payload");
        w.utf8String(item.payload);
        w.raw(",");
        w.key("deleted");
        w.boolean(item.deleted);
        w.raw(",");
        w.key("rev");
        w.integer(item.rev);
        w.raw(",");
        w.key("dirty");
        w.boolean(item.dirty);
        if (item.sent) {
            w.raw(",");
            w.key("sent");
            w.raw("[");
            for (std::size_t i = 0; i < item.sent->digests.size(); ++i) {
                if (i)
                    w.raw(",");
                w.utf8String(item.sent->digests[i]);
            }
            w.raw("]");
            w.raw(",");
            w.key("sentRev");
            w.integer(item.sent->baseRev);
        }
        if (item.conflictCopy) {
            w.raw(",");
            w.key("copy");
            w.boolean(true);
        }
        w.raw("}");
    }
    w.raw("]");
    if (lastSyncAt) {
        w.raw(",");
        w.key("lastSyncAt");
        w.shortestNumber(lastSyncAt->referenceSeconds());
    }
    if (sealedNotebooks) {
        w.raw(",");
        w.key("sealedNotebooks");
        w.string(*sealedNotebooks);
    }
    if (sealedShares) {
        w.raw(",");
        w.key("sealedShares");
        w.string(*sealedShares);
    }
    w.raw("}");
    w.flush();
}

QByteArray VaultFile::encode() const
{
    QByteArray out;
    encode([&out](QByteArrayView piece) { out.append(piece); });
    return out;
}

namespace {

std::optional<VaultFile> readVaultFile(JSONReader &r)
{
    try {
        VaultFile f;
        SeenKeys seen;
        r.object([&](const JSONReader::Key &key) {
            if (key.is("version")) {
                seen.known(1);
                f.version = r.integer();
            } else if (key.is("account")) {
                seen.known(8);
                if (r.isNull())
                    f.account.reset();
                else
                    f.account = readAccount(r);
            } else if (key.is("wrappedDek")) {
                seen.known(16);
                f.wrappedDek = optionalString(r);
            } else if (key.is("cursor")) {
                seen.known(2);
                f.cursor = r.integer();
            } else if (key.is("items")) {
                seen.known(4);
                readItems(r, f.items);
            } else if (key.is("lastSyncAt")) {
                seen.known(32);
                if (r.isNull())
                    f.lastSyncAt.reset();
                else
                    f.lastSyncAt = Date::fromReferenceSeconds(r.number()).clamped();
            } else if (key.is("sealedNotebooks")) {
                seen.known(64);
                f.sealedNotebooks = optionalString(r);
            } else if (key.is("sealedShares")) {
                seen.known(128);
                f.sealedShares = optionalString(r);
            } else {
                seen.other(key.text());
                r.skipValue();
            }
        });
        if (!r.atEnd() || !seen.has(7))
            return std::nullopt;
        return f;
    } catch (const JSONReadFailure &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<VaultFile> VaultFile::decode(QByteArrayView bytes)
{
    JSONReader r(bytes);
    return readVaultFile(r);
}

std::optional<VaultFile> VaultFile::decodeInPlace(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // Its own copy of the bytes, written only where it reads: the reader
    // writes through the pointers it reads from.
    bytes.detach();
    JSONReader r(QByteArrayView(bytes), &bytes);
    return readVaultFile(r);
}

QByteArray encodeJSONString(const QString &text)
{
    QByteArray out;
    JSONWriter w(out, JSONWriter::Slashes::escaped);
    w.string(text);
    w.flush();
    return out;
}

QByteArray encodeStringArray(const QStringList &strings)
{
    QByteArray out;
    JSONWriter w(out, JSONWriter::Slashes::escaped);
    w.raw("[");
    for (qsizetype i = 0; i < strings.size(); ++i) {
        if (i)
            w.raw(",");
        w.string(strings.at(i));
    }
    w.raw("]");
    w.flush();
    return out;
}

} // namespace pellum
