#pragma once

#include <QJsonObject>

// The records of note sharing travel through the REST client unread: the
// sharing feature owns their fields and their encoding and hands the client
// the JSON object of each request, and receives the JSON object of each
// answer. The client only checks that an answer is a JSON object.
namespace pellum {

struct ShareKeyPairBody {
    QJsonObject json;
};
struct ShareLookupResult {
    QJsonObject json;
};
struct ShareHead {
    QJsonObject json;
};
struct ShareWithPayload {
    QJsonObject json;
};
struct CreateShareRequest {
    QJsonObject json;
};
struct SharePushRequest {
    QJsonObject json;
};
struct SharePushResponse {
    QJsonObject json;
};
struct ShareMembersRequest {
    QJsonObject json;
};

} // namespace pellum
