/*
 * Checks one-time codes, base32 and otpauth addresses against known answers: the RFC test vectors,
 * the oathtool program and a table of accepted and refused addresses. The helpers build a TOTP
 * from raw secret bytes and turn plain seconds into an instant; `code` then goes through the
 * counter to the digits, so the time tests cover both steps at once. The random tests use fixed
 * seeds, which makes a failing case come back on the next run. No test reads the current time.
 */
#include "passwords/TOTP.h"

#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <ostream>
#include <random>

using namespace pellum;

namespace pellum {
// Failure output names the code, never its secret.
inline void PrintTo(const TOTP &t, std::ostream *os)
{
    *os << "TOTP(" << t.issuer.toStdString() << ", " << t.account.toStdString() << ", "
        << algorithmText(t.algorithm).toStdString() << ", " << t.digits << ", " << t.period << ")";
}
} // namespace pellum

namespace {

// The secret is taken as raw ASCII bytes, the way the RFCs give their keys, and not as base32.
// Issuer and account stay at their defaults.
TOTP totpOf(const char *secret, TOTPAlgorithm algorithm, int digits, int period = 30)
{
    TOTP t;
    const std::string s(secret);
    t.secret = platform::SecretBytes(std::span(reinterpret_cast<const std::uint8_t *>(s.data()), s.size()));
    t.algorithm = algorithm;
    t.digits = digits;
    t.period = period;
    return t;
}

// Takes a double so that tests can ask for a moment inside a second, such as 59.9, or one before
// 1970.
TOTP::Instant at(double seconds)
{
    return TOTP::Instant(std::chrono::duration<double>(seconds));
}

// Second 59 with a period of 30 gives counter 1, and the code is computed from that counter alone.
std::string code(const TOTP &t, double seconds)
{
    return totpCode(t, t.counter(at(seconds))).toStdString();
}

} // namespace

// The three keys repeat the same digits up to 20, 32 and 64 bytes, the output length of each hash.
// With one 20-byte key for all of them, the SHA-256 and SHA-512 columns would not match.
TEST(TOTP, RFC6238AppendixB)
{
    const TOTP sha1 = totpOf("12345678901234567890", TOTPAlgorithm::sha1, 8);
    const TOTP sha256 = totpOf("12345678901234567890123456789012", TOTPAlgorithm::sha256, 8);
    const TOTP sha512
        = totpOf("1234567890123456789012345678901234567890123456789012345678901234", TOTPAlgorithm::sha512, 8);
    struct Row {
        double time;
        const char *sha1, *sha256, *sha512;
    };
    // The second and third rows lie two seconds apart but on either side of a step: 1111111110 is
    // 37037037 * 30, so their counters are 37037036 and 37037037. The last time does not fit in 32
    // bits and catches a seconds value that was cut short.
    const Row rows[] = {
        { 59, "94287082", "46119246", "90693936" },
        { 1111111109, "07081804", "68084774", "25091201" },
        { 1111111111, "14050471", "67062674", "99943326" },
        { 1234567890, "89005924", "91819424", "93441116" },
        { 2000000000, "69279037", "90698825", "38618901" },
        { 20000000000, "65353130", "77737706", "47863826" },
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.time);
        EXPECT_EQ(code(sha1, r.time), r.sha1);
        EXPECT_EQ(code(sha256, r.time), r.sha256);
        EXPECT_EQ(code(sha512, r.time), r.sha512);
    }
}

// Feeds the counter in directly, without a clock, so a failure here points at the hashing and
// truncation and not at the time arithmetic.
TEST(TOTP, RFC4226AppendixDAndLengths)
{
    const TOTP t = totpOf("12345678901234567890", TOTPAlgorithm::sha1, 6);
    const char *expected[] = { "755224", "287082", "359152", "969429", "338314", "254676", "287922", "162583",
        "399871", "520489" };
    for (std::uint64_t counter = 0; counter < 10; ++counter)
        EXPECT_EQ(totpCode(t, counter).toStdString(), expected[counter]) << counter;
    // Ten digits: the truncated value itself, padded (0x4c93cf18 for counter 0).
    TOTP ten = t;
    // That value is 1284755224 in decimal; the six-digit code 755224 above is its tail. The
    // truncated value has at most 31 bits, so it stays below 10^10 and the modulo removes nothing,
    // but 10^10 itself needs a 64-bit type.
    ten.digits = 10;
    EXPECT_EQ(totpCode(ten, 0).toStdString(), "1284755224");
    // Leading zeros stay.
    TOTP seven = t;
    seven.digits = 7;
    EXPECT_EQ(totpCode(seven, 0).size(), 7);
    EXPECT_EQ(code(totpOf("12345678901234567890", TOTPAlgorithm::sha1, 8), 1111111109), "07081804");
}

