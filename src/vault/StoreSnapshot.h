#pragma once

#include "vault/LocalStore.h"
#include "vault/StoredItem.h"

#include <QSet>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace pellum {

// Writes items into the store while remembering, for every id it touches,
// the item the store held before; restore() puts exactly those back and
// removes the items that had none.
class StoreSnapshot {
public:
    explicit StoreSnapshot(LocalStore &store)
        : store_(store)
    { }

    void upsert(const StoredItem &item);
    // A batch, with room made for it once.
    void upsert(const std::vector<StoredItem> &items);
    void restore();
    bool empty() const { return previous_.empty(); }

private:
    LocalStore &store_;
    QSet<QString> seen_;
    std::vector<std::pair<QString, std::optional<StoredItem>>> previous_;
};

} // namespace pellum
