#pragma once

#include "vault/JSONText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstring>
#include <functional>
#include <memory>

namespace pellum {

// The one writer of the vault's JSON: compact text in pieces, straight into
// a byte array or through a fixed buffer into a sink, so that the encoding
// of a large document never holds the whole text. Texts are written as
// UTF-8 with the short escapes, \u00XX for the other controls, and '/'
// escaped or not as the writer is told. Throws JSONWriteError for a text
// that is not valid Unicode and a number that is not finite.
class JSONWriter {
public:
    enum class Slashes { escaped, asTheyStand };

    // Into `sink`, through a buffer of `capacity` bytes (never fewer than
    // 64, more than any piece written at once); flush() hands on the rest.
    JSONWriter(const std::function<void(QByteArrayView)> &sink, qsizetype capacity, Slashes slashes,
        jsontext::Lanes lanes = jsontext::Lanes::widest);
    // Appended to `out`, in the room it holds first: a writer whose room was
    // reserved for the longest form of what it writes never grows it, and
    // leaves no partial copy in freed memory. flush() sets out's size.
    JSONWriter(QByteArray &out, Slashes slashes, jsontext::Lanes lanes = jsontext::Lanes::widest);
    JSONWriter(const JSONWriter &) = delete;
    JSONWriter &operator=(const JSONWriter &) = delete;

    void flush();

    // Short pieces only (keys, punctuation, literals).
    void raw(const char *text, qsizetype n)
    {
        room(n);
        std::memcpy(buf_ + n_, text, static_cast<std::size_t>(n));
        n_ += n;
    }
    void raw(const char *text) { raw(text, static_cast<qsizetype>(std::strlen(text))); }
    void key(const char *name)
    {
        raw("\"");
        raw(name);
        raw("\":");
    }
    void integer(qint64 v);
    void boolean(bool v) { raw(v ? "true" : "false"); }
    // An integral number below 9e15 in magnitude as an integer (-0 as 0),
    // any other in the shortest form that reads back as the same double.
    void number(double d);
    // The shortest form that reads back as the same double, always.
    void shortestNumber(double d);

    void string(const QString &s);
    // A text held as its UTF-8 bytes (a sealed payload, ASCII base64),
    // written exactly as string() writes the same text. Bytes that are not
    // UTF-8 are refused like a text that is not valid Unicode.
    void utf8String(QByteArrayView s);

private:
    void room(qsizetype k)
    {
        if (n_ + k > capacity_)
            makeRoom(k);
    }
    void makeRoom(qsizetype k);
    // One character (a surrogate pair counts as one), escaped as needed.
    const char16_t *unit(const char16_t *p, const char16_t *end);

    const std::function<void(QByteArrayView)> *sink_ = nullptr;
    QByteArray *out_ = nullptr;
    std::unique_ptr<char[]> own_;
    char *buf_ = nullptr;
    qsizetype capacity_ = 0;
    qsizetype n_ = 0;
    const bool escapeSlashes_;
    const jsontext::Lanes lanes_;
};

} // namespace pellum
