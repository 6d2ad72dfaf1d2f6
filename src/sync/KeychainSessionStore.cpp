/*
 * Keeps the session as JSON bytes under one fixed account of a key-value store. save writes the
 * encoded session or, given none, deletes the entry; load reads it back through
 * AuthSession::decode. The store is held by reference and must outlive this object.
 */
#include "sync/KeychainSessionStore.h"

#include <openssl/crypto.h>

namespace pellum {

namespace {
QString account()
{
    return QString::fromLatin1(kSessionAccount);
}
} // namespace

KeychainSessionStore::KeychainSessionStore(platform::SecureKeyValueStore &store)
    : store_(store)
{ }

std::optional<AuthSession> KeychainSessionStore::load() const
{
    const platform::KeychainCopy found = store_.copy(account(), false);
    if (found.status != platform::kKeychainSuccess || !found.bytes)
        return std::nullopt;
    QByteArray json(reinterpret_cast<const char *>(found.bytes->data()), static_cast<qsizetype>(found.bytes->size()));
    std::optional<AuthSession> session = AuthSession::decode(json);
    // Wiped only after decoding, which reads it. A plain memset on a buffer about to be freed
    // could be optimised away.
    OPENSSL_cleanse(json.data(), static_cast<std::size_t>(json.size()));
    return session;
}

void KeychainSessionStore::save(const std::optional<AuthSession> &session)
{
    if (session) {
        QByteArray json = session->encoded();
        if (!json.isEmpty()) {
            const platform::SecretBytes bytes(std::span(
                reinterpret_cast<const std::uint8_t *>(json.constData()), static_cast<std::size_t>(json.size())));
            // The write below reads bytes, not json, so the plain JSON can go before a step that
            // may throw.
            OPENSSL_cleanse(json.data(), static_cast<std::size_t>(json.size()));
            try {
                platform::keychainWrite(
                    store_, bytes, account(), platform::KeychainProtection::afterFirstUnlock);
            } catch (const platform::KeychainError &) {
                // The session stays with the client for this run.
            }
            return;
        }
    }
    // Without the deletion, the next load would bring back a session that was ended.
    platform::keychainDelete(store_, account());
}

} // namespace pellum
