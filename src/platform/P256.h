#pragma once

#include "platform/Crypto.h"
#include "platform/SecretBytes.h"

#include <memory>
#include <optional>
#include <span>

namespace pellum::platform {

inline constexpr std::size_t kP256ScalarSize = 32;
inline constexpr std::size_t kP256PointSize = 65; // 0x04 ‖ X ‖ Y

// A P-256 key-agreement private key. Built only from a scalar d with
// 1 ≤ d < n, its public point Q = d·G computed here, never taken from
// outside. Copies share one key: close() wipes it for every copy, after
// which the key is no longer usable.
class P256PrivateKey {
public:
    P256PrivateKey() = default;

    // None unless exactly 32 bytes forming a scalar in [1, n).
    static std::optional<P256PrivateKey> fromScalar(std::span<const std::uint8_t> scalar);
    // A fresh key from the secure generator; throws CryptoLibraryError.
    static P256PrivateKey generate();

    bool valid() const;
    // The 32-byte big-endian scalar. Throws CryptoLibraryError when closed.
    SecretBytes scalar() const;
    // The 65-byte uncompressed public point. Throws when closed.
    const Bytes &publicPoint() const;
    void close();

    struct State;

private:
    friend std::optional<SecretBytes> p256SharedSecret(
        const P256PrivateKey &key, std::span<const std::uint8_t> peerPoint);

    std::shared_ptr<State> state_;
};

// True for exactly 65 bytes beginning with 0x04 that name a point of the
// curve. The length and prefix are tested before the library parses
// anything: it would also take a compressed point.
bool isP256PublicPoint(std::span<const std::uint8_t> point);

// The raw ECDH secret: the 32-byte X coordinate of d·P, leading zeros kept.
// None when the peer bytes are not a valid point; throws CryptoLibraryError
// when the key agreement itself fails (or the key is closed).
std::optional<SecretBytes> p256SharedSecret(const P256PrivateKey &key, std::span<const std::uint8_t> peerPoint);

} // namespace pellum::platform
