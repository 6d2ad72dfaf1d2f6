#include "vault/JSONText.h"

#include "platform/AsciiDigits.h"
#include "platform/KeptLanes.h"
#include "platform/ProcessorFeatures.h"

#include <QChar>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Text beyond ASCII is decoded with the byte shuffle of SSSE3 where the
// processor has it.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELLUM_TEXT_SSSE3 1
#include <tmmintrin.h>
// And 32 bytes at a time, short escapes included, where it has AVX2.
#define PELLUM_TEXT_AVX2 1
#include <immintrin.h>
#endif

namespace pellum::jsontext {
namespace {

bool hex4(const char *&p, const char *end, char16_t &out)
{
    if (end - p < 4)
        return false;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const int d = platform::hexDigitValue(static_cast<unsigned char>(p[i]));
        if (d < 0)
            return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    p += 4;
    out = static_cast<char16_t>(v);
    return true;
}

#if defined(PELLUM_TEXT_SSSE3)
// Kept 16-bit units among eight.
constexpr platform::KeptLanes<2> kLanePacking;

// Writes the units of eight lanes whose bits are set, in order; returns
// the place after them.
__attribute__((target("ssse3"))) inline char16_t *keptUnits(__m128i units, unsigned bits, char16_t *dst)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst),
        _mm_shuffle_epi8(units, _mm_load_si128(reinterpret_cast<const __m128i *>(kLanePacking.shuffle[bits]))));
    return dst + kLanePacking.count[bits];
}

// Writes the units of `lo` and `hi` (lanes 0-7 and 8-15 of a block) whose
// bits are set in `keep`, in order, at dst (room for sixteen); returns how
// many.
__attribute__((target("ssse3"))) int packUnits(__m128i lo, __m128i hi, unsigned keep, char16_t *dst)
{
    return static_cast<int>(keptUnits(hi, (keep >> 8) & 0xFFu, keptUnits(lo, keep & 0xFFu, dst)) - dst);
}
#endif

#if defined(PELLUM_TEXT_AVX2)
// The sixteen units of sixteen bytes: a lead and the byte after it give
// their letter, any other byte itself.
__attribute__((target("avx2"))) inline __m256i letters(__m128i bytes, __m128i following, __m128i isLead)
{
    const __m256i b = _mm256_cvtepu8_epi16(bytes);
    const __m256i f = _mm256_cvtepu8_epi16(following);
    const __m256i letter = _mm256_or_si256(_mm256_slli_epi16(_mm256_and_si256(b, _mm256_set1_epi16(0x1F)), 6),
        _mm256_and_si256(f, _mm256_set1_epi16(0x3F)));
    return _mm256_blendv_epi8(b, letter, _mm256_cvtepi8_epi16(isLead));
}

// `stands` where the byte after a backslash is `letter`, else zero.
__attribute__((target("avx2"))) inline __m256i shortEscape(__m256i following, char letter, char stands)
{
    return _mm256_and_si256(_mm256_cmpeq_epi8(following, _mm256_set1_epi8(letter)), _mm256_set1_epi8(stands));
}