TEST(TOTP, CounterAndSecondsRemaining)
{
    const TOTP t = totpOf("12345678901234567890", TOTPAlgorithm::sha1, 6, 30);
    // The current second counts as still to come, so the countdown runs from 30 to 1 and does not
    // show 0. Fractions are dropped first: 59.9 counts as 59, and 30 - 29 = 1. At 60.0 the next
    // window opens with a full 30, at the same moment the counter goes from 1 to 2.
    EXPECT_EQ(t.secondsRemaining(at(59.0)), 1);
    EXPECT_EQ(t.secondsRemaining(at(59.9)), 1);
    EXPECT_EQ(t.secondsRemaining(at(60.0)), 30);
    EXPECT_EQ(t.secondsRemaining(at(61.0)), 29);
    EXPECT_EQ(t.counter(at(59.9)), 1u);
    EXPECT_EQ(t.counter(at(60.0)), 2u);
    // Before 1970: the counter stays at 0, the countdown uses a floored modulo.
    EXPECT_EQ(t.counter(at(-45.0)), 0u);
    // Floored, -1 modulo 30 is 29, which leaves 1 second. The plain C++ remainder would be -1 and
    // give 31.
    EXPECT_EQ(t.secondsRemaining(at(-1.0)), 1);
    EXPECT_EQ(t.secondsRemaining(at(-30.0)), 30);
}

// Random secrets, instants, lengths and algorithms against oathtool.
TEST(TOTP, AgreesWithOathtool)
{
    const QString oathtool = QStandardPaths::findExecutable(QStringLiteral("oathtool"));
    // A missing tool fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    ASSERT_FALSE(oathtool.isEmpty()) << "the oathtool package is missing";
    std::mt19937_64 random(20240601);
    const TOTPAlgorithm algorithms[] = { TOTPAlgorithm::sha1, TOTPAlgorithm::sha256, TOTPAlgorithm::sha512 };
    const char *modes[] = { "sha1", "sha256", "sha512" };
    for (int i = 0; i < 200; ++i) {
        // From 1 to 64 bytes, so an empty secret does not occur.
        const std::size_t length = 1 + random() % 64;
        platform::Bytes secret(length);
        for (auto &b : secret)
            b = static_cast<std::uint8_t>(random());
        const int a = static_cast<int>(random() % 3);
        TOTP t;
        t.secret = platform::SecretBytes(secret);
        t.algorithm = algorithms[a];
        // Six to eight digits, the lengths oathtool offers. The longer codes that parseOtpauth
        // accepts are left to the other tests.
        t.digits = 6 + static_cast<int>(random() % 3);
        t.period = 1 + static_cast<int>(random() % 300);
        // Reaches up to just under 4000000000, beyond the largest signed 32-bit time. A double
        // holds such whole seconds exactly, so the conversion below does not shift the instant.
        const qint64 seconds = static_cast<qint64>(random() % 4000000000ULL);

        QProcess process;
        // The moment is passed with --now, so both sides compute for the same second however long
        // the process takes. oathtool reads the key as hex unless told otherwise, hence toHex and
        // no base32, which keeps our own encoder out of the comparison.
        process.start(oathtool,
            { QStringLiteral("--totp=%1").arg(QLatin1String(modes[a])), QStringLiteral("--digits=%1").arg(t.digits),
                QStringLiteral("--time-step-size=%1s").arg(t.period), QStringLiteral("--now=@%1").arg(seconds),
                QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(secret.data()),
                    static_cast<qsizetype>(secret.size())).toHex()) });
        // False on a timeout of ten seconds, and also when the process did not start.
        ASSERT_TRUE(process.waitForFinished(10000));
        const QString expected = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
        EXPECT_EQ(totpCode(t, t.counter(at(static_cast<double>(seconds)))), expected)
            << "case " << i << ": " << modes[a] << ", " << t.digits << " digits, period " << t.period << ", at "
            << seconds;
    }
}

