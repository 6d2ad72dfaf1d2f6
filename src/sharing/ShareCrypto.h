#pragma once

// The end-to-end cryptography of note sharing: the account's P-256 key pair
// and its text form, the wrapping of a share key for one member ("s1."),
// the associated data that binds sealed values to their share, key version
// and member, the plaintext of a shared note, and safety codes. Stateless;
// every failure is a CryptoException.

#include "platform/P256.h"
#include "vault/JSONValue.h"
#include "vault/Sealing.h"

#include <QByteArray>
#include <QString>

namespace pellum::sharing {

using platform::P256PrivateKey;

// The plaintext of a shared note; keys it does not model are kept in extra.
struct SharedContent {
    QString title;
    QString body;
    QString createdAt;
    QString modifiedAt;
    JSONObject extra;
    friend bool operator==(const SharedContent &, const SharedContent &) = default;
};

inline constexpr char kWrappedKeyPrefix[] = "s1.";
inline constexpr std::size_t kWrappedKeySize = 125;

namespace ShareCrypto {

// Exactly 32 bytes forming a scalar in [1, n); else badFormat.
P256PrivateKey privateKey(std::span<const std::uint8_t> raw);
// A fresh account or ephemeral key.
P256PrivateKey generate();

// The 65 bytes of a public-key text: strict standard base64, 65 bytes,
// first byte 0x04, the one canonical encoding, a point of the curve; else
// badFormat.
Bytes publicKeyBytes(const QString &text);
QString publicKeyText(const P256PrivateKey &key);

} // namespace ShareCrypto

// The 32-byte X coordinate of the shared point. badFormat for a peer that
// is not a valid point, decryptionFailed when the agreement fails.
SymmetricKey ecdhSecret(const P256PrivateKey &key, std::span<const std::uint8_t> peer);

QString shareKeyInfo(const QString &shareID, qint64 keyVersion);
QString shareNoteAAD(const QString &shareID, qint64 keyVersion);

// zeroKey for an all-zero share key (before anything else), badFormat for
// an unusable public key.
QString wrapShareKey(const SymmetricKey &shareKey, const QString &memberPublicKey, const QString &shareID,
    qint64 keyVersion, const QString &memberUserID);
// badFormat for a text that is not "s1." and base64 of 125 bytes, or whose
// plaintext is not 32 bytes; decryptionFailed when it was not made for
// this member, share and key version.
SymmetricKey unwrapShareKey(const QString &wrapped, const P256PrivateKey &own, const QString &shareID,
    qint64 keyVersion, const QString &ownUserID);

// Six groups of five digits; the same for (a, b) and (b, a).
QString safetyCode(const QString &a, const QString &b);

// Sorted keys, unescaped slashes; the four fields win over extra.
QByteArray encodeSharedContent(const SharedContent &content);
// badFormat unless the bytes are one JSON object.
SharedContent decodeSharedContent(QByteArrayView json);

// Sealed with the share key under the note associated data, and opened.
QString sealSharedContent(const SharedContent &content, const SymmetricKey &shareKey, const QString &shareID,
    qint64 keyVersion);
SharedContent openSharedContent(
    const QString &payload, const SymmetricKey &shareKey, const QString &shareID, qint64 keyVersion);

// A fresh random 256-bit share key.
SymmetricKey newShareKey();

namespace detail {
// The wrapping with a given ephemeral key and nonce, for known-answer tests.
QString wrapShareKeyWith(const SymmetricKey &shareKey, const QString &memberPublicKey, const QString &shareID,
    qint64 keyVersion, const QString &memberUserID, const P256PrivateKey &ephemeral,
    std::span<const std::uint8_t> nonce);
} // namespace detail

} // namespace pellum::sharing