// Decodes from s while the bytes are plain ASCII, whole two-byte letters
// or the short escapes (\n \t \r \b \f \" \/); stops before the first byte
// that needs the careful path (the closing quote, \\ and \u, a control, a
// longer sequence or anything malformed) or when fewer than 33 bytes or 32
// units of room are left.
__attribute__((target("avx2"))) void plainRunAvx2(const char *&from, const char *end, char16_t *&to, char16_t *limit)
{
    // Kept in registers: the stores below may alias any object, so the
    // compiler would read both back from memory after each one.
    const char *s = from;
    char16_t *dst = to;
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i backslash = _mm256_set1_epi8('\\');
    const __m256i space = _mm256_set1_epi8(0x20);
    while (end - s >= 33 && limit - dst >= 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        const __m256i isQuote = _mm256_cmpeq_epi8(v, quote);
        const __m256i isBackslash = _mm256_cmpeq_epi8(v, backslash);
        // Signed: bytes of 0x80 and above are below 0x20 too.
        const __m256i special = _mm256_or_si256(_mm256_cmpgt_epi8(space, v), _mm256_or_si256(isQuote, isBackslash));
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(special));
        if (mask == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i *>(dst + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)));
            s += 32;
            dst += 32;
            continue;
        }
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 1));
        const auto backslashes = static_cast<std::uint32_t>(_mm256_movemask_epi8(isBackslash));
        // What each short escape stands for, at the place of its backslash;
        // most blocks of a text have no backslash at all.
        __m256i escaped = _mm256_setzero_si256();
        __m256i escape = _mm256_setzero_si256();
        if (backslashes != 0) {
            escaped = _mm256_or_si256(
                _mm256_or_si256(_mm256_or_si256(shortEscape(next, 'n', '\n'), shortEscape(next, 't', '\t')),
                    _mm256_or_si256(shortEscape(next, 'r', '\r'), shortEscape(next, 'b', '\b'))),
                _mm256_or_si256(_mm256_or_si256(shortEscape(next, 'f', '\f'), shortEscape(next, '"', '"')),
                    shortEscape(next, '/', '/')));
            escape = _mm256_andnot_si256(_mm256_cmpeq_epi8(escaped, _mm256_setzero_si256()), isBackslash);
        }
        // Leads of two-byte letters (not the overlong C0 and C1) and
        // continuation bytes.
        const __m256i lead = _mm256_andnot_si256(
            _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(0x1E)), _mm256_setzero_si256()),
            _mm256_cmpeq_epi8(_mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xE0))),
                _mm256_set1_epi8(static_cast<char>(0xC0))));
        const __m256i cont = _mm256_cmpeq_epi8(
            _mm256_and_si256(v, _mm256_set1_epi8(static_cast<char>(0xC0))), _mm256_set1_epi8(static_cast<char>(0x80)));
        const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        const auto quotes = static_cast<std::uint32_t>(_mm256_movemask_epi8(isQuote));
        const auto escapes = static_cast<std::uint32_t>(_mm256_movemask_epi8(escape));
        const auto leads = static_cast<std::uint32_t>(_mm256_movemask_epi8(lead));
        const auto conts = static_cast<std::uint32_t>(_mm256_movemask_epi8(cont));
        const std::uint32_t seconds = escapes << 1;
        const std::uint32_t controls = mask & ~(high | quotes | backslashes);
        const std::uint32_t hardBits
            = (quotes & ~seconds) | (backslashes & ~escapes) | controls | (high & ~(leads | conts));
        const int h = __builtin_ctzll(std::uint64_t(hardBits) | (std::uint64_t(1) << 32));
        // Before the first hard byte every second byte follows its lead and
        // nothing else does; only a lead in the last place may lack its
        // second byte, and its pair is left for the next step.
        const auto upToHard = static_cast<std::uint32_t>((std::uint64_t(1) << h) - 1);
        if (((leads << 1) & upToHard) != (conts & upToHard))
            break;
        const int n = h - (h > 0 && (((leads | escapes) >> (h - 1)) & 1u) != 0);
        if (n == 0)
            break;
        const auto within = static_cast<std::uint32_t>((std::uint64_t(1) << n) - 1);
        const __m256i bytes = backslashes != 0 ? _mm256_blendv_epi8(v, escaped, escape) : v;
        const __m256i u0
            = letters(_mm256_castsi256_si128(bytes), _mm256_castsi256_si128(next), _mm256_castsi256_si128(lead));
        const __m256i u1 = letters(
            _mm256_extracti128_si256(bytes, 1), _mm256_extracti128_si256(next, 1), _mm256_extracti128_si256(lead, 1));
        const std::uint32_t keep = ~(conts | seconds) & within;
        dst = keptUnits(_mm256_castsi256_si128(u0), keep & 0xFF, dst);
        dst = keptUnits(_mm256_extracti128_si256(u0, 1), (keep >> 8) & 0xFF, dst);
        dst = keptUnits(_mm256_castsi256_si128(u1), (keep >> 16) & 0xFF, dst);
        dst = keptUnits(_mm256_extracti128_si256(u1, 1), keep >> 24, dst);
        s += n;
        if (h < 32)
            break;
    }
    from = s;
    to = dst;
}
#endif

#if defined(PELLUM_TEXT_AVX2)
// Kept bytes among eight.
constexpr platform::KeptLanes<1> kBytePacking;

// Writes the bytes of the eight in the low half of `group` whose bits are
// not set in `drop`, in order, at o (room for eight); returns the place
// after them.
__attribute__((target("avx2"))) inline char *keptBytes(__m128i group, unsigned drop, char *o)
{
    const unsigned kept = ~drop & 0xFFu;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(o),
        _mm_shuffle_epi8(group, _mm_load_si128(reinterpret_cast<const __m128i *>(kBytePacking.shuffle[kept]))));
    return o + kBytePacking.count[kept];
}

