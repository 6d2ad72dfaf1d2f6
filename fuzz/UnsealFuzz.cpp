// Any text handed to unseal either opens or fails with one of its two
// errors; nothing else may happen.
#include "vault/Sealing.h"

#include <cstdlib>

using namespace pellum;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const SymmetricKey key = [] {
        SymmetricKey k(32);
        k.data()[0] = 1;
        return k;
    }();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QString &candidate : { text, QStringLiteral("v1.") + text }) {
        try {
            unseal(candidate, key, QStringLiteral("aad"));
        } catch (const CryptoException &e) {
            if (e.error() != CryptoError::badFormat && e.error() != CryptoError::decryptionFailed)
                std::abort();
        }
    }
    // The same for the bytes as the vault file and the sync records keep them.
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const QByteArray &candidate : { bytes, QByteArray("v1.") + bytes }) {
        try {
            unseal(candidate, key, QStringLiteral("aad"));
        } catch (const CryptoException &e) {
            if (e.error() != CryptoError::badFormat && e.error() != CryptoError::decryptionFailed)
                std::abort();
        }
    }
    return 0;
}
