#pragma once

#include "sync/WireRecords.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace pellum {

// What the synchronisation of the AI-service key needs of the server: the
// account's setting items and the push of one item.
class SharedKeyAPI {
public:
    virtual ~SharedKeyAPI() = default;
    virtual QCoro::Task<std::vector<RemoteItem>> settingItems() = 0;
    virtual QCoro::Task<PushResponse> push(PushRequest request) = 0;
};

} // namespace pellum