// Writes the string from `from` on at `to`, without its backslashes, for
// as long as whole blocks of 32 bytes hold nothing but printable ASCII
// other than a quote, with every backslash before a slash; returns where
// it stopped, `to` ending after what it wrote. `to` is `from`, a place
// before it, or room of its own for the whole string: a block is read
// whole before any of it is written, and where `to` is `from` nothing is
// written before the first backslash. The block with the closing quote is
// left to the byte loop, as the stores write whole groups of eight.
__attribute__((target("avx2"))) const char *unescapeSlashesAvx2(const char *from, const char *end, char *&to)
{
    // Kept in registers: the stores below may alias any object.
    const char *s = from;
    char *o = to;
    for (; end - s >= 33; s += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + 1));
        const auto quotes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'))));
        const auto backslashes
            = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))));
        const auto beforeSlash
            = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(next, _mm256_set1_epi8('/'))));
        // Signed: bytes of 0x80 and above are below 0x20 too.
        const auto others
            = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v)));
        if ((quotes | others | (backslashes & ~beforeSlash)) != 0)
            break;
        if (backslashes == 0) {
            if (o != s)
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(o), v);
            o += 32;
        } else {
            const __m128i low = _mm256_castsi256_si128(v);
            const __m128i high = _mm256_extracti128_si256(v, 1);
            o = keptBytes(low, backslashes & 0xFF, o);
            o = keptBytes(_mm_srli_si128(low, 8), (backslashes >> 8) & 0xFF, o);
            o = keptBytes(high, (backslashes >> 16) & 0xFF, o);
            o = keptBytes(_mm_srli_si128(high, 8), backslashes >> 24, o);
        }
    }
    to = o;
    return s;
}
#endif

} // namespace

bool readString(const char *&p, const char *end, QString &out, Lanes lanes)
{
    // Never more UTF-16 units than bytes: size the text once, write it in
    // place and cut it to length at the end. The closing quote is the first
    // one after an even run of backslashes.
    const char *q = p;
    for (;;) {
        q = static_cast<const char *>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
        if (!q) {
            q = end;
            break;
        }
        const char *run = q;
        while (run > p && run[-1] == '\\')
            --run;
        if ((q - run) % 2 == 0)
            break;
        ++q;
    }
    const qsizetype capacity = std::min<qsizetype>(q - p, end - p);
    // Exactly that much: resize() would round a new text's room up to a
    // power of two, twice what a long text needs.
    out = QString(capacity, Qt::Uninitialized);
    char16_t *const base = reinterpret_cast<char16_t *>(out.data());
    char16_t *dst = base;
    char16_t *const limit = base + capacity;
    const char *s = p;
    const bool vector = lanes == Lanes::widest;
#if defined(PELLUM_TEXT_SSSE3)
    const bool ssse3 = vector && platform::hasSsse3();
#endif
#if defined(PELLUM_TEXT_AVX2)
    const bool avx2 = vector && platform::hasAvx2();
#endif
    for (;;) {
#if defined(PELLUM_TEXT_AVX2)
        if (avx2)
            plainRunAvx2(s, end, dst, limit);
#endif
#if defined(__SSE2__)
        // Sixteen plain ASCII bytes at a time, widened in place.
        while (vector && end - s >= 16 && limit - dst >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
            // Signed compare: bytes of 0x80 and above are negative, so below 0x20 too.
            __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
            const int mask = _mm_movemask_epi8(special);
            const int plain = mask == 0 ? 16 : __builtin_ctz(static_cast<unsigned>(mask));
            if (plain == 16) {
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 8), _mm_unpackhi_epi8(v, zero));
                dst += 16;
                s += 16;
                continue;
            }
#if defined(PELLUM_TEXT_SSSE3)
            if (ssse3 && _mm_movemask_epi8(v) != 0) {
                // Letters of two bytes, as most beyond ASCII in Latin
                // scripts, decoded in the block, up to the first byte that
                // is neither plain ASCII nor of such a letter.
                const __m128i lead
                    = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(0x1E)), _mm_setzero_si128()),
                        _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xE0))),
                            _mm_set1_epi8(static_cast<char>(0xC0))));
                const __m128i cont = _mm_cmpeq_epi8(
                    _mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))), _mm_set1_epi8(static_cast<char>(0x80)));
                const auto leads = static_cast<unsigned>(_mm_movemask_epi8(lead));
                const auto conts = static_cast<unsigned>(_mm_movemask_epi8(cont));
                const unsigned hard = static_cast<unsigned>(mask) & ~(leads | conts);
                int n = hard == 0 ? 16 : __builtin_ctz(hard);
                const unsigned within = (1u << n) - 1;
                // Every second byte right after its lead and nowhere else; a
                // lead in the last place, whose second byte lies beyond, is
                // left for the next step.
                const bool paired = ((leads << 1) & within) == (conts & within);
                if (paired && n > 0 && ((leads & within) >> (n - 1)) != 0)
                    --n;
                if (paired && n > 0) {
                    const __m128i zero = _mm_setzero_si128();
                    const __m128i next = _mm_srli_si128(v, 1);
                    const auto widen = [&](__m128i bytes, __m128i following, __m128i isLead) {
                        const __m128i letter
                            = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(bytes, _mm_set1_epi16(0x1F)), 6),
                                _mm_and_si128(following, _mm_set1_epi16(0x3F)));
                        return _mm_or_si128(_mm_and_si128(isLead, letter), _mm_andnot_si128(isLead, bytes));
                    };
                    const __m128i lo = widen(
                        _mm_unpacklo_epi8(v, zero), _mm_unpacklo_epi8(next, zero), _mm_unpacklo_epi8(lead, lead));
                    const __m128i hi = widen(
                        _mm_unpackhi_epi8(v, zero), _mm_unpackhi_epi8(next, zero), _mm_unpackhi_epi8(lead, lead));
                    // The units of the second bytes dropped.
                    dst += packUnits(lo, hi, ~conts & ((1u << n) - 1), dst);
                    s += n;
                    continue;
                }
            }
