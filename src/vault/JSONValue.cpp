#include "vault/JSONValue.h"
#include "vault/JSONValueReader.h"

#include "platform/AsciiDigits.h"
#include "platform/KeptLanes.h"
#include "platform/ProcessorFeatures.h"

#include <algorithm>
#include <charconv>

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
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

namespace pellum {
namespace {

constexpr int kMaxDepth = 512;

class Parser {
public:
    explicit Parser(QByteArrayView in)
        : p_(in.data())
        , end_(in.data() + in.size())
    { }

    const char *position() const { return p_; }

    // One value, its containers counted from the given depth.
    std::optional<JSONValue> parseValueAt(int depth) { return parseValue(depth); }

    std::optional<JSONValue> parseDocument()
    {
        skipWhitespace();
        auto v = parseValue(0);
        if (!v)
            return std::nullopt;
        skipWhitespace();
        if (p_ != end_)
            return std::nullopt;
        return v;
    }

private:
    const char *p_;
    const char *end_;

    void skipWhitespace()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }

    bool literal(const char *word)
    {
        const std::size_t n = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0)
            return false;
        p_ += n;
        return true;
    }

    std::optional<JSONValue> parseValue(int depth)
    {
        if (p_ == end_)
            return std::nullopt;
        switch (*p_) {
        case 'n':
            if (literal("null"))
                return JSONValue(nullptr);
            return std::nullopt;
        case 't':
            if (literal("true"))
                return JSONValue(true);
            return std::nullopt;
        case 'f':
            if (literal("false"))
                return JSONValue(false);
            return std::nullopt;
        case '"': {
            auto s = parseString();
            if (!s)
                return std::nullopt;
            return JSONValue(*s);
        }
        case '[':
            return parseArray(depth + 1);
        case '{':
            return parseObject(depth + 1);
        default:
            return parseNumber();
        }
    }

    std::optional<JSONValue> parseArray(int depth)
    {
        if (depth > kMaxDepth)
            return std::nullopt;
        ++p_;
        JSONArray out;
        skipWhitespace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return JSONValue(std::move(out));
        }
        for (;;) {
            skipWhitespace();
            auto v = parseValue(depth);
            if (!v)
                return std::nullopt;
            out.push_back(std::move(*v));
            skipWhitespace();
            if (p_ == end_)
                return std::nullopt;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return JSONValue(std::move(out));
            }
            return std::nullopt;
        }
    }

    std::optional<JSONValue> parseObject(int depth)
    {
        if (depth > kMaxDepth)
            return std::nullopt;
        ++p_;
        JSONObject out;
        skipWhitespace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return JSONValue(std::move(out));
        }
        for (;;) {
            skipWhitespace();
            if (p_ == end_ || *p_ != '"')
                return std::nullopt;
            auto key = parseString();
            if (!key)
                return std::nullopt;
            skipWhitespace();
            if (p_ == end_ || *p_ != ':')
                return std::nullopt;
            ++p_;
            skipWhitespace();
            auto v = parseValue(depth);
            if (!v)
                return std::nullopt;
            out.insert_or_assign(std::move(*key), std::move(*v));
            skipWhitespace();
            if (p_ == end_)
                return std::nullopt;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return JSONValue(std::move(out));
            }
            return std::nullopt;
        }
    }

    std::optional<JSONValue> parseNumber()
    {
        const char *start = p_;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_)
            return std::nullopt;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            return std::nullopt;
        }
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                return std::nullopt;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                return std::nullopt;
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        double value = 0;
        auto [ptr, ec] = std::from_chars(start, p_, value);
        // Out of range (overflow or underflow to zero) would change the value
        // silently; the document is refused instead.
        if (ec != std::errc() || ptr != p_ || !std::isfinite(value))
            return std::nullopt;
        return JSONValue(value);
    }

    std::optional<QString> parseString()
    {
        ++p_; // opening quote
        QString out;
        if (!detail::readJSONString(p_, end_, out))
            return std::nullopt;
        return out;
    }
};

void writeString(const QString &s, QByteArray &out)
{
    // Written straight into the output, grown once to the longest form a
    // text of this length can take (six bytes for a unit, as in \u001f) and
    // cut back to what was written: a long note goes out in one pass.
    const qsizetype n = s.size();
    const qsizetype at = out.size();
    out.resize(at + 6 * n + 2);
    char *o = out.data() + at;
    const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
    *o++ = '"';
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c >= 0x20 && c < 0x80) {
            if (c == u'"' || c == u'\\')
                *o++ = '\\';
            *o++ = static_cast<char>(c);
            continue;
        }
        if (c < 0x20) {
            *o++ = '\\';
            switch (c) {
            case u'\b':
                *o++ = 'b';
                continue;
            case u'\f':
                *o++ = 'f';
                continue;
            case u'\n':
                *o++ = 'n';
                continue;
            case u'\r':
                *o++ = 'r';
                continue;
            case u'\t':
                *o++ = 't';
                continue;
            default: {
                static const char hex[] = "0123456789abcdef";
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[(c >> 4) & 0xF];
                *o++ = hex[c & 0xF];
                continue;
            }
            }
        }
        char32_t cp = c;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(u[i + 1])) {
                out.truncate(at);
                throw JSONWriteError("text is not valid Unicode");
            }
            cp = QChar::surrogateToUcs4(c, u[i + 1]);
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            out.truncate(at);
            throw JSONWriteError("text is not valid Unicode");
        }
        if (cp < 0x800) {
            *o++ = static_cast<char>(0xC0 | (cp >> 6));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (cp >> 12));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    *o++ = '"';
    out.truncate(o - out.constData());
}

