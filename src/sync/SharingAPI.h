#pragma once

#include "sync/ShareRecords.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace pellum {

// What the share manager needs of the server: the account's sharing key
// pair, looking up a person, and the shares with their content and members.
class SharingAPI {
public:
    virtual ~SharingAPI() = default;
    virtual QCoro::Task<ShareKeyPairBody> fetchShareKeys() = 0;
    virtual QCoro::Task<void> putShareKeys(ShareKeyPairBody keys) = 0;
    virtual QCoro::Task<ShareLookupResult> lookUpShareUser(QString email) = 0;
    virtual QCoro::Task<std::vector<ShareHead>> listShares() = 0;
    virtual QCoro::Task<ShareWithPayload> fetchShare(QString id) = 0;
    virtual QCoro::Task<ShareHead> createShare(CreateShareRequest request) = 0;
    virtual QCoro::Task<SharePushResponse> pushShare(QString id, SharePushRequest request) = 0;
    virtual QCoro::Task<ShareHead> updateShareMembers(QString id, ShareMembersRequest request) = 0;
    virtual QCoro::Task<void> acceptShare(QString id) = 0;
    // Also declines an invitation.
    virtual QCoro::Task<void> leaveShare(QString id) = 0;
    // `rev`, when given, is the revision the owner ends: a server that knows
    // the parameter refuses the end with 409 when the share has moved on.
    virtual QCoro::Task<void> endShare(QString id, std::optional<qint64> rev) = 0;
};

} // namespace pellum