#endif
            // All sixteen widened (the room is there), the plain ones kept.
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 8), _mm_unpackhi_epi8(v, zero));
            dst += plain;
            s += plain;
            break;
        }
#endif
        if (s == end)
            return false;
        const auto c = static_cast<unsigned char>(*s);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            *dst++ = c;
            ++s;
            continue;
        }
        if (c == '"') {
            ++s;
            break;
        }
        if (c < 0x20 || limit - dst < 2)
            return false;
        // Two bytes, the usual form of a letter beyond ASCII in Latin
        // scripts: no overlong form.
        if ((c & 0xE0) == 0xC0 && end - s >= 2 && (static_cast<unsigned char>(s[1]) & 0xC0) == 0x80) {
            if (c < 0xC2)
                return false;
            *dst++ = static_cast<char16_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[1]) & 0x3F));
            s += 2;
            continue;
        }
        if (c == '\\') {
            if (end - s < 2)
                return false;
            const char e = s[1];
            s += 2;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                *dst++ = static_cast<char16_t>(e);
                break;
            case 'b':
                *dst++ = u'\b';
                break;
            case 'f':
                *dst++ = u'\f';
                break;
            case 'n':
                *dst++ = u'\n';
                break;
            case 'r':
                *dst++ = u'\r';
                break;
            case 't':
                *dst++ = u'\t';
                break;
            case 'u': {
                char16_t u = 0;
                if (!hex4(s, end, u))
                    return false;
                if (QChar::isHighSurrogate(u)) {
                    char16_t low = 0;
                    if (end - s < 2 || s[0] != '\\' || s[1] != 'u')
                        return false;
                    s += 2;
                    if (!hex4(s, end, low) || !QChar::isLowSurrogate(low))
                        return false;
                    *dst++ = u;
                    *dst++ = low;
                } else if (QChar::isLowSurrogate(u)) {
                    return false;
                } else {
                    *dst++ = u;
                }
                break;
            }
            default:
                return false;
            }
            continue;
        }
        // A multi-byte UTF-8 sequence: no overlong forms, no surrogates,
        // nothing above U+10FFFF.
        char32_t cp = 0;
        int extra = 0;
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            return false;
        }
        if (end - s < extra + 1)
            return false;
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(s[i]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        s += extra + 1;
        if (cp >= 0x10000) {
            *dst++ = QChar::highSurrogate(cp);
            *dst++ = QChar::lowSurrogate(cp);
        } else {
            *dst++ = static_cast<char16_t>(cp);
        }
    }
    out.resize(dst - base);
    // Text mostly beyond ASCII takes fewer units than bytes: the room left
    // over goes back.
    if (out.size() < capacity - capacity / 4)
        out.squeeze();
    p = s;
    return true;
}

const char *plainEnd(const char *q, const char *end, Lanes lanes)
{
#if defined(__SSE2__)
    if (lanes == Lanes::widest)
        while (end - q >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            // Signed compare: bytes of 0x80 and above are negative, so below 0x20 too.
            __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
            special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0)
                return q + __builtin_ctz(static_cast<unsigned>(mask));
            q += 16;
        }
