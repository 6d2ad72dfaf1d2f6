#include "vault/VaultFile.h"

#include "vault/JSONValue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace pellum {
namespace {

// ---- Writing --------------------------------------------------------------

// A growing byte buffer written through a raw pointer; the vault file is
// large and written whole, so the per-character cost matters.
class Writer {
public:
    explicit Writer(qsizetype expected) { buffer_.resize(std::max<qsizetype>(expected, 256)); }

    void reserve(qsizetype more)
    {
        if (size_ + more > buffer_.size())
            buffer_.resize(std::max(buffer_.size() * 2, size_ + more));
    }
    void raw(const char *text, qsizetype n)
    {
        reserve(n);
        std::memcpy(buffer_.data() + size_, text, static_cast<size_t>(n));
        size_ += n;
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
        char buf[24];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
        raw(buf, ptr - buf);
    }
    void boolean(bool b) { raw(b ? "true" : "false"); }
    void number(double d)
    {
        if (!std::isfinite(d))
            throw JSONWriteError("number is not finite");
        char buf[64];
        auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
        if (ec != std::errc())
            throw JSONWriteError("number cannot be written");
        raw(buf, ptr - buf);
    }

    void string(const QString &s)
    {
        const qsizetype n = s.size();
        // Worst case per UTF-16 unit: six bytes (\u00XX), plus the quotes.
        reserve(6 * n + 2);
        char *out = buffer_.data() + size_;
        char *const begin = out;
        *out++ = '"';
        const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
        const char16_t *const end = p + n;
        while (p < end) {
            const char16_t c = *p++;
            if (c >= 0x20 && c < 0x80) {
                if (c == u'"' || c == u'\\' || c == u'/')
                    *out++ = '\\';
                *out++ = static_cast<char>(c);
                continue;
            }
            if (c < 0x20) {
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
                continue;
            }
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
        *out++ = '"';
        size_ += out - begin;
    }

    QByteArray take()
    {
        buffer_.truncate(size_);
        return std::move(buffer_);
    }

private:
    QByteArray buffer_;
    qsizetype size_ = 0;
};

// ---- Reading --------------------------------------------------------------

struct DecodeFailure {};

constexpr int kMaxDepth = 512;

// A strict pull reader over UTF-8 JSON text with typed reads; any deviation
// throws DecodeFailure.
class Reader {
public:
    explicit Reader(QByteArrayView in) : p_(in.data()), end_(in.data() + in.size()) {}

    void ws()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r'))
            ++p_;
    }
    char peek()
    {
        ws();
        if (p_ == end_)
            throw DecodeFailure{};
        return *p_;
    }
    void expect(char c)
    {
        if (peek() != c)
            throw DecodeFailure{};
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
            throw DecodeFailure{};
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
                throw DecodeFailure{};
            const QString name = string();
            expect(':');
            member(name);
            const char c = peek();
            ++p_;
            if (c == ',')
                continue;
            if (c == '}')
                return;
            throw DecodeFailure{};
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
            throw DecodeFailure{};
        }
    }

    bool boolean()
    {
        const char c = peek();
        if (c == 't' && literal("true"))
            return true;
        if (c == 'f' && literal("false"))
            return false;
        throw DecodeFailure{};
    }

    // A number that is an exact 64-bit integer ("3", "3.0" and "3e0" alike).
    qint64 integer()
    {
        const char *start = p_;
        const bool integral = numberToken();
        if (integral) {
            qint64 v = 0;
            auto [ptr, ec] = std::from_chars(start, p_, v);
            if (ec != std::errc() || ptr != p_)
                throw DecodeFailure{};
            return v;
        }
        const double d = toDouble(start);
        if (d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            throw DecodeFailure{};
        return static_cast<qint64>(d);
    }

    double number()
    {
        const char *start = p_;
        numberToken();
        return toDouble(start);
    }

    QString string()
    {
        if (peek() != '"')
            throw DecodeFailure{};
        ++p_;
        QString out;
        for (;;) {
            // The longest run of plain ASCII goes in at once.
            const char *run = p_;
            while (p_ != end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++p_;
            }
            if (p_ != run)
                out.append(QLatin1StringView(run, p_ - run));
            if (p_ == end_)
                throw DecodeFailure{};
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return out;
            }
            if (c < 0x20)
                throw DecodeFailure{};
            if (c >= 0x80) {
                utf8(out);
                continue;
            }
            escape(out);
        }
    }

