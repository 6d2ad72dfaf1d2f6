#pragma once

// Keyed message authentication (RFC 2104) over the crypto library.

#include "platform/Crypto.h"

#include <cstdint>
#include <span>

namespace pellum::platform {

enum class HMACHash { sha1, sha256, sha512 };

// The MAC of the data under the key: 20, 32 or 64 bytes. Throws
// CryptoLibraryError when the library fails.
Bytes hmac(HMACHash hash, std::span<const std::uint8_t> key, std::span<const std::uint8_t> data);

} // namespace pellum::platform
