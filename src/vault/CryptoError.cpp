#include "vault/CryptoError.h"

namespace pellum {

bool isDecryptionFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CryptoException &e) {
        return e.error() == CryptoError::decryptionFailed;
    } catch (...) {
        // Only a question of kind: the caller still holds the failure and
        // hands it on or shows it.
        return false;
    }
}

} // namespace pellum
