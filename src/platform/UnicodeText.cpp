/*
 * Trims, tests and case-maps text by Unicode rules, mostly through ICU. The trimming functions and
 * the white-space test walk the text by code point and differ in the predicate they apply, except
 * the one for spaces and tabs, which works on single units and returns a view. Lower-casing and
 * folding share a helper that calls ICU with a growing buffer and turns to Qt's own mapping on
 * failure; plain ASCII is lower-cased without ICU.
 */
#include "platform/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace pellum::platform {
namespace {

// Calls f(codePoint, start, end) for every code point; stops when f returns false.
template <typename F> void forEachCodePoint(const QString &text, F &&f)
{
    // A surrogate without its partner is passed on as a code point of its own, one unit long, so
    // malformed text is walked to the end.
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char32_t c = text.at(i).unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            len = 2;
        }
        if (!f(c, i, i + len))
            return;
        i += len;
    }
}

template <typename Pred> QString trimBy(const QString &text, Pred &&isTrimmed)
{
    qsizetype first = -1;
    qsizetype last = -1;
    // One forward pass finds both ends: first is set once, last moves past each kept character. In
    // " a b " they end at 1 and 4, which keeps the inner space.
    forEachCodePoint(text, [&](char32_t c, qsizetype start, qsizetype end) {
        if (!isTrimmed(c)) {
            if (first < 0)
                first = start;
            last = end;
        }
        return true;
    });
    if (first < 0)
        return QString();
    return text.mid(first, last - first);
}

bool isTrimmedSpace(char32_t c)
{
    // The byte-order mark is a format character, so neither the White_Space property nor the
    // separator categories below cover it.
    if (c == 0xFEFF)
        return true;
    if (isWhiteSpace(c))
        return true;
    const auto cat = u_charType(static_cast<UChar32>(c));
    return cat == U_SPACE_SEPARATOR || cat == U_LINE_SEPARATOR || cat == U_PARAGRAPH_SEPARATOR;
}

} // namespace

bool isWhiteSpace(char32_t codePoint)
{
    return u_hasBinaryProperty(static_cast<UChar32>(codePoint), UCHAR_WHITE_SPACE);
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    // The result points into the caller's text and is valid only as long as that text. For all
    // blanks, begin has reached end and the view is empty.
    return text.sliced(begin, end - begin);
}

QString trimmedWhiteSpace(const QString &text)
{
    return trimBy(text, isWhiteSpace);
}

QString trimmed(const QString &text)
{
    return trimBy(text, isTrimmedSpace);
}

namespace {

// Runs an ICU string mapping into a buffer that grows once when the result
// is longer than the text; the fallback when ICU fails.
template<typename Mapping>
QString mappedByICU(const QString &text, Mapping map, QString (QString::*fallback)() const &)
{
    if (text.isEmpty())
        return text;
    const auto *src = reinterpret_cast<const UChar *>(text.utf16());
    const auto srcLen = static_cast<int32_t>(text.size());
    // Mappings can lengthen text: twenty "ß" get 36 units here but fold to 40, so the first call
    // reports an overflow and the length needed.
    std::vector<UChar> buf(static_cast<std::size_t>(srcLen) + 16);
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = map(buf.data(), static_cast<int32_t>(buf.size()), src, srcLen, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buf.resize(static_cast<std::size_t>(len));
        // ICU functions return at once when handed a failed status, so it must be cleared before
        // the second call.
        status = U_ZERO_ERROR;
        len = map(buf.data(), len, src, srcLen, &status);
    }
    if (U_FAILURE(status))
        return (text.*fallback)();
    // Built from the length, since a result that exactly fills the buffer has no terminating zero.
    return QString(reinterpret_cast<const QChar *>(buf.data()), len);
}

} // namespace

QString lowercasedRoot(const QString &text)
{
    // ASCII, as ids are: only A to Z change, and text already in lowercase
    // is handed back as it is.
    const auto *const units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    qsizetype firstUpper = -1;
    bool ascii = true;
    for (qsizetype i = 0; i < n; ++i) {
        if (units[i] >= 0x80) {
            ascii = false;
            break;
        }
        if (firstUpper < 0 && units[i] >= u'A' && units[i] <= u'Z')
            firstUpper = i;
    }
    if (ascii) {
        if (firstUpper < 0)
            return text;
        // The copy shares its data with text until data() detaches it, so the caller's string
        // stays unchanged.
        QString out = text;
        char16_t *const o = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = firstUpper; i < n; ++i)
            if (o[i] >= u'A' && o[i] <= u'Z')
                o[i] = static_cast<char16_t>(o[i] + (u'a' - u'A'));
        return out;
    }
    // The empty locale name selects ICU's root rules, under which "I" becomes "i" whatever the
    // user's language.
    return mappedByICU(
        text,
        [](UChar *out, int32_t capacity, const UChar *src, int32_t length, UErrorCode *status) {
            return u_strToLower(out, capacity, src, length, "", status);
        },
        &QString::toLower);
}

QString caseFolded(const QString &text)
{
    // The default option leaves out the Turkic mappings, so "I" folds to "i" here too.
    return mappedByICU(
        text,
        [](UChar *out, int32_t capacity, const UChar *src, int32_t length, UErrorCode *status) {
            return u_strFoldCase(out, capacity, src, length, U_FOLD_CASE_DEFAULT, status);
        },
        &QString::toCaseFolded);
}

bool containsNonWhiteSpace(const QString &text)
{
    bool found = false;
    forEachCodePoint(text, [&](char32_t c, qsizetype, qsizetype) {
        if (!isWhiteSpace(c)) {
            found = true;
            // Ends the walk at the first hit. A lone byte-order mark counts as a hit, although
            // trimmed would remove it; empty text gives false.
            return false;
        }
        return true;
    });
    return found;
}

} // namespace pellum::platform
