#pragma once

// The one secure-store item that holds the user's AI-service key on this
// device, and the format check every key passes before it is kept.

#include <QString>

#include <optional>

namespace pellum {

namespace platform {
class SecureKeyValueStore;
} // namespace platform

class AnthropicKeyStore {
public:
    virtual ~AnthropicKeyStore() = default;
    // The stored key; none when there is none or it cannot be read.
    virtual std::optional<QString> read() = 0;
    // Replaces the stored key in place. Throws AnthropicKeyStoreError when
    // the store refuses; what was stored before is then left as it was.
    virtual void save(const QString &key) = 0;
    // Never fails.
    virtual void remove() = 0;
};

class KeychainAnthropicKeyStore final : public AnthropicKeyStore {
public:
    static constexpr char kAccount[] = "ai.anthropic";

    explicit KeychainAnthropicKeyStore(platform::SecureKeyValueStore &store, QString account = QLatin1String(kAccount));

    std::optional<QString> read() override;
    void save(const QString &key) override;
    void remove() override;

private:
    platform::SecureKeyValueStore &store_;
    QString account_;
};

// True when a scalar lies outside "!" … "~" (spaces, controls, non-ASCII).
bool hasNonPrintableASCII(const QString &text);
// The service's key prefix followed by visible ASCII only; not trimmed.
bool looksLikeAnthropicKey(const QString &text);

} // namespace pellum
