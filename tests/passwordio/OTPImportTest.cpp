/*
 * Exercises the import of one-time-password codes from four kinds of input: binary migration
 * payloads, otpauth addresses in text, JSON exports and QR images. The lower layers are tested
 * first with hand-built bytes and strings, then the tests feed whole inputs to parseOTPText and
 * parseOTPImport, where sniffing, size limits and decoding come together. Unusable entries inside
 * a readable input are expected to raise a skipped count, while input that is unusable as a whole
 * must give nullopt from the payload functions or an OTPImportError from the others. The helpers
 * at the top load fixtures, turn thrown errors into comparable values and build addresses and
 * image files in memory.
 */
#include "passwordio/MigrationPayload.h"
#include "passwordio/OTPImport.h"
#include "passwordio/OTPJSONImport.h"
#include "passwords/OtpauthCode.h"
#include "passwords/TOTP.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>
#include <QUrl>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

using namespace pellum;

namespace pellum {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of OTPCode. With it, a failed comparison prints the text of describe instead of raw bytes.
inline void PrintTo(const OTPCode &c, std::ostream *os)
{
    *os << describe(c).toStdString();
}
} // namespace pellum

namespace {

// A missing file marks the test as failed but does not stop it, because the fatal ASSERT macros
// cannot be used in a function that returns a value. The caller then goes on with an empty array.
QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(PELLUM_TEST_DATA "/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Runs the work and gives the kind of the OTPImportError it threw, or nullopt when it returned
// normally. Other exception types pass through and fail the test, so a nullopt result really means
// that nothing was thrown.
std::optional<OTPImportError::Kind> errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const OTPImportError &e) {
        return e.kind();
    }
    return std::nullopt;
}

// Lets expected secrets be written as raw bytes while OTPCode holds them as base32 text. A string
// literal passed here is measured up to its first zero byte, so a secret containing zeros would
// need an explicit length.
QString secretOf(QByteArrayView raw)
{
    return base32Encode(std::span(reinterpret_cast<const std::uint8_t *>(raw.data()), std::size_t(raw.size())));
}

QString migrationAddress(const QByteArray &payload)
{
    // The URL-safe alphabet without padding has no "+", "/" or "=", so the payload can follow
    // "data=" with no percent-encoding.
    return QStringLiteral("otpauth-migration://offline?data=")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray imageBytes(const QImage &image, const char *format)
{
    QByteArray bytes;
    // The buffer writes straight into the array declared before it, which must therefore outlive
    // it. A failed write is reported with the format name, and the test goes on with whatever
    // bytes were produced.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format;
    return bytes;
}

// In sorted order kB comes before kA, since "Bank" precedes "GitHub" after the common start. The
// QR image test relies on that when it compares sorted texts.
const QString kA = QStringLiteral("otpauth://totp/GitHub:ada?secret=JBFHX9CSUMMI2IFV&issuer=GitHub");
const QString kB = QStringLiteral("otpauth://totp/Bank:bob?secret=GEZDGNBVGY3TQOJQ&issuer=Bank");

} // namespace

