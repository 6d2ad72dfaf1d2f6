#pragma once

#include "platform/Crypto.h"

#include <array>
#include <cstdint>

namespace pellum::platform {

// A fresh random AES-GCM nonce from the operating system's secure generator
// (as randomBytes). Each call of the generator costs microseconds whatever
// it returns, so a thread takes its nonces from a block it asks for at once;
// a nonce is handed out once and wiped from the block, and a block never
// crosses a fork (the child throws the parent's block away). Throws
// CryptoLibraryError when there is no randomness.
std::array<std::uint8_t, kGcmNonceSize> randomNonce();

} // namespace pellum::platform
