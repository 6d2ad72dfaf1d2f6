/*
 * Checks how vault data is sealed, opened and keyed. A sealed text is "v1." followed by the base64
 * of nonce, ciphertext and tag, and it opens only with the key and associated data it was sealed
 * with. Password and e-mail, or a vault's own salt, give a master key, and from the same
 * derivation come an authentication key and the key that wraps the data key; the data key then
 * seals the items. The tests take these steps one at a time with small iteration counts, and the
 * golden test at the end runs the whole chain against committed data.
 */
#include "vault/Sealing.h"
#include "ai/HexString.h"
#include "platform/Base64.h"
#include "vault/PurposeLabels.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <set>
#include <string>

using namespace pellum;

namespace {

// Gives 32 consecutive byte values, so keyOf(1) holds 1 to 32 and keyOf(2) holds 2 to 33.
// Different starting values give different keys, and none is all zero, which seal would refuse.
SymmetricKey keyOf(std::uint8_t first)
{
    SymmetricKey k(32);
    for (std::size_t i = 0; i < 32; ++i)
        k.data()[i] = static_cast<std::uint8_t>(first + i);
    return k;
}

// Converts each char to an unsigned byte with the same bits, so UTF-8 bytes above 0x7f come
// through unchanged.
Bytes bytesOf(const QByteArray &a)
{
    return Bytes(a.begin(), a.end());
}

// Returns the error that unseal threw. If it threw nothing, the failure is recorded and kdfFailed
// is returned, a value no caller here expects, so the caller's comparison fails as well.
CryptoError unsealError(const QString &sealed, const SymmetricKey &key, const QString &aad)
{
    try {
        unseal(sealed, key, aad);
    } catch (const CryptoException &e) {
        return e.error();
    }
    ADD_FAILURE() << "unseal succeeded for " << sealed.toStdString();
    return CryptoError::kdfFailed;
}

// A sealed string whose box is the given bytes.
QString sealedOfBox(const Bytes &box)
{
    // Nothing is encrypted here, so a test can build boxes that seal would not produce, such as
    // one too short to hold a nonce and a tag.
    return QStringLiteral("v1.") + QString::fromStdString(platform::base64Encode(box));
}

const QString kAad = QStringLiteral("aad");

} // namespace

TEST(Seal, EmptyPlaintextRoundTripsAndHasTheMinimumLength)
{
    const auto key = keyOf(1);
    const QString sealed = seal(QByteArray(), key, kAad);
    EXPECT_TRUE(sealed.startsWith(QStringLiteral("v1.")));
    // An empty text still carries a 12-byte nonce and a 16-byte tag. Those 28 bytes take ten
    // base64 groups of four characters, which makes 40, and the prefix adds 3.
    EXPECT_EQ(sealed.size(), 3 + 40);
    EXPECT_EQ(unseal(sealed, key, kAad), QByteArray());
}

TEST(Seal, SamePlaintextSealsDifferentlyEachTime)
{
    const auto key = keyOf(1);
    const QByteArray plain("secret");
    const QString a = seal(plain, key, kAad);
    const QString b = seal(plain, key, kAad);
    // The nonce differs from call to call and travels inside the box, which is why two different
    // texts both open to the same plaintext.
    EXPECT_NE(a, b);
    EXPECT_EQ(unseal(a, key, kAad), plain);
    EXPECT_EQ(unseal(b, key, kAad), plain);
}

TEST(Seal, RefusesAnAllZeroKeyBeforeAnythingElse)
{
    const SymmetricKey zero(32);
    // The empty plaintext is tried too, so the key check cannot depend on there being something to
    // encrypt.
    for (const QByteArray &plain : { QByteArray(), QByteArray("x") }) {
        try {
            seal(plain, zero, kAad);
            ADD_FAILURE() << "sealed with a zero key";
        } catch (const CryptoException &e) {
            EXPECT_EQ(e.error(), CryptoError::zeroKey);
        }
    }
    // A key with no bytes at all is reported with the same error as a zero key, not as a wrong
    // length.
    try {
        seal(QByteArray("x"), SymmetricKey(), kAad);
        ADD_FAILURE() << "sealed with an empty key";
    } catch (const CryptoException &e) {
        EXPECT_EQ(e.error(), CryptoError::zeroKey);
    }
    // Here the wrapping key is good and the key being wrapped is zero, so wrapDEK has to check its
    // content as well as its key.
    try {
        wrapDEK(SymmetricKey(32), keyOf(1));
        ADD_FAILURE() << "wrapped a zero data key";
    } catch (const CryptoException &e) {
        EXPECT_EQ(e.error(), CryptoError::zeroKey);
    }
}