TEST(MigrationPayload, FixturesFromTheReferenceEncoder)
{
    const auto two = parseMigrationPayload(fixture("two-codes.bin"));
    // The fatal form is needed here and for the size below: the next lines dereference the
    // optional and index the list.
    ASSERT_TRUE(two);
    ASSERT_EQ(two->codes.size(), 2u);
    EXPECT_EQ(two->skipped, 1); // the counter-based entry
    EXPECT_FALSE(two->batch); // a batch of one is none
    EXPECT_EQ(two->codes[0],
        (OTPCode { QStringLiteral("GitHub"), QStringLiteral("ada@example.com"), secretOf("Hello!\xde\xad\xbe\xef"),
            TOTPAlgorithm::sha1, 6, 30 }));
    // The non-ASCII issuer and account check that names are read as UTF-8, and this entry also
    // differs from the first in algorithm and digit count.
    EXPECT_EQ(two->codes[1],
        (OTPCode { QStringLiteral("Şirket"), QStringLiteral("ayşe"), secretOf("\x01\x02\x03"), TOTPAlgorithm::sha256, 8,
            30 }));

    const auto part = parseMigrationPayload(fixture("part-2-of-3.bin"));
    ASSERT_TRUE(part);
    // The batch holds a zero-based index and then the size, so part 2 of 3 is index 1 of 3.
    EXPECT_EQ(part->batch, (OTPBatch { 1, 3 }));
    ASSERT_EQ(part->codes.size(), 1u);
    EXPECT_EQ(part->codes[0].account, QStringLiteral("Hesap"));
    EXPECT_EQ(part->codes[0].algorithm, TOTPAlgorithm::sha512);
    EXPECT_EQ(part->codes[0].digits, 6);
}

TEST(MigrationPayload, AddressSpellings)
{
    const QByteArray payload = fixture("part-2-of-3.bin");
    const QString standard = QString::fromLatin1(payload.toBase64());
    // Without both characters in the fixture, the spellings below would not differ where it
    // matters and the test would prove little.
    ASSERT_TRUE(standard.contains(u'+') && standard.contains(u'/'));
    const QString prefix = QStringLiteral("otpauth-migration://offline?data=");
    QString spaced = standard;
    // Form decoding turns an unescaped "+" into a space, so a space inside the data has to be read
    // as "+" again.
    spaced.replace(u'+', u' ');
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(standard));
    const QString urlSafe
        = QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    for (const QString &data : { encoded, spaced, urlSafe }) {
        SCOPED_TRACE(data.toStdString());
        EXPECT_EQ(decodeMigrationURI(prefix + data), payload);
    }
    // Without its trailing "=".
    const QByteArray two = fixture("two-codes.bin");
    const QString padded = QString::fromLatin1(two.toBase64());
    ASSERT_TRUE(padded.endsWith(u'='));
    EXPECT_EQ(decodeMigrationURI(prefix + QString::fromLatin1(QUrl::toPercentEncoding(padded.chopped(1)))), two);
    // The host must be "offline", and the data parameter must be present and not empty. Each of
    // these addresses gives nullopt, not an empty payload.
    EXPECT_EQ(decodeMigrationURI(QStringLiteral("otpauth-migration://online?data=") + urlSafe), std::nullopt);
    EXPECT_EQ(decodeMigrationURI(QStringLiteral("otpauth-migration://offline?data=")), std::nullopt);
    EXPECT_EQ(decodeMigrationURI(QStringLiteral("otpauth-migration://offline?x=1")), std::nullopt);
    EXPECT_EQ(decodeMigrationURI(prefix + QStringLiteral("ab*d")), std::nullopt);
    EXPECT_EQ(decodeMigrationURI(prefix + QStringLiteral("a")), std::nullopt); // one character is no byte group
    // Trailing bits left set by an encoder do not refuse the text.
    EXPECT_EQ(decodeMigrationURI(prefix + QStringLiteral("QR")), QByteArray("A"));
}

