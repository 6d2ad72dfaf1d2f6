#pragma once

#include "vault/JSONValue.h"

#include <QString>

#include <optional>
#include <set>

namespace pellum {

// Descriptor of one encrypted attachment inside a note payload.
struct AttachmentMeta {
    QString id;
    QString name;
    QString mime;
    qint64 size = 0;
    QString createdAt; // kept as text, never parsed
    std::optional<qint64> durationMs;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> thumb;
    JSONObject extra;

    static const std::set<QString> &knownKeys();

    // None when the entry is not a valid descriptor; invalid optional values
    // are kept in extra under their key.
    static std::optional<AttachmentMeta> fromJSON(const JSONValue &value);
    JSONValue jsonValue() const;

    friend bool operator==(const AttachmentMeta &, const AttachmentMeta &) = default;
};

// The type before the first ";" (empty pieces skipped), without surrounding
// spaces and tabs, lowercased.
QString normalizedMIMEType(const QString &mime);

// 36 bytes, hyphens at 8, 13, 18 and 23, lowercase hexadecimal elsewhere.
bool isCanonicalAttachmentID(const QString &text);

} // namespace pellum
