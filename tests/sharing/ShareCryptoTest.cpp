/*
 * Checks the cryptography of sharing: the strict reading of P-256 keys, the wrapping of a share
 * key for one member, the safety code of two public keys and the sealing of shared content. Small
 * helpers build fixed keys and nonces, so that outputs can be compared with stored answers; wraps
 * made with fresh random values are checked by opening them instead. Refusals go through errorOf,
 * which turns a thrown exception into the error code a test compares. No state is shared between
 * the tests.
 */
#include "SharingTestSupport.h"
#include "platform/Base64.h"
#include "platform/P256.h"
#include "sharing/ShareCrypto.h"
#include "vault/PurposeLabels.h"

#include <gtest/gtest.h>

// Known answers, checked against an independent implementation of the
// same construction; they also pin the purpose labels.
#define GOLDEN_WRAP                                                                                              \
    "s1.BIOYHEkBJMfQXSnJIqgV6P0/xDCQT03J6afhD+XaqYjw2oKHVMEDZkScr7MrldJlmG0ZlBG5EyHG/waMgS0jxdyQkZKTlJWWl5iZmptTpZzs9icoVFRDKP/" \
    "zJb714teCf5lMgQ6xKAtAZuaqxTwFgIgvCuX0FkfqHP5AHpk="
#define GOLDEN_CODE "31487 76492 31464 21219 09466 90830"
#define GOLDEN_CONTENT                                                                                           \
    "v1.AQIDBAUGBwgJCgsMcFlkBIdBAbdLlilrbpS68KNDXsaR7IeQ72QEsrMKtW9mswDItbxm/OiHoSg6uEiFgnHV+htnVgjJW8Md5SG7pCN0Z12cNAc5cbiYFXytP+" \
    "CH1ny6UQCdqJC4IEcQMQuHA1sg5fDkJKIvuG5xiA8B3OKbiGy6z5xwqnrg1Z2XlY1TbkY="

namespace pellum::sharing {
namespace {

// Consecutive byte values from start on, wrapping after 255: filled(3, 0xFE) is FE FF 00.
Bytes filled(std::size_t n, std::uint8_t start)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// start is the first byte of the scalar: keyFrom(1) has the bytes 01 02 up to 20 in hexadecimal.
// The starts used here lie far below the order of the curve, so privateKey takes them.
P256PrivateKey keyFrom(std::uint8_t start)
{
    return ShareCrypto::privateKey(filled(32, start));
}

QString keyText(std::uint8_t start)
{
    return ShareCrypto::publicKeyText(keyFrom(start));
}

// Turns a refusal into its error code. Without an exception it adds a failure and still has to
// return something; no test here expects kdfFailed, so the comparison fails too. Exceptions of
// other types pass through.
CryptoError errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const CryptoException &e) {
        return e.error();
    }
    ADD_FAILURE() << "no CryptoException";
    return CryptoError::kdfFailed;
}

TEST(ShareCrypto, PurposeLabelsNeverChange)
{
    EXPECT_STREQ(labels::kShareKey, "pellum.hkdf.share-key.v1:");
    EXPECT_STREQ(labels::kShare, "pellum.aad.share.v1:");
    EXPECT_STREQ(labels::kSharePrivate, "pellum.aad.share-private.v1");
    EXPECT_STREQ(labels::kShareCache, "pellum.aad.share-cache.v1");
    EXPECT_STREQ(labels::kSafetyCode, "pellum.safety-code.v1");
    EXPECT_EQ(shareKeyInfo(QStringLiteral("abc"), 12), QStringLiteral("pellum.hkdf.share-key.v1:abc:12"));
    EXPECT_EQ(shareNoteAAD(QStringLiteral("abc"), 3), QStringLiteral("pellum.aad.share.v1:abc:note:3"));
}

