/*
 * Parses URL texts and checks the parts they split into: letter case and existing escapes stay,
 * other characters that need it are percent-encoded, and malformed text yields no value. Decoding
 * is a separate step, done by queryItems() and percentDecoded().
 */
#include "platform/URLComponents.h"

#include <gtest/gtest.h>

#include <ostream>

using pellum::platform::percentDecoded;
using pellum::platform::URLComponents;

// Readable texts in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

TEST(URLComponents, SplitsWithoutRepairingOrIDNA)
{
    // The port 0443 is read as the number 443. Only the first # starts the fragment, so the second
    // becomes %23, while the %20 already present is not escaped again.
    const auto u = URLComponents::parse(u"HTTPS://us%20er:pw@Bücher.DE:0443/a b/[x]?q=ä&r#f#g");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme, QStringLiteral("HTTPS"));
    EXPECT_EQ(u->userInfo, QStringLiteral("us%20er:pw"));
    EXPECT_EQ(u->host, QStringLiteral("B%C3%BCcher.DE"));
    EXPECT_EQ(u->port, 443);
    EXPECT_EQ(u->path, QStringLiteral("/a%20b/%5Bx%5D"));
    EXPECT_EQ(u->query, QStringLiteral("q=%C3%A4&r"));
    EXPECT_EQ(u->fragment, QStringLiteral("f%23g"));

    const auto v6 = URLComponents::parse(u"http://[::FFFF:10.0.0.1]/");
    ASSERT_TRUE(v6.has_value());
    EXPECT_EQ(v6->host, QStringLiteral("[::FFFF:10.0.0.1]"));
    EXPECT_EQ(v6->port, std::nullopt);

    // A colon with no digits after it means no port, not a refusal.
    const auto empty = URLComponents::parse(u"otpauth://totp:");
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->host, QStringLiteral("totp"));
    EXPECT_EQ(empty->port, std::nullopt);

    // Without // there is no host, so the @ is plain path text.
    const auto mail = URLComponents::parse(u"mailto:ada@example.com");
    ASSERT_TRUE(mail.has_value());
    EXPECT_FALSE(mail->host.has_value());
    EXPECT_EQ(mail->path, QStringLiteral("ada@example.com"));
}

TEST(URLComponents, Refusals)
{
    // Covers bad IPv6 brackets, ports out of range or not numeric, broken escapes, control
    // characters and a scheme that starts with a digit.
    for (const char16_t *text : { u"https://[::1", u"https://[::1]x/", u"https://[1:2:3:4:5:6:7:8:9]/",
             u"https://[::1::2]/", u"https://a[b/", u"https://host:65536/", u"https://host:-1/", u"https://h:1a/",
             u"https://h/%zz", u"https://h/%4", u"https://h/%", u"https://h/a\tb", u"https://h/\x7f",
             u"1a:b" }) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        EXPECT_FALSE(URLComponents::parse(text).has_value());
    }
    // With 65536 refused above, this pins the port limit from both sides.
    EXPECT_TRUE(URLComponents::parse(u"https://host:65535/").has_value());
}

TEST(URLComponents, QueryItemsAndDecoding)
{
    // AB%3D decodes to AB=, and issuer, having no equals sign, is kept as an item without a value.
    const auto u = URLComponents::parse(u"otpauth://totp/A?secret=AB%3D&digits=+6&issuer&x=%C3%BC");
    ASSERT_TRUE(u.has_value());
    const auto items = u->queryItems();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ((*items)[0].value, QStringLiteral("AB="));
    EXPECT_EQ((*items)[1].value, QStringLiteral("+6")); // "+" stays "+"
    EXPECT_EQ((*items)[2].value, std::nullopt);
    EXPECT_EQ((*items)[3].value, QStringLiteral("ü"));
    EXPECT_EQ(percentDecoded(u"%C3"), std::nullopt); // not UTF-8
    EXPECT_EQ(percentDecoded(u"a%2"), std::nullopt);
    EXPECT_EQ(percentDecoded(u"a%3a"), QStringLiteral("a:"));
}