TEST(MigrationPayload, WireFormatTable)
{
    // One good entry: secret "A", type 2, algorithm 1.
    const QByteArray entry("\x0a\x01"
                           "A"
                           "\x20\x01\x30\x02",
        7);
    // A key byte is the field number times 8 plus the wire type, so 0x0a is field 1 with a
    // length-prefixed value. The 7 is the size of the entry: three bytes of secret and two each
    // for fields 4 and 6. Lengths are passed explicitly in this table because several payloads
    // contain zero bytes.
    const QByteArray good = QByteArray("\x0a\x07", 2) + entry;
    // The defaults describe a payload with no codes, no skipped entries and no batch, so each row
    // states just what differs from that.
    struct Case {
        const char *name;
        QByteArray payload;
        bool parses;
        std::size_t codes = 0;
        int skipped = 0;
        std::optional<OTPBatch> batch = std::nullopt;
    };
    // Two outcomes must stay apart: broken framing refuses the whole payload even beside a good
    // entry, while a well-framed entry with unusable values only adds to skipped. In the tail,
    // 0x18 is field 3, the batch size, and 0x20 is field 4, the index, which must be below the
    // size: index 2 of 3 is a batch, index 3 is not. For the 64-bit row, 0x83 contributes 3 and
    // the fifth byte contributes 0x10 shifted by 28, or 2^32. The oversized field number decodes
    // to 2^31, above the protobuf maximum of 2^29-1.
    const Case cases[] = {
        { "empty", QByteArray(), true },
        { "one entry", good, true, 1 },
        { "unknown fields of every allowed wire type",
            QByteArray("\x48\x05\x51"
                       "12345678"
                       "\x5a\x01x\x65"
                       "1234",
                19)
                + good,
            true, 1 },
        { "truncated varint", good + QByteArray("\x18\x80", 2), false },
        { "truncated length", good + QByteArray("\x0a\x05\x00", 3), false },
        { "wire type 3", good + QByteArray("\x0b", 1), false },
        { "wire type 4", QByteArray("\x0c", 1) + good, false },
        { "key 0", QByteArray("\x00\x00", 2), false },
        { "field number too large", QByteArray("\x80\x80\x80\x80\x40\x00", 6), false },
        // Read as 3 plus the top bit: negative as a signed number, no batch.
        { "ten-byte varint", good + QByteArray("\x18\x83\x80\x80\x80\x80\x80\x80\x80\x80\x01\x20\x02", 13), true, 1, 0,
            std::nullopt },
        { "eleven-byte varint", good + QByteArray("\x18\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 12), false },
        { "size 2^32+3 stays 64-bit", good + QByteArray("\x18\x83\x80\x80\x80\x10\x20\x03", 8), true, 1, 0,
            OTPBatch { 3, (qint64(1) << 32) + 3 } },
        { "size 3 index 3", good + QByteArray("\x18\x03\x20\x03", 4), true, 1, 0, std::nullopt },
        { "size 3 index 2", good + QByteArray("\x18\x03\x20\x02", 4), true, 1, 0, OTPBatch { 2, 3 } },
        { "entry without algorithm",
            QByteArray("\x0a\x05\x0a\x01"
                       "A"
                       "\x30\x02",
                7),
            true, 0, 1 },
        { "entry with algorithm 4",
            QByteArray("\x0a\x07\x0a\x01"
                       "A"
                       "\x20\x04\x30\x02",
                9),
            true, 0, 1 },
        { "entry with digits 3",
            QByteArray("\x0a\x09\x0a\x01"
                       "A"
                       "\x20\x01\x28\x03\x30\x02",
                11),
            true, 0, 1 },
        { "entry with a bad name",
            QByteArray("\x0a\x0a\x0a\x01"
                       "A"
                       "\x12\x01\xff\x20\x01\x30\x02",
                12),
            true, 0, 1 },
        { "entry with an empty secret", QByteArray("\x0a\x06\x0a\x00\x20\x01\x30\x02", 8), true, 0, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parseMigrationPayload(c.payload);
        // A mismatch ends the whole test here, so the code below never dereferences an empty
        // result. Rows that are expected to fail have nothing more to compare.
        ASSERT_EQ(result.has_value(), c.parses);
        if (!result)
            continue;
        EXPECT_EQ(result->codes.size(), c.codes);
        EXPECT_EQ(result->skipped, c.skipped);
        EXPECT_EQ(result->batch, c.batch);
    }
}

TEST(MigrationPayload, ParameterNames)
{
    // Builds one entry from a valid secret, algorithm and type, then appends the name as field 2
    // and the issuer as field 3. Each length is written as one byte, which is a valid varint only
    // below 128, so the names passed in must stay short. A refused entry gives a pair of dashes,
    // which matches none of the expected values.
    const auto named = [](const QByteArray &name, const QByteArray &issuer) {
        QByteArray message("\x0a\x01"
                           "A"
                           "\x20\x01\x30\x02",
            7);
        message += '\x12' + QByteArray(1, char(name.size())) + name;
        message += '\x1a' + QByteArray(1, char(issuer.size())) + issuer;
        const auto code = parseOtpParameters(message);
        return code ? std::pair(code->issuer, code->account) : std::pair(QStringLiteral("-"), QStringLiteral("-"));
    };
    // A prefix before the colon is dropped when it equals the issuer after trimming, and becomes
    // the issuer when none is given. A different prefix stays in the account, since it may be part
    // of the name. With both names empty the account gets a default label.
    EXPECT_EQ(named("Bank:ada", "Bank"), std::pair(QStringLiteral("Bank"), QStringLiteral("ada")));
    EXPECT_EQ(named(" Bank:ada ", " Bank "), std::pair(QStringLiteral("Bank"), QStringLiteral("ada")));
    EXPECT_EQ(named("Other:ada", "Bank"), std::pair(QStringLiteral("Bank"), QStringLiteral("Other:ada")));
    EXPECT_EQ(named("Bank:ada", ""), std::pair(QStringLiteral("Bank"), QStringLiteral("ada")));
    EXPECT_EQ(named("", ""), std::pair(QString(), QStringLiteral("Hesap")));
    // The index is zero-based but shown from one, so 0 of 3 reads "1/3". The last part leaves out
    // the request to scan the next one.
    EXPECT_EQ(otpBatchProgressText(0, 3), QStringLiteral("1/3. QR okundu, sıradakini okut"));
    EXPECT_EQ(otpBatchProgressText(2, 3), QStringLiteral("3/3. QR okundu"));
}

TEST(OtpauthIssuerRule, SettlingIsIdempotentAndAddressesReadBack)
{
    // The first two strings are the raw names, the last two what settling must turn them into.
    struct Case {
        const char16_t *issuer;
        const char16_t *account;
        const char16_t *settledIssuer;
        const char16_t *settledAccount;
    };
    // A leading colon has no issuer before it, so the account keeps it, also when trimming is what
    // brings it to the front. The default label appears only when both names are empty; an issuer
    // alone leaves the account empty. Percent signs are plain characters at this stage, so "%41"
    // must not turn into "A".
    const Case cases[] = {
        { u"", u": a:b", u"", u": a:b" },
        { u"", u" :x", u"", u":x" },
        { u"", u"a:b", u"a", u"b" },
        { u" Bank ", u" ada:x ", u"Bank", u"ada:x" },
        { u"", u"", u"", u"Hesap" },
        { u"İş", u"", u"İş", u"" },
        { u"", u"%41:%", u"%41", u"%" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.account).toStdString());
        const auto settled = settleIssuerAndAccount(QString::fromUtf16(c.issuer), QString::fromUtf16(c.account));
        EXPECT_EQ(settled.first.toStdU16String(), c.settledIssuer);
        EXPECT_EQ(settled.second.toStdU16String(), c.settledAccount);
        // Settling names that are already settled must change nothing, otherwise repeated imports
        // of the same code could drift apart.
        EXPECT_EQ(settleIssuerAndAccount(settled.first, settled.second), settled);
        OTPCode code { settled.first, settled.second, QStringLiteral("JBSWY3DP"), TOTPAlgorithm::sha512, 8, 60 };
        // The algorithm, digits and period here differ from the defaults, so losing one of them on
        // the way through the address would show.
        EXPECT_EQ(parseOtpauthCode(otpauthURI(code)), code);
    }
    // With no issuer the label starts with a bare colon, and the colons of the account are escaped
    // as %3A. The reader can then tell the separator from the name; without the leading colon, the
    // part before a colon in the account could be taken for an issuer.
    EXPECT_EQ(otpauthURI(OTPCode { QString(), QStringLiteral(": a:b"), QStringLiteral("JBSWY3DP") }),
        QStringLiteral("otpauth://totp/:%3A%20a%3Ab?secret=JBSWY3DP&algorithm=SHA1&digits=6&period=30"));
}

TEST(OTPJSON, AegisAndTwoFAS)
{
    // The first two entries are usable: secrets may have spaces and lower case, the type may be in
    // capitals, a null algorithm or a missing period takes the default, and 6.0 counts as a whole
    // number. The other eight are skipped for a foreign type, a value of the wrong JSON type, a
    // fractional digit count, a secret outside the base32 alphabet, missing info, or not being an
    // object.
    const QString aegis = QStringLiteral(R"({"version":1,"db":{"version":2,"entries":[
        {"type":"totp","name":"ada","issuer":"GitHub","info":{"secret":"jbsw y3dp","algo":"SHA256","digits":8,"period":60}},
        {"type":"TOTP","name":"Bank:bob","issuer":"","info":{"secret":"GEZDGNBV","algo":null,"digits":6.0}},
        {"type":"hotp","name":"c","issuer":"X","info":{"secret":"GEZDGNBV","counter":1}},
        {"type":"steam","name":"d","info":{"secret":"GEZDGNBV"}},
        {"type":"totp","name":"e","info":{"secret":"GEZDGNBV","digits":"6"}},
        {"type":"totp","name":"f","info":{"secret":"GEZDGNBV","digits":6.5}},
        {"type":"totp","name":"g","info":{"secret":"GEZDGNBV","algo":1}},
        {"type":"totp","name":"h","info":{"secret":"0000"}},
        {"type":"totp","name":"i"},
        "not an object"
    ]}})");
    const OTPParseResult a = parseOTPJSON(aegis);
    EXPECT_EQ(a.skipped, 8);
    EXPECT_FALSE(a.batch);
    ASSERT_EQ(a.codes.size(), 2u);
    EXPECT_EQ(a.codes[0],
        (OTPCode { QStringLiteral("GitHub"), QStringLiteral("ada"), QStringLiteral("JBSWY3DP"), TOTPAlgorithm::sha256,
            8, 60 }));
    EXPECT_EQ(a.codes[1],
        (OTPCode {
            QStringLiteral("Bank"), QStringLiteral("bob"), QStringLiteral("GEZDGNBV"), TOTPAlgorithm::sha1, 6, 30 }));

    // The issuer field wins when it is filled; otherwise the service name serves as issuer, unless
    // it merely repeats the account, as in the second item. A missing otp object or token type is
    // accepted and means a time-based code. Three items are skipped: the HOTP one, the one whose
    // secret contains the digit 1, which base32 lacks, and the bare number.
    const QString twofas = QStringLiteral(R"({"schemaVersion":4,"servicesEncrypted":"","services":[
        {"name":"GitHub","secret":"JBSWY3DP","otp":{"account":" ada ","issuer":"","tokenType":"totp","digits":7}},
        {"name":"ada","secret":"JBSWY3DQ","otp":{"account":"ada"}},
        {"name":"Kept","secret":"JBSWY3DR","otp":{"account":"x","issuer":"Issuer"}},
        {"name":"","secret":"JBSWY3DS"},
        {"name":"Hotp","secret":"JBSWY3DT","otp":{"tokenType":"HOTP"}},
        {"name":"Bad","secret":"JBSWY3D1"},
        7
    ]})");
    const OTPParseResult t = parseOTPJSON(twofas);
    EXPECT_EQ(t.skipped, 3);
    ASSERT_EQ(t.codes.size(), 4u);
    EXPECT_EQ(
        std::pair(t.codes[0].issuer, t.codes[0].account), std::pair(QStringLiteral("GitHub"), QStringLiteral("ada")));
    EXPECT_EQ(t.codes[0].digits, 7);
    EXPECT_EQ(std::pair(t.codes[1].issuer, t.codes[1].account), std::pair(QString(), QStringLiteral("ada")));
    EXPECT_EQ(
        std::pair(t.codes[2].issuer, t.codes[2].account), std::pair(QStringLiteral("Issuer"), QStringLiteral("x")));
    EXPECT_EQ(std::pair(t.codes[3].issuer, t.codes[3].account), std::pair(QString(), QStringLiteral("Hesap")));
}

