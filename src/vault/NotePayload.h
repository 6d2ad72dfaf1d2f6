#pragma once

#include "vault/AttachmentMeta.h"
#include "vault/Date.h"
#include "vault/JSONValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace pellum {

// The content of one note, as sealed into its stored item.
struct NotePayload {
    QString title;
    QString body;
    QString notebook;
    QStringList tags;
    bool pinned = false;
    Date createdAt;
    Date modifiedAt;
    std::vector<AttachmentMeta> attachments;
    std::vector<JSONValue> invalidAttachments; // entries that failed validation, verbatim
    JSONObject extra;

    static const std::set<QString> &knownKeys();

    // Fails only when the bytes are not a JSON object.
    static std::optional<NotePayload> decode(QByteArrayView bytes);
    static NotePayload fromObject(const JSONObject &object);
    JSONObject toObject() const;
    QByteArray encode() const; // throws JSONWriteError
    // Overwrites the texts where this payload holds them last (see
    // platform::wipeText), then empties them.
    void wipeTexts();

    // A character outside White_Space in the title or the body.
    bool hasText() const;

    friend bool operator==(const NotePayload &, const NotePayload &) = default;
};

} // namespace pellum
