#pragma once

#include "sync/AuthSession.h"

#include <mutex>
#include <optional>

namespace pellum {

// Where the REST client keeps its session across runs.
class SessionStore {
public:
    virtual ~SessionStore() = default;
    virtual std::optional<AuthSession> load() const = 0;
    // Stores the session, or clears the saved one when given none.
    virtual void save(const std::optional<AuthSession> &session) = 0;
};

// A session store in memory, for the short-lived client of a sign-up code
// request and for tests. Safe to use from any thread.
class InMemorySessionStore : public SessionStore {
public:
    InMemorySessionStore() = default;
    explicit InMemorySessionStore(std::optional<AuthSession> session)
        : session_(std::move(session))
    { }

    std::optional<AuthSession> load() const override;
    void save(const std::optional<AuthSession> &session) override;

private:
    mutable std::mutex mutex_;
    std::optional<AuthSession> session_;
};

} // namespace pellum