#else
    (void)lanes;
#endif
    while (q != end) {
        const auto c = static_cast<unsigned char>(*q);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
            return q;
        ++q;
    }
    return q;
}

const char *unescapeSlashes(const char *start, const char *end, char *&to, Lanes lanes)
{
    const char *s = start;
    char *o = to;
#if defined(PELLUM_TEXT_AVX2)
    if (lanes == Lanes::widest && platform::hasAvx2())
        s = unescapeSlashesAvx2(s, end, o);
#else
    (void)lanes;
#endif
    for (; s != end; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c == '"') {
            to = o;
            return s;
        }
        if (c < 0x20 || c >= 0x80 || (c == '\\' && (end - s < 2 || s[1] != '/')))
            return nullptr;
        if (c != '\\')
            *o++ = *s;
    }
    return nullptr;
}

bool anyBeyondASCII(const char *p, const char *end, Lanes lanes)
{
#if defined(__SSE2__)
    if (lanes == Lanes::widest)
        for (; end - p >= 16; p += 16)
            if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))) != 0)
                return true;
#else
    (void)lanes;
#endif
    for (; p < end; ++p)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return true;
    return false;
}

namespace {

// A unit the writer puts down as it stands: printable ASCII that needs no
// escape (DEL goes the careful way, and comes out as it stands there).
bool plainUnit(char16_t c, bool escapeSlashes)
{
    return c >= 0x20 && c < 0x7F && c != u'"' && c != u'\\' && !(escapeSlashes && c == u'/');
}

// The same for a byte of ASCII, DEL included.
bool plainByte(unsigned char c, bool escapeSlashes)
{
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && !(escapeSlashes && c == '/');
}

#if defined(__SSE2__)
// Lanes that are not printable ASCII, or that need an escape.
__m128i specialUnits(__m128i v, __m128i slash)
{
    __m128i m = _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7E)));
    m = _mm_or_si128(m, _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
    m = _mm_or_si128(m, _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
    return _mm_or_si128(m, _mm_cmpeq_epi16(v, slash));
}

// Bytes that need an escape, or are not ASCII (negative as signed).
__m128i specialBytes(__m128i v, __m128i slash)
{
    __m128i m = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    return _mm_or_si128(m, _mm_cmpeq_epi8(v, slash));
}
#endif

} // namespace

qsizetype copyPlainUnits(
    const char16_t *p, const char16_t *end, char *out, qsizetype room, bool escapeSlashes, Lanes lanes)
{
    const char16_t *const from = p;
    const char16_t *const stop = end - p > room ? p + room : end;
#if defined(__SSE2__)
    if (lanes == Lanes::widest) {
        // A slash is special only where it is escaped; otherwise DEL stands
        // in, special anyway.
        const __m128i slash = _mm_set1_epi16(escapeSlashes ? '/' : 0x7F);
        // Sixteen units at a time while they need no escape, then eight.
        while (stop - p >= 16) {
            const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
            if (_mm_movemask_epi8(_mm_or_si128(specialUnits(v0, slash), specialUnits(v1, slash))) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v0, v1));
            out += 16;
            p += 16;
        }
        while (stop - p >= 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const int mask = _mm_movemask_epi8(specialUnits(v, slash));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(v, v));
            if (mask == 0) {
                out += 8;
                p += 8;
                continue;
            }
            return p - from + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        }
    }
#else
    (void)lanes;
#endif
    while (p != stop && plainUnit(*p, escapeSlashes))
        *out++ = static_cast<char>(*p++);
    return p - from;
}

qsizetype copyPlainBytes(const char *p, const char *end, char *out, qsizetype room, bool escapeSlashes, Lanes lanes)
{
    const char *const from = p;
    const char *const stop = end - p > room ? p + room : end;
#if defined(__SSE2__)
    if (lanes == Lanes::widest) {
        // Where a slash stands as it is, the quote stands in, special anyway.
        const __m128i slash = _mm_set1_epi8(escapeSlashes ? '/' : '"');
        // Sixteen bytes at a time: stored whole, kept up to the first byte
        // that needs an escape.
        while (stop - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
            const int mask = _mm_movemask_epi8(specialBytes(v, slash));
            if (mask != 0)
                return p - from + __builtin_ctz(static_cast<unsigned>(mask));
            out += 16;
            p += 16;
        }
    }
#else
    (void)lanes;
#endif
    while (p != stop && plainByte(static_cast<unsigned char>(*p), escapeSlashes))
        *out++ = *p++;
    return p - from;
}

} // namespace pellum::jsontext
