/*
 * Turns a tree of JSONValue into compact JSON text and back, and reads single entries of objects
 * leniently. write() walks the tree recursively and leaves escaping and number forms to one
 * JSONWriter, whose flush() has to come last because it gives the byte array its final size.
 * Parsing builds the tree through JSONReader and turns a JSONReadFailure into an empty optional,
 * while a JSONWriteError passes on to the caller.
 */
#include "vault/JSONValue.h"

#include "vault/JSONReader.h"
#include "vault/JSONWriter.h"

namespace pellum {
namespace {

void write(const JSONValue &v, JSONWriter &out)
{
    switch (v.kind()) {
    case JSONValue::Kind::String:
        out.string(v.string());
        return;
    case JSONValue::Kind::Number:
        out.number(v.number());
        return;
    case JSONValue::Kind::Bool:
        out.boolean(v.boolean());
        return;
    case JSONValue::Kind::Null:
        out.raw("null");
        return;
    case JSONValue::Kind::Array: {
        out.raw("[");
        bool first = true;
        for (const auto &e : v.array()) {
            if (!first)
                out.raw(",");
            first = false;
            write(e, out);
        }
        out.raw("]");
        return;
    }
    case JSONValue::Kind::Object: {
        out.raw("{");
        bool first = true;
        for (const auto &[key, value] : v.object()) {
            if (!first)
                out.raw(",");
            first = false;
            out.string(key);
            out.raw(":");
            write(value, out);
        }
        out.raw("}");
        return;
    }
    }
}

// The most bytes write() can take for the value.
qsizetype longestForm(const JSONValue &v)
{
    // Six bytes a unit, as in \u001f, and two quotes.
    const auto text = [](const QString &s) { return 6 * s.size() + 2; };
    switch (v.kind()) {
    case JSONValue::Kind::String:
        return text(v.string());
    case JSONValue::Kind::Number:
        // The size of the buffer JSONWriter::shortestNumber() formats a double in.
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
        // The two braces; each entry then adds a colon and a comma, one comma more than is
        // written. {"a":1} counts 2 + 8 + 64 + 2 = 76 bytes and takes 7.
        qsizetype n = 2;
        for (const auto &[key, value] : v.object())
            n += text(key) + longestForm(value) + 2;
        return n;
    }
    }
    return 0;
}

} // namespace

std::optional<JSONValue> JSONValue::parse(QByteArrayView utf8)
{
    try {
        JSONReader r(utf8);
        JSONValue value = r.value(0);
        // A document is one value, so anything left after it, like the 2 in "1 2", fails the
        // parse.
        if (!r.atEnd())
            return std::nullopt;
        return value;
    } catch (const JSONReadFailure &) {
        return std::nullopt;
    }
}

QByteArray JSONValue::serialize() const
{
    QByteArray out;
    JSONWriter w(out, JSONWriter::Slashes::asTheyStand);
    write(*this, w);
    w.flush();
    return out;
}

QByteArray JSONValue::serializeInOneBuffer() const
{
    // The writer asks for room a piece ahead (64 bytes at most), never
    // past what the rest can take and that much more.
    QByteArray out;
    out.reserve(longestForm(*this) + 64);
    // Built after the reserve, since the constructor takes over the capacity it finds.
    JSONWriter w(out, JSONWriter::Slashes::asTheyStand);
    write(*this, w);
    w.flush();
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
    // The walk goes in key order, so each kept key belongs at the end and the hint saves a search.
    for (const auto &[key, v] : object)
        if (!keys.count(key))
            out.emplace_hint(out.end(), key, v);
    return out;
}

// The pointer leads into the object and lasts only as long as that entry. Null means the key is
// absent; an entry holding JSON null gives a non-null pointer.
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

// Nothing is converted: the number 1 or the text "true" gives the fallback, as a missing key does.
bool jsonBoolOr(const JSONObject &object, const QString &key, bool fallback)
{
    const JSONValue *v = jsonLookup(object, key);
    if (v && v->isBool())
        return v->boolean();
    return fallback;
}

} // namespace pellum
