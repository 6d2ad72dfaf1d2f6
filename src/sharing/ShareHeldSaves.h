#pragma once

// The share manager's bookkeeping of saves and creations that outlive the
// open vault: the saves on their way (held in the share cache when the
// vault closes, pushed again at the next unlock or refresh, handed to an
// editor that opens their share), and the shares created while the vault
// closed, abandoned at the next unlock of their account.

#include "sharing/ShareManagerPrivate.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace pellum::sharing {

struct ShareManager::HeldSaves {
    // A save prepared and not yet settled.
    void track(const std::shared_ptr<PreparedSave> &save) { inflight_[save->token] = save; }
    void untrack(const QString &token) { inflight_.erase(token); }
    bool onItsWay(const QString &token) const { return inflight_.count(token) != 0; }

    // Keeps the save among the cache's held saves (once).
    static void hold(CacheData &data, const PreparedSave &save);
    // Holds every save of this epoch still on its way and forgets them all:
    // false when none was on its way (the cache is unchanged).
    bool holdInflight(CacheData &data, qint64 epoch);
    // The save settled: no longer on its way nor held. Whether the cache
    // changed.
    bool release(CacheData *data, const QString &token);
    // The newest held save of this share that is not on its way, taken out
    // of the cache.
    std::optional<Unsaved> take(CacheData &data, const QString &shareID);
    // The held saves not on their way, made ready to be pushed again (and
    // now on their way).
    std::vector<std::shared_ptr<PreparedSave>> resume(
        const CacheData &data, const std::shared_ptr<SharingAPI> &api, qint64 epoch);

    // The first time a held text's copy could not be stored: the user is
    // told once, not at every try that follows.
    bool firstUnstored(const QString &token) { return unstored_.insert(token).second; }

    void abandonLater(const QString &userID, const QString &shareID) { abandonLater_.push_back({ userID, shareID }); }
    // The shares of this account created while the vault closed join the
    // cache's abandoned ones.
    void adoptAbandoned(CacheData &data, const QString &userID);

private:
    // By token.
    std::map<QString, std::shared_ptr<PreparedSave>> inflight_;
    // By user id, share id.
    std::vector<std::pair<QString, QString>> abandonLater_;
    // Tokens of held texts whose copy failed and was told.
    std::set<QString> unstored_;
};

} // namespace pellum::sharing
