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

// Whether the failure is a CryptoException(decryptionFailed): sealed data
// that does not open with the key it was given.
bool isDecryptionFailure(const std::exception_ptr &failure);

} // namespace pellum
