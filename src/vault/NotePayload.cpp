#include "vault/NotePayload.h"

#include "platform/UnicodeText.h"
#include "vault/ISODate.h"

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
    static const std::set<QString> keys { kTitle, kBody, kNotebook, kTags, kPinned, kCreatedAt, kModifiedAt,
        kAttachments };
    return keys;
}

std::optional<NotePayload> NotePayload::decode(QByteArrayView bytes)
{
    auto object = parseJSONObject(bytes);
    if (!object)
        return std::nullopt;
    return fromObject(*object);
}

NotePayload NotePayload::fromObject(const JSONObject &object)
{
    NotePayload p;
    p.title = jsonStringOr(object, kTitle);
    p.body = jsonStringOr(object, kBody);
    p.notebook = jsonStringOr(object, kNotebook);
    if (const JSONValue *tags = jsonLookup(object, kTags); tags && tags->isArray())
        for (const auto &t : tags->array())
            if (t.isString())
                p.tags.append(t.string());
    p.pinned = jsonBoolOr(object, kPinned);
    p.createdAt = jsonISODate(object, kCreatedAt).value_or(Date {});
    p.modifiedAt = jsonISODate(object, kModifiedAt).value_or(p.createdAt);
    p.extra = jsonWithout(object, knownKeys());
    if (const JSONValue *att = jsonLookup(object, kAttachments)) {
        if (att->isArray()) {
            for (const auto &entry : att->array()) {
                if (auto meta = AttachmentMeta::fromJSON(entry))
                    p.attachments.push_back(std::move(*meta));
                else
                    p.invalidAttachments.push_back(entry);
            }
        } else if (!att->isNull()) {
            p.extra.insert_or_assign(kAttachments, *att);
        }
    }
    return p;
}

JSONObject NotePayload::toObject() const
{
    JSONObject out = extra;
    JSONArray list;
    list.reserve(attachments.size() + invalidAttachments.size());
    for (const auto &a : attachments)
        list.push_back(a.jsonValue());
    for (const auto &e : invalidAttachments)
        list.push_back(e);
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
    return JSONValue(toObject()).serialize();
}

bool NotePayload::hasText() const
{
    return platform::containsNonWhiteSpace(title) || platform::containsNonWhiteSpace(body);
}

} // namespace pellum
