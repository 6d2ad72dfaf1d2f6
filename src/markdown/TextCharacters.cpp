/*
 * Finds where user-perceived characters begin and end in UTF-16 text, and trims or classifies text
 * by Unicode property. The boundary functions share walkBoundaries(), which settles simple pairs
 * itself and hands other runs to runBoundaries(). Classes below U+0300 come from a table built
 * once, later ones from ICU at each call.
 */
#include "markdown/TextCharacters.h"

#include "platform/Graphemes.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

#include <array>

namespace pellum::text {

namespace detail {

// The buffer is reused by each call on a thread. A callback run by walkBoundaries() must therefore
// not start another boundary query, which could overwrite the list being walked.
const std::vector<qsizetype> &runBoundaries(QStringView run)
{
    thread_local std::vector<qsizetype> bounds;
    bounds.clear();
    platform::appendGraphemeBoundaries(run, bounds);
    return bounds;
}

} // namespace detail

using detail::simplePairBreaks;
using detail::walkBoundaries;

namespace {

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
    // Filled on first use; the language makes this initialization happen once, even with several
    // threads.
    static const ClassTable table;
    return table;
}

inline bool isSpaceOrTab(char16_t c)
{
    if (c == u' ' || c == u'\t')
        return true;
    // Below U+00A0 the plain space is the only space separator, so ICU need not be asked.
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

// Tests single code units, so a predicate must not depend on surrogate pairs. The result is a view
// into the same text, empty when everything is trimmed.
template <typename Pred> QStringView trimBy(QStringView s, Pred &&trimmed)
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

// Example: in "a\r\nb", position 2 lies inside CR LF. The run grows to 1..3, its only boundary is
// 2, and the searched offset 2 - 1 = 1 is not found.
bool isCharacterBoundary(QStringView text, qsizetype pos)
{
    if (pos <= 0 || pos >= text.size())
        return true;
    if (simplePairBreaks(text, pos))
        return true;
    // The same run between guaranteed boundaries that walkBoundaries reads.
    qsizetype start = pos - 1;
    while (start > 0 && !simplePairBreaks(text, start))
        --start;
    qsizetype end = pos + 1;
    while (end < text.size() && !simplePairBreaks(text, end))
        ++end;
    const auto &bounds = detail::runBoundaries(text.sliced(start, end - start));
    return std::binary_search(bounds.begin(), bounds.end(), pos - start);
}

qsizetype characterCount(QStringView text, qsizetype stopAfter)
{
    qsizetype count = 0;
    walkBoundaries(text, [&](qsizetype) {
        ++count;
        // Stops one past the limit: five characters with stopAfter 3 give 4, which tells the
        // caller there are more than 3.
        return stopAfter < 0 || count <= stopAfter;
    });
    return count;
}

QStringView firstCharacters(QStringView text, qsizetype n)
{
    if (n <= 0)
        return text.first(0);
    qsizetype count = 0;
    // Stays the whole size when the walk ends before the nth character.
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
    // An "e" followed by a combining accent does not have the prefix "e", because offset 1 falls
    // inside the character.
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
    // A surrogate without its partner is returned as it stands.
    return c;
}

std::uint8_t characterClass(char32_t firstScalar)
{
    if (firstScalar < 0x300)
        return classTable().small[firstScalar];
    return ClassTable::compute(firstScalar);
}

QStringView trimmedSpaces(QStringView text)
{
    return trimBy(text, isSpaceOrTab);
}

QStringView trimmedWhiteSpace(QStringView text)
{
    return trimBy(text, isWhiteSpaceUnit);
}

QStringView trimmedLineBreaks(QStringView text)
{
    return trimBy(text, isLineBreak);
}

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
