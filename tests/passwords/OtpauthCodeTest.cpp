/*
 * Checks the text side of one-time codes: reading a URI into a code, writing it back, tidying what
 * was typed into the code field, and folding an issuer name into a comparison key. The tests call
 * free functions and share no state, so they can run in any order. Reader and writer check each
 * other, since a code that parses is written out and must read back equal.
 */
#include "passwords/IssuerKey.h"
#include "passwords/OtpauthCode.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace pellum;

namespace pellum {
// Failure output names the code, never its secret.
inline void PrintTo(const OTPCode &c, std::ostream *os)
{
    *os << describe(c).toStdString() << ", " << c.digits << " digits, period " << c.period;
}
} // namespace pellum

TEST(OtpauthCode, ParseTable)
{
    // The defaults are what the parser fills in when the text is silent: 6 digits, 30 seconds. A
    // row that must not parse leaves the loop early, so its other fields go unread.
    struct Case {
        const char16_t *text;
        bool parses;
        const char16_t *issuer = u"";
        const char16_t *account = u"";
        int digits = 6;
        int period = 30;
    };
    // Some rows pin how text is decoded. An issuer parameter beats the label's prefix, and a
    // repeated parameter takes its last value, here JBSWY3DP after AAAA. A plus sign is a space in
    // the query but stays itself in the path, so X+Y becomes "X Y" while a+b is kept. That is why
    // %2B8 passes as 8 and a bare +8 fails.
    const Case cases[] = {
        { u"OTPAUTH://TOTP/ACME:ada?secret=jbsw y3dp==", true, u"ACME", u"ada" },
        { u"otpauth://totp/ACME%3Aada?secret=JBSWY3DP", true, u"ACME", u"ada" },
        { u"otpauth://totp/ACME:ada?secret=JBSWY3DP&issuer=Other", true, u"Other", u"ada" },
        { u"otpauth://totp/ada?secret=JBSWY3DP", true, u"", u"ada" },
        { u"otpauth://totp/?secret=JBSWY3DP", true, u"", u"Hesap" },
        { u"otpauth://totp/?secret=JBSWY3DP&issuer=%20%20", true, u"", u"Hesap" },
        { u"otpauth://totp/a+b?secret=JBSWY3DP&issuer=X+Y", true, u"X Y", u"a+b" },
        { u"otpauth://totp/ada?secret=AAAA&secret=JBSWY3DP&digits=%2B8&period=300", true, u"", u"ada", 8, 300 },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=7", true, u"", u"ada", 7 },
        { u"otpauth://hotp/ada?secret=JBSWY3DP", false },
        { u"otpauth://totp/ada", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&encoder=STEAM", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=+8", false }, // "+" reads as a space
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=8%20", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=9", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=-6", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=66666666666666666666", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&period=0", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&algorithm=md5", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&x=%4", false },
        { u"otpauth://totp/ad%?secret=JBSWY3DP", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP=A", false },
        { u"otpauth://totp/ada?secret=JBSWY3D1", false },
        { u"otpauth://totp/ada?secret===", false },
        { u"otpauth:totp/ada?secret=JBSWY3DP", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        const auto code = parseOtpauthCode(QString::fromUtf16(c.text));
        ASSERT_EQ(code.has_value(), c.parses);
        if (!code)
            continue;
        EXPECT_EQ(code->issuer.toStdU16String(), c.issuer);
        EXPECT_EQ(code->account.toStdU16String(), c.account);
        EXPECT_EQ(code->digits, c.digits);
        EXPECT_EQ(code->period, c.period);
        // Accepted rows share one secret, so "jbsw y3dp==" must come out in capitals without space
        // or padding. EXPECT_TRUE keeps the value out of the failure output.
        EXPECT_TRUE(code->secret == QStringLiteral("JBSWY3DP"));
        // The written form reads back as the same code.
        EXPECT_EQ(parseOtpauthCode(otpauthURI(*code)), code);
    }
}

TEST(OtpauthCode, WrittenFormAndDescription)
{
    OTPCode code;
    code.issuer = QStringLiteral("Şirket A:Ş");
    code.account = QStringLiteral("ada@example.com");
    code.secret = QStringLiteral("JBSWY3DP");
    code.algorithm = TOTPAlgorithm::sha256;
    EXPECT_EQ(otpauthURI(code),
        QStringLiteral("otpauth://totp/%C5%9Eirket%20A%3A%C5%9E:ada%40example.com?secret=JBSWY3DP"
                       "&issuer=%C5%9Eirket%20A%3A%C5%9E&algorithm=SHA256&digits=6&period=30"));
    EXPECT_EQ(parseOtpauthCode(otpauthURI(code)), code);
    EXPECT_EQ(describe(code), QStringLiteral("OTPCode(Şirket A:Ş, ada@example.com)"));
    EXPECT_FALSE(describe(code).contains(code.secret));
}

TEST(OtpauthCode, CanonicalField)
{
    const QString bare16 = QStringLiteral("jbsw y3dp ehpk 3pxp");
    // Untouched: the stored text as it is.
    EXPECT_EQ(canonicalOtpauthField(QStringLiteral("eski"), QStringLiteral("eski"), {}, {}), QStringLiteral("eski"));
    // With nothing stored to match, the same text is judged on its own and refused. nullopt means
    // refusal, whereas the blank input on the next line is accepted as an empty value.
    EXPECT_EQ(canonicalOtpauthField(QStringLiteral("eski"), std::nullopt, {}, {}), std::nullopt);
    EXPECT_EQ(canonicalOtpauthField(QStringLiteral(" \n"), QStringLiteral("x"), {}, {}), QString());
    EXPECT_EQ(canonicalOtpauthField(QStringLiteral("JBSWY3DPEHPK3PX"), std::nullopt, {}, {}), std::nullopt);
    EXPECT_EQ(canonicalOtpauthField(bare16, std::nullopt, QStringLiteral(" Banka "), QStringLiteral("ada")),
        QStringLiteral(
            "otpauth://totp/Banka:ada?secret=JBFHX9CSUMMI2IFV&issuer=Banka&algorithm=SHA1&digits=6&period=30"));
    EXPECT_EQ(canonicalOtpauthField(bare16, std::nullopt, {}, QStringLiteral("Banka : ada")),
        QStringLiteral(
            "otpauth://totp/Banka:ada?secret=JBFHX9CSUMMI2IFV&issuer=Banka&algorithm=SHA1&digits=6&period=30"));
    EXPECT_EQ(canonicalOtpauthField(bare16, std::nullopt, {}, {}),
        QStringLiteral("otpauth://totp/Hesap?secret=JBFHX9CSUMMI2IFV&algorithm=SHA1&digits=6&period=30"));
    // A full URI keeps its own period and may carry a shorter secret: these 8 characters pass
    // where 15 bare ones did not.
    EXPECT_EQ(canonicalOtpauthField(QStringLiteral("OtpAuth://totp/x?secret=JBSWY3DP&period=60"), std::nullopt, {}, {}),
        QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&algorithm=SHA1&digits=6&period=60"));
    EXPECT_EQ(
        canonicalOtpauthField(QStringLiteral("otpauth://hotp/x?secret=JBSWY3DP"), std::nullopt, {}, {}), std::nullopt);
}

TEST(IssuerKey, LettersAndNumbersOfTheComposedLowercase)
{
    EXPECT_EQ(normalizedIssuerKey(QString()), QString());
    EXPECT_EQ(normalizedIssuerKey(QStringLiteral("  Git-Hub! ")), QStringLiteral("github"));
    // The e with a combining accent must be composed before marks are dropped, or the key would
    // end up as "kafe" and miss the one for "kafé".
    EXPECT_EQ(normalizedIssuerKey(QStringLiteral("Kafe\u0301")), normalizedIssuerKey(QStringLiteral("kafé")));
    EXPECT_EQ(normalizedIssuerKey(QStringLiteral("İzmir ½ Ⅻ")), QStringLiteral("izmir½ⅻ"));
    EXPECT_EQ(normalizedIssuerKey(QStringLiteral("!!! ...")), QString());
    // Scalars outside the basic plane are kept whole or dropped whole.
    EXPECT_EQ(normalizedIssuerKey(QStringLiteral("a\U0001D400b\U0001F600")), QStringLiteral("a\U0001D400b"));
}