TEST(OTPJSON, WholeFileErrors)
{
    struct Case {
        const char16_t *text;
        std::optional<OTPImportError::Kind> error;
    };
    // A string in "db" or a non-empty "servicesEncrypted" marks the file as encrypted, even when a
    // readable services list stands beside it. An empty list is a valid file and throws nothing.
    // An unknown shape, a container of the wrong type and the last row, which lacks its closing
    // brace, are all unrecognized.
    const Case cases[] = {
        { uR"({"db":"c2VjcmV0","header":{}})", OTPImportError::Kind::encrypted },
        { uR"({"db":"x","services":[{"name":"a","secret":"JBSWY3DP"}]})", OTPImportError::Kind::encrypted },
        { uR"({"servicesEncrypted":"abc","services":[{"name":"a","secret":"JBSWY3DP"}]})",
            OTPImportError::Kind::encrypted },
        { uR"({"servicesEncrypted":"","services":[]})", std::nullopt },
        { uR"([{"db":{}}])", OTPImportError::Kind::unrecognized },
        { uR"({"other":1})", OTPImportError::Kind::unrecognized },
        { uR"({"services":{}})", OTPImportError::Kind::unrecognized },
        { uR"({"db":{"entries":{}}})", OTPImportError::Kind::unrecognized },
        { uR"({"db":{"entries":[]})", OTPImportError::Kind::unrecognized },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        EXPECT_EQ(errorOf([&] { parseOTPJSON(QString::fromUtf16(c.text)); }), c.error);
    }
}