    void skipValue(int depth = 0)
    {
        if (depth > kMaxDepth)
            throw DecodeFailure{};
        switch (peek()) {
        case '{':
            object([&](const QString &) { skipValue(depth + 1); });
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
                throw DecodeFailure{};
            return;
        default:
            number();
        }
    }

private:
    const char *p_;
    const char *end_;

    // Scans one RFC 8259 number; true when it has neither fraction nor exponent.
    bool numberToken()
    {
        ws();
        bool integral = true;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_)
            throw DecodeFailure{};
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            throw DecodeFailure{};
        }
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                throw DecodeFailure{};
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                throw DecodeFailure{};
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
            throw DecodeFailure{};
        return v;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    char16_t hex4()
    {
        if (end_ - p_ < 4)
            throw DecodeFailure{};
        unsigned v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(p_[i]);
            if (d < 0)
                throw DecodeFailure{};
            v = v * 16 + static_cast<unsigned>(d);
        }
        p_ += 4;
        return static_cast<char16_t>(v);
    }

    void escape(QString &out)
    {
        ++p_; // backslash
        if (p_ == end_)
            throw DecodeFailure{};
        const char e = *p_++;
        switch (e) {
        case '"':
            out.append(QLatin1Char('"'));
            return;
        case '\\':
            out.append(QLatin1Char('\\'));
            return;
        case '/':
            out.append(QLatin1Char('/'));
            return;
        case 'b':
            out.append(QChar(u'\b'));
            return;
        case 'f':
            out.append(QChar(u'\f'));
            return;
        case 'n':
            out.append(QChar(u'\n'));
            return;
        case 'r':
            out.append(QChar(u'\r'));
            return;
        case 't':
            out.append(QChar(u'\t'));
            return;
        case 'u': {
            const char16_t u = hex4();
            if (QChar::isHighSurrogate(u)) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                    throw DecodeFailure{};
                p_ += 2;
                const char16_t low = hex4();
                if (!QChar::isLowSurrogate(low))
                    throw DecodeFailure{};
                out.append(QChar(u));
                out.append(QChar(low));
            } else if (QChar::isLowSurrogate(u)) {
                throw DecodeFailure{};
            } else {
                out.append(QChar(u));
            }
            return;
        }
        default:
            throw DecodeFailure{};
        }
    }

    // One well-formed UTF-8 sequence (no overlong forms, no surrogates).
    void utf8(QString &out)
    {
        const auto b0 = static_cast<unsigned char>(*p_);
        char32_t cp = 0;
        int extra = 0;
        char32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) {
            cp = b0 & 0x1F;
            extra = 1;
            min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            cp = b0 & 0x0F;
            extra = 2;
            min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            cp = b0 & 0x07;
            extra = 3;
            min = 0x10000;
        } else {
            throw DecodeFailure{};
        }
        if (end_ - p_ < extra + 1)
            throw DecodeFailure{};
        for (int i = 1; i <= extra; ++i) {
            const auto b = static_cast<unsigned char>(p_[i]);
            if ((b & 0xC0) != 0x80)
                throw DecodeFailure{};
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            throw DecodeFailure{};
        p_ += extra + 1;
        if (cp >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(static_cast<char16_t>(cp)));
        }
    }
};

std::optional<QString> optionalString(Reader &r)
{
    if (r.isNull())
        return std::nullopt;
    return r.string();
}

