/*
 * Checks how text taken from elsewhere is made fit for a note: Markdown signs are escaped only
 * where they would act as markup, and stray characters and gaps are cleaned away.
 */
#include "markdown/ExtractedText.h"

#include <gtest/gtest.h>

using namespace pellum::text;

TEST(ExtractedText, EscapesMarkdownSyntax)
{
    struct Case {
        const char16_t *text;
        bool atLineStart;
        const char16_t *escaped;
    };
    // A line marker counts only at the line's start and with a space after it, so "12. madde" is
    // escaped but "2024." and "3.5 puan" are not.
    const std::vector<Case> cases = {
        {u"a*b [c] `d` ~e~ <f> & \\", false, u"a\\*b \\[c\\] \\`d\\` \\~e\\~ \\<f> \\& \\\\"},
        {u"snake_case _x x_ _", false, u"snake_case \\_x x\\_ \\_"},
        {u"ç_ş 1_2", false, u"ç_ş 1_2"},
        {u"# başlık", true, u"\\# başlık"},
        {u"# başlık", false, u"# başlık"},
        {u"- madde", true, u"\\- madde"},
        {u"> alıntı", true, u"\\> alıntı"},
        {u"+ artı", true, u"\\+ artı"},
        {u"+1", true, u"+1"},
        {u"12. madde", true, u"12\\. madde"},
        {u"3) madde", true, u"3\\) madde"},
        {u"2024.", true, u"2024."},
        {u"3.5 puan", true, u"3.5 puan"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(escapeMarkdownText(QStringView(c.text), c.atLineStart), QString::fromUtf16(c.escaped))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(ExtractedText, CleansAndTrims)
{
    EXPECT_EQ(cleanExtractedText(u"  e\u0301\u00AD\x01x \t\n\u2028\uFEFF\u00A0 \uFB01n \uFB00\uFB03\uFB04\uFB02 "),
        QStringLiteral("\u00E9x fin ffffifflfl"));
    EXPECT_EQ(cleanExtractedText(u"\x0B\x0C"), QString());
    EXPECT_TRUE(isSpaceScalar(U'\u3000'));
    // U+0085 is not a space here, so trimmedGaps() keeps it at the front while U+FEFF and U+2029
    // fall off the end.
    EXPECT_FALSE(isSpaceScalar(U'\u0085'));
    EXPECT_EQ(trimmedGaps(u"\u0085 a \uFEFF\u2029"), QStringLiteral("\u0085 a"));
}
