#include "vault/VaultFile.h"

#include "platform/Base64.h"
#include "platform/ParallelParts.h"
#include "vault/JSONValue.h"
#include "vault/Sealing.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Base64 payloads are copied 32 bytes at a time where the processor has AVX2.
#if defined(__SSE2__) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PELLUM_FILE_AVX2 1
#include "platform/KeptLanes.h"
#include "platform/ProcessorFeatures.h"
#include <immintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <system_error>

namespace pellum {
namespace {

// ---- Writing --------------------------------------------------------------

// Writes through a fixed buffer into a sink, so the encoding of a large
// document never holds the whole text in memory. The buffer is never
// smaller than 64 bytes, more than any piece written at once.
class Writer {
public:
    explicit Writer(const std::function<void(QByteArrayView)> &sink, qsizetype capacity = 4096)
        : sink_(sink)
        , capacity_(std::max<qsizetype>(capacity, 64))
        , buf_(new char[static_cast<std::size_t>(capacity_)])
    { }

    void flush()
    {
        if (n_ == 0)
            return;
        sink_(QByteArrayView(buf_.get(), n_));
        n_ = 0;
    }
    void room(qsizetype k)
    {
        if (n_ + k > capacity_)
            flush();
    }
    // Short pieces only (keys, literals, numbers).
    void raw(const char *text, qsizetype n)
    {
        room(n);
        std::memcpy(buf_.get() + n_, text, static_cast<size_t>(n));
        n_ += n;
    }
    void raw(const char *text) { raw(text, static_cast<qsizetype>(std::strlen(text))); }
    void key(const char *name)
    {
        raw("\"");
        raw(name);
        raw("\":");
    }
    void integer(qint64 v)
    {
        char b[24];
        auto [ptr, ec] = std::to_chars(b, b + sizeof b, v);
        raw(b, ptr - b);
    }
    void boolean(bool v) { raw(v ? "true" : "false"); }
    void number(double d)
    {
        if (!std::isfinite(d))
            throw JSONWriteError("number is not finite");
        char b[64];
        auto [ptr, ec] = std::to_chars(b, b + sizeof b, d);
        if (ec != std::errc())
            throw JSONWriteError("number cannot be written");
        raw(b, ptr - b);
    }

    void string(const QString &s)
    {
        raw("\"");
        const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
        const char16_t *const end = p + s.size();
        while (p < end) {
#if defined(__SSE2__)
            // Eight units at a time while they are printable ASCII that
            // needs no escape.
            while (end - p >= 16) {
                const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 8));
                if (_mm_movemask_epi8(_mm_or_si128(special(v0), special(v1))) != 0)
                    break;
                room(16);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(buf_.get() + n_), _mm_packus_epi16(v0, v1));
                n_ += 16;
                p += 16;
            }
            while (end - p >= 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const int mask = _mm_movemask_epi8(special(v));
                room(8);
                if (mask == 0) {
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(buf_.get() + n_), _mm_packus_epi16(v, v));
                    n_ += 8;
                    p += 8;
                    continue;
                }
                const int plain = __builtin_ctz(static_cast<unsigned>(mask)) / 2;
                for (int i = 0; i < plain; ++i)
                    buf_.get()[n_++] = static_cast<char>(p[i]);
                p += plain;
                break;
            }
            if (p == end)
                break;
#endif
            p = unit(p, end);
        }
        raw("\"");
    }

    // A text held as its UTF-8 bytes (a sealed payload, ASCII base64),
    // written exactly as string() writes the same text. Bytes that are not
    // UTF-8 are refused like a text that is not valid Unicode.
    void utf8String(QByteArrayView s)
    {
        const char *p = s.data();
        const char *const end = p + s.size();
        if (anyBeyondASCII(p, end)) {
            const QString text = QString::fromUtf8(s);
            if (text.toUtf8() != s)
                throw JSONWriteError("text is not valid UTF-8");
            string(text);
            return;
        }
        raw("\"");
        while (p < end) {
#if defined(__SSE2__)
            // Sixteen bytes at a time: stored whole, kept up to the first
            // byte that needs an escape.
            if (end - p >= 16) {
                room(16);
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(buf_.get() + n_), v);
                const int mask = _mm_movemask_epi8(specialBytes(v));
                if (mask == 0) {
                    n_ += 16;
                    p += 16;
                    continue;
                }
                const int plain = __builtin_ctz(static_cast<unsigned>(mask));
                n_ += plain;
                p += plain;
                const char16_t c = static_cast<unsigned char>(*p++);
                unit(&c, &c + 1);
                continue;
            }
#endif
            if (plainASCII(*p)) {
                room(1);
                buf_.get()[n_++] = *p++;
                continue;
            }
            const char16_t c = static_cast<unsigned char>(*p++);
            unit(&c, &c + 1);
        }
        raw("\"");
    }

