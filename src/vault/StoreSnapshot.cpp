/*
 * Undo for a group of store writes: the first write of an id records what the store held for it,
 * later writes of that id just go through, and a restore plays the records back and then forgets
 * them.
 */
#include "vault/StoreSnapshot.h"

#include "platform/UnicodeText.h"

namespace pellum {

void StoreSnapshot::upsert(const StoredItem &item)
{
    const QString key = platform::lowercasedRoot(item.id);
    const qsizetype seen = seen_.size();
    seen_.insert(key);
    // The set grows only on the first write of a key, so a second write cannot replace the
    // remembered original.
    if (seen_.size() != seen) {
        const qsizetype at = store_.position(key);
        previous_.emplace_back(
            key, at < 0 ? std::nullopt : std::optional<StoredItem>(std::as_const(store_.file.items)[static_cast<std::size_t>(at)]));
    }
    store_.upsert(item, key);
}

void StoreSnapshot::upsert(const std::vector<StoredItem> &items)
{
    seen_.reserve(seen_.size() + static_cast<qsizetype>(items.size()));
    previous_.reserve(previous_.size() + items.size());
    store_.reserve(items.size());
    for (const auto &item : items)
        upsert(item);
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
