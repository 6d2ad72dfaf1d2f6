#include "markdown/TextCharacters.h"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <array>

namespace pellum::text {
namespace {

// A "simple" code unit is a whole code point whose grapheme-break class is
// Other or Control and that is neither a regional indicator, a prepended
// concatenation mark nor a Hangul jamo. Between two simple code units there
// is always a character boundary, except inside a CR LF pair; the rules that
// look further back (emoji ZWJ sequences, regional-indicator pairs, conjunct
// clusters) never reach across such a pair either. Everything else goes
// through QTextBoundaryFinder, one run at a time.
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

// Walks the boundaries of s from 0, calling f(boundary) for every boundary
// after 0 until f returns false.
template <typename F>
void walkBoundaries(QStringView s, F &&f)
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
        if (s[i] == u'\r' && s[i + 1] == u'\n') {
            // CR LF is one character; a boundary always follows the LF.
            if (!f(i + 2))
                return;
            i += 2;
            continue;
        }
        // A run that ends at the next guaranteed boundary (or the end).
        qsizetype end = i + 2;
        while (end < n && !simplePairBreaks(s, end))
            ++end;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s.constData() + i, end - i, nullptr, 0);
        qsizetype pos = 0;
        while ((pos = finder.toNextBoundary()) > 0) {
            if (!f(i + pos))
                return;
        }
        i = end;
    }
}

struct ClassTable {
    std::array<std::uint8_t, 0x300> small {};
    ClassTable()
    {
        for (char32_t c = 0; c < 0x300; ++c)
            small[c] = compute(c);
    }
    static std::uint8_t compute(char32_t c)
    {
        const auto u = static_cast<UChar32>(c);
        std::uint8_t cls = 0;
        if (u_hasBinaryProperty(u, UCHAR_WHITE_SPACE))
            cls |= WhiteSpace;
        if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC))
            cls |= Letter;
        if (u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE)
            cls |= Number;
        const auto cat = u_charType(u);
        if (cat == U_CONTROL_CHAR)
            cls |= Control;
        if (cat == U_SPACE_SEPARATOR)
            cls |= SpaceSeparator;
        return cls;
    }
};

const ClassTable &classTable()
{
    static const ClassTable table;
    return table;
}

inline bool isSpaceOrTab(char16_t c)
{
    if (c == u' ' || c == u'\t')
        return true;
    if (c < 0xA0)
        return false;
    return u_charType(c) == U_SPACE_SEPARATOR;
}

inline bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

inline bool isWhiteSpaceUnit(char16_t c)
{
    // Every White_Space scalar lies in the BMP.
    return characterClass(c) & WhiteSpace;
}

template <typename Pred>
QStringView trimBy(QStringView s, Pred &&trimmed)
{
    qsizetype a = 0;
    qsizetype b = s.size();
    while (a < b && trimmed(s[a].unicode()))
        ++a;
    while (b > a && trimmed(s[b - 1].unicode()))
        --b;
    return s.sliced(a, b - a);
}

} // namespace

std::vector<qsizetype> characterBoundaries(QStringView text)
{
    std::vector<qsizetype> bounds;
    bounds.reserve(static_cast<std::size_t>(text.size()) + 1);
    bounds.push_back(0);
    walkBoundaries(text, [&](qsizetype b) {
        bounds.push_back(b);
        return true;
    });
    return bounds;
}

bool isCharacterBoundary(QStringView text, qsizetype pos)
{
    if (pos <= 0 || pos >= text.size())
        return true;
    if (simplePairBreaks(text, pos))
        return true;
    // The boundary at pos depends on what precedes it and on the code point at
    // pos; start from the last guaranteed boundary before it.
    qsizetype start = pos - 1;
    while (start > 0 && !simplePairBreaks(text, start))
        --start;
    const qsizetype end = std::min(text.size(), pos + 2);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + start, end - start, nullptr, 0);
    finder.setPosition(pos - start);
    return finder.isAtBoundary();
}

qsizetype nextCharacterBoundary(QStringView text, qsizetype pos)
{
    const qsizetype n = text.size();
    if (pos >= n)
        return n;
    if (pos + 1 == n)
        return n;
    if (simplePairBreaks(text, pos + 1))
        return pos + 1;
    qsizetype result = n;
    walkBoundaries(text.sliced(pos), [&](qsizetype b) {
        result = pos + b;
        return false;
    });
    return result;
}

qsizetype characterCount(QStringView text, qsizetype stopAfter)
{
    qsizetype count = 0;
    walkBoundaries(text, [&](qsizetype) {
        ++count;
        return stopAfter < 0 || count <= stopAfter;
    });
    return count;
}

QStringView firstCharacters(QStringView text, qsizetype n)
{
    if (n <= 0)
        return text.first(0);
    qsizetype count = 0;
    qsizetype end = text.size();
    walkBoundaries(text, [&](qsizetype b) {
        ++count;
        if (count == n) {
            end = b;
            return false;
        }
        return true;
    });
    return text.first(end);
}

bool hasCharacterPrefix(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix) && isCharacterBoundary(text, prefix.size());
}

bool isCharacterAt(QStringView text, qsizetype pos, char16_t c)
{
    return pos < text.size() && text[pos] == c && isCharacterBoundary(text, pos + 1);
}

char32_t codePointAt(QStringView text, qsizetype pos)
{
    const char16_t c = text[pos].unicode();
    if (QChar::isHighSurrogate(c) && pos + 1 < text.size() && QChar::isLowSurrogate(text[pos + 1].unicode()))
        return QChar::surrogateToUcs4(c, text[pos + 1].unicode());
    return c;
}

std::uint8_t characterClass(char32_t firstScalar)
{
    if (firstScalar < 0x300)
        return classTable().small[firstScalar];
    return ClassTable::compute(firstScalar);
}

QStringView trimmedSpaces(QStringView text) { return trimBy(text, isSpaceOrTab); }

QStringView trimmedWhiteSpace(QStringView text) { return trimBy(text, isWhiteSpaceUnit); }

QStringView trimmedLineBreaks(QStringView text) { return trimBy(text, isLineBreak); }

QString asciiLowercased(QStringView text)
{
    QString out = text.toString();
    for (QChar &ch : out) {
        if (ch >= u'A' && ch <= u'Z')
            ch = QChar(ch.unicode() + (u'a' - u'A'));
    }
    return out;
}

} // namespace pellum::text
