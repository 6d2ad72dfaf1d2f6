#pragma once

#include "vault/JSONText.h"
#include "vault/JSONValue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1String>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <system_error>
#include <utility>

namespace pellum {

// What a JSONReader throws for text that is not what the read asks for.
struct JSONReadFailure { };

// The one reader of the vault's JSON: a strict pull reader over UTF-8 text
// (RFC 8259) with typed reads, and the whole values of JSONValue where the
// shape is open. Any deviation throws JSONReadFailure.
class JSONReader {
public:
    explicit JSONReader(QByteArrayView in, jsontext::Lanes lanes = jsontext::Lanes::widest)
        : p_(in.data())
        , end_(in.data() + in.size())
        , lanes_(lanes)
    { }
    // Over bytes of `owner`, whose buffer is detached and not otherwise
    // used while the reader reads: strings of plain bytes are handed out as
    // parts of it.
    JSONReader(QByteArrayView in, QByteArray *owner, jsontext::Lanes lanes = jsontext::Lanes::widest)
        : p_(in.data())
        , end_(in.data() + in.size())
        , owner_(owner)
        , lanes_(lanes)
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
            throw JSONReadFailure {};
        return *p_;
    }
    void expect(char c)
    {
        if (peek() != c)
            throw JSONReadFailure {};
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
            throw JSONReadFailure {};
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
                throw JSONReadFailure {};
            const Key name = key();
            expect(':');
            member(name);
            const char c = peek();
            ++p_;
            if (c == ',')
                continue;
            if (c == '}')
                return;
            throw JSONReadFailure {};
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
            throw JSONReadFailure {};
        }
    }

    bool boolean()
    {
        const char c = peek();
        if (c == 't' && literal("true"))
            return true;
        if (c == 'f' && literal("false"))
            return false;
        throw JSONReadFailure {};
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
                throw JSONReadFailure {};
            return v;
        }
        const double d = toDouble(start);
        if (d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            throw JSONReadFailure {};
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
            throw JSONReadFailure {};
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
        if (!jsontext::readString(p_, end_, out, lanes_))
            throw JSONReadFailure {};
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
            throw JSONReadFailure {};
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
            throw JSONReadFailure {};
        const char *const start = p_ + 1;
        if (owner_)
            return partOfBuffer(start);
        // The first quote closes the string unless a backslash stands
        // before it, and then the text reader takes it all.
        const auto *const close = static_cast<const char *>(std::memchr(start, '"', static_cast<size_t>(end_ - start)));
        if (!close)
            throw JSONReadFailure {};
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
            throw JSONReadFailure {};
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
                throw JSONReadFailure {};
            return;
        default:
            number();
        }
    }

    // One whole value that starts here, under the rules of JSONValue::parse;
    // `depth` is the nesting level of the array or object it stands in (0
    // for a whole document). Its texts take no more room than their bytes.
    JSONValue value(int depth);

private:
    const char *p_;
    const char *end_;
    QByteArray *owner_ = nullptr;
    jsontext::Lanes lanes_;

    static constexpr int kMaxNesting = 512;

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
            throw JSONReadFailure {};
        p_ = close + 1;
        // As every QByteArray that owns its bytes ends.
        *o = '\0';
        QByteArray::DataPointer part = owner_->data_ptr();
        part.ptr = at;
        part.size = o - at;
        return QByteArray(std::move(part));
    }

    const char *unescapeSlashes(const char *start, char *&to) const
    {
        return jsontext::unescapeSlashes(start, end_, to, lanes_);
    }
    const char *plainEnd(const char *q) const { return jsontext::plainEnd(q, end_, lanes_); }

    // Scans one RFC 8259 number that starts where the reader stands (the
    // callers skip the white space before it, so that they know where its
    // text begins); true when it has neither fraction nor exponent.
    bool numberToken()
    {
        bool integral = true;
        if (p_ != end_ && *p_ == '-')
            ++p_;
        if (p_ == end_)
            throw JSONReadFailure {};
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        } else {
            throw JSONReadFailure {};
        }
        if (p_ != end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                throw JSONReadFailure {};
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9')
                ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9')
                throw JSONReadFailure {};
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
            throw JSONReadFailure {};
        return v;
    }
};

} // namespace pellum