TEST(OTPImport, LinesAndBatches)
{
    const QByteArray part = fixture("part-2-of-3.bin");
    const QString migration = migrationAddress(part);
    // Mixes line endings on purpose: CRLF, a lone CR, the Unicode line separator, vertical tab,
    // form feed and next-line. If one between two addresses were not honoured, they would merge
    // and the counts below would change.
    const QString text = QStringLiteral("\uFEFF\n# a comment\r\n") + kA + QStringLiteral("\r") + kB
        + QStringLiteral("\u2028not an address\u000B\u000C\u0085") + migration + QStringLiteral("\n\n  \n");
    const OTPParseResult result = parseOTPText(text);
    ASSERT_EQ(result.codes.size(), 3u);
    EXPECT_EQ(result.codes[0].issuer, QStringLiteral("GitHub"));
    EXPECT_EQ(result.codes[1].issuer, QStringLiteral("Bank"));
    EXPECT_EQ(result.codes[2].account, QStringLiteral("Hesap"));
    // Only the line that is no address counts as skipped. The comment, the blank lines and the
    // byte-order mark do not.
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.batch, (OTPBatch { 1, 3 }));

    // The same line twice, or a bad migration line as the only one: no batch.
    EXPECT_FALSE(parseOTPText(migration + u'\n' + migration).batch);
    // Undecodable migration data is counted like a bad line and does not throw, even though no
    // code is left in the result.
    const OTPParseResult bad = parseOTPText(QStringLiteral("otpauth-migration://offline?data=%%%"));
    EXPECT_EQ(bad.skipped, 1);
    EXPECT_FALSE(bad.batch);

    // JSON after a byte-order mark and blank lines.
    const OTPParseResult json
        = parseOTPText(QStringLiteral("\uFEFF\n\n {\"services\":[{\"name\":\"a\",\"secret\":\"JBSWY3DP\"}]}"));
    EXPECT_EQ(json.codes.size(), 1u);
}