TEST(Base32, RFC4648VectorsAndRoundTrips)
{
    // The expected texts carry no = padding, because the encoder writes none. "fo" is 16 bits:
    // three full characters and a fourth whose last four bits are filled with zeros.
    const std::pair<const char *, const char *> vectors[] = { { "", "" }, { "f", "MY" }, { "fo", "MZXQ" },
        { "foo", "MZXW6" }, { "foob", "MZXW6YQ" }, { "fooba", "MZXW6YTB" }, { "foobar", "MZXW6YTBOI" } };
    for (const auto &[plain, encoded] : vectors) {
        const std::string p(plain);
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t *>(p.data()), p.size());
        EXPECT_EQ(base32Encode(bytes).toStdString(), encoded);
        const auto decoded = base32Decode(QString::fromLatin1(encoded));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == platform::SecretBytes(bytes)) << plain;
        // Padding, spaces, dashes and lower case are accepted.
        const auto padded = base32Decode(QString::fromLatin1(encoded).toLower() + QStringLiteral(" =-="));
        ASSERT_TRUE(padded.has_value());
        EXPECT_TRUE(*padded == platform::SecretBytes(bytes)) << plain;
    }
    // One character carries 5 bits, too few for a byte, so the result is empty yet still a
    // success. Two characters carry 10 bits: one byte, and 2 bits are dropped.
    EXPECT_EQ(base32Decode(u"A")->size(), 0u); // left-over bits dropped
    EXPECT_EQ(base32Decode(u"AB")->size(), 1u);
    EXPECT_EQ(base32Decode(u"= -")->size(), 0u);
    // The digits 0, 1, 8 and 9 are not in the base32 alphabet and are not read as similar letters.
    // A space is skipped but a tab or a line break is refused.
    for (const char16_t *bad : { u"MZ1", u"MZ0", u"MZ8", u"MZ9", u"MZ\t", u"MZ\n", u"MZ!", u"MZé" })
        EXPECT_FALSE(base32Decode(bad).has_value());
    // The Turkish dotless i upper-cases to I without a locale; a dotted
    // capital I is refused rather than read as I.
    EXPECT_TRUE(base32Decode(u"ı").has_value());
    EXPECT_FALSE(base32Decode(u"İ").has_value());

    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        platform::Bytes bytes(random() % 40);
        for (auto &b : bytes)
            b = static_cast<std::uint8_t>(random());
        const QString text = base32Encode(bytes);
        // The length without padding is 8n / 5 rounded up: one byte gives 12 / 5 = 2 characters,
        // five bytes give 44 / 5 = 8, and none gives 0.
        EXPECT_EQ(static_cast<std::size_t>(text.size()), (bytes.size() * 8 + 4) / 5);
        const auto back = base32Decode(text);
        ASSERT_TRUE(back.has_value());
        EXPECT_TRUE(*back == platform::SecretBytes(bytes));
    }
}