TEST(ShareCrypto, ScalarsOutsideOneToOrderAreRefused)
{
    // n of P-256.
    const Bytes order = *platform::base64DecodeStrict(std::string_view("/////wAAAAD//////////7zm+q2nF56E87nKwvxjJVE="));
    Bytes belowOrder = order;
    // The order is an odd prime, so its last byte is not zero and one can be taken off without a
    // borrow. The result is the largest valid scalar.
    belowOrder[31] -= 1;
    Bytes one(32, 0);
    one[31] = 1;
    EXPECT_EQ(errorOf([] { ShareCrypto::privateKey(Bytes(32, 0)); }), CryptoError::badFormat);
    EXPECT_EQ(errorOf([&] { ShareCrypto::privateKey(order); }), CryptoError::badFormat);
    EXPECT_EQ(errorOf([] { ShareCrypto::privateKey(Bytes(31, 7)); }), CryptoError::badFormat);
    EXPECT_EQ(errorOf([] { ShareCrypto::privateKey(Bytes(33, 7)); }), CryptoError::badFormat);
    EXPECT_NO_THROW(ShareCrypto::privateKey(belowOrder));
    // d = 1 gives the generator itself.
    EXPECT_EQ(ShareCrypto::publicKeyText(ShareCrypto::privateKey(one)),
        QStringLiteral("BGsX0fLhLEJH+Lzm5WOkQPJ3A32BLeszoPShOUXYmMKWT+NC4v4af5uO5+tKfA+eFivOM1drMV7Oy7ZAaDe/UfU="));
}

TEST(ShareCrypto, PublicKeyTextIsCheckedStrictly)
{
    const QString good = keyText(1);
    // An uncompressed point has 65 bytes: one prefix byte, 32 for X and 32 for Y. Base64 makes 88
    // characters of that, with a single '=' at the end.
    ASSERT_EQ(good.size(), 88);
    Bytes point = ShareCrypto::publicKeyBytes(good);
    Bytes prefixed02 = point;
    prefixed02[0] = 0x02;
    Bytes offCurve = point;
    // For one X only two values of Y lie on the curve, Y and p - Y; changing the lowest bit hits
    // neither.
    offCurve[64] ^= 1;
    Bytes compressed(point.begin(), point.begin() + 33);
    // A well-formed compressed point: 02 for an even Y, 03 for an odd one, then X. It is refused
    // all the same, since only the 65-byte form is taken.
    compressed[0] = static_cast<std::uint8_t>(0x02 + (point[64] & 1));
    QString nonCanonical = good;
    // The last symbol carries two unused bits ('=' follows): another symbol
    // with the same high bits decodes to the same bytes.
    const QChar last = good.at(86);
    nonCanonical[86] = last == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    const auto text = [](const Bytes &b) { return QString::fromStdString(platform::base64Encode(b)); };
    const QString cases[] = {
        good + QLatin1Char('\n'),
        good.left(87),
        nonCanonical,
        text(compressed),
        text(prefixed02),
        text(offCurve),
        QString(),
        QStringLiteral("not base64!"),
    };
    for (const QString &c : cases) {
        EXPECT_EQ(errorOf([&] { ShareCrypto::publicKeyBytes(c); }), CryptoError::badFormat) << c.toStdString();
        EXPECT_EQ(errorOf([&] { safetyCode(good, c); }), CryptoError::badFormat);
    }
    EXPECT_FALSE(platform::isP256PublicPoint(compressed));
}

TEST(ShareCrypto, WrapGoldenVectorAndRoundTrip)
{
    const SymmetricKey shareKey(filled(32, 0x40));
    const P256PrivateKey member = keyFrom(2);
    const P256PrivateKey ephemeral = keyFrom(3);
    const Bytes nonce = filled(12, 0x90);
    const QString wrapped = detail::wrapShareKeyWith(shareKey, ShareCrypto::publicKeyText(member),
        QStringLiteral("share-1"), 4, QStringLiteral("user-b"), ephemeral, nonce);
    // 125 bytes make 168 Base64 characters, and the prefix s1. adds three.
    ASSERT_EQ(wrapped.size(), 171);
    EXPECT_TRUE(wrapped.startsWith(QStringLiteral("s1.")));
    EXPECT_EQ(wrapped, QStringLiteral(GOLDEN_WRAP));
    EXPECT_EQ(unwrapShareKey(wrapped, member, QStringLiteral("share-1"), 4, QStringLiteral("user-b")), shareKey);
}