TEST(OTPImport, LimitsAtTheirEdges)
{
    QString thousand;
    // The counter is split into low and high byte, so each secret is different: 999 becomes 231
    // and 3, as 3 * 256 + 231. No two lines could then be merged as duplicates, and the count is
    // exactly 1000.
    for (int i = 0; i < 1000; ++i)
        thousand += QStringLiteral("otpauth://totp/a?secret=")
            + base32Encode(std::vector<std::uint8_t> { std::uint8_t(i), std::uint8_t(i >> 8) }) + u'\n';
    EXPECT_EQ(parseOTPText(thousand).codes.size(), 1000u);
    // The list ends with a newline, so the added address is a line of its own and becomes code
    // number 1001.
    EXPECT_EQ(errorOf([&] { parseOTPText(thousand + kA); }), OTPImportError::Kind::tooManyCodes);

    // The text limit is inclusive: 1,000,000 bytes pass, and one more is too large. Blank text is
    // enough, because the size is what counts.
    QByteArray text(1'000'000, ' ');
    EXPECT_EQ(errorOf([&] { parseOTPFile(text); }), std::nullopt);
    text.append(' ');
    EXPECT_EQ(errorOf([&] { parseOTPImport(text); }), OTPImportError::Kind::tooLarge);
    // C0 80 is an overlong form of the zero character, and ED A0 80 below encodes a surrogate.
    // Both are invalid UTF-8 and must refuse the input, not be replaced and imported.
    EXPECT_EQ(errorOf([&] { parseOTPImport("otpauth://totp/a?secret=JBSWY3DP\xC0\x80"); }),
        OTPImportError::Kind::unrecognized);
    EXPECT_EQ(errorOf([&] { parseOTPImport("\xED\xA0\x80"); }), OTPImportError::Kind::unrecognized);

    // An image over the byte limit is refused before it is opened; one at
    // the limit is opened (and here holds no code).
    QByteArray png = fixture("qr-none.png");
    QByteArray atLimit = png;
    // Zero bytes after the end of the PNG do not disturb its decoding, so the file can be padded
    // to exactly 20,000,000 bytes. Getting noQRCode shows that the image was opened and searched.
    atLimit.append(QByteArray(20'000'000 - png.size(), '\0'));
    EXPECT_EQ(errorOf([&] { parseOTPImport(atLimit); }), OTPImportError::Kind::noQRCode);
    atLimit.append('\0');
    EXPECT_EQ(errorOf([&] { parseOTPImport(atLimit); }), OTPImportError::Kind::imageTooLarge);
}