// Separates the two ways of failing: badFormat for a text that cannot be taken apart into a box,
// decryptionFailed for a well-formed box whose tag does not verify.
TEST(Unseal, ErrorTable)
{
    const auto key = keyOf(1);
    const QString good = seal(QByteArray("hello"), key, kAad);
    const QString body = good.mid(3);
    // 27 bytes is one short of nonce plus tag and fails on its form. 28 bytes is a complete box
    // with an empty ciphertext, so it gets as far as the tag and fails there.
    const Bytes box27(27, 7);
    const Bytes box28(28, 7);

    struct Case {
        const char *name;
        QString sealed;
        CryptoError expected;
    };
    // The 29-byte box is chosen for its padding: 29 is nine groups of three and two bytes over, so
    // its base64 ends in a single "=", which chopped(1) removes. The inner space is inserted and
    // lengthens the text, while the non-ASCII letter replaces a character and keeps the length.
    const Case cases[] = {
        { "capital prefix", QStringLiteral("V1.") + body, CryptoError::badFormat },
        { "other prefix", QStringLiteral("v2.") + body, CryptoError::badFormat },
        { "no prefix", body, CryptoError::badFormat },
        { "shorter than the prefix", QStringLiteral("v1"), CryptoError::badFormat },
        { "empty", QString(), CryptoError::badFormat },
        { "trailing newline", good + QLatin1Char('\n'), CryptoError::badFormat },
        { "inner space", good.left(10) + QLatin1Char(' ') + good.mid(10), CryptoError::badFormat },
        { "missing padding", sealedOfBox(Bytes(29, 1)).chopped(1), CryptoError::badFormat },
        { "non-ASCII in the body", good.left(10) + QChar(0x00e9) + good.mid(11), CryptoError::badFormat },
        { "27-byte box", sealedOfBox(box27), CryptoError::badFormat },
        { "28-byte box with a wrong tag", sealedOfBox(box28), CryptoError::decryptionFailed },
        { "altered ciphertext",
            [&] {
                auto b = *platform::base64DecodeStrict(body.toStdString());
                // Bytes 0 to 11 are the nonce and "hello" fills 12 to 16, so this flips one bit in
                // the second ciphertext byte and leaves nonce and tag as they were.
                b[13] ^= 0x01;
                return sealedOfBox(b);
            }(),
            CryptoError::decryptionFailed },
    };
    for (const auto &c : cases)
        EXPECT_EQ(unsealError(c.sealed, key, kAad), c.expected) << c.name;

    // The text is intact in these two checks; only the key, or one letter of the associated data,
    // differs from what it was sealed with.
    EXPECT_EQ(unsealError(good, keyOf(2), kAad), CryptoError::decryptionFailed) << "wrong key";
    EXPECT_EQ(unsealError(good, key, QStringLiteral("aae")), CryptoError::decryptionFailed) << "wrong aad";
}