AccountInfo readAccount(Reader &r)
{
    AccountInfo a;
    bool mode = false, email = false, norm = false;
    r.object([&](const QString &key) {
        if (key == u"mode") {
            const auto m = AccountInfo::modeFromRawValue(r.string());
            if (!m)
                throw DecodeFailure{};
            a.mode = *m;
            mode = true;
        } else if (key == u"email") {
            a.email = r.string();
            email = true;
        } else if (key == u"normEmail") {
            a.normEmail = r.string();
            norm = true;
        } else if (key == u"userId") {
            a.userId = optionalString(r);
        } else {
            r.skipValue();
        }
    });
    if (!mode || !email || !norm)
        throw DecodeFailure{};
    return a;
}

StoredItem readItem(Reader &r)
{
    StoredItem item;
    unsigned seen = 0;
    r.object([&](const QString &key) {
        if (key == u"id") {
            item.id = r.string();
            seen |= 1;
        } else if (key == u"kind") {
            item.kind = r.string();
            seen |= 2;
        } else if (key == u"payload") {
            item.payload = r.string();
            seen |= 4;
        } else if (key == u"deleted") {
            item.deleted = r.boolean();
            seen |= 8;
        } else if (key == u"rev") {
            item.rev = r.integer();
            seen |= 16;
        } else if (key == u"dirty") {
            item.dirty = r.boolean();
            seen |= 32;
        } else {
            r.skipValue();
        }
    });
    if (seen != 63)
        throw DecodeFailure{};
    return item;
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

QByteArray VaultFile::encode() const
{
    // Room for everything with a little to spare, so the buffer rarely grows.
    qsizetype expected = 1024;
    qsizetype longest = 0;
    for (const auto &item : items) {
        expected += item.payload.size() + item.payload.size() / 32 + 2 * item.id.size() + item.kind.size() + 96;
        longest = std::max(longest, item.payload.size());
    }
    expected += 6 * longest;
    Writer w(expected);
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
        w.string(item.payload);
        w.raw(",");
        w.key("deleted");
        w.boolean(item.deleted);
        w.raw(",");
        w.key("rev");
        w.integer(item.rev);
        w.raw(",");
        w.key("dirty");
        w.boolean(item.dirty);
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
    return w.take();
}

std::optional<VaultFile> VaultFile::decode(QByteArrayView bytes)
{
    try {
        Reader r(bytes);
        VaultFile f;
        bool version = false, cursor = false, items = false;
        r.object([&](const QString &key) {
            if (key == u"version") {
                f.version = r.integer();
                version = true;
            } else if (key == u"account") {
                if (r.isNull())
                    f.account.reset();
                else
                    f.account = readAccount(r);
            } else if (key == u"wrappedDek") {
                f.wrappedDek = optionalString(r);
            } else if (key == u"cursor") {
                f.cursor = r.integer();
                cursor = true;
            } else if (key == u"items") {
                f.items.clear();
                r.array([&] { f.items.push_back(readItem(r)); });
                items = true;
            } else if (key == u"lastSyncAt") {
                if (r.isNull())
                    f.lastSyncAt.reset();
                else
                    f.lastSyncAt = Date::fromReferenceSeconds(r.number());
            } else if (key == u"sealedNotebooks") {
                f.sealedNotebooks = optionalString(r);
            } else if (key == u"sealedShares") {
                f.sealedShares = optionalString(r);
            } else {
                r.skipValue();
            }
        });
        if (!r.atEnd() || !version || !cursor || !items)
            return std::nullopt;
        return f;
    } catch (const DecodeFailure &) {
        return std::nullopt;
    }
}

QByteArray encodeJSONString(const QString &text)
{
    Writer w(text.size() + 2);
    w.string(text);
    return w.take();
}

QByteArray encodeStringArray(const QStringList &strings)
{
    Writer w(64);
    w.raw("[");
    for (qsizetype i = 0; i < strings.size(); ++i) {
        if (i)
            w.raw(",");
        w.string(strings.at(i));
    }
    w.raw("]");
    return w.take();
}

} // namespace pellum