TEST(ShareCrypto, AWrapOpensOnlyForItsMemberShareAndVersion)
{
    const SymmetricKey shareKey = newShareKey();
    const P256PrivateKey a = keyFrom(5);
    const P256PrivateKey b = keyFrom(6);
    const QString id = QStringLiteral("s");
    const QString first = wrapShareKey(shareKey, ShareCrypto::publicKeyText(a), id, 1, QStringLiteral("a"));
    const QString second = wrapShareKey(shareKey, ShareCrypto::publicKeyText(a), id, 1, QStringLiteral("a"));
    // Same inputs, different text: each wrap draws fresh random values, so two wraps cannot be
    // compared as strings, only opened.
    EXPECT_NE(first, second);
    EXPECT_EQ(unwrapShareKey(second, a, id, 1, QStringLiteral("a")), shareKey);

    // The first two rows use the wrong private key. The last three use the right one and change
    // only version, share or user, so their refusal shows that these three are bound into the
    // wrap.
    struct Case {
        const P256PrivateKey *key;
        QString share;
        qint64 version;
        QString user;
    } wrong[] = {
        { &b, id, 1, QStringLiteral("b") },
        { &b, id, 1, QStringLiteral("a") },
        { &a, id, 2, QStringLiteral("a") },
        { &a, QStringLiteral("t"), 1, QStringLiteral("a") },
        { &a, id, 1, QStringLiteral("b") },
    };
    for (const Case &c : wrong)
        EXPECT_EQ(errorOf([&] { unwrapShareKey(first, *c.key, c.share, c.version, c.user); }),
            CryptoError::decryptionFailed);
}

TEST(ShareCrypto, MalformedWrapsAreRefusedBeforeKeyAgreement)
{
    const P256PrivateKey a = keyFrom(5);
    // 124, 125 and 126 bytes all become 168 characters, so the length has to be checked on the
    // decoded bytes.
    const auto wrapOf = [](std::size_t n) {
        return QStringLiteral("s1.") + QString::fromStdString(platform::base64Encode(filled(n, 4)));
    };
    const QString valid = wrapShareKey(newShareKey(), ShareCrypto::publicKeyText(a), QStringLiteral("s"), 1,
        QStringLiteral("a"));
    const QString cases[] = { wrapOf(124), wrapOf(126), valid.mid(3), QStringLiteral("s2.") + valid.mid(3),
        valid + QLatin1Char('\n'), QStringLiteral("s1.") };
    for (const QString &c : cases)
        EXPECT_EQ(errorOf([&] { unwrapShareKey(c, a, QStringLiteral("s"), 1, QStringLiteral("a")); }),
            CryptoError::badFormat);
    // The public key text is bad in both calls. This one expects zeroKey, so the share key is
    // checked before the public key.
    EXPECT_EQ(errorOf([&] {
        wrapShareKey(SymmetricKey(32), QStringLiteral("bad"), QStringLiteral("s"), 1, QStringLiteral("a"));
    }),
        CryptoError::zeroKey);
    EXPECT_EQ(errorOf([&] {
        wrapShareKey(newShareKey(), QStringLiteral("bad"), QStringLiteral("s"), 1, QStringLiteral("a"));
    }),
        CryptoError::badFormat);
}

TEST(ShareCrypto, SafetyCodeGoldenVectorIsSymmetric)
{
    const QString a = keyText(7);
    const QString b = keyText(8);
    const QString code = safetyCode(a, b);
    EXPECT_EQ(code, safetyCode(b, a));
    EXPECT_EQ(code, QStringLiteral(GOLDEN_CODE));
    // Six groups of five digits and five spaces: 30 + 5 = 35, with the spaces at 5, 11 and so on
    // in steps of six.
    ASSERT_EQ(code.size(), 35);
    for (int i : { 5, 11, 17, 23, 29 })
        EXPECT_EQ(code.at(i), QLatin1Char(' '));
    EXPECT_EQ(safetyCode(a, a).size(), 35);
}