void writeNumber(double x, QByteArray &out)
{
    if (!std::isfinite(x))
        throw JSONWriteError("number is not finite");
    if (std::nearbyint(x) == x && std::fabs(x) < 9e15) {
        out.append(QByteArray::number(static_cast<qint64>(x)));
        return;
    }
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, x);
    if (ec != std::errc())
        throw JSONWriteError("number cannot be written");
    out.append(buf, ptr - buf);
}

void write(const JSONValue &v, QByteArray &out)
{
    switch (v.kind()) {
    case JSONValue::Kind::String:
        writeString(v.string(), out);
        return;
    case JSONValue::Kind::Number:
        writeNumber(v.number(), out);
        return;
    case JSONValue::Kind::Bool:
        out.append(v.boolean() ? "true" : "false");
        return;
    case JSONValue::Kind::Null:
        out.append("null");
        return;
    case JSONValue::Kind::Array: {
        out.append('[');
        bool first = true;
        for (const auto &e : v.array()) {
            if (!first)
                out.append(',');
            first = false;
            write(e, out);
        }
        out.append(']');
        return;
    }
    case JSONValue::Kind::Object: {
        out.append('{');
        bool first = true;
        for (const auto &[key, value] : v.object()) {
            if (!first)
                out.append(',');
            first = false;
            writeString(key, out);
            out.append(':');
            write(value, out);
        }
        out.append('}');
        return;
    }
    }
}

} // namespace

std::optional<JSONValue> JSONValue::parse(QByteArrayView utf8)
{
    return Parser(utf8).parseDocument();
}

QByteArray JSONValue::serialize() const
{
    QByteArray out;
    write(*this, out);
    return out;
}

namespace {

// The most bytes write() can take for the value.
qsizetype longestForm(const JSONValue &v)
{
    // A string's bound is writeString's own: six bytes a unit, two quotes.
    const auto text = [](const QString &s) { return 6 * s.size() + 2; };
    switch (v.kind()) {
    case JSONValue::Kind::String:
        return text(v.string());
    case JSONValue::Kind::Number:
        return 64;
    case JSONValue::Kind::Bool:
    case JSONValue::Kind::Null:
        return 5;
    case JSONValue::Kind::Array: {
        qsizetype n = 2;
        for (const auto &e : v.array())
            n += longestForm(e) + 1;
        return n;
    }
    case JSONValue::Kind::Object: {
        qsizetype n = 2;
        for (const auto &[key, value] : v.object())
            n += text(key) + longestForm(value) + 2;
        return n;
    }
    }
    return 0;
}

} // namespace

QByteArray JSONValue::serializeInOneBuffer() const
{
    QByteArray out;
    out.reserve(longestForm(*this));
    write(*this, out);
    return out;
}

std::optional<JSONObject> parseJSONObject(QByteArrayView utf8)
{
    auto value = JSONValue::parse(utf8);
    if (!value || !value->isObject())
        return std::nullopt;
    return value->object();
}

JSONObject jsonWithout(const JSONObject &object, const std::set<QString> &keys)
{
    JSONObject out;
    for (const auto &[key, v] : object)
        if (!keys.count(key))
            out.emplace_hint(out.end(), key, v);
    return out;
}

namespace detail {

std::optional<JSONValue> readJSONValue(const char *&p, const char *end, int depth)
{
    Parser parser(QByteArrayView(p, end - p));
    auto value = parser.parseValueAt(depth);
    if (value)
        p = parser.position();
    return value;
}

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

} // namespace

bool readJSONString(const char *&p, const char *end, QString &out)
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
#if defined(PELLUM_TEXT_SSSE3)
    const bool ssse3 = platform::hasSsse3();
#endif
#if defined(PELLUM_TEXT_AVX2)
    const bool avx2 = platform::hasAvx2();
#endif
    for (;;) {
#if defined(PELLUM_TEXT_AVX2)
        if (avx2)
            plainRunAvx2(s, end, dst, limit);
#endif
#if defined(__SSE2__)
        // Sixteen plain ASCII bytes at a time, widened in place.
        while (end - s >= 16 && limit - dst >= 16) {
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

} // namespace detail

const JSONValue *jsonLookup(const JSONObject &object, const QString &key)
{
    auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

QString jsonStringOr(const JSONObject &object, const QString &key, const QString &fallback)
{
    const JSONValue *v = jsonLookup(object, key);
    if (v && v->isString())
        return v->string();
    return fallback;
}

bool jsonBoolOr(const JSONObject &object, const QString &key, bool fallback)
{
    const JSONValue *v = jsonLookup(object, key);
    if (v && v->isBool())
        return v->boolean();
    return fallback;
}

} // namespace pellum
