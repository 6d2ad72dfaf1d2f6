#include "notes/NoteTextDiff.h"

#include <unicode/normalizer2.h>

#include <algorithm>
#include <cstring>

namespace pellum {
namespace {

const icu::Normalizer2 &nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2 *instance = icu::Normalizer2::getNFCInstance(status);
    return *instance;
}

char32_t codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

// Moves back to a position where a new normalisation segment starts: a
// character there never combines with what precedes it.
qsizetype segmentStartAtOrBefore(QStringView text, qsizetype i)
{
    while (i > 0) {
        if (i < text.size() && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) {
            --i;
            continue;
        }
        if (i < text.size() && nfc().hasBoundaryBefore(static_cast<UChar32>(codePointAt(text, i))))
            return i;
        --i;
    }
    return 0;
}

// Moves forward to such a position, or to the end.
qsizetype segmentStartAtOrAfter(QStringView text, qsizetype i)
{
    while (i < text.size()) {
        if (i > 0 && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate()) {
            ++i;
            continue;
        }
        if (nfc().hasBoundaryBefore(static_cast<UChar32>(codePointAt(text, i))))
            return i;
        ++i;
    }
    return text.size();
}

// Already in NFC: then canonical equality is code-unit equality. ICU reads
// the units in place.
bool isNFC(QStringView text)
{
    const icu::UnicodeString view(false, reinterpret_cast<const UChar *>(text.utf16()),
        static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    const bool yes = nfc().isNormalized(view, status);
    return U_SUCCESS(status) && yes;
}

QString normalised(QStringView text)
{
    return text.toString().normalized(QString::NormalizationForm_C);
}

} // namespace

TextWindow diffWindow(QStringView a, QStringView b)
{
    const qsizetype limit = std::min(a.size(), b.size());
    const QChar *pa = a.data();
    const QChar *pb = b.data();
    qsizetype p = 0;
    // Whole blocks first: memcmp beats a unit loop by far on long texts.
    constexpr qsizetype block = 64;
    while (p + block <= limit && std::memcmp(pa + p, pb + p, block * sizeof(QChar)) == 0)
        p += block;
    while (p < limit && pa[p] == pb[p])
        ++p;
    const qsizetype suffixLimit = limit - p;
    qsizetype s = 0;
    const QChar *ea = pa + a.size();
    const QChar *eb = pb + b.size();
    while (s + block <= suffixLimit
        && std::memcmp(ea - s - block, eb - s - block, block * sizeof(QChar)) == 0)
        s += block;
    while (s < suffixLimit && ea[-s - 1] == eb[-s - 1])
        ++s;
    return { p, s };
}

bool canonicallyEqual(QStringView a, QStringView b)
{
    if (a.size() == b.size() && (a.data() == b.data() || a == b))
        return true;
    const TextWindow w = diffWindow(a, b);
    // The windows start where both texts start a segment (the prefix is
    // shared, so one test serves both) and end where both do.
    qsizetype start = std::min(segmentStartAtOrBefore(a, w.prefix), segmentStartAtOrBefore(b, w.prefix));
    start = std::min(start, w.prefix);
    qsizetype endA = segmentStartAtOrAfter(a, a.size() - w.suffix);
    qsizetype endB = segmentStartAtOrAfter(b, b.size() - w.suffix);
    // Keep the same amount of shared suffix on both sides.
    const qsizetype tailA = a.size() - endA;
    const qsizetype tailB = b.size() - endB;
    const qsizetype tail = std::min(tailA, tailB);
    endA = a.size() - tail;
    endB = b.size() - tail;
    const QStringView windowA = a.sliced(start, endA - start);
    const QStringView windowB = b.sliced(start, endB - start);
    // The windows differ in their code units; two texts in NFC that differ
    // are different texts.
    if (isNFC(windowA) && isNFC(windowB))
        return false;
    return normalised(windowA) == normalised(windowB);
}

qint64 utf8Size(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype n = text.size();
    const char16_t *u = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

} // namespace pellum