TEST(ShareCrypto, ECDHKeepsLeadingZeros)
{
    // Among many agreements some X coordinates begin with a zero byte; all
    // secrets are 32 bytes and both sides agree. The peers are fixed keys,
    // so the search ends at the same agreement every run.
    const P256PrivateKey a = keyFrom(9);
    int zeros = 0;
    for (int i = 0; i < 4000 && zeros == 0; ++i) {
        // The counter fills the last two bytes of the scalar, high byte first: i = 300 gives 1 and
        // 44. The first byte stays 40, which keeps each scalar below the order.
        Bytes scalar = filled(32, 40);
        scalar[30] = static_cast<std::uint8_t>(i >> 8);
        scalar[31] = static_cast<std::uint8_t>(i);
        const P256PrivateKey b = ShareCrypto::privateKey(scalar);
        const SymmetricKey ab = ecdhSecret(a, b.publicPoint());
        ASSERT_EQ(ab.size(), 32U);
        ASSERT_EQ(ab, ecdhSecret(b, a.publicPoint()));
        // About one secret in 256 begins with a zero byte, so 4000 tries are ample. An
        // implementation that dropped the byte would give 31 bytes and fail the size check above.
        zeros += ab[0] == 0;
    }
    EXPECT_GT(zeros, 0);
}

TEST(ShareCrypto, ClosedKeysCannotBeUsed)
{
    P256PrivateKey a = keyFrom(10);
    P256PrivateKey copy = a;
    const Bytes peer = keyFrom(11).publicPoint();
    // The copy shares the key with a, so closing one closes both.
    a.close();
    EXPECT_FALSE(copy.valid());
    EXPECT_EQ(errorOf([&] { ecdhSecret(copy, peer); }), CryptoError::decryptionFailed);
}

TEST(ShareCrypto, SharedContentKeepsUnknownKeysAndGoldenSealing)
{
    const SharedContent empty = decodeSharedContent("{}");
    EXPECT_EQ(empty, SharedContent {});
    EXPECT_EQ(errorOf([] { decodeSharedContent("[1]"); }), CryptoError::badFormat);
    EXPECT_EQ(errorOf([] { decodeSharedContent("\"text\""); }), CryptoError::badFormat);

    // A title that is not text reads as empty and does not go into extra; only zeta does. Encoding
    // writes the four known keys even when they are empty, and the keys come out sorted.
    const SharedContent odd = decodeSharedContent(R"({"title":5,"body":"b/c","zeta":[1,true]})");
    EXPECT_EQ(odd.title, QString());
    EXPECT_EQ(odd.body, QStringLiteral("b/c"));
    ASSERT_EQ(odd.extra.size(), 1U);
    EXPECT_EQ(encodeSharedContent(odd),
        QByteArray(R"({"body":"b/c","createdAt":"","modifiedAt":"","title":"","zeta":[1,true]})"));

    SharedContent shadowed;
    shadowed.title = QStringLiteral("real");
    // An unknown key must not replace a known field of the same name when the content is written.
    shadowed.extra[QStringLiteral("title")] = JSONValue(QStringLiteral("shadow"));
    EXPECT_EQ(decodeSharedContent(encodeSharedContent(shadowed)).title, QStringLiteral("real"));

    const SymmetricKey key(filled(32, 0x11));
    const SharedContent content { QStringLiteral("Başlık"), QStringLiteral("gövde"),
        QStringLiteral("2024-03-05T14:07:09.123Z"), QStringLiteral("2024-03-05T14:07:09.123Z"), {} };
    // Both temporaries live until the end of this full expression. A span kept in a variable of
    // its own would point into freed memory.
    const QString sealed = pellum::detail::sealWithNonce(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(encodeSharedContent(content).constData()),
            static_cast<std::size_t>(encodeSharedContent(content).size())),
        key, shareNoteAAD(QStringLiteral("share-1"), 2), filled(12, 1));
    EXPECT_EQ(sealed, QStringLiteral(GOLDEN_CONTENT));
    EXPECT_EQ(openSharedContent(sealed, key, QStringLiteral("share-1"), 2), content);
    EXPECT_EQ(errorOf([&] { openSharedContent(sealed, key, QStringLiteral("share-1"), 3); }),
        CryptoError::decryptionFailed);
    EXPECT_EQ(errorOf([&] { openSharedContent(QString(8 * 1024 * 1024 + 1, QLatin1Char('A')), key, {}, 1); }),
        CryptoError::badFormat);
}

} // namespace
} // namespace pellum::sharing
