#pragma once

// What the tests look at inside the classes of src/sync/ (see
// support/TestObject.h): each such class names SyncTestAccess its friend.

#include "support/TestObject.h"

#include <utility>

namespace pellum {

class APIClient;
class SyncDebouncer;
class SyncEngine;

struct SyncTestAccess : TestObjectAccess {
    // APIClient
    static decltype(auto) setSession(TestObject<APIClient> auto &&client, auto &&...args)
    {
        return in(client).setSession(std::forward<decltype(args)>(args)...);
    }
    static decltype(auto) isRetired(TestObject<APIClient> auto &&client) { return in(client).isRetired(); }

    // SyncDebouncer
    static decltype(auto) isWaiting(TestObject<SyncDebouncer> auto &&debouncer) { return in(debouncer).isWaiting(); }

    // SyncEngine
    // The server time of the last completed trash expiry (memory only).
    static auto lastTrashExpiry(TestObject<SyncEngine> auto &&engine) { return in(engine).lastTrashExpiry_; }
};

} // namespace pellum
