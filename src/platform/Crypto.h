#pragma once

#include "platform/SecretBytes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace pellum::platform {

using Bytes = std::vector<std::uint8_t>;

// A primitive of the crypto library failed (bad parameters, a library
// error, no randomness). Callers map it to their own errors.
class CryptoLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts the crypto library, first thing in main, without the clean-up it
// would otherwise run among the exit handlers: a job still running then
// (a key derivation the user quit during, which the thread pool's own exit
// handler waits for) would meet a library already gone. The end of the
// process frees its memory anyway. A library that fails to start fails
// each call after, which reports it.
void startCryptoLibrary();

// AES-256-GCM with a 12-byte nonce and a 16-byte tag.
struct GcmBox {
    Bytes ciphertext;
    Bytes tag;
};
constexpr std::size_t kGcmNonceSize = 12;
constexpr std::size_t kGcmTagSize = 16;
constexpr std::size_t kAesKeySize = 32;

GcmBox aesGcmSeal(const SecretBytes &key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> plaintext,
    std::span<const std::uint8_t> aad);
// Writes ciphertext ‖ tag (plaintext.size() + 16 bytes) to out.
void aesGcmSealInto(const SecretBytes &key, std::span<const std::uint8_t> nonce,
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> aad, std::uint8_t *out);
// Decrypts into out (ciphertext.size() bytes); false when authentication
// fails, and out is then wiped.
bool aesGcmOpenInto(const SecretBytes &key, std::span<const std::uint8_t> nonce,
    std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> tag, std::span<const std::uint8_t> aad,
    std::uint8_t *out);

// Opens many boxes one after the other with one cipher context, whose key
// is set again only when another key comes: opening a vault's items then
// makes no context and no key schedule per item. The context (and with it
// the key) is wiped when the opener goes. One thread at a time.
class GcmOpener {
public:
    GcmOpener();
    ~GcmOpener();
    GcmOpener(const GcmOpener &) = delete;
    GcmOpener &operator=(const GcmOpener &) = delete;

    // What aesGcmOpenInto gives and throws.
    bool openInto(const SecretBytes &key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> ciphertext,
        std::span<const std::uint8_t> tag, std::span<const std::uint8_t> aad, std::uint8_t *out);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Returns false when authentication fails; throws CryptoLibraryError for
// malformed parameters.
bool aesGcmOpen(const SecretBytes &key, std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> ciphertext,
    std::span<const std::uint8_t> tag, std::span<const std::uint8_t> aad, Bytes &plaintext);

// HKDF-SHA256 (RFC 5869). An empty salt leaves the salt unset, which the RFC
// defines as HashLen zero bytes.
SecretBytes hkdfSha256(std::span<const std::uint8_t> ikm, std::span<const std::uint8_t> salt,
    std::span<const std::uint8_t> info, std::size_t length);

// PBKDF2 with HMAC-SHA256. Returns false when the library reports a failure.
bool pbkdf2HmacSha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
    std::uint32_t iterations, SecretBytes &out);

Bytes sha256(std::span<const std::uint8_t> data);

// HMAC-SHA256 of the data under the key (32 bytes). Throws
// CryptoLibraryError when the library fails.
Bytes hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

// Bytes from the operating system's secure generator; throws on failure,
// never falls back.
Bytes randomBytes(std::size_t count);
SecretBytes randomSecret(std::size_t count);

// Constant time for inputs of equal length; different lengths are unequal.
bool constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

} // namespace pellum::platform
