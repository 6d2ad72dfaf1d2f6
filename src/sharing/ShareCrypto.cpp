/*
 * Seals share keys and shared notes into text and opens them again. To hand a member the share
 * key, an ephemeral key pair and the member's public key agree on a secret, HKDF turns it into a
 * wrapping key, and AES-GCM seals the share key under that. The member reaches the same wrapping
 * key from their private key and the ephemeral point carried in the text. Notes become JSON first
 * and are sealed with the share key itself. Share ID and key version are bound into both forms, so
 * a text moved to another share or version does not open.
 */
#include "sharing/ShareCrypto.h"

#include "platform/Base64.h"
#include "vault/PurposeLabels.h"

#include <algorithm>
#include <stdexcept>

namespace pellum::sharing {
namespace {

// Marked noreturn so that a function may end in a catch block that calls it, with no return value
// after it.
[[noreturn]] void fail(CryptoError error)
{
    throw CryptoException(error);
}

std::u16string_view utf16(const QString &text)
{
    // The view borrows the string's buffer, so the text has to outlive every use of it.
    return { reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()) };
}

QString base64Text(std::span<const std::uint8_t> bytes)
{
    return QString::fromStdString(platform::base64Encode(bytes));
}

std::span<const std::uint8_t> utf8Span(const QByteArray &bytes)
{
    return { reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()) };
}

// The wrapping key: HKDF-SHA256 of the secret, salt E ‖ M, info the
// share-key info text.
SymmetricKey wrappingKey(const SymmetricKey &secret, std::span<const std::uint8_t> ephemeral,
    std::span<const std::uint8_t> member, const QString &info)
{
    // The order, ephemeral point before member point, must be the same when wrapping and
    // unwrapping; swapped, the two sides would derive different keys.
    Bytes salt;
    salt.reserve(ephemeral.size() + member.size());
    salt.insert(salt.end(), ephemeral.begin(), ephemeral.end());
    salt.insert(salt.end(), member.begin(), member.end());
    // Kept in a named local because utf8Span only points into it while the derivation runs.
    const QByteArray infoBytes = info.toUtf8();
    try {
        return platform::hkdfSha256(secret.span(), salt, utf8Span(infoBytes), platform::kAesKeySize);
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::kdfFailed);
    }
}

// Extends the share-key info with the member: for share "abc", version 3 and user "u7" it is the
// label followed by "abc:3:u7".
QString wrapAAD(const QString &shareID, qint64 keyVersion, const QString &userID)
{
    return shareKeyInfo(shareID, keyVersion) + QLatin1Char(':') + userID;
}

// Content over this size is not opened.
constexpr qsizetype kMaxPayloadCharacters = 8 * 1024 * 1024;

} // namespace

namespace ShareCrypto {

P256PrivateKey privateKey(std::span<const std::uint8_t> raw)
{
    // A scalar can be refused in two ways, by an exception or by an empty result; both end as
    // badFormat.
    std::optional<P256PrivateKey> key;
    try {
        key = P256PrivateKey::fromScalar(raw);
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::badFormat);
    }
    if (!key)
        fail(CryptoError::badFormat);
    return std::move(*key);
}

P256PrivateKey generate()
{
    try {
        return P256PrivateKey::generate();
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::kdfFailed);
    }
}

Bytes publicKeyBytes(const QString &text)
{
    const std::optional<Bytes> bytes = platform::base64DecodeStrict(utf16(text));
    // The size is tested before the first byte is read, so an empty result never reaches the
    // index. 0x04 marks an uncompressed point.
    if (!bytes || bytes->size() != platform::kP256PointSize || (*bytes)[0] != 0x04)
        fail(CryptoError::badFormat);
    // 65 bytes leave two spare bits in the last base64 group, so different texts could stand for
    // one key. Encoding again and comparing accepts just one spelling.
    if (base64Text(*bytes) != text)
        fail(CryptoError::badFormat);
    if (!platform::isP256PublicPoint(*bytes))
        fail(CryptoError::badFormat);
    return *bytes;
}

QString publicKeyText(const P256PrivateKey &key)
{
    try {
        return base64Text(key.publicPoint());
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::badFormat);
    }
}

} // namespace ShareCrypto

SymmetricKey ecdhSecret(const P256PrivateKey &key, std::span<const std::uint8_t> peer)
{
    std::optional<platform::SecretBytes> secret;
    try {
        secret = platform::p256SharedSecret(key, peer);
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::decryptionFailed);
    }
    // An empty result means the peer's bytes are no usable point, which is kept apart from an
    // agreement that threw.
    if (!secret)
        fail(CryptoError::badFormat);
    return std::move(*secret);
}

