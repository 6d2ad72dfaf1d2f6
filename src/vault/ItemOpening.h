#pragma once

#include "vault/OpenedItems.h"

namespace pellum {

// Every item of `items`, opened in chunks side by side (forEachPart) while
// the caller waits: the same result, and the same exception, as one
// OpenedItems::open over the whole list.
OpenedItems openItemsOnPool(
    const StoredItems &items, const SymmetricKey &dataKey, const QSet<QString> &refused = {});

} // namespace pellum
