#pragma once

#include "sync/WireRecords.h"

#include <QCoro/QCoroTask>

namespace pellum {

// What the sync engine needs of the server: pages of changes since a cursor
// and the push of one item.
class SyncAPI {
public:
    virtual ~SyncAPI() = default;
    virtual QCoro::Task<PullResponse> pull(qint64 since, qint64 limit) = 0;
    virtual QCoro::Task<PushResponse> push(PushRequest request) = 0;
};

} // namespace pellum