QString shareKeyInfo(const QString &shareID, qint64 keyVersion)
{
    return QString::fromLatin1(labels::kShareKey) + shareID + QLatin1Char(':') + QString::number(keyVersion);
}

// For share "abc" and version 3 this is the label followed by "abc:note:3". The version inside it
// ties a sealed note to the share key of that version.
QString shareNoteAAD(const QString &shareID, qint64 keyVersion)
{
    return QString::fromLatin1(labels::kShare) + shareID + QStringLiteral(":note:") + QString::number(keyVersion);
}

namespace detail {

QString wrapShareKeyWith(const SymmetricKey &shareKey, const QString &memberPublicKey, const QString &shareID,
    qint64 keyVersion, const QString &memberUserID, const P256PrivateKey &ephemeral,
    std::span<const std::uint8_t> nonce)
{
    if (shareKey.isAllZero())
        fail(CryptoError::zeroKey);
    // The fixed buffer below relies on these sizes: a longer key or nonce would write past its
    // part.
    if (shareKey.size() != platform::kAesKeySize || nonce.size() != platform::kGcmNonceSize)
        fail(CryptoError::badFormat);
    const Bytes member = ShareCrypto::publicKeyBytes(memberPublicKey);
    Bytes e;
    try {
        e = ephemeral.publicPoint();
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::badFormat);
    }
    // Ephemeral private key with member's public key here, member's private key with ephemeral
    // public point in unwrapShareKey: both give the same secret.
    const SymmetricKey secret = ecdhSecret(ephemeral, member);
    const SymmetricKey key = wrappingKey(secret, e, member, shareKeyInfo(shareID, keyVersion));
    const QByteArray aad = wrapAAD(shareID, keyVersion, memberUserID).toUtf8();

    // Layout: point 65, nonce 12, ciphertext 32, tag 16, together 125 bytes.
    Bytes combined(kWrappedKeySize);
    std::copy(e.begin(), e.end(), combined.begin());
    std::copy(nonce.begin(), nonce.end(), combined.begin() + platform::kP256PointSize);
    try {
        // Writes ciphertext and tag from offset 77 on, filling the last 48 bytes of the buffer.
        platform::aesGcmSealInto(key, nonce, shareKey.span(), utf8Span(aad),
            combined.data() + platform::kP256PointSize + platform::kGcmNonceSize);
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::badFormat);
    }
    return QString::fromLatin1(kWrappedKeyPrefix) + base64Text(combined);
}

} // namespace detail

QString wrapShareKey(const SymmetricKey &shareKey, const QString &memberPublicKey, const QString &shareID,
    qint64 keyVersion, const QString &memberUserID)
{
    // Tested here as well as in wrapShareKeyWith, so that a zero key is reported before key
    // generation or the random source can fail.
    if (shareKey.isAllZero())
        fail(CryptoError::zeroKey);
    // Key pair and nonce are new for each call, so wrapping the same share key twice gives two
    // different texts.
    const P256PrivateKey ephemeral = ShareCrypto::generate();
    Bytes nonce;
    try {
        nonce = platform::randomBytes(platform::kGcmNonceSize);
    } catch (const std::exception &) {
        fail(CryptoError::badFormat);
    }
    QString wrapped
        = detail::wrapShareKeyWith(shareKey, memberPublicKey, shareID, keyVersion, memberUserID, ephemeral, nonce);
    P256PrivateKey(ephemeral).close();
    return wrapped;
}

SymmetricKey unwrapShareKey(const QString &wrapped, const P256PrivateKey &own, const QString &shareID,
    qint64 keyVersion, const QString &ownUserID)
{
    const QLatin1String prefix(kWrappedKeyPrefix);
    if (!wrapped.startsWith(prefix))
        fail(CryptoError::badFormat);
    const std::optional<Bytes> bytes = platform::base64DecodeStrict(utf16(wrapped).substr(prefix.size()));
    // With the total length fixed, the subspans below cannot run past the end.
    if (!bytes || bytes->size() != kWrappedKeySize)
        fail(CryptoError::badFormat);
    const std::span<const std::uint8_t> all(*bytes);
    const auto e = all.subspan(0, platform::kP256PointSize);
    const auto nonce = all.subspan(platform::kP256PointSize, platform::kGcmNonceSize);
    const auto ciphertext = all.subspan(platform::kP256PointSize + platform::kGcmNonceSize, platform::kAesKeySize);
    // Counted from the end: 125 - 16 = 109, right where the ciphertext stops (77 + 32).
    const auto tag = all.subspan(kWrappedKeySize - platform::kGcmTagSize);

    // The member's own point is not in the text, but it is part of the salt, so it is computed
    // again from the private key.
    Bytes ownPoint;
    try {
        ownPoint = own.publicPoint();
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::badFormat);
    }
    const SymmetricKey secret = ecdhSecret(own, e);
    const SymmetricKey key = wrappingKey(secret, e, ownPoint, shareKeyInfo(shareID, keyVersion));
    const QByteArray aad = wrapAAD(shareID, keyVersion, ownUserID).toUtf8();
    SymmetricKey shareKey(platform::kAesKeySize);
    bool opened = false;
    try {
        opened = platform::aesGcmOpenInto(key, nonce, ciphertext, tag, utf8Span(aad), shareKey.data());
    } catch (const platform::CryptoLibraryError &) {
        fail(CryptoError::badFormat);
    }
    // The tag check fails alike for a different member, share or version and for altered bytes;
    // the caller cannot tell which it was.
    if (!opened)
        fail(CryptoError::decryptionFailed);
    return shareKey;
}

