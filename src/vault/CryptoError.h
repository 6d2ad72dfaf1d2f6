#pragma once

#include <exception>

namespace pellum {

enum class CryptoError { badFormat, decryptionFailed, kdfFailed, zeroKey };

// Thrown by the sealing and key-derivation functions. Carries no user text:
// callers choose their own message.
class CryptoException : public std::exception {
public:
    explicit CryptoException(CryptoError error)
        : error_(error)
    { }
    CryptoError error() const { return error_; }
    const char *what() const noexcept override;

private:
    CryptoError error_;
};

} // namespace pellum