TEST(OTPImport, PixelLimit)
{
    // Only the header is read for the size: a BMP header of the claimed
    // size with a short body.
    const auto bmpHeader = [](qint32 width, qint32 height) {
        // In a BMP file the width is at offset 18 and the height at offset 22, four bytes each in
        // little-endian order. The copies use the byte order of the host, so this expects a
        // little-endian machine.
        QImage small(8, 8, QImage::Format_RGB888);
        small.fill(Qt::white);
        QByteArray bytes = imageBytes(small, "bmp");
        std::memcpy(bytes.data() + 18, &width, 4);
        std::memcpy(bytes.data() + 22, &height, 4);
        return bytes;
    };
    // 10,001 by 10,000 is 100,010,000 pixels, just over the limit of 100,000,000. The error must
    // come from the claimed size, since the file holds only 64 pixels of data.
    EXPECT_EQ(errorOf([&] { decodeQRImage(bmpHeader(10'001, 10'000)); }), OTPImportError::Kind::imageTooLarge);
    // At the limit the short body may cause some other error, so the check is only that the size
    // is not the reason.
    EXPECT_NE(errorOf([&] { decodeQRImage(bmpHeader(10'000, 10'000)); }), OTPImportError::Kind::imageTooLarge);
    // A real image at the pixel limit. One byte per pixel keeps it near 100 MB, and the plain
    // white content compresses far below the byte limit, so neither size check should stop it.
    QImage big(10'000, 10'000, QImage::Format_Grayscale8);
    ASSERT_FALSE(big.isNull());
    big.fill(255);
    EXPECT_EQ(errorOf([&] { parseOTPImport(imageBytes(big, "png")); }), OTPImportError::Kind::noQRCode);
}

