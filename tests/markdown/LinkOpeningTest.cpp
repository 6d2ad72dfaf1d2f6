/*
 * Runs linkToOpen over a table of addresses and checks which become a URL, and that a mailto
 * address keeps only some of its query items.
 */
#include "markdown/LinkOpening.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <optional>

using namespace pellum;
using namespace Qt::StringLiterals;

TEST(LinkOpening, RecheckedStrictAndMailWithoutAttachments)
{
    struct Case {
        QString address;
        std::optional<QString> url;
    };
    const Case cases[] = {
        { u"https://example.com/a?b=c"_s, u"https://example.com/a?b=c"_s },
        { u"HTTP://Example.com"_s, u"http://example.com"_s },
        { u"mailto:a@b.c?subject=Hi%20there&attach=/etc/passwd&Attachment=%2Fhome&body=x&cc=d@e.f"_s,
            u"mailto:a@b.c?subject=Hi%20there&body=x&cc=d@e.f"_s },
        { u"mailto:a@b.c?attach=/etc/passwd"_s, u"mailto:a@b.c"_s },
        { u"mailto:a@b.c?x-other=1&to=g@h.i&BCC=j@k.l"_s, u"mailto:a@b.c?to=g@h.i&BCC=j@k.l"_s },
        { u"javascript:alert(1)"_s, std::nullopt },
        { u"https://exa mple.com"_s, std::nullopt },
        { u"https://[::1"_s, std::nullopt },
        { u"https:"_s, std::nullopt },
    };
    for (const auto &c : cases) {
        const auto url = linkToOpen(c.address);
        // The assertion stops the test on a mismatch, because the comparison below reads *c.url,
        // which must hold a value.
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.address.toStdString();
        if (url) {
            // FullyEncoded keeps %20 as it stands in the table; the default form would turn it
            // into a space.
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.url) << c.address.toStdString();
        }
    }
}
