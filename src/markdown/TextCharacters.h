#pragma once

// User-perceived characters (extended grapheme clusters) and the character
// classes the note dialect tests on a character's first scalar. Shared by the
// block parser, the inline parser and the text utilities.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace pellum::text {

// Offsets of the character boundaries of a text, in UTF-16 code units, from 0
// to the text's size inclusive (a single 0 for the empty text).
std::vector<qsizetype> characterBoundaries(QStringView text);

// Whether pos (0 ≤ pos ≤ size) falls on a character boundary.
bool isCharacterBoundary(QStringView text, qsizetype pos);


// Number of characters; counting stops once it exceeds stopAfter.
qsizetype characterCount(QStringView text, qsizetype stopAfter = -1);

// The first n characters of the text (all of it when it has fewer).
QStringView firstCharacters(QStringView text, qsizetype n);

// Prefix test by character: the text's code units begin with the prefix's and
// the prefix ends on a character boundary of the text.
bool hasCharacterPrefix(QStringView text, QStringView prefix);

// The character starting at pos is exactly the one scalar c.
bool isCharacterAt(QStringView text, qsizetype pos, char16_t c);

// The code point that starts at pos.
char32_t codePointAt(QStringView text, qsizetype pos);

// Classes of a character, taken from its first scalar.
enum CharacterClass : std::uint8_t {
    WhiteSpace = 1, // the White_Space property
    Letter = 2, // the Alphabetic property
    Number = 4, // any Numeric_Type but None
    Control = 8, // general category Cc
    SpaceSeparator = 16, // general category Zs
};
std::uint8_t characterClass(char32_t firstScalar);

inline bool isWhiteSpaceScalar(char32_t c)
{
    return characterClass(c) & WhiteSpace;
}

// U+0021–U+002F, U+003A–U+0040, U+005B–U+0060, U+007B–U+007E.
constexpr bool isASCIIPunctuation(char32_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Removes the space separators (general category Zs) and the horizontal tab
// at both ends; other white space stays.
QStringView trimmedSpaces(QStringView text);
inline QString trimmedSpaces(const QString &text)
{
    return trimmedSpaces(QStringView(text)).toString();
}

// Removes every White_Space scalar (spaces and line breaks) at both ends.
QStringView trimmedWhiteSpace(QStringView text);

// Removes the line-break scalars (U+000A–U+000D, U+0085, U+2028, U+2029) at
// both ends.
QStringView trimmedLineBreaks(QStringView text);

// Locale-independent lower-casing of ASCII letters only (schemes, file
// extensions); other characters are kept.
QString asciiLowercased(QStringView text);

namespace detail {

// A "simple" code unit is a whole code point whose grapheme-break class is
// Other or Control and that is neither a regional indicator, a prepended
// concatenation mark nor a Hangul jamo. Between two simple code units there
// is always a character boundary, except inside a CR LF pair; the rules that
// look further back (emoji ZWJ sequences, regional-indicator pairs, conjunct
// clusters) never reach across such a pair either. Everything else goes
// through ICU's character break iterator, one run at a time.
inline bool isSimple(char16_t c)
{
    if (c < 0x0300)
        return true;
    if (c < 0x2010)
        return (c >= 0x0370 && c <= 0x03FF) || (c >= 0x0400 && c <= 0x0482) || (c >= 0x048A && c <= 0x052F);
    if (c <= 0x2027)
        return true;
    if (c >= 0x2030 && c <= 0x205E)
        return true;
    if (c >= 0x3041 && c <= 0x3096)
        return true;
    if (c >= 0x30A0 && c <= 0x30FF)
        return true;
    if (c >= 0x3400 && c <= 0x4DBF)
        return true;
    if (c >= 0x4E00 && c <= 0x9FFF)
        return true;
    if (c >= 0xAC00 && c <= 0xD7A3)
        return true;
    if (c >= 0xFF01 && c <= 0xFF5E)
        return true;
    return false;
}

inline bool simplePairBreaks(QStringView s, qsizetype i)
{
    // i is in 1..size-1: is there a guaranteed boundary between s[i-1] and s[i]?
    const char16_t a = s[i - 1].unicode();
    const char16_t b = s[i].unicode();
    return isSimple(a) && isSimple(b) && !(a == u'\r' && b == u'\n');
}

// The boundaries after 0 of a run read on its own (valid until the next call
// on the same thread).
const std::vector<qsizetype> &runBoundaries(QStringView run);

// Walks the boundaries of s from 0, calling f(boundary) for every boundary
// after 0 until f returns false.
template <typename F> void walkBoundaries(QStringView s, F &&f)
{
    const qsizetype n = s.size();
    qsizetype i = 0;
    while (i < n) {
        // Fast path: i is a boundary; find whether i + 1 is a guaranteed one.
        if (i + 1 == n) {
            f(n);
            return;
        }
        if (simplePairBreaks(s, i + 1)) {
            if (!f(i + 1))
                return;
            ++i;
            continue;
        }
        // A run that ends at the next guaranteed boundary (or the end).
        qsizetype end = i + 2;
        while (end < n && !simplePairBreaks(s, end))
            ++end;
        if (end == i + 2 && s[i] == u'\r' && s[i + 1] == u'\n') {
            // CR LF is one character.
            if (!f(end))
                return;
            i = end;
            continue;
        }
        for (const qsizetype pos : runBoundaries(s.sliced(i, end - i))) {
            if (!f(i + pos))
                return;
        }
        i = end;
    }
}

} // namespace detail

// Calls f(start, end) for every character in order until f returns false.
template <typename F> void forEachCharacter(QStringView text, F &&f)
{
    qsizetype start = 0;
    detail::walkBoundaries(text, [&](qsizetype end) {
        const bool more = f(start, end);
        start = end;
        return more;
    });
}

} // namespace pellum::text