TEST(OTPImport, QRImagesInEveryFormat)
{
    for (const char *name :
        { "qr-two.png", "qr-two.jpg", "qr-two.tiff", "qr-two-be.tiff", "qr-two.webp", "qr-two.gif", "qr-two.bmp" }) {
        SCOPED_TRACE(name);
        const QByteArray bytes = fixture(name);
        EXPECT_TRUE(isImageData(bytes));
        QStringList texts;
        EXPECT_EQ(errorOf([&] { texts = decodeQRImage(bytes); }), std::nullopt);
        // The order in which codes are found in an image is not part of the contract, so the texts
        // are sorted before they are compared.
        texts.sort();
        EXPECT_EQ(texts, (QStringList { kB, kA }));
        const OTPParseResult result = parseOTPImport(bytes);
        EXPECT_EQ(result.codes.size(), 2u);
    }
    const OTPParseResult migration = parseOTPImport(fixture("qr-migration-rotated.jpg"));
    EXPECT_EQ(migration.batch, (OTPBatch { 1, 3 }));
    EXPECT_EQ(migration.codes.size(), 1u);
    EXPECT_EQ(errorOf([&] { parseOTPImport(fixture("qr-none.png")); }), OTPImportError::Kind::noQRCode);
    // Two identical codes give one text.
    QImage one = QImage::fromData(fixture("qr-migration.png"));
    // The canvas is exactly two code images wide, so both copies fit side by side without
    // overlapping.
    QImage twice(one.width() * 2, one.height(), QImage::Format_RGB32);
    twice.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is encoded; a QImage should not be
        // read while a painter is still active on it.
        QPainter painter(&twice);
        painter.drawImage(0, 0, one);
        painter.drawImage(one.width(), 0, one);
    }
    EXPECT_EQ(decodeQRImage(imageBytes(twice, "png")).size(), 1);
}

TEST(OTPImport, SniffingAndBrokenImages)
{
    struct Case {
        QByteArray bytes;
        bool image;
    };
    // Sniffing looks at leading bytes alone, so text that starts with "BM" counts as an image.
    // RIFF is a shared container and needs "WEBP" at offset 8, which is why the WAVE row is
    // refused. The "ftyp" literal is split off because its "f" would otherwise be read as another
    // hex digit of the escape before it.
    const Case cases[] = {
        { QByteArray("\x89PNG\r\n\x1a\n", 8), true },
        { QByteArray("\xFF\xD8\xFF\xE0", 4), true },
        { "GIF89a", true },
        { QByteArray("II*\0", 4), true },
        { QByteArray("MM\0*", 4), true },
        { "BM and some text", true },
        { QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16), true },
        { QByteArray("RIFF\0\0\0\0WAVE", 12), false },
        { QByteArray("\0\0\0\x18"
                     "ftypheic",
              12),
            true },
        { "otpauth://totp/a?secret=JBSWY3DP", false },
        { "", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        EXPECT_EQ(isImageData(c.bytes), c.image);
    }
    // Once the first bytes say image, a failed decode is reported as such; the data is not tried
    // again as text.
    EXPECT_EQ(errorOf([&] { parseOTPImport(QByteArray("BM and some text")); }), OTPImportError::Kind::unreadableImage);
    QByteArray cut = fixture("qr-two.png");
    // The PNG signature and header chunk take 8 + 25 = 33 bytes, so 40 bytes keep the size
    // readable but cut the file off before the pixel data is complete.
    cut.truncate(40);
    EXPECT_EQ(errorOf([&] { parseOTPImport(cut); }), OTPImportError::Kind::unreadableImage);
}