private:
    // Printable ASCII (and DEL) that needs no escape.
    static bool plainASCII(char c) { return c >= 0x20 && c != '"' && c != '\\' && c != '/'; }

    static bool anyBeyondASCII(const char *p, const char *end)
    {
#if defined(__SSE2__)
        for (; end - p >= 16; p += 16)
            if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))) != 0)
                return true;
#endif
        for (; p < end; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80)
                return true;
        return false;
    }

#if defined(__SSE2__)
    // Bytes that need an escape, or are not ASCII (negative as signed).
    static __m128i specialBytes(__m128i v)
    {
        __m128i m = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        m = _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        return _mm_or_si128(m, _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
    }
#endif

#if defined(__SSE2__)
    // Lanes that are not printable ASCII, or that need an escape.
    static __m128i special(__m128i v)
    {
        __m128i m = _mm_or_si128(_mm_cmplt_epi16(v, _mm_set1_epi16(0x20)), _mm_cmpgt_epi16(v, _mm_set1_epi16(0x7E)));
        m = _mm_or_si128(m, _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
        m = _mm_or_si128(m, _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
        return _mm_or_si128(m, _mm_cmpeq_epi16(v, _mm_set1_epi16('/')));
    }
#endif

    // One character (a surrogate pair counts as one), escaped as needed.
    const char16_t *unit(const char16_t *p, const char16_t *end)
    {
        room(12);
        char *out = buf_.get() + n_;
        char *const begin = out;
        const char16_t c = *p++;
        if (c >= 0x20 && c < 0x80) {
            if (c == u'"' || c == u'\\' || c == u'/')
                *out++ = '\\';
            *out++ = static_cast<char>(c);
        } else if (c < 0x20) {
            *out++ = '\\';
            switch (c) {
            case u'\b':
                *out++ = 'b';
                break;
            case u'\f':
                *out++ = 'f';
                break;
            case u'\n':
                *out++ = 'n';
                break;
            case u'\r':
                *out++ = 'r';
                break;
            case u'\t':
                *out++ = 't';
                break;
            default: {
                static const char hex[] = "0123456789abcdef";
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = hex[(c >> 4) & 0xF];
                *out++ = hex[c & 0xF];
            }
            }
        } else {
            char32_t cp = c;
            if (QChar::isHighSurrogate(c)) {
                if (p >= end || !QChar::isLowSurrogate(*p))
                    throw JSONWriteError("text is not valid Unicode");
                cp = QChar::surrogateToUcs4(c, *p++);
            } else if (QChar::isLowSurrogate(c)) {
                throw JSONWriteError("text is not valid Unicode");
            }
            if (cp < 0x800) {
                *out++ = static_cast<char>(0xC0 | (cp >> 6));
                *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else if (cp < 0x10000) {
                *out++ = static_cast<char>(0xE0 | (cp >> 12));
                *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            } else {
                *out++ = static_cast<char>(0xF0 | (cp >> 18));
                *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
                *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                *out++ = static_cast<char>(0x80 | (cp & 0x3F));
            }
        }
        n_ += out - begin;
        return p;
    }

    const std::function<void(QByteArrayView)> &sink_;
    const qsizetype capacity_;
    const std::unique_ptr<char[]> buf_;
    qsizetype n_ = 0;
};

// Collects a writer's output into one byte array.
template <typename F> QByteArray collect(F &&write)
{
    QByteArray out;
    const std::function<void(QByteArrayView)> sink = [&out](QByteArrayView piece) { out.append(piece); };
    {
        Writer w(sink);
        write(w);
        w.flush();
    }
    return out;
}

// ---- Reading --------------------------------------------------------------

struct DecodeFailure { };

constexpr int kMaxNesting = 512;

#if defined(PELLUM_FILE_AVX2)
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

// A strict pull reader over UTF-8 JSON text with typed reads; any deviation
// throws DecodeFailure.
class Reader {
public:
    explicit Reader(QByteArrayView in)
        : p_(in.data())
        , end_(in.data() + in.size())
    { }
    // Over bytes of `owner`, whose buffer is detached and not otherwise
    // used while the reader reads: strings of plain bytes are handed out as
    // parts of it.
    Reader(QByteArrayView in, QByteArray *owner)
        : p_(in.data())
        , end_(in.data() + in.size())
        , owner_(owner)
    { }
    QByteArray *owner() const { return owner_; }

    // Where the next read starts, and moving there.
    const char *position() const { return p_; }
    void seek(const char *p) { p_ = p; }
    const char *end() const { return end_; }

    void ws()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }
    char peek()
    {
        ws();
        if (p_ == end_)
            throw DecodeFailure {};
        return *p_;
    }
    void expect(char c)
    {
        if (peek() != c)
            throw DecodeFailure {};
        ++p_;
    }
    bool atEnd()
    {
        ws();
        return p_ == end_;
    }
    bool literal(const char *word)
    {
        const auto n = static_cast<std::ptrdiff_t>(std::strlen(word));
        if (end_ - p_ < n || std::memcmp(p_, word, static_cast<size_t>(n)) != 0)
            return false;
        p_ += n;
        return true;
    }
    bool isNull()
    {
        if (peek() != 'n')
            return false;
        if (!literal("null"))
            throw DecodeFailure {};
        return true;
    }

    // Calls member(key) for every key of an object; member must read the value.
    template <typename F> void object(F &&member)
    {
        expect('{');
        if (peek() == '}') {
            ++p_;
            return;
        }
        for (;;) {
            if (peek() != '"')
                throw DecodeFailure {};
            const Key name = key();
            expect(':');
            member(name);
            const char c = peek();
            ++p_;
            if (c == ',')
                continue;
            if (c == '}')
                return;
            throw DecodeFailure {};
        }
    }

    template <typename F> void array(F &&element)
    {
        expect('[');
        if (peek() == ']') {
            ++p_;
            return;
        }
        for (;;) {
            element();
            const char c = peek();
            ++p_;
            if (c == ',')
                continue;
            if (c == ']')
                return;
            throw DecodeFailure {};
        }
    }

    bool boolean()
    {
        const char c = peek();
        if (c == 't' && literal("true"))
            return true;
        if (c == 'f' && literal("false"))
            return false;
        throw DecodeFailure {};
    }

    // A number that is an exact 64-bit integer ("3", "3.0" and "3e0" alike).
    qint64 integer()
    {
        ws();
        const char *start = p_;
        const bool integral = numberToken();
        if (integral) {
            qint64 v = 0;
            auto [ptr, ec] = std::from_chars(start, p_, v);
            if (ec != std::errc() || ptr != p_)
                throw DecodeFailure {};
            return v;
        }
        const double d = toDouble(start);
        if (d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            throw DecodeFailure {};
        return static_cast<qint64>(d);
    }

    double number()
    {
        ws();
        const char *start = p_;
        numberToken();
        return toDouble(start);
    }

    QString string()
    {
        if (peek() != '"')
            throw DecodeFailure {};
        ++p_;
        // Printable ASCII without escapes, as most ids and names are,
        // stands for itself.
        const char *const close = plainEnd(p_);
        if (close != end_ && *close == '"') {
            QString out = QString::fromLatin1(p_, close - p_);
            p_ = close + 1;
            return out;
        }
        QString out;
        if (!detail::readJSONString(p_, end_, out))
            throw DecodeFailure {};
        return out;
    }

    // An object key: printable ASCII without escapes is looked at where it
    // stands, anything else is read as text.
    class Key {
    public:
        explicit Key(QByteArrayView ascii)
            : ascii_(ascii)
        { }
        explicit Key(QString text)
            : text_(std::move(text))
            , decoded_(true)
        { }
        template <std::size_t N> bool is(const char (&name)[N]) const
        {
            return decoded_ ? text_ == QLatin1String(name, N - 1) : ascii_ == QByteArrayView(name, N - 1);
        }
        QString text() const { return decoded_ ? text_ : QString::fromLatin1(ascii_); }

    private:
        QByteArrayView ascii_;
        QString text_;
        bool decoded_ = false;
    };

    Key key()
    {
        if (peek() != '"')
            throw DecodeFailure {};
        const char *const close = plainEnd(p_ + 1);
        if (close != end_ && *close == '"') {
            const QByteArrayView name(p_ + 1, close - p_ - 1);
            p_ = close + 1;
            return Key(name);
        }
        return Key(string());
    }

    // A string as its UTF-8 bytes. Plain ASCII and the escaped '/' are
    // taken as they stand; any other escape, a control character or a byte
    // beyond ASCII goes through the text reader, which refuses what is not
    // valid JSON or UTF-8. A reader that owns its buffer unescapes such a
    // string where it stands and hands out a part of the buffer.
    QByteArray utf8String()
    {
        if (peek() != '"')
            throw DecodeFailure {};
        const char *const start = p_ + 1;
        if (owner_)
            return partOfBuffer(start);
        // The first quote closes the string unless a backslash stands
        // before it, and then the text reader takes it all.
        const auto *const close = static_cast<const char *>(std::memchr(start, '"', static_cast<size_t>(end_ - start)));
        if (!close)
            throw DecodeFailure {};
        if (close == start || close[-1] != '\\') {
            QByteArray out(close - start, Qt::Uninitialized);
            char *o = out.data();
            if (unescapeSlashes(start, o) == close) {
                out.truncate(o - out.constData());
                p_ = close + 1;
                return out;
            }
        }
        return string().toUtf8();
    }

    void skipValue(int depth = 0)
    {
        if (depth > kMaxNesting)
            throw DecodeFailure {};
        switch (peek()) {
        case '{':
            object([&](const Key &) { skipValue(depth + 1); });
            return;
        case '[':
            array([&] { skipValue(depth + 1); });
            return;
        case '"':
            string();
            return;
        case 't':
        case 'f':
            boolean();
            return;
        case 'n':
            if (!literal("null"))
                throw DecodeFailure {};
            return;
        default:
            number();
        }
    }

private:
    const char *p_;
    const char *end_;
    QByteArray *owner_ = nullptr;

#if defined(__SSE2__)
    // The bytes that are not printable ASCII, or are a quote or a backslash.
    static __m128i notPlain(__m128i v)
    {
        // Signed compare: bytes of 0x80 and above are negative, so below 0x20 too.
        __m128i special = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
        return _mm_or_si128(special, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    }
#endif

    // The string from `start` on, unescaped where it stands, as a part of
    // the owner's buffer. Anything but printable ASCII and escaped slashes
    // is left to reading the file again without the owner: the bytes
    // before it may be written over already.
    QByteArray partOfBuffer(const char *start)
    {
        // Written only within this string, which no part handed out before
        // covers. Not through data(), which would copy the buffer once a
        // part of it is out.
        char *const at = const_cast<char *>(start);
        char *o = at;
        const char *const close = unescapeSlashes(start, o);
        if (!close)
            throw DecodeFailure {};
        p_ = close + 1;
        // As every QByteArray that owns its bytes ends.
        *o = '\0';
        QByteArray::DataPointer part = owner_->data_ptr();
        part.ptr = at;
        part.size = o - at;
        return QByteArray(std::move(part));
    }

    // Writes the string from `start` on at `to` without its backslashes,
    // while its bytes are printable ASCII and every backslash stands before
    // a slash; `to` is `start` itself or room for the whole string. Returns
    // the closing quote, `to` ending after what it wrote; null where any
    // other byte comes first, and what was written is then of no use.
    const char *unescapeSlashes(const char *start, char *&to) const
    {
        const char *s = start;
        char *o = to;
#if defined(PELLUM_FILE_AVX2)
        if (platform::hasAvx2())
            s = unescapeSlashesAvx2(s, end_, o);
#endif
        for (; s != end_; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            if (c == '"') {
                to = o;
                return s;
            }
            if (c < 0x20 || c >= 0x80 || (c == '\\' && (end_ - s < 2 || s[1] != '/')))
                return nullptr;
            if (c != '\\')
                *o++ = *s;
        }
        return nullptr;
    }

    // The first byte from q on that is not printable ASCII or is a quote
    // or a backslash; end_ when there is none.
    const char *plainEnd(const char *q) const
    {
#if defined(__SSE2__)
        while (end_ - q >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
            const int mask = _mm_movemask_epi8(notPlain(v));
            if (mask != 0)
                return q + __builtin_ctz(static_cast<unsigned>(mask));
            q += 16;
        }
#endif
        while (q != end_) {
            const auto c = static_cast<unsigned char>(*q);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                return q;
            ++q;
        }
        return q;
    }

    // Scans one RFC 8259 number that starts where the reader stands (the
    // callers skip the white space before it, so that they know where its
    // text begins); true when it has neither fraction nor exponent.
    bool numberToken()
    {
        bool integral = true;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_)
            throw DecodeFailure {};
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            throw DecodeFailure {};
        }
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                throw DecodeFailure {};
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                throw DecodeFailure {};
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        return integral;
    }

    double toDouble(const char *start)
    {
        double v = 0;
        auto [ptr, ec] = std::from_chars(start, p_, v);
        if (ec != std::errc() || ptr != p_ || !std::isfinite(v))
            throw DecodeFailure {};
        return v;
    }
};

std::optional<QString> optionalString(Reader &r)
{
    if (r.isNull())
        return std::nullopt;
    return r.string();
}

// The keys met in one object. A key met twice makes the document
// undecodable: keeping either value would lose what the other holds at the
// next save.
class SeenKeys {
public:
    void known(unsigned bit)
    {
        if (known_ & bit)
            throw DecodeFailure {};
        known_ |= bit;
    }
    void other(const QString &name)
    {
        if (std::find(others_.begin(), others_.end(), name) != others_.end())
            throw DecodeFailure {};
        others_.push_back(name);
    }
    bool has(unsigned bits) const { return (known_ & bits) == bits; }

private:
    unsigned known_ = 0;
    std::vector<QString> others_;
};

AccountInfo readAccount(Reader &r)
{
    AccountInfo a;
    SeenKeys seen;
    r.object([&](const Reader::Key &key) {
        if (key.is("mode")) {
            seen.known(1);
            const auto m = AccountInfo::modeFromRawValue(r.string());
            if (!m)
                throw DecodeFailure {};
            a.mode = *m;
        } else if (key.is("email")) {
            seen.known(2);
            a.email = r.string();
        } else if (key.is("normEmail")) {
            seen.known(4);
            a.normEmail = r.string();
        } else if (key.is("userId")) {
            seen.known(8);
            a.userId = optionalString(r);
        } else if (key.is("keySalt")) {
            seen.known(16);
            // A salt that is not one decodes to no vault: derived without
            // it, no password would open the key.
            if (const std::optional<QString> text = optionalString(r)) {
                a.keySalt = platform::base64DecodeStrict(std::u16string_view(
                    reinterpret_cast<const char16_t *>(text->utf16()), static_cast<std::size_t>(text->size())));
                if (!a.keySalt || a.keySalt->size() != kVaultSaltSize)
                    throw DecodeFailure {};
            }
        } else {
            seen.other(key.text());
            r.skipValue();
        }
    });
    if (!seen.has(7))
        throw DecodeFailure {};
    return a;
}

StoredItem readItem(Reader &r)
{
    StoredItem item;
    qint64 sentRev = 0;
    SeenKeys seen;
    r.object([&](const Reader::Key &key) {
        if (key.is("id")) {
            seen.known(1);
            item.id = r.string();
        } else if (key.is("kind")) {
            seen.known(2);
            item.kind = r.string();
            // The usual kinds share one text.
            for (const QString *known : { &kinds::note, &kinds::password, &kinds::setting })
                if (item.kind == *known)
                    item.kind = *known;
        } else if (key.is("payload")) {
            seen.known(4);
            item.payload = r.utf8String();
        } else if (key.is("deleted")) {
            seen.known(8);
            item.deleted = r.boolean();
        } else if (key.is("rev")) {
            seen.known(16);
            item.rev = r.integer();
        } else if (key.is("dirty")) {
            seen.known(32);
            item.dirty = r.boolean();
        } else if (key.is("sent")) {
            seen.known(64);
            SentVersions sent;
            r.array([&] { sent.digests.push_back(r.utf8String()); });
            if (sent.digests.empty() || sent.digests.size() > SentVersions::kMaxDigests)
                throw DecodeFailure {};
            item.sent = std::move(sent);
        } else if (key.is("sentRev")) {
            seen.known(128);
            sentRev = r.integer();
        } else if (key.is("copy")) {
            seen.known(256);
            item.conflictCopy = r.boolean();
        } else {
            seen.other(key.text());
            r.skipValue();
        }
    });
    if (!seen.has(63))
        throw DecodeFailure {};
    // The versions sent and their base revision come together.
    if (seen.has(64) != seen.has(128))
        throw DecodeFailure {};
    if (item.sent)
        item.sent->baseRev = sentRev;
    return item;
}

// The items of the vault file in parts, read at once on the thread pool.
// Where the parts start is guessed from the bytes alone: the text the file
// writer puts between two items, which in a valid document never stands
// inside a string (its quote follows a brace, so it would end the string,
// and what follows could not stand after a string). A part read from a true
// item start is the serial reading of those bytes; each part is read up to
// where the next one starts, so that one is a true start exactly when its
// predecessor lands on it. Anything else (a part that fails, overshoots its
// successor's start or meets the end of the array too early) gives nothing,
// and the caller reads the array in one pass, which then gives the result
// or the failure as it always has.
class ItemParts {
public:
    // Bytes per part: a few dozen parts for a vault of thousands of notes.
    static constexpr qsizetype kPartBytes = qsizetype(1) << 20;

    // The items of the array whose first item starts at `first` (after its
    // '[') and the position after its ']'; none when the parts do not fit.
    static std::optional<std::pair<std::vector<StoredItem>, const char *>> read(
        const char *first, const char *end, QByteArray *owner)
    {
        std::vector<const char *> starts { first };
        static constexpr char kBetween[] = "},{\"id\":\"";
        const QByteArrayView between(kBetween, sizeof kBetween - 1);
        for (const char *target = first + kPartBytes; end - target > kPartBytes; target += kPartBytes) {
            if (target <= starts.back())
                continue;
            const qsizetype at = QByteArrayView(target, end - target).indexOf(between);
            if (at < 0)
                break;
            starts.push_back(target + at + 2);
        }
        if (starts.size() < 2)
            return std::nullopt;

        struct Part {
            const char *start;
            const char *next; // null for the last part
            std::vector<StoredItem> items;
            const char *after = nullptr; // past the ']' (the last part only)
        };
        std::vector<Part> parts;
        parts.reserve(starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i)
            parts.push_back(Part { starts[i], i + 1 < starts.size() ? starts[i + 1] : nullptr, {} });
        std::atomic<bool> abandoned { false };
        // The calling thread reads parts too, and all of them when no helper
        // is free: this never waits for a free thread.
        platform::forEachPart(parts.size(), [&](std::size_t i) {
            Part &part = parts[i];
            if (!readPart(part.start, part.next, end, owner, part.items, part.after, abandoned))
                abandoned.store(true, std::memory_order_relaxed);
        });
        if (abandoned.load())
            return std::nullopt;
        std::size_t count = 0;
        for (const Part &part : parts)
            count += part.items.size();
        std::vector<StoredItem> items;
        items.reserve(count);
        for (Part &part : parts)
            std::move(part.items.begin(), part.items.end(), std::back_inserter(items));
        return std::make_pair(std::move(items), parts.back().after);
    }

private:
    static bool readPart(const char *start, const char *next, const char *end, QByteArray *owner,
        std::vector<StoredItem> &items, const char *&after, const std::atomic<bool> &abandoned)
    {
        try {
            Reader r(QByteArrayView(start, end - start), owner);
            for (;;) {
                if (abandoned.load(std::memory_order_relaxed))
                    return false;
                items.push_back(readItem(r));
                const char c = r.peek();
                r.seek(r.position() + 1);
                if (c == ']') {
                    after = r.position();
                    return next == nullptr;
                }
                if (c != ',')
                    return false;
                r.ws();
                if (next && r.position() >= next)
                    return r.position() == next;
            }
        } catch (const DecodeFailure &) {
            return false;
        } catch (const std::bad_alloc &) {
            // The reading in one pass meets it again and throws it.
            return false;
        }
    }
};

void readItems(Reader &r, std::vector<StoredItem> &items)
{
    const char *const open = r.position();
    if (r.end() - open > 2 * ItemParts::kPartBytes && QThread::idealThreadCount() > 1) {
        r.expect('[');
        if (r.peek() != ']') {
            if (auto read = ItemParts::read(r.position(), r.end(), r.owner())) {
                items = std::move(read->first);
                r.seek(read->second);
                return;
            }
            // The parts may have unescaped strings in the buffer where they
            // stand: the buffer no longer holds the file to read it again.
            if (r.owner())
                throw DecodeFailure {};
        }
        r.seek(open);
    }
    r.array([&] { items.push_back(readItem(r)); });
}

} // namespace

QString AccountInfo::modeRawValue(Mode mode)
{
    return mode == Mode::remote ? QStringLiteral("remote") : QStringLiteral("local");
}

std::optional<AccountInfo::Mode> AccountInfo::modeFromRawValue(const QString &raw)
{
    if (raw == u"local")
        return Mode::local;
    if (raw == u"remote")
        return Mode::remote;
    return std::nullopt;
}

AccountInfo AccountInfo::localVault()
{
    AccountInfo a;
    a.mode = Mode::local;
    a.normEmail = QStringLiteral("local");
    return a;
}

void VaultFile::encode(const std::function<void(QByteArrayView)> &sink) const
{
    // Pieces of up to a mebibyte: a large file goes out in few writes, a
    // small one takes no more buffer than it needs.
    qsizetype estimate = 4096;
    for (const auto &item : items) {
        estimate += item.payload.size() + 128;
        if (estimate >= (1 << 20))
            break;
    }
    Writer w(sink, std::min<qsizetype>(estimate, 1 << 20));
    w.raw("{");
    w.key("version");
    w.integer(version);
    if (account) {
        w.raw(",");
        w.key("account");
        w.raw("{");
        w.key("mode");
        w.string(AccountInfo::modeRawValue(account->mode));
        w.raw(",");
        w.key("email");
        w.string(account->email);
        w.raw(",");
        w.key("normEmail");
        w.string(account->normEmail);
        if (account->userId) {
            w.raw(",");
            w.key("userId");
            w.string(*account->userId);
        }
        if (account->keySalt) {
            w.raw(",");
            w.key("keySalt");
            w.string(QString::fromStdString(platform::base64Encode(*account->keySalt)));
        }
        w.raw("}");
    }
    if (wrappedDek) {
        w.raw(",");
        w.key("wrappedDek");
        w.string(*wrappedDek);
    }
    w.raw(",");
    w.key("cursor");
    w.integer(cursor);
    w.raw(",");
    w.key("items");
    w.raw("[");
    bool first = true;
    for (const auto &item : items) {
        if (!first)
            w.raw(",");
        first = false;
        w.raw("{");
        w.key("id");
        w.string(item.id);
        w.raw(",");
        w.key("kind");
        w.string(item.kind);
        w.raw(",");
        w.key("payload");
        w.utf8String(item.payload);
        w.raw(",");
        w.key("deleted");
        w.boolean(item.deleted);
        w.raw(",");
        w.key("rev");
        w.integer(item.rev);
        w.raw(",");
        w.key("dirty");
        w.boolean(item.dirty);
        if (item.sent) {
            w.raw(",");
            w.key("sent");
            w.raw("[");
            for (std::size_t i = 0; i < item.sent->digests.size(); ++i) {
                if (i)
                    w.raw(",");
                w.utf8String(item.sent->digests[i]);
            }
            w.raw("]");
            w.raw(",");
            w.key("sentRev");
            w.integer(item.sent->baseRev);
        }
        if (item.conflictCopy) {
            w.raw(",");
            w.key("copy");
            w.boolean(true);
        }
        w.raw("}");
    }
    w.raw("]");
    if (lastSyncAt) {
        w.raw(",");
        w.key("lastSyncAt");
        w.number(lastSyncAt->referenceSeconds());
    }
    if (sealedNotebooks) {
        w.raw(",");
        w.key("sealedNotebooks");
        w.string(*sealedNotebooks);
    }
    if (sealedShares) {
        w.raw(",");
        w.key("sealedShares");
        w.string(*sealedShares);
    }
    w.raw("}");
    w.flush();
}

QByteArray VaultFile::encode() const
{
    QByteArray out;
    encode([&out](QByteArrayView piece) { out.append(piece); });
    return out;
}

namespace {

std::optional<VaultFile> readVaultFile(Reader &r)
{
    try {
        VaultFile f;
        SeenKeys seen;
        r.object([&](const Reader::Key &key) {
            if (key.is("version")) {
                seen.known(1);
                f.version = r.integer();
            } else if (key.is("account")) {
                seen.known(8);
                if (r.isNull())
                    f.account.reset();
                else
                    f.account = readAccount(r);
            } else if (key.is("wrappedDek")) {
                seen.known(16);
                f.wrappedDek = optionalString(r);
            } else if (key.is("cursor")) {
                seen.known(2);
                f.cursor = r.integer();
            } else if (key.is("items")) {
                seen.known(4);
                readItems(r, f.items);
            } else if (key.is("lastSyncAt")) {
                seen.known(32);
                if (r.isNull())
                    f.lastSyncAt.reset();
                else
                    f.lastSyncAt = Date::fromReferenceSeconds(r.number()).clamped();
            } else if (key.is("sealedNotebooks")) {
                seen.known(64);
                f.sealedNotebooks = optionalString(r);
            } else if (key.is("sealedShares")) {
                seen.known(128);
                f.sealedShares = optionalString(r);
            } else {
                seen.other(key.text());
                r.skipValue();
            }
        });
        if (!r.atEnd() || !seen.has(7))
            return std::nullopt;
        return f;
    } catch (const DecodeFailure &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<VaultFile> VaultFile::decode(QByteArrayView bytes)
{
    Reader r(bytes);
    return readVaultFile(r);
}

std::optional<VaultFile> VaultFile::decodeInPlace(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // Its own copy of the bytes, written only where it reads: the reader
    // writes through the pointers it reads from.
    bytes.detach();
    Reader r(QByteArrayView(bytes), &bytes);
    return readVaultFile(r);
}

QByteArray encodeJSONString(const QString &text)
{
    return collect([&](Writer &w) { w.string(text); });
}

QByteArray encodeStringArray(const QStringList &strings)
{
    return collect([&](Writer &w) {
        w.raw("[");
        for (qsizetype i = 0; i < strings.size(); ++i) {
            if (i)
                w.raw(",");
            w.string(strings.at(i));
        }
        w.raw("]");
    });
}

} // namespace pellum
