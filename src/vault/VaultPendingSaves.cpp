// Merging the password saves that another process left for the vault.
#include "platform/UnicodeText.h"
#include "vault/PendingSaveStore.h"
#include "vault/StoreSnapshot.h"
#include "vault/Vault.h"

namespace pellum {

// Each taken file is either handed back with restore() or, once its content is settled, listed in
// `done` and removed after the store is saved.
void Vault::replayPendingSaves(const PendingSaveStore &pending)
{
    const auto taken = pending.takeAll();
    if (taken.empty())
        return;
    using Kind = PendingSaveDecision::Kind;
    StoreSnapshot snapshot(store_);
    std::vector<QString> done;
    int changes = 0;
    for (const auto &t : taken) {
        if (!t.save) {
            pending.restore(t.url);
            continue;
        }
        // Ids are looked up in lowercase, so a save whose id is written in capitals still finds
        // its item.
        const QString key = platform::lowercasedRoot(t.save->id);
        const auto local = store_.item(key);
        const PendingSaveDecision decision = decidePendingSave(local, *t.save, dek_);
        switch (decision.kind) {
        case Kind::unreadable:
            pending.restore(t.url);
            break;
        case Kind::nothing:
            done.push_back(t.url);
            break;
        case Kind::write:
        case Kind::copy: {
            // A write replaces the local item and follows on from its version. A copy gets a new
            // id and no earlier version, so the local item stays beside it.
            const QString id = decision.kind == Kind::write ? key : newID();
            StoredItem item;
            try {
                item = localVersion(id, kinds::password, sealItem(decision.content.encode(), id, kinds::password),
                    false, decision.kind == Kind::write ? local : std::nullopt);
            } catch (const std::exception &) {
                pending.restore(t.url);
                break;
            }
            snapshot.upsert(item);
            ++changes;
            done.push_back(t.url);
            break;
        }
        }
    }
    if (done.empty())
        return;
    try {
        store_.save();
    } catch (const std::exception &) {
        // The files stay taken and are decided again, against an unchanged
        // store, by the next merge.
        snapshot.restore();
        return;
    }
    // Removal waits for the save: if the process ends in between, the files are still there to be
    // decided again, and no password is lost.
    for (const auto &url : done)
        pending.remove(url);
    if (changes > 0) {
        reload();
        announce();
    }
}

} // namespace pellum