// One scratch opening texts of every length one after the other (longer,
// then shorter, then failing, then good again) gives what unseal gives and
// fails as it fails.
TEST(Unseal, ScratchOpensWhatUnsealOpens)
{
    const auto key = keyOf(1);
    UnsealScratch scratch;
    // Going from 3000 to 17 and from 65536 to 0 would show bytes or a length left over from the
    // longer text before.
    for (const int length : { 0, 1, 3000, 17, 2, 65536, 0, 5 }) {
        QByteArray plain(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i)
            plain[i] = static_cast<char>(i * 31 + length);
        const QByteArray sealed = sealBytes(plain, key, kAad);
        // The result is a view that owns no bytes, so both comparisons are made before the scratch
        // is used again.
        const QByteArrayView opened = scratch.open(sealed, key, kAad);
        EXPECT_EQ(opened, QByteArrayView(unseal(sealed, key, kAad))) << length;
        EXPECT_EQ(opened, QByteArrayView(plain)) << length;

        // Does for the scratch what unsealError does for unseal, with the same kdfFailed result
        // when the text opened after all.
        const auto failure = [&](const QByteArray &text, const SymmetricKey &k, const QString &aad) {
            try {
                scratch.open(text, k, aad);
            } catch (const CryptoException &e) {
                return e.error();
            }
            ADD_FAILURE() << "opened " << text.toStdString();
            return CryptoError::kdfFailed;
        };
        EXPECT_EQ(failure(sealed, keyOf(2), kAad), CryptoError::decryptionFailed) << length;
        EXPECT_EQ(failure(sealed, key, QStringLiteral("aae")), CryptoError::decryptionFailed) << length;
        // Padded base64 has a length divisible by four, so dropping one character breaks the form
        // whatever the plaintext length was.
        EXPECT_EQ(failure(sealed.chopped(1), key, kAad), CryptoError::badFormat) << length;
        EXPECT_EQ(failure(QByteArray("v2.") + sealed.mid(3), key, kAad), CryptoError::badFormat) << length;
        // Valid base64, but it decodes to three bytes, far below the 28 a box needs.
        EXPECT_EQ(failure(QByteArray("v1.AAAA"), key, kAad), CryptoError::badFormat) << length;
    }
}

TEST(ItemAssociatedData, BindsIdAndKindWithTheIdLowercased)
{
    const auto key = keyOf(9);
    const QString id = QStringLiteral("4F1C2A9E-0000-4000-8000-00000000ABCD");
    EXPECT_EQ(itemAssociatedData(id, QStringLiteral("note")),
        QStringLiteral("pellum.aad.item.v1:4f1c2a9e-0000-4000-8000-00000000abcd:note"));
    // Sealed under the id in capitals and opened under the lowercase one, so the spelling of an id
    // does not matter. A sealed text placed under another id or another kind does not open.
    const QString sealed = seal(QByteArray("{}"), key, itemAssociatedData(id, QStringLiteral("note")));
    EXPECT_EQ(unseal(sealed, key, itemAssociatedData(id.toLower(), QStringLiteral("note"))), QByteArray("{}"));
    EXPECT_EQ(
        unsealError(sealed, key, itemAssociatedData(id, QStringLiteral("password"))), CryptoError::decryptionFailed);
    EXPECT_EQ(unsealError(sealed, key, itemAssociatedData(QStringLiteral("other"), QStringLiteral("note"))),
        CryptoError::decryptionFailed);
}

TEST(WrappedDataKey, RoundTripAndLengthChecks)
{
    const auto dek = randomDataKey();
    const auto kek = keyOf(3);
    EXPECT_EQ(unwrapDEK(wrapDEK(dek, kek), kek), dek);
    for (int length : { 31, 33, 0 }) {
        // Sealed with the data key's own label, so the box opens and the length check is what
        // refuses it. With another label the error would be decryptionFailed, as it is for the
        // wrong key below.
        const QString wrapped = seal(QByteArray(length, 'k'), kek, QLatin1String(labels::kDataKey));
        try {
            unwrapDEK(wrapped, kek);
            ADD_FAILURE() << length;
        } catch (const CryptoException &e) {
            EXPECT_EQ(e.error(), CryptoError::badFormat) << length;
        }
    }
    try {
        unwrapDEK(wrapDEK(dek, kek), keyOf(4));
        ADD_FAILURE();
    } catch (const CryptoException &e) {
        EXPECT_EQ(e.error(), CryptoError::decryptionFailed);
    }
}

