#pragma once

#include "vault/Date.h"
#include "vault/JSONValue.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <set>

namespace pellum {

// The content of one password entry, as sealed into its stored item.
struct PasswordPayload {
    enum class Source { apple, google, manual };
    static QString sourceRawValue(Source source);

    // Whether the stored date texts could be read; never written.
    struct DateFlags {
        bool createdIsValid = true;
        bool modifiedIsValid = true;
    };

    QString title;
    QString url;
    QString username;
    QString password;
    QString notes;
    QString otpauth;
    QString source = QStringLiteral("manual");
    bool needsReview = false;
    std::optional<QString> reviewReason;
    Date createdAt;
    Date modifiedAt;
    JSONObject extra;
    DateFlags dateFlags;

    static const std::set<QString> &knownKeys();

    static std::optional<PasswordPayload> decode(QByteArrayView bytes);
    static PasswordPayload fromObject(const JSONObject &object);
    JSONObject toObject() const;
    QByteArray encode() const; // throws JSONWriteError
    // Overwrites the texts where this payload holds them last (see
    // platform::wipeText), then empties them.
    void wipeTexts();

    // Equal apart from the dates (and the date flags).
    bool sameContent(const PasswordPayload &other) const;
    // The banner of an entry marked for review.
    QString reviewText() const;

    // Every field but the date flags.
    friend bool operator==(const PasswordPayload &a, const PasswordPayload &b);
};

// The lower-case host of a site address, without one leading "www.".
QString displayHost(const QString &address);

} // namespace pellum
