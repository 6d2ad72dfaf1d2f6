#pragma once

#include "platform/Keychain.h"
#include "sync/SessionStore.h"

namespace pellum {

inline constexpr char kSessionAccount[] = "session";

// The server session in the user's keyring, as the JSON of AuthSession, so
// that an account vault syncs after the next unlock without a new sign-in.
// Holds nothing in memory; never reports a failure: a session that cannot be
// written lives on in the client only, one that cannot be read counts as
// none.
class KeychainSessionStore final : public SessionStore {
public:
    explicit KeychainSessionStore(platform::SecureKeyValueStore &store);

    // Never asks the user to unlock the keyring.
    std::optional<AuthSession> load() const override;
    void save(const std::optional<AuthSession> &session) override;

private:
    platform::SecureKeyValueStore &store_;
};

} // namespace pellum
