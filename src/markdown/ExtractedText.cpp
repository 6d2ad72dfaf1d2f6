/*
 * Turns text taken from other documents into text fit for a Markdown note. Strings are decoded to
 * UTF-32 by scalarsOf, judged scalar by scalar with ICU general categories or fixed code points,
 * and written back through appendScalar, so a surrogate pair is never split. Cleaning, trimming
 * and escaping are separate passes, each returning a new string. No state is kept between calls,
 * so whatever a pass must know, such as whether it stands at a line start, comes in as an
 * argument.
 */
#include "markdown/ExtractedText.h"

#include <unicode/uchar.h>

namespace pellum::text {

bool isLetterOrNumber(char32_t c)
{
    switch (u_charType(UChar32(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
        return true;
    default:
        return false;
    }
}

std::u32string scalarsOf(QStringView text)
{
    std::u32string out;
    out.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // A high surrogate that ends the text or lacks its low partner takes the else branch and
        // stays one element. appendScalar writes it back as the same single unit, so decoding and
        // encoding alone change nothing.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            out.push_back(QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

void appendScalar(QString &out, char32_t c)
{
    if (c >= 0x10000) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

bool isSpaceScalar(char32_t c)
{
    // These are tested by value because none of them has the category Zs: the first five are
    // controls, U+2028 and U+2029 have categories of their own, and U+FEFF is a format character.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x2028 || c == 0x2029 || c == 0xFEFF)
        return true;
    return u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

QString trimmedGaps(QStringView text)
{
    const std::u32string s = scalarsOf(text);
    std::size_t from = 0;
    std::size_t to = s.size();
    while (from < to && isSpaceScalar(s[from]))
        ++from;
    // Text made of spaces alone has already moved from up to to, so this loop does not run and the
    // result is empty.
    while (to > from && isSpaceScalar(s[to - 1]))
        --to;
    QString out;
    for (std::size_t i = from; i < to; ++i)
        appendScalar(out, s[i]);
    return out;
}

QString escapeMarkdownText(QStringView text, bool atLineStart)
{
    const std::u32string s = scalarsOf(text);
    QString out;
    out.reserve(text.size() + 8);

    // At a line start: the position of a "." or ")" that ends leading
    // digits and is followed by a space.
    std::size_t numberMark = std::u32string::npos;
    // For "12. x" the digits end at i = 2, where the dot is followed by a space, so the output is
    // "12\. x". "3.5" has no space after the dot and stays as it is. Without a match numberMark
    // keeps npos, which no index in the loop below reaches.
    if (atLineStart) {
        std::size_t i = 0;
        while (i < s.size() && s[i] >= U'0' && s[i] <= U'9')
            ++i;
        if (i > 0 && i + 1 < s.size() && (s[i] == U'.' || s[i] == U')') && s[i + 1] == U' ')
            numberMark = i;
    }

    for (std::size_t i = 0; i < s.size(); ++i) {
        const char32_t c = s[i];
        bool escape = false;
        switch (c) {
        case U'&':
        case U'*':
        case U'<':
        case U'[':
        case U'\\':
        case U']':
        case U'`':
        case U'~':
            escape = true;
            break;
        case U'_':
            // An underscore between two letters or numbers, as in "snake_case", stays bare, since
            // InlineParser does not open emphasis right after a letter or number. At a word's
            // edge, as in "_a" or "a_", it is escaped.
            escape = !(i > 0 && isLetterOrNumber(s[i - 1]) && i + 1 < s.size() && isLetterOrNumber(s[i + 1]));
            break;
        default:
            break;
        }
        if (atLineStart && i == 0) {
            // A plus sign needs a space after it to count, so "+5" is untouched, while "-5"
            // becomes "\-5".
            if (c == U'#' || c == U'-' || c == U'>' || (c == U'+' && s.size() > 1 && s[1] == U' '))
                escape = true;
        }
        if (i == numberMark)
            escape = true;
        if (escape)
            out.append(QLatin1Char('\\'));
        appendScalar(out, c);
    }
    return out;
}

QString cleanExtractedText(QStringView text)
{
    // Composing comes first so that the loop sees the final scalars. NFC leaves the Latin
    // ligatures alone, as they have compatibility decompositions only, which is why the switch
    // below spells them out.
    const QString composed = text.toString().normalized(QString::NormalizationForm_C);
    const std::u32string s = scalarsOf(composed);
    QString out;
    out.reserve(composed.size());
    bool gap = false;
    for (const char32_t c : s) {
        // Gaps must be recognised before the control test below: tab, line feed and carriage
        // return are control characters too and would otherwise vanish, joining the words around
        // them.
        const bool isGap = c == 0x09 || c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029 || c == 0xFEFF
            || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
        if (isGap) {
            gap = true;
            continue;
        }
        if (c == 0x00AD || u_charType(UChar32(c)) == U_CONTROL_CHAR)
            continue;
        // The space is written when the next kept character arrives, so gaps at either end leave
        // nothing: " a \n b " becomes "a b". A soft hyphen inside a gap is dropped before gap is
        // reset, so the gap still gives one space.
        if (gap && !out.isEmpty())
            out.append(QLatin1Char(' '));
        gap = false;
        switch (c) {
        case 0xFB00:
            out.append(QLatin1String("ff"));
            break;
        case 0xFB01:
            out.append(QLatin1String("fi"));
            break;
        case 0xFB02:
            out.append(QLatin1String("fl"));
            break;
        case 0xFB03:
            out.append(QLatin1String("ffi"));
            break;
        case 0xFB04:
            out.append(QLatin1String("ffl"));
            break;
        default:
            appendScalar(out, c);
        }
    }
    return out;
}

// The decision rests on the character alone, as no font is passed in. One table can serve both
// symbol fonts because no code point is listed twice.
LineMark lineMarkOf(char32_t c)
{
    switch (c) {
    case 0x00B7: // ·
    case 0x2022: // •
    case 0x2023: // ‣
    case 0x2219: // ∙
    case 0x25E6: // ◦
    case 0x25AA: // ▪
    // The bullets LibreOffice offers: ● ■ ◆ ➔ ➢ ✗ ○ ❖ ♦ → ⇒, and the
    // minus of the Symbol font's dash bullet.
    case 0x25CF:
    case 0x25A0:
    case 0x25C6:
    case 0x2794:
    case 0x27A2:
    case 0x2717:
    case 0x25CB:
    case 0x2756:
    case 0x2666:
    case 0x2192:
    case 0x21D2:
    case 0x2212:
    // Symbol: • − ♦ → ⇒ ⋅ ∗
    case 0xF0B7:
    case 0xF02D:
    case 0xF0A8:
    case 0xF0AE:
    case 0xF0DE:
    case 0xF0D7:
    case 0xF02A:
    // Wingdings: ● ■ ❑ ◆ ❖ ⬥ ○ ▪ ➢ → ➔ ⇨ ✗, and the ✓ of Word's bullet
    // list (a bullet there, not a ticked task).
    case 0xF06C:
    case 0xF06E:
    case 0xF071:
    case 0xF075:
    case 0xF076:
    case 0xF077:
    case 0xF0A1:
    case 0xF0A7:
    case 0xF0D8:
    case 0xF0E0:
    case 0xF0E8:
    case 0xF0F0:
    case 0xF0FB:
    case 0xF0FC:
        return LineMark::bullet;
    case 0x2610: // ☐
    case 0x25A1: // □
    case 0xF06F: // Wingdings □
        return LineMark::emptyBox;
    // Look-alikes differ here: the crossed box U+2612 and the bare check mark U+2713 count as
    // ticked, while the bare cross U+2717 is a bullet above.
    case 0x2611: // ☑
    case 0x2612: // ☒
    case 0x2713: // ✓
    case 0x2714: // ✔
    case 0xF0FD: // Wingdings ☒
    case 0xF0FE: // Wingdings ☑
        return LineMark::tickedBox;
    default:
        return LineMark::none;
    }
}

} // namespace pellum::text
