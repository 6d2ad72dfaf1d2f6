#pragma once

#include "platform/Crypto.h"
#include "platform/SecretBytes.h"
#include "vault/CryptoError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace pellum {

using SymmetricKey = platform::SecretBytes;
using platform::Bytes;

inline constexpr std::uint32_t kMasterPasswordRounds = 600'000;
// The length of a device-only vault's own salt.
inline constexpr std::size_t kVaultSaltSize = 32;
inline constexpr char kSealedPrefix[] = "v1.";
inline constexpr std::size_t kMinimumBoxSize = platform::kGcmNonceSize + platform::kGcmTagSize;

// The longest sealed item text ("v1." and the base64 of one box) that the
// server takes for one item: a note or password entry that would seal
// longer is refused before it is stored.
inline constexpr qint64 kMaxSealedItemLength = 1'048'576;

// The length of the sealed item text of a payload whose encoding is the
// given number of bytes; none for a negative count or one whose length does
// not fit in 64 bits.
std::optional<qint64> sealedItemLength(qint64 payloadBytes);

// The nonce, ciphertext and tag of one AES-GCM box.
struct SealedBox {
    std::array<std::uint8_t, platform::kGcmNonceSize> nonce {};
    Bytes ciphertext;
    Bytes tag;
};

// Splits a combined box (nonce ‖ ciphertext ‖ tag). Throws
// platform::CryptoLibraryError when it is shorter than 28 bytes.
SealedBox makeSealedBox(std::span<const std::uint8_t> combined);

// "v1." + base64(nonce ‖ ciphertext ‖ tag). Refuses an all-zero key first.
QString seal(std::span<const std::uint8_t> plaintext, const SymmetricKey &key, const QString &associatedData);
QString seal(const QByteArray &plaintext, const SymmetricKey &key, const QString &associatedData);
// The same text as ASCII bytes, the form the vault file and the sync
// records keep an item's payload in.
QByteArray sealBytes(std::span<const std::uint8_t> plaintext, const SymmetricKey &key, const QString &associatedData);
QByteArray sealBytes(const QByteArray &plaintext, const SymmetricKey &key, const QString &associatedData);
// Throws CryptoException(badFormat | decryptionFailed). A text that is not
// the prefix and strict base64 (any character outside ASCII included) is
// badFormat.
QByteArray unseal(const QString &sealed, const SymmetricKey &key, const QString &associatedData);
QByteArray unseal(QByteArrayView sealed, const SymmetricKey &key, const QString &associatedData);
QByteArray unseal(const QByteArray &sealed, const SymmetricKey &key, const QString &associatedData);

// Opens many sealed texts one after the other into buffers it keeps, so
// that opening a vault's items allocates nothing per item once they have
// grown, with one cipher context that keeps its key while the key stays the
// same. Each plaintext is wiped when the next one is opened and when the
// scratch goes. One thread at a time.
class UnsealScratch {
public:
    UnsealScratch() = default;
    UnsealScratch(const UnsealScratch &) = delete;
    UnsealScratch &operator=(const UnsealScratch &) = delete;
    ~UnsealScratch();

    // What unseal(sealed, key, associatedData) gives, and throws what it
    // throws; the view lasts until the next call.
    QByteArrayView open(QByteArrayView sealed, const SymmetricKey &key, const QString &associatedData);

private:
    void wipe();
    std::vector<std::uint8_t> box_;
    std::vector<std::uint8_t> plain_;
    platform::GcmOpener opener_;
};

// HKDF-SHA256 with an empty salt and the label as info; 32 bytes.
SymmetricKey hkdf(const SymmetricKey &key, const QString &label);
// NFC of the password, its UTF-8 bytes, PBKDF2-HMAC-SHA256, 32 bytes.
SymmetricKey pbkdf2(const QString &password, std::span<const std::uint8_t> salt, std::uint32_t rounds);
// SHA-256 of "<salt label>:<normalised e-mail>".
Bytes emailSalt(const QString &normalizedEmail);

// Trimmed of White_Space at both ends, lowercased without locale rules; no
// Unicode normalisation.
QString normalizeEmail(const std::optional<QString> &typed);

struct DerivedKeys {
    QString normEmail;
    SymmetricKey masterKey;
    SymmetricKey authKey;
    SymmetricKey kek;
};

// The account keys. A known stored normalised e-mail is used unchanged;
// otherwise the typed address is normalised. The salt is the vault's own
// when it has one (a device-only vault's record), else the e-mail salt.
// Slow: call from a background task.
DerivedKeys deriveKeys(const std::optional<QString> &storedNormEmail, const std::optional<QString> &typedEmail,
    const QString &password, std::uint32_t rounds = kMasterPasswordRounds,
    const std::optional<Bytes> &vaultSalt = std::nullopt);

// A new salt of a device-only vault: kVaultSaltSize bytes of the system's
// secure generator. Throws platform::CryptoLibraryError when it fails.
Bytes newVaultSalt();

QString wrapDEK(const SymmetricKey &dataKey, const SymmetricKey &kek);
// Whether the text has the form of a wrapped data key: the prefix, strict
// base64 and exactly one sealed 32-byte key. Opens nothing.
bool isWellFormedSealedKey(const QString &wrapped);
SymmetricKey unwrapDEK(const QString &wrapped, const SymmetricKey &kek);

// "<item label>:<lowercased id>:<kind>".
QString itemAssociatedData(const QString &id, const QString &kind);

SymmetricKey randomDataKey();

namespace detail {
// Sealing with a given nonce, for known-answer tests only.
QString sealWithNonce(std::span<const std::uint8_t> plaintext, const SymmetricKey &key, const QString &associatedData,
    std::span<const std::uint8_t> nonce);
QByteArray sealBytesWithNonce(std::span<const std::uint8_t> plaintext, const SymmetricKey &key,
    const QString &associatedData, std::span<const std::uint8_t> nonce);
} // namespace detail

} // namespace pellum
