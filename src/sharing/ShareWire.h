#pragma once

// The records of note sharing as the server sends and takes them. Answers
// are read strictly: a required key that is missing, null or of another
// type, or a role or status text outside its list (compared exactly),
// makes the whole answer unreadable, reported as APIError::decoding. Keys
// a record does not list are ignored. Written records leave an optional
// field without value out.

#include "sync/ShareRecords.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

namespace pellum::sharing {

enum class ShareRole { owner, write, read };
enum class ShareStatus { pending, accepted };

QString roleText(ShareRole role);
QString statusText(ShareStatus status);
// Exact texts only; none otherwise.
std::optional<ShareRole> roleFromText(const QString &text);
std::optional<ShareStatus> statusFromText(const QString &text);

struct ShareMember {
    QString userId;
    QString email;
    std::optional<QString> publicKey;
    ShareRole role = ShareRole::read;
    ShareStatus status = ShareStatus::pending;
    friend bool operator==(const ShareMember &, const ShareMember &) = default;
};

// One share as the requesting account sees it.
struct ShareHead {
    QString id;
    QString kind;
    QString ownerId;
    QString ownerEmail;
    ShareRole role = ShareRole::read;
    ShareStatus status = ShareStatus::pending;
    qint64 keyVersion = 0;
    qint64 rev = 0;
    QString wrappedKey;
    QString updatedAt;
    std::optional<std::vector<ShareMember>> members;
    friend bool operator==(const ShareHead &, const ShareHead &) = default;
};

struct ShareWithPayload {
    ShareHead head;
    QString payload;
    friend bool operator==(const ShareWithPayload &, const ShareWithPayload &) = default;
};

struct ShareKeyPair {
    QString publicKey;
    QString wrappedPrivateKey;
    friend bool operator==(const ShareKeyPair &, const ShareKeyPair &) = default;
};

struct ShareLookup {
    QString userId;
    QString email;
    QString publicKey;
    friend bool operator==(const ShareLookup &, const ShareLookup &) = default;
};

struct ShareMemberInput {
    QString userId;
    ShareRole role = ShareRole::read;
    QString wrappedKey;
    friend bool operator==(const ShareMemberInput &, const ShareMemberInput &) = default;
};

struct CreateShare {
    QString id;
    QString kind = QStringLiteral("note");
    QString payload;
    qint64 keyVersion = 1;
    std::vector<ShareMemberInput> members;
};

struct SharePush {
    QString payload;
    qint64 baseRev = 0;
    qint64 keyVersion = 0;
};

struct SharePushAnswer {
    enum class Status { ok, conflict };
    Status status = Status::ok;
    qint64 rev = 0;
    // conflict only.
    QString payload;
    qint64 keyVersion = 0;
    friend bool operator==(const SharePushAnswer &, const SharePushAnswer &) = default;
};

struct ShareMembersChange {
    qint64 baseRev = 0;
    qint64 keyVersion = 0;
    std::optional<QString> payload;
    std::vector<ShareMemberInput> members;
};

// Readers: throw APIException(APIError::decoding()).
// The most members a share head may list. Servers take 50; far more is a
// server gone wrong, refused before the list is decoded or drawn.
inline constexpr qsizetype kMostListedMembers = 500;

ShareHead readShareHead(const QJsonObject &json);
ShareWithPayload readShareWithPayload(const QJsonObject &json);
ShareKeyPair readShareKeyPair(const QJsonObject &json);
ShareLookup readShareLookup(const QJsonObject &json);
SharePushAnswer readSharePushAnswer(const QJsonObject &json);

// Writers.
QJsonObject toJSON(const ShareMember &member);
QJsonObject toJSON(const ShareHead &head);
QJsonObject toJSON(const ShareKeyPair &pair);
QJsonObject toJSON(const ShareMemberInput &member);
QJsonObject toJSON(const CreateShare &request);
QJsonObject toJSON(const SharePush &request);
QJsonObject toJSON(const ShareMembersChange &request);

// The client's envelopes.
inline pellum::ShareKeyPairBody envelope(const ShareKeyPair &v) { return { toJSON(v) }; }
inline pellum::CreateShareRequest envelope(const CreateShare &v) { return { toJSON(v) }; }
inline pellum::SharePushRequest envelope(const SharePush &v) { return { toJSON(v) }; }
inline pellum::ShareMembersRequest envelope(const ShareMembersChange &v) { return { toJSON(v) }; }

} // namespace pellum::sharing
