/*
 * Encodes JSON pieces into a buffer that is either the writer's own, emptied into a sink, or the
 * storage of the caller's byte array. In both modes n_ counts the bytes written and a piece that
 * would pass capacity_ goes through makeRoom(), which empties the buffer or grows the array. Texts
 * are copied in plain runs, with unit() encoding the characters between them. The caller must end
 * with flush(), as destroying the writer does not do it.
 */
#include "vault/JSONWriter.h"

#include "vault/JSONValue.h"

#include <QChar>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace pellum {

// Only the address of the sink is kept, so the function must outlive the writer.
JSONWriter::JSONWriter(
    const std::function<void(QByteArrayView)> &sink, qsizetype capacity, Slashes slashes, jsontext::Lanes lanes)
    : sink_(&sink)
    , own_(new char[static_cast<std::size_t>(std::max<qsizetype>(capacity, 64))])
    , buf_(own_.get())
    , capacity_(std::max<qsizetype>(capacity, 64))
    , escapeSlashes_(slashes == Slashes::escaped)
    , lanes_(lanes)
{ }

JSONWriter::JSONWriter(QByteArray &out, Slashes slashes, jsontext::Lanes lanes)
    : out_(&out)
    , n_(out.size())
    , escapeSlashes_(slashes == Slashes::escaped)
    , lanes_(lanes)
{
    // The room reserved is written in place; the size is set at the end.
    out.resize(std::max(out.capacity(), out.size()));
    // Taken after the resize, which may move the bytes. The caller must leave the array alone
    // until flush(), or this pointer may go stale.
    buf_ = out.data();
    capacity_ = out.size();
}

void JSONWriter::flush()
{
    if (out_) {
        out_->resize(n_);
        // Anything written after this grows the array first.
        capacity_ = n_;
        return;
    }
    if (n_ == 0)
        return;
    (*sink_)(QByteArrayView(buf_, n_));
    // Not reached when the sink throws: the bytes then stay in the buffer and a later flush hands
    // them on again.
    n_ = 0;
}

void JSONWriter::makeRoom(qsizetype k)
{
    // The buffer keeps its size here, so k must not exceed capacity_.
    if (!out_) {
        flush();
        return;
    }
    // Cut to the written bytes first, so that growing does not have to preserve the unused tail.
    out_->resize(n_);
    // Doubling keeps the number of moves low over a long text. With 98 of 100 bytes used and k =
    // 12 this asks for max(200, 162) = 200.
    out_->reserve(std::max(2 * capacity_, n_ + std::max<qsizetype>(k, 64)));
    out_->resize(out_->capacity());
    buf_ = out_->data();
    capacity_ = out_->size();
}

void JSONWriter::integer(qint64 v)
{
    char b[24];
    // Cannot fail: the longest qint64 takes 20 characters, sign included.
    auto [ptr, ec] = std::to_chars(b, b + sizeof b, v);
    raw(b, ptr - b);
}

void JSONWriter::number(double d)
{
    if (!std::isfinite(d))
        throw JSONWriteError("number is not finite");
    // 9e15 lies below 2^53, so integers in this range are exact and the cast cannot overflow. 3.0
    // becomes 3, while 2.5 and 9e15 itself go on to shortestNumber().
    if (std::nearbyint(d) == d && std::fabs(d) < 9e15) {
        integer(static_cast<qint64>(d));
        return;
    }
    shortestNumber(d);
}

void JSONWriter::shortestNumber(double d)
{
    if (!std::isfinite(d))
        throw JSONWriteError("number is not finite");
    char b[64];
    auto [ptr, ec] = std::to_chars(b, b + sizeof b, d);
    if (ec != std::errc())
        throw JSONWriteError("number cannot be written");
    raw(b, ptr - b);
}

void JSONWriter::string(const QString &s)
{
    raw("\"");
    const char16_t *p = reinterpret_cast<const char16_t *>(s.constData());
    const char16_t *const end = p + s.size();
    while (p != end) {
        const qsizetype left = capacity_ - n_;
        const qsizetype plain = jsontext::copyPlainUnits(p, end, buf_ + n_, left, escapeSlashes_, lanes_);
        n_ += plain;
        p += plain;
        if (p == end)
            break;
        // The run filled the buffer, so its end says nothing about the next unit; try again with
        // more room. This also covers a buffer that was full at the start.
        if (plain == left) {
            makeRoom(16);
            continue;
        }
        p = unit(p, end);
    }
    raw("\"");
}

void JSONWriter::utf8String(QByteArrayView s)
{
    const char *p = s.data();
    const char *const end = p + s.size();
    if (jsontext::anyBeyondASCII(p, end, lanes_)) {
        const QString text = QString::fromUtf8(s);
        // fromUtf8() puts U+FFFD in place of malformed bytes, so the way back differs: FF would
        // return as EF BF BD.
        if (text.toUtf8() != s)
            throw JSONWriteError("text is not valid UTF-8");
        string(text);
        return;
    }
    raw("\"");
    while (p != end) {
        const qsizetype left = capacity_ - n_;
        const qsizetype plain = jsontext::copyPlainBytes(p, end, buf_ + n_, left, escapeSlashes_, lanes_);
        n_ += plain;
        p += plain;
        if (p == end)
            break;
        if (plain == left) {
            makeRoom(16);
            continue;
        }
        // The text is known to be ASCII here, so one unit is a whole character and p is advanced
        // without unit()'s result.
        const char16_t c = static_cast<unsigned char>(*p++);
        unit(&c, &c + 1);
    }
    raw("\"");
}

const char16_t *JSONWriter::unit(const char16_t *p, const char16_t *end)
{
    room(12);
    char *out = buf_ + n_;
    char *const begin = out;
    const char16_t c = *p++;
    // 0x7F comes here too and is written unescaped.
    if (c >= 0x20 && c < 0x80) {
        if (c == u'"' || c == u'\\' || (escapeSlashes_ && c == u'/'))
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
            // A high surrogate needs its low half right behind it: D83D DE00 joins to U+1F600,
            // written as F0 9F 98 80.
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

} // namespace pellum