QString safetyCode(const QString &a, const QString &b)
{
    Bytes first = ShareCrypto::publicKeyBytes(a);
    Bytes second = ShareCrypto::publicKeyBytes(b);
    // Puts the smaller key first, which makes the code independent of who computes it.
    if (std::lexicographical_compare(second.begin(), second.end(), first.begin(), first.end()))
        std::swap(first, second);
    // The size less one leaves the label's terminating zero out of the hash.
    Bytes input(labels::kSafetyCode, labels::kSafetyCode + sizeof(labels::kSafetyCode) - 1);
    input.insert(input.end(), first.begin(), first.end());
    input.insert(input.end(), second.begin(), second.end());
    const Bytes digest = platform::sha256(input);
    QString code;
    // Six groups of five digits and five spaces between them.
    code.reserve(35);
    for (int g = 0; g < 6; ++g) {
        std::uint64_t value = 0;
        // Each group reads five digest bytes as one big-endian number, so the six groups use bytes
        // 0 to 29 of the 32.
        for (int i = 0; i < 5; ++i)
            value = (value << 8) | digest[static_cast<std::size_t>(5 * g + i)];
        if (g > 0)
            code += QLatin1Char(' ');
        // The last five decimal digits, padded with zeros: bytes 00 00 01 86 A1 are 100001 and
        // give "00001".
        code += QStringLiteral("%1").arg(value % 100000, 5, 10, QLatin1Char('0'));
    }
    return code;
}

QByteArray encodeSharedContent(const SharedContent &content)
{
    // Starts from the unknown keys, so that the assignments below replace a key of the same name
    // in extra.
    JSONObject object = content.extra;
    object[QStringLiteral("title")] = content.title;
    object[QStringLiteral("body")] = content.body;
    object[QStringLiteral("createdAt")] = content.createdAt;
    object[QStringLiteral("modifiedAt")] = content.modifiedAt;
    try {
        return JSONValue(std::move(object)).serialize();
    } catch (const JSONWriteError &) {
        fail(CryptoError::badFormat);
    }
}

SharedContent decodeSharedContent(QByteArrayView json)
{
    const std::optional<JSONValue> value = JSONValue::parse(json);
    if (!value || !value->isObject())
        fail(CryptoError::badFormat);
    static const std::set<QString> known
        = { QStringLiteral("title"), QStringLiteral("body"), QStringLiteral("createdAt"), QStringLiteral("modifiedAt") };
    const JSONObject &object = value->object();
    SharedContent content;
    // Lenient on purpose of single fields: a missing key or a value that is not a string reads as
    // empty, and the note still opens.
    const auto text = [&](const QString &key) {
        const JSONValue *v = jsonLookup(object, key);
        return v && v->isString() ? v->string() : QString();
    };
    content.title = text(QStringLiteral("title"));
    content.body = text(QStringLiteral("body"));
    content.createdAt = text(QStringLiteral("createdAt"));
    content.modifiedAt = text(QStringLiteral("modifiedAt"));
    // Keys this version does not know survive here and are written back by encodeSharedContent.
    content.extra = jsonWithout(object, known);
    return content;
}

QString sealSharedContent(
    const SharedContent &content, const SymmetricKey &shareKey, const QString &shareID, qint64 keyVersion)
{
    return seal(encodeSharedContent(content), shareKey, shareNoteAAD(shareID, keyVersion));
}

SharedContent openSharedContent(
    const QString &payload, const SymmetricKey &shareKey, const QString &shareID, qint64 keyVersion)
{
    // Measured on the sealed text, before any decryption or parsing; exactly 8388608 characters
    // still pass.
    if (payload.size() > kMaxPayloadCharacters)
        fail(CryptoError::badFormat);
    const QByteArray plain = unseal(payload, shareKey, shareNoteAAD(shareID, keyVersion));
    return decodeSharedContent(plain);
}

SymmetricKey newShareKey()
{
    return platform::randomSecret(platform::kAesKeySize);
}

} // namespace pellum::sharing
