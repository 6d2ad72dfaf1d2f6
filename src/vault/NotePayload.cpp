/*
 * Turns a note's JSON into a payload and back. decode() reads the bytes in one pass and
 * fromObject() takes an object already parsed; both gather the known values by key and hand them
 * to build(), so the defaults and the checks of types are the same on either path. Unknown keys
 * and attachment entries that fail validation are set aside in the payload, and toObject() writes
 * them out again, so loading and saving a note keeps them.
 */
#include "vault/NotePayload.h"

#include "platform/SecretText.h"
#include "platform/UnicodeText.h"
#include "vault/ISODate.h"
#include "vault/JSONReader.h"

namespace pellum {
namespace {

const QString kTitle = QStringLiteral("title");
const QString kBody = QStringLiteral("body");
const QString kNotebook = QStringLiteral("notebook");
const QString kTags = QStringLiteral("tags");
const QString kPinned = QStringLiteral("pinned");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kModifiedAt = QStringLiteral("modifiedAt");
const QString kAttachments = QStringLiteral("attachments");

} // namespace

const std::set<QString> &NotePayload::knownKeys()
{
    // Built once, at the first call. fromObject() takes these keys out of the object to get extra,
    // so a new known key belongs here as well as in KnownValues, decode() and toObject().
    static const std::set<QString> keys { kTitle, kBody, kNotebook, kTags, kPinned, kCreatedAt, kModifiedAt,
        kAttachments };
    return keys;
}

namespace {

// The values of the known keys of a note object, each absent when the
// object lacks the key.
struct KnownValues {
    const JSONValue *title = nullptr;
    const JSONValue *body = nullptr;
    const JSONValue *notebook = nullptr;
    const JSONValue *tags = nullptr;
    const JSONValue *pinned = nullptr;
    const JSONValue *createdAt = nullptr;
    const JSONValue *modifiedAt = nullptr;
    const JSONValue *attachments = nullptr;
};

QString stringOr(const JSONValue *v)
{
    // A missing key and a value of another type, such as a number for the title, both read as an
    // empty string.
    const QString *s = v ? v->ifString() : nullptr;
    return s ? *s : QString();
}

std::optional<Date> dateOf(const JSONValue *v)
{
    const QString *s = v ? v->ifString() : nullptr;
    if (!s)
        return std::nullopt;
    return parseISODate(*s);
}

// The payload of the known values; `extra` holds every other key.
NotePayload build(const KnownValues &known, JSONObject extra)
{
    NotePayload p;
    p.title = stringOr(known.title);
    p.body = stringOr(known.body);
    p.notebook = stringOr(known.notebook);
    // Entries that are not strings are dropped and the others keep their order: "a", 5, "b" gives
    // the tags a and b.
    if (const JSONArray *tags = known.tags ? known.tags->ifArray() : nullptr)
        for (const auto &t : *tags)
            if (const QString *tag = t.ifString())
                p.tags.append(*tag);
    // Pinned only for a JSON true; a missing key or another type, such as the string "true", means
    // not pinned.
    const bool *pinned = known.pinned ? known.pinned->ifBool() : nullptr;
    p.pinned = pinned && *pinned;
    p.createdAt = dateOf(known.createdAt).value_or(Date {});
    // Falls back to the creation time when the change time is absent or does not parse, so
    // createdAt has to be set first. With neither, both are Date {}.
    p.modifiedAt = dateOf(known.modifiedAt).value_or(p.createdAt);
    p.extra = std::move(extra);
    // An array is sorted entry by entry into valid and invalid ones, so one bad entry does not
    // cost the others. A null counts as no attachments.
    if (const JSONValue *att = known.attachments) {
        if (att->isArray()) {
            for (const auto &entry : att->array()) {
                if (auto meta = AttachmentMeta::fromJSON(entry))
                    p.attachments.push_back(std::move(*meta));
                else
                    p.invalidAttachments.push_back(entry);
            }
        } else if (!att->isNull()) {
            // A value that is neither an array nor null is kept whole under its own key, so that
            // toObject() can write it back.
            p.extra.insert_or_assign(kAttachments, *att);
        }
    }
    return p;
}

} // namespace

std::optional<NotePayload> NotePayload::decode(QByteArrayView bytes)
{
    // Read straight from the bytes, with the rules and the result of
    // parseJSONObject followed by fromObject: strict JSON, the last of a
    // key met twice wins, unknown keys kept as they are.
    std::optional<JSONValue> title, body, notebook, tags, pinned, createdAt, modifiedAt, attachments;
    JSONObject extra;
    try {
        JSONReader r(bytes);
        r.object([&](const JSONReader::Key &key) {
            std::optional<JSONValue> *slot = key.is("title") ? &title
                : key.is("body")                             ? &body
                : key.is("notebook")                         ? &notebook
                : key.is("tags")                             ? &tags
                : key.is("pinned")                           ? &pinned
                : key.is("createdAt")                        ? &createdAt
                : key.is("modifiedAt")                       ? &modifiedAt
                : key.is("attachments")                      ? &attachments
                                                             : nullptr;
            // The value is read whether or not the key is known, as the reader has to get past it.
            // Assigning replaces what an earlier equal key left: a title "a" followed by a title 5
            // ends up empty, because the last value is no string.
            JSONValue value = r.value(1);
            if (slot)
                *slot = std::move(value);
            else
                extra.insert_or_assign(key.text(), std::move(value));
        });
        // Input left over after the object fails the whole decode, just as a read failure does; no
        // partly filled payload is returned.
        if (!r.atEnd())
            return std::nullopt;
    } catch (const JSONReadFailure &) {
        return std::nullopt;
    }
    // The pointers refer to the optionals above, which outlive the call; build() copies what it
    // keeps from them.
    auto at = [](const std::optional<JSONValue> &v) { return v ? &*v : nullptr; };
    return build(KnownValues { at(title), at(body), at(notebook), at(tags), at(pinned), at(createdAt), at(modifiedAt),
                     at(attachments) },
        std::move(extra));
}

NotePayload NotePayload::fromObject(const JSONObject &object)
{
    return build(KnownValues { jsonLookup(object, kTitle), jsonLookup(object, kBody), jsonLookup(object, kNotebook),
                     jsonLookup(object, kTags), jsonLookup(object, kPinned), jsonLookup(object, kCreatedAt),
                     jsonLookup(object, kModifiedAt), jsonLookup(object, kAttachments) },
        jsonWithout(object, knownKeys()));
}

JSONObject NotePayload::toObject() const
{
    // Starts from extra and sets the known keys over it, so a field of the payload wins over an
    // entry of the same name in extra.
    JSONObject out = extra;
    JSONArray list;
    list.reserve(attachments.size() + invalidAttachments.size());
    for (const auto &a : attachments)
        list.push_back(a.jsonValue());
    for (const auto &e : invalidAttachments)
        list.push_back(e);
    // With no entries the key is left alone: an attachments value that build() put in extra
    // survives until there is a list to replace it.
    if (!list.empty())
        out.insert_or_assign(kAttachments, JSONValue(std::move(list)));
    out.insert_or_assign(kTitle, title);
    out.insert_or_assign(kBody, body);
    out.insert_or_assign(kNotebook, notebook);
    JSONArray tagArray;
    for (const auto &t : tags)
        tagArray.emplace_back(t);
    out.insert_or_assign(kTags, JSONValue(std::move(tagArray)));
    out.insert_or_assign(kPinned, pinned);
    out.insert_or_assign(kCreatedAt, formatISODate(createdAt));
    out.insert_or_assign(kModifiedAt, formatISODate(modifiedAt));
    return out;
}

QByteArray NotePayload::encode() const
{
    return JSONValue(toObject()).serializeInOneBuffer();
}

bool NotePayload::hasText() const
{
    return platform::containsNonWhiteSpace(title) || platform::containsNonWhiteSpace(body);
}

void NotePayload::wipeTexts()
{
    for (QString *text : { &title, &body, &notebook })
        platform::wipeText(*text);
    platform::wipeText(tags);
}

} // namespace pellum
