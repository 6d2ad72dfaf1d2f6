#pragma once

// The share cache's place in the vault file: sealed under the data key,
// saved with the store, and written again later when a write failed.

#include "sharing/ShareManager.h"

#include <exception>
#include <optional>

namespace pellum::sharing {

struct ShareManager::CacheFile {
    explicit CacheFile(LocalStore &store);

    // The cache of this account, opened with the data key; none when the
    // file holds none, another account's, or one this key does not open.
    // From now on writes go to this store's file until the next open.
    std::optional<CacheData> open(const SymmetricKey &dataKey, const QString &userID);

    // Seals the cache into the vault file and saves the store: the failure
    // of either, if any. Kept on failure, the newest cache also goes out
    // with the store's next save; otherwise the file keeps its earlier one.
    // Nothing is written once the store has been reset since the open.
    std::exception_ptr write(const CacheData &data, const SymmetricKey &dataKey, bool keepOnFailure);

    // The bookkeeping of writes that failed and are tried again.
    bool unsaved() const { return unsaved_; }
    void failed() { unsaved_ = true; }
    // Nothing left to write: written, or given up as the cache closes.
    void settled();
    // The wait before the next try; none when one is already set.
    std::optional<int> retryDelay();
    // The try is due: whether there is still something to write.
    bool retryDue();

private:
    LocalStore &store_;
    qint64 generation_ = 0;
    bool unsaved_ = false;
    int retries_ = 0;
    bool retryPending_ = false;
};

} // namespace pellum::sharing
