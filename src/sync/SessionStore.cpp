/*
 * Guards one optional session with a mutex, so load copies a whole value under the lock.
 */
#include "sync/SessionStore.h"

namespace pellum {

std::optional<AuthSession> InMemorySessionStore::load() const
{
    std::lock_guard lock(mutex_);
    return session_;
}

void InMemorySessionStore::save(const std::optional<AuthSession> &session)
{
    std::lock_guard lock(mutex_);
    session_ = session;
}

} // namespace pellum
