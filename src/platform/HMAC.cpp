#include "platform/HMAC.h"

#include <openssl/evp.h>

namespace pellum::platform {

Bytes hmac(HMACHash hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data)
{
    const char *digest = "SHA1";
    switch (hash) {
    case HMACHash::sha1:
        break;
    case HMACHash::sha256:
        digest = "SHA256";
        break;
    case HMACHash::sha512:
        digest = "SHA512";
        break;
    }
    // HMAC pads an empty key with zeros; the library wants a valid pointer.
    static const std::uint8_t kNoKey = 0;
    Bytes out(EVP_MAX_MD_SIZE);
    std::size_t length = 0;
    if (!EVP_Q_mac(nullptr, "HMAC", nullptr, digest, nullptr, key.empty() ? &kNoKey : key.data(), key.size(),
            data.data(), data.size(), out.data(), out.size(), &length))
        throw CryptoLibraryError("HMAC failed");
    out.resize(length);
    return out;
}

} // namespace pellum::platform
