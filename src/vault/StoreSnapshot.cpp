#include "vault/StoreSnapshot.h"

#include "platform/UnicodeText.h"

namespace pellum {

void StoreSnapshot::upsert(const StoredItem &item)
{
    const QString key = platform::lowercasedRoot(item.id);
    if (!seen_.contains(key)) {
        seen_.insert(key, true);
        previous_.emplace_back(key, store_.item(key));
    }
    store_.upsert(item);
}

void StoreSnapshot::restore()
{
    for (auto it = previous_.rbegin(); it != previous_.rend(); ++it) {
        if (it->second)
            store_.upsert(*it->second);
        else
            store_.removeIfUnsynced(it->first); // written with rev 0: it had none
    }
    previous_.clear();
    seen_.clear();
}

} // namespace pellum