TEST(TOTP, ParseOtpauthTable)
{
    // JBSWY3DPEHPK3PXP is "Hello!\xde\xad\xbe\xef".
    struct Case {
        const char16_t *text;
        bool parses;
        const char16_t *issuer = u"";
        const char16_t *account = u"";
        TOTPAlgorithm algorithm = TOTPAlgorithm::sha1;
        int digits = 6;
        int period = 30;
    };
    // The accepted rows fix the precedence: a non-empty issuer parameter beats the label, an empty
    // one falls back to it, and the last of two secrets wins. Blanks around the account go, those
    // around the label's issuer stay. The + in digits=+7 is a sign, not an encoded space, since a
    // space before the number is refused. Digits run from 6 to 10 and the period from 1 to 300; a
    // value outside, unreadable or too large for an integer refuses the whole address instead of
    // falling back to the default.
    const Case cases[] = {
        { u"otpauth://totp/ACME:ada@example.com?secret=JBFHX9CSUMMI2IFV&issuer=ACME", true, u"ACME",
            u"ada@example.com" },
        { u"  OTPAUTH://TOTP/ada?SECRET=jbsw y3dp-ehpk3pxp==&Algorithm=sha256&DIGITS=8&Period=60\n", true, u"",
            u"ada", TOTPAlgorithm::sha256, 8, 60 },
        { u"otpauth://totp/Label%3A%20ada?secret=JBFHX9CSUMMI2IFV", true, u"Label", u"ada" },
        { u"otpauth://totp/ Lab :%20%09ada%09 ?secret=JBFHX9CSUMMI2IFV", true, u" Lab ", u"ada" },
        { u"otpauth://totp/Lab:ada?secret=JBFHX9CSUMMI2IFV&issuer=Other", true, u"Other", u"ada" },
        { u"otpauth://totp/Lab:ada?secret=JBFHX9CSUMMI2IFV&issuer=", true, u"Lab", u"ada" },
        { u"otpauth://totp/ada?secret=AAAA&secret=JBFHX9CSUMMI2IFV", true, u"", u"ada" },
        { u"otpauth://totp/ada?secret=JBFHX9CSUMMI2IFV&digits=+7&period=300", true, u"", u"ada",
            TOTPAlgorithm::sha1, 7, 300 },
        { u"otpauth://totp/ada?secret=JBFHX9CSUMMI2IFV&digits=10&period=1", true, u"", u"ada", TOTPAlgorithm::sha1,
            10, 1 },
        { u"otpauth://totp/ada?secret=JBFHX9CSUMMI2IFV&algorithm=SHA512&counter=4", true, u"", u"ada",
            TOTPAlgorithm::sha512 },
        { u"otpauth://hotp/ada?secret=JBFHX9CSUMMI2IFV", false },
        { u"otpauth-migration://offline?data=AAAA", false },
        { u"https://totp/ada?secret=JBFHX9CSUMMI2IFV", false },
        { u"otpauth://totp/ada", false },
        { u"otpauth://totp/ada?secret=", false },
        { u"otpauth://totp/ada?secret=A", false }, // decodes to nothing
        { u"otpauth://totp/ada?secret=JBSWY3DP1", false },
        { u"otpauth://totp/ada?secret=JBSWY3DPÇ", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&algorithm=SHA-256", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&algorithm=MD5", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&algorithm=", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=5", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=11", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=%206", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits= 6", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=60000000000000000006", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&digits=six", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&period=0", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&period=301", false },
        { u"otpauth://totp/ada?secret=JBSWY3DP&period=%zz", false },
        { u"", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        const auto t = parseOtpauth(QString::fromUtf16(c.text));
        // An ASSERT, because the optional is dereferenced below. The first wrong row ends the
        // test, and the trace above names its address.
        ASSERT_EQ(t.has_value(), c.parses);
        if (!t)
            continue;
        EXPECT_EQ(t->issuer.toStdU16String(), c.issuer);
        EXPECT_EQ(t->account.toStdU16String(), c.account);
        EXPECT_EQ(t->algorithm, c.algorithm);
        EXPECT_EQ(t->digits, c.digits);
        EXPECT_EQ(t->period, c.period);
        // Sixteen base32 characters are 80 bits, so 10 bytes. In the row with two secrets, AAAA
        // would give only 2 bytes, so this also shows which one was taken. A new accepted row
        // needs a secret of the same length.
        EXPECT_EQ(t->secret.size(), 10u);
    }
}

TEST(TOTP, AlgorithmTexts)
{
    EXPECT_EQ(algorithmFromText(u"SHA256"), TOTPAlgorithm::sha256);
    // Only the upper-case spelling is known here, although the table above accepts
    // Algorithm=sha256 in an address. Ignoring case is thus not this function's part.
    EXPECT_EQ(algorithmFromText(u"sha256"), std::nullopt);
    EXPECT_EQ(algorithmText(TOTPAlgorithm::sha512), QStringLiteral("SHA512"));
}
