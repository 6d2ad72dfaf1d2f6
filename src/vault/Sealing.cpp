/*
 * Seals bytes with AES-GCM into printable texts, opens them again, and derives the keys this is
 * done with. The password runs through PBKDF2 to a master key, and HKDF splits that into an
 * authentication key and a key that wraps the data key. The associated data is not stored in a
 * sealed text, so whoever opens one must rebuild exactly the string it was sealed with. Opening
 * reports a malformed text as badFormat before any decryption is tried, and a box that does not
 * authenticate as decryptionFailed.
 */
#include "vault/Sealing.h"

#include "platform/Base64.h"
#include "platform/Nonce.h"
#include "platform/SecretText.h"
#include "platform/UnicodeText.h"
#include "vault/PurposeLabels.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>

namespace pellum {
namespace {

// The span borrows the array's memory, so the array must outlive it and stay unmodified meanwhile.
std::span<const std::uint8_t> bytesOf(const QByteArray &a)
{
    return { reinterpret_cast<const std::uint8_t *>(a.constData()), static_cast<std::size_t>(a.size()) };
}

} // namespace

const char *CryptoException::what() const noexcept
{
    switch (error_) {
    case CryptoError::badFormat:
        return "badFormat";
    case CryptoError::decryptionFailed:
        return "decryptionFailed";
    case CryptoError::kdfFailed:
        return "kdfFailed";
    case CryptoError::zeroKey:
        return "zeroKey";
    }
    return "CryptoError";
}

SealedBox makeSealedBox(std::span<const std::uint8_t> combined)
{
    // Also keeps the unsigned subtraction below from wrapping round. A box of exactly 28 bytes
    // passes and has an empty ciphertext.
    if (combined.size() < kMinimumBoxSize)
        throw platform::CryptoLibraryError("sealed box shorter than 28 bytes");
    SealedBox box;
    std::memcpy(box.nonce.data(), combined.data(), platform::kGcmNonceSize);
    const std::size_t ctLen = combined.size() - kMinimumBoxSize;
    box.ciphertext.assign(combined.begin() + platform::kGcmNonceSize,
        combined.begin() + static_cast<std::ptrdiff_t>(platform::kGcmNonceSize + ctLen));
    box.tag.assign(combined.end() - platform::kGcmTagSize, combined.end());
    return box;
}

namespace detail {
namespace {

// "v1." + base64(nonce ‖ ciphertext ‖ tag) as a text of Char units.
template <typename Text, typename Char>
Text sealInto(std::span<const std::uint8_t> plaintext, const SymmetricKey &key, const QString &associatedData,
    std::span<const std::uint8_t> nonce)
{
    // Checked here as well as in seal() and sealBytes(), because the functions taking a nonce can
    // be called directly.
    if (key.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    // The ciphertext is written at the fixed offset 12, so a nonce of another length would leave a
    // gap or be overwritten.
    if (nonce.size() != platform::kGcmNonceSize)
        throw platform::CryptoLibraryError("AES-GCM needs a 12-byte nonce");
    const QByteArray aad = associatedData.toUtf8();
    // nonce ‖ ciphertext ‖ tag, encrypted in place, then base64 straight into
    // the text. Every byte of the buffer is written before it is read.
    const std::size_t combinedLength = platform::kGcmNonceSize + plaintext.size() + platform::kGcmTagSize;
    // A 32-byte plaintext takes 12 + 32 + 16 = 60 bytes here, which become 80 base64 characters
    // and, with the prefix, a text of 83.
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(combinedLength);
    const std::span<const std::uint8_t> combined(buffer.get(), combinedLength);
    std::memcpy(buffer.get(), nonce.data(), nonce.size());
    // Writes the ciphertext and then the tag, filling the buffer to its end behind the nonce.
    platform::aesGcmSealInto(key, nonce, plaintext, bytesOf(aad), buffer.get() + platform::kGcmNonceSize);
    const std::size_t bodyLength = platform::base64EncodedLength(combined.size());
    Text out(static_cast<qsizetype>(3 + bodyLength), Qt::Uninitialized);
    Char *chars = reinterpret_cast<Char *>(out.data());
    chars[0] = Char('v');
    chars[1] = Char('1');
    chars[2] = Char('.');
    platform::base64EncodeTo(combined, chars + 3);
    return out;
}

} // namespace

QString sealWithNonce(std::span<const std::uint8_t> plaintext, const SymmetricKey &key, const QString &associatedData,
    std::span<const std::uint8_t> nonce)
{
    return sealInto<QString, char16_t>(plaintext, key, associatedData, nonce);
}

QByteArray sealBytesWithNonce(std::span<const std::uint8_t> plaintext, const SymmetricKey &key,
    const QString &associatedData, std::span<const std::uint8_t> nonce)
{
    return sealInto<QByteArray, char>(plaintext, key, associatedData, nonce);
}
} // namespace detail

QString seal(std::span<const std::uint8_t> plaintext, const SymmetricKey &key, const QString &associatedData)
{
    if (key.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    // Each sealing draws a new nonce, since repeating one under the same key breaks AES-GCM.
    // Sealing the same plaintext twice therefore gives different texts.
    const auto nonce = platform::randomNonce();
    return detail::sealWithNonce(plaintext, key, associatedData, nonce);
}

QString seal(const QByteArray &plaintext, const SymmetricKey &key, const QString &associatedData)
{
    return seal(bytesOf(plaintext), key, associatedData);
}

QByteArray sealBytes(std::span<const std::uint8_t> plaintext, const SymmetricKey &key, const QString &associatedData)
{
    if (key.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    const auto nonce = platform::randomNonce();
    return detail::sealBytesWithNonce(plaintext, key, associatedData, nonce);
}

QByteArray sealBytes(const QByteArray &plaintext, const SymmetricKey &key, const QString &associatedData)
{
    return sealBytes(bytesOf(plaintext), key, associatedData);
}

namespace {

// Opens the decoded box (nonce ‖ ciphertext ‖ tag) of a sealed text into
// room for its ciphertext's length.
void openBoxInto(std::span<const std::uint8_t> all, const SymmetricKey &key, const QByteArray &aad, std::uint8_t *out,
    platform::GcmOpener &opener)
{
    if (all.size() < kMinimumBoxSize)
        throw CryptoException(CryptoError::badFormat);
    const auto nonce = all.first(platform::kGcmNonceSize);
    const auto tag = all.last(platform::kGcmTagSize);
    const auto ciphertext = all.subspan(platform::kGcmNonceSize, all.size() - kMinimumBoxSize);
    bool ok = false;
    try {
        ok = opener.openInto(key, nonce, ciphertext, tag, bytesOf(aad), out);
    } catch (const platform::CryptoLibraryError &) {
        // A library error while opening is reported like a failed tag, so callers have one
        // exception type to handle.
        ok = false;
    }
    if (!ok)
        throw CryptoException(CryptoError::decryptionFailed);
}

// Opens the decoded box (nonce ‖ ciphertext ‖ tag) of a sealed text.
QByteArray openBox(const std::optional<Bytes> &combined, const SymmetricKey &key, const QString &associatedData)
{
    // An empty optional means the base64 was not strict. The length has to be checked before the
    // subtraction that sizes the output.
    if (!combined || combined->size() < kMinimumBoxSize)
        throw CryptoException(CryptoError::badFormat);
    // GCM does not pad, so the plaintext is exactly as long as the ciphertext.
    QByteArray out(static_cast<qsizetype>(combined->size() - kMinimumBoxSize), Qt::Uninitialized);
    platform::GcmOpener opener;
    openBoxInto(*combined, key, associatedData.toUtf8(), reinterpret_cast<std::uint8_t *>(out.data()), opener);
    return out;
}

} // namespace

QByteArray unseal(const QString &sealed, const SymmetricKey &key, const QString &associatedData)
{
    // Passing this test also proves there are at least three characters, so skipping the prefix
    // stays within the text.
    if (!sealed.startsWith(QLatin1String(kSealedPrefix)))
        throw CryptoException(CryptoError::badFormat);
    const std::u16string_view body(
        reinterpret_cast<const char16_t *>(sealed.utf16()) + 3, static_cast<std::size_t>(sealed.size() - 3));
    return openBox(platform::base64DecodeStrict(body), key, associatedData);
}

QByteArray unseal(QByteArrayView sealed, const SymmetricKey &key, const QString &associatedData)
{
    if (!sealed.startsWith(QByteArrayView(kSealedPrefix)))
        throw CryptoException(CryptoError::badFormat);
    const std::string_view body(sealed.data() + 3, static_cast<std::size_t>(sealed.size() - 3));
    return openBox(platform::base64DecodeStrict(body), key, associatedData);
}

QByteArray unseal(const QByteArray &sealed, const SymmetricKey &key, const QString &associatedData)
{
    return unseal(QByteArrayView(sealed), key, associatedData);
}

UnsealScratch::~UnsealScratch()
{
    wipe();
}

void UnsealScratch::wipe()
{
    // Covers the whole buffer and not just the last plaintext's length. OPENSSL_cleanse is used
    // because a plain memset before the memory is freed may be optimised away.
    if (!plain_.empty())
        OPENSSL_cleanse(plain_.data(), plain_.size());
}

QByteArrayView UnsealScratch::open(QByteArrayView sealed, const SymmetricKey &key, const QString &associatedData)
{
    // Has to come before the resize below: growing the vector can free its old memory, which would
    // then still hold the previous plaintext. It also means that an earlier view is void even when
    // this call throws.
    wipe();
    if (!sealed.startsWith(QByteArrayView(kSealedPrefix)))
        throw CryptoException(CryptoError::badFormat);
    const std::string_view body(sealed.data() + 3, static_cast<std::size_t>(sealed.size() - 3));
    if (!platform::base64DecodeStrictInto(body, box_) || box_.size() < kMinimumBoxSize)
        throw CryptoException(CryptoError::badFormat);
    const std::size_t length = box_.size() - kMinimumBoxSize;
    // The buffer only grows. After a plaintext of 100 bytes, one of 40 leaves it at 100, which is
    // why the returned view takes its length from the box.
    if (plain_.size() < length)
        plain_.resize(length);
    openBoxInto(box_, key, associatedData.toUtf8(), plain_.data(), opener_);
    return QByteArrayView(reinterpret_cast<const char *>(plain_.data()), static_cast<qsizetype>(length));
}

SymmetricKey hkdf(const SymmetricKey &key, const QString &label)
{
    const QByteArray info = label.toUtf8();
    // The label alone separates the keys drawn from one master key, so two purposes must not share
    // a label.
    return platform::hkdfSha256(key.span(), {}, bytesOf(info), 32);
}

SymmetricKey pbkdf2(const QString &password, std::span<const std::uint8_t> salt, std::uint32_t rounds)
{
    // The normal form is a text of its own when it differs from the typed
    // one: both it and the bytes are wiped.
    QString normalized = password.normalized(QString::NormalizationForm_C);
    QByteArray utf8 = normalized.toUtf8();
    platform::wipeText(normalized);
    SymmetricKey out(32);
    const bool ok = platform::pbkdf2HmacSha256(bytesOf(utf8), salt, rounds, out);
    // Wiped before the result is looked at, so that the failing path leaves no password bytes in
    // this array either.
    platform::wipeBytes(utf8);
    if (!ok)
        throw CryptoException(CryptoError::kdfFailed);
    return out;
}

Bytes emailSalt(const QString &normalizedEmail)
{
    // The salt depends on nothing but the address, so it can be worked out again without being
    // stored. Any change to how addresses are normalised would change the salt and every key below
    // it.
    const QByteArray text = (QLatin1String(labels::kEmailSalt) + QLatin1Char(':') + normalizedEmail).toUtf8();
    return platform::sha256(bytesOf(text));
}

QString normalizeEmail(const std::optional<QString> &typed)
{
    // A missing address is treated as an empty one.
    return platform::lowercasedRoot(platform::trimmedWhiteSpace(typed.value_or(QString())));
}

DerivedKeys deriveKeys(const std::optional<QString> &storedNormEmail, const std::optional<QString> &typedEmail,
    const QString &password, std::uint32_t rounds, const std::optional<Bytes> &vaultSalt)
{
    DerivedKeys keys;
    keys.normEmail = storedNormEmail ? *storedNormEmail : normalizeEmail(typedEmail);
    // Needs normEmail to be set already. A vault salt takes the address out of the key derivation
    // altogether.
    const Bytes salt = vaultSalt ? *vaultSalt : emailSalt(keys.normEmail);
    keys.masterKey = pbkdf2(password, salt, rounds);
    keys.authKey = hkdf(keys.masterKey, QLatin1String(labels::kAuthKey));
    keys.kek = hkdf(keys.masterKey, QLatin1String(labels::kKeyEncryptionKey));
    return keys;
}

QString wrapDEK(const SymmetricKey &dataKey, const SymmetricKey &kek)
{
    // seal() checks only the key it seals with, so a zero data key, which is the plaintext here,
    // has to be refused separately.
    if (dataKey.isAllZero())
        throw CryptoException(CryptoError::zeroKey);
    return seal(dataKey.span(), kek, QLatin1String(labels::kDataKey));
}

bool isWellFormedSealedKey(const QString &wrapped)
{
    if (!wrapped.startsWith(QLatin1String(kSealedPrefix)))
        return false;
    const std::u16string_view body(
        reinterpret_cast<const char16_t *>(wrapped.utf16()) + 3, static_cast<std::size_t>(wrapped.size() - 3));
    const auto combined = platform::base64DecodeStrict(body);
    // 12 bytes of nonce, 32 of key and 16 of tag make 60.
    return combined && combined->size() == kMinimumBoxSize + 32;
}

SymmetricKey unwrapDEK(const QString &wrapped, const SymmetricKey &kek)
{
    // With the wrong kek this throws decryptionFailed; the length test below concerns a box that
    // did open but holds something other than a 32-byte key.
    QByteArray plain = unseal(wrapped, kek, QLatin1String(labels::kDataKey));
    if (plain.size() != 32) {
        OPENSSL_cleanse(plain.data(), static_cast<std::size_t>(plain.size()));
        throw CryptoException(CryptoError::badFormat);
    }
    SymmetricKey key(bytesOf(plain));
    // The opened bytes are wiped on both ways out, here once the key has been built from them.
    OPENSSL_cleanse(plain.data(), static_cast<std::size_t>(plain.size()));
    return key;
}

// Works out the length without sealing. 100 bytes make a box of 128, which is 43 groups of three,
// 172 characters and 175 with the prefix. The largest payload within kMaxSealedItemLength is
// 786,401 bytes, giving 1,048,575 characters.
std::optional<qint64> sealedItemLength(qint64 payloadBytes)
{
    if (payloadBytes < 0)
        return std::nullopt;
    qint64 boxed = 0;
    if (__builtin_add_overflow(payloadBytes, qint64(kMinimumBoxSize), &boxed))
        return std::nullopt;
    // Rounds up from the remainder, because adding 2 before dividing could overflow near the top
    // of the range.
    const qint64 groups = boxed / 3 + (boxed % 3 != 0 ? 1 : 0);
    qint64 characters = 0;
    // The multiplication must come first, as the addition works on its result. The 1 taken off is
    // the prefix's terminating zero.
    if (__builtin_mul_overflow(groups, qint64(4), &characters)
        || __builtin_add_overflow(characters, qint64(sizeof kSealedPrefix - 1), &characters))
        return std::nullopt;
    return characters;
}

QString itemAssociatedData(const QString &id, const QString &kind)
{
    // Binds a sealed text to its item: moved to another id or kind, it no longer opens. Id "AB12"
    // with kind "password" gives "pellum.aad.item.v1:ab12:password", so the case of the id does
    // not matter, but that of the kind does.
    return QLatin1String(labels::kItem) + QLatin1Char(':') + platform::lowercasedRoot(id) + QLatin1Char(':') + kind;
}

SymmetricKey randomDataKey()
{
    // The length must agree with the 32 bytes that unwrapDEK() and isWellFormedSealedKey() insist
    // on.
    return platform::randomSecret(32);
}

Bytes newVaultSalt()
{
    // Unlike the e-mail salt this one cannot be worked out again, so it must be kept: without it
    // deriveKeys() cannot reproduce the vault's keys.
    return platform::randomBytes(kVaultSaltSize);
}

} // namespace pellum
