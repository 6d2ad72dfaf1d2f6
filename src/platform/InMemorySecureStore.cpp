#include "platform/InMemorySecureStore.h"

namespace pellum::platform {

int InMemorySecureStore::store(const SecretBytes &bytes, const QString &account, KeychainProtection protection)
{
    const std::lock_guard lock(mutex_);
    if (storeStatus_ != kKeychainSuccess)
        return storeStatus_;
    items_[account] = Item { bytes, protection };
    return kKeychainSuccess;
}

KeychainCopy InMemorySecureStore::copy(const QString &account, bool allowPrompt)
{
    const std::lock_guard lock(mutex_);
    if (allowPrompt)
        ++promptingCopies_;
    const auto found = items_.find(account);
    if (found == items_.end())
        return { kKeychainItemNotFound, std::nullopt };
    if (copyStatus_ != kKeychainSuccess) {
        const bool promptOutcome = copyStatus_ == kKeychainUserCancelled || copyStatus_ == kKeychainAuthFailed;
        return { promptOutcome && !allowPrompt ? kKeychainInteractionNotAllowed : copyStatus_, std::nullopt };
    }
    return { kKeychainSuccess, found->second.bytes };
}

void InMemorySecureStore::erase(const QString &account)
{
    const std::lock_guard lock(mutex_);
    items_.erase(account);
}

void InMemorySecureStore::setStoreStatus(int status)
{
    const std::lock_guard lock(mutex_);
    storeStatus_ = status;
}

void InMemorySecureStore::setCopyStatus(int status)
{
    const std::lock_guard lock(mutex_);
    copyStatus_ = status;
}

std::optional<InMemorySecureStore::Item> InMemorySecureStore::item(const QString &account) const
{
    const std::lock_guard lock(mutex_);
    const auto found = items_.find(account);
    if (found == items_.end())
        return std::nullopt;
    return found->second;
}

std::size_t InMemorySecureStore::count() const
{
    const std::lock_guard lock(mutex_);
    return items_.size();
}

int InMemorySecureStore::promptingCopies() const
{
    const std::lock_guard lock(mutex_);
    return promptingCopies_;
}

} // namespace pellum::platform