TEST(MakeSealedBox, SplitsNonceCiphertextAndTag)
{
    // Each byte holds its own index, so the values show where the cuts fall: 0 to 11 is the nonce,
    // 12 and 13 the ciphertext, 14 to 29 the tag.
    Bytes combined(30);
    for (std::size_t i = 0; i < combined.size(); ++i)
        combined[i] = static_cast<std::uint8_t>(i);
    const auto box = makeSealedBox(combined);
    EXPECT_EQ(box.nonce[0], 0);
    EXPECT_EQ(box.nonce[11], 11);
    EXPECT_EQ(box.ciphertext, Bytes({ 12, 13 }));
    EXPECT_EQ(box.tag.front(), 14);
    EXPECT_EQ(box.tag.size(), 16u);
    // A short box throws the library's own error type at this level; the error table above expects
    // badFormat for the same length when it comes through unseal.
    EXPECT_THROW(makeSealedBox(Bytes(27)), platform::CryptoLibraryError);
}

TEST(KeyDerivation, PasswordsAreComposedEmailsAreNot)
{
    const QString composed = QStringLiteral("parol\u00e1"); // precomposed á
    const QString decomposed = QStringLiteral("parola\u0301"); // a + combining acute
    ASSERT_NE(composed, decomposed);
    const Bytes salt = emailSalt(QStringLiteral("a@b.c"));
    // The same visible password can be typed in either form, depending on the keyboard or system,
    // and must give the same key. Two iterations are enough here because only equality is tested.
    EXPECT_EQ(pbkdf2(composed, salt, 2), pbkdf2(decomposed, salt, 2));
    EXPECT_FALSE(emailSalt(QStringLiteral("jos\u00e9@x.org")) == emailSalt(QStringLiteral("jose\u0301@x.org")));

    // The password is the same in both calls, so the different keys come from the e-mail alone.
    // Composing e-mails as well would change the keys of an account whose address was entered in
    // decomposed form.
    const auto a = deriveKeys(std::nullopt, QStringLiteral("jos\u00e9@x.org"), composed, 2);
    const auto b = deriveKeys(std::nullopt, QStringLiteral("jose\u0301@x.org"), composed, 2);
    EXPECT_NE(a.normEmail, b.normEmail);
    EXPECT_FALSE(a.kek == b.kek);
}

