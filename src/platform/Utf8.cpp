/*
 * Checks and decodes UTF-8 by one set of rules: ruleFor turns a lead byte into the sequence's
 * length and the range its second byte must fall in. The validator stops at the first breach,
 * while the decoder writes U+FFFD for it and goes on. decodeUtf8 is the append onto an empty
 * string. Nothing is kept between calls, so a sequence split over two appends is not joined again.
 */
#include "platform/Utf8.h"

namespace pellum::platform {

namespace {

// The range of the second byte allowed after a lead byte; the third and
// fourth are always 80..BF.
struct LeadRule {
    int length;
    unsigned char low;
    unsigned char high;
};

// A length of 0 marks a byte that cannot start a sequence: a stray continuation byte, C0 and C1
// (overlong by nature), or F5 and above.
LeadRule ruleFor(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    // E0 A0 80 is U+0800, the first value that needs three bytes; a lower second byte would be
    // overlong.
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return {3, 0x80, 0xBF};
    // ED 9F BF is U+D7FF, the last value before the surrogates.
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const LeadRule rule = ruleFor(lead);
        // The length is tested before any read past the lead, so p[i + 1] and the later bytes lie
        // inside the view.
        if (rule.length == 0 || i + rule.length > n)
            return false;
        if (p[i + 1] < rule.low || p[i + 1] > rule.high)
            return false;
        for (int k = 2; k < rule.length; ++k) {
            if (p[i + k] < 0x80 || p[i + k] > 0xBF)
                return false;
        }
        i += rule.length;
    }
    return true;
}

void appendUtf8(QString &out, QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    const qsizetype base = out.size();
    // Never more UTF-16 units than bytes: write in place, then cut.
    out.resize(base + n);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + base;
    char16_t *const begin = dst;
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            *dst++ = lead;
            ++i;
            continue;
        }
        const LeadRule rule = ruleFor(lead);
        if (rule.length == 0) {
            *dst++ = 0xFFFD;
            ++i;
            continue;
        }
        // Keeps the lead's payload of 5, 4 or 3 bits; each later byte adds six. E2 82 AC goes 0x2,
        // 0x82, 0x20AC.
        char32_t cp = lead & (rule.length == 2 ? 0x1F : rule.length == 3 ? 0x0F : 0x07);
        qsizetype taken = 1;
        bool complete = true;
        for (int k = 1; k < rule.length; ++k) {
            if (i + k >= n) {
                complete = false;
                break;
            }
            const unsigned char b = p[i + k];
            const unsigned char low = k == 1 ? rule.low : 0x80;
            const unsigned char high = k == 1 ? rule.high : 0xBF;
            if (b < low || b > high) {
                complete = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
            ++taken;
        }
        if (!complete) {
            *dst++ = 0xFFFD;
        } else if (cp >= 0x10000) {
            *dst++ = QChar::highSurrogate(cp);
            *dst++ = QChar::lowSurrogate(cp);
        } else {
            *dst++ = char16_t(cp);
        }
        // The byte that broke a sequence is not counted in taken, so it is read again as a lead:
        // E2 82 41 gives one U+FFFD, then A.
        i += taken;
    }
    out.truncate(base + (dst - begin));
}

QString decodeUtf8(QByteArrayView bytes)
{
    QString out;
    appendUtf8(out, bytes);
    return out;
}

} // namespace pellum::platform