TEST(KeyDerivation, EmailNormalisationTable)
{
    struct Case {
        std::optional<QString> typed;
        QString expected;
    };
    const Case cases[] = {
        { QStringLiteral("  Ayse@Example.COM\n"), QStringLiteral("ayse@example.com") },
        { QStringLiteral("\u00a0\u2003x@y.z\u2029"), QStringLiteral("x@y.z") },
        // Locale-independent full case mapping: never the Turkish dotless i.
        { QStringLiteral("IRMAK@X.ORG"), QStringLiteral("irmak@x.org") },
        { QStringLiteral("\u0130@x.org"), QStringLiteral("i\u0307@x.org") },
        { std::nullopt, QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizeEmail(c.typed), c.expected) << c.typed.value_or(QStringLiteral("<none>")).toStdString();

    // deriveKeys normalises the typed address itself, so a caller may pass it as entered and still
    // get the same three keys.
    const auto typed = deriveKeys(std::nullopt, QStringLiteral(" Ayse@Example.com\n"), QStringLiteral("pw"), 2);
    const auto clean = deriveKeys(std::nullopt, QStringLiteral("ayse@example.com"), QStringLiteral("pw"), 2);
    EXPECT_EQ(typed.normEmail, QStringLiteral("ayse@example.com"));
    EXPECT_EQ(typed.masterKey, clean.masterKey);
    EXPECT_EQ(typed.authKey, clean.authKey);
    EXPECT_EQ(typed.kek, clean.kek);
    EXPECT_FALSE(typed.authKey == typed.kek);

    // A stored normalised e-mail is used as it is.
    const auto stored = deriveKeys(QStringLiteral("local"), QStringLiteral("ignored@x"), QStringLiteral("pw"), 2);
    EXPECT_EQ(stored.normEmail, QStringLiteral("local"));
}

// A vault's own salt takes the place of the e-mail salt and nothing else:
// without one the keys are those of the e-mail salt, as every older vault
// has them; with one they are PBKDF2 over that salt.
TEST(KeyDerivation, AVaultsOwnSaltTakesThePlaceOfTheEmailSalt)
{
    const QString password = QStringLiteral("parola");
    const auto older = deriveKeys(QStringLiteral("local"), std::nullopt, password, 2);
    EXPECT_EQ(older.masterKey, pbkdf2(password, emailSalt(QStringLiteral("local")), 2));
    // Passing no salt explicitly must equal leaving the argument out.
    EXPECT_EQ(deriveKeys(QStringLiteral("local"), std::nullopt, password, 2, std::nullopt).kek, older.kek);

    const Bytes first = newVaultSalt();
    const Bytes second = newVaultSalt();
    ASSERT_EQ(first.size(), kVaultSaltSize);
    EXPECT_NE(first, second);
    const auto own = deriveKeys(QStringLiteral("local"), std::nullopt, password, 2, first);
    // The vault's salt changes the keys but not the normalised e-mail that is returned with them.
    EXPECT_EQ(own.normEmail, QStringLiteral("local"));
    EXPECT_EQ(own.masterKey, pbkdf2(password, first, 2));
    EXPECT_FALSE(own.kek == older.kek);
    EXPECT_FALSE(own.kek == deriveKeys(QStringLiteral("local"), std::nullopt, password, 2, second).kek);
}

TEST(PurposeLabels, AreDistinctVersionedAscii)
{
    const std::string all[]
        = { labels::kEmailSalt, labels::kAuthKey, labels::kKeyEncryptionKey, labels::kDataKey, labels::kItem };
    std::set<std::string> seen;
    for (const auto &label : all) {
        // insert reports false for a label already in the set, which is how a duplicate shows.
        EXPECT_TRUE(seen.insert(label).second) << label;
        EXPECT_NE(label.find(".v1"), std::string::npos) << label;
        // Allows 0x21 to 0x7e, so spaces and control characters fail. A byte beyond ASCII fails
        // too, whether char is signed or not: it is either negative or above 0x7f.
        for (char c : label)
            EXPECT_TRUE(c > 0x20 && c < 0x7f) << label;
    }
}

// Data sealed once with fixed keys and nonces and committed: every later
// build must open it and derive the same keys, so a changed label, a changed
// key schedule or a changed format fails here.
TEST(Golden, DataWrittenByTheFirstBuildStillOpens)
{
    QFile file(QStringLiteral(PELLUM_TEST_DATA "/golden.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject golden = QJsonDocument::fromJson(file.readAll()).object();

    const auto dataKey = keyOf(0x40);
    const QString itemId = golden.value(QStringLiteral("itemId")).toString();
    EXPECT_EQ(unseal(golden.value(QStringLiteral("sealedItem")).toString(), dataKey,
                  itemAssociatedData(itemId, QStringLiteral("note"))),
        golden.value(QStringLiteral("itemPlaintext")).toString().toUtf8());

    // No iteration count is passed, so the default is in use and a change to it fails here too.
    const auto keys = deriveKeys(std::nullopt, golden.value(QStringLiteral("email")).toString(),
        golden.value(QStringLiteral("password")).toString());
    EXPECT_EQ(hexString(keys.masterKey.span()), golden.value(QStringLiteral("masterKey")).toString());
    EXPECT_EQ(hexString(keys.authKey.span()), golden.value(QStringLiteral("authKey")).toString());
    EXPECT_EQ(hexString(keys.kek.span()), golden.value(QStringLiteral("kek")).toString());
    // Closes the chain: the key derived from the password must unwrap the same data key that
    // opened the item above.
    EXPECT_EQ(unwrapDEK(golden.value(QStringLiteral("wrappedDek")).toString(), keys.kek), dataKey);

    // Sealing the same input with the same nonce reproduces the committed text.
    Bytes nonce(12);
    // Fills the nonce with 0xa0 to 0xab. seal takes a different nonce on each call, so only
    // sealWithNonce can give a text to compare with the committed one.
    for (std::size_t i = 0; i < 12; ++i)
        nonce[i] = static_cast<std::uint8_t>(0xa0 + i);
    EXPECT_EQ(detail::sealWithNonce(bytesOf(golden.value(QStringLiteral("itemPlaintext")).toString().toUtf8()), dataKey,
                  itemAssociatedData(itemId, QStringLiteral("note")), nonce),
        golden.value(QStringLiteral("sealedItem")).toString());
}
