#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <variant>
#include <vector>

namespace pellum {

class JSONValue;
// Keys are kept sorted (UTF-16 code unit order), which is also the order the
// payload writer emits them in.
using JSONObject = std::map<QString, JSONValue>;
using JSONArray = std::vector<JSONValue>;

// The payload writer refused a value (a number that is not finite, a text
// that is not valid Unicode).
class JSONWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One JSON value. Numbers are doubles, integers included.
class JSONValue {
public:
    enum class Kind { String, Number, Bool, Array, Object, Null };

    JSONValue()
        : value_(nullptr)
    { }
    JSONValue(std::nullptr_t)
        : value_(nullptr)
    { }
    JSONValue(const QString &s)
        : value_(s)
    { }
    JSONValue(const char *s)
        : value_(QString::fromUtf8(s))
    { }
    JSONValue(double d)
        : value_(d)
    { }
    JSONValue(int i)
        : value_(static_cast<double>(i))
    { }
    JSONValue(qint64 i)
        : value_(static_cast<double>(i))
    { }
    JSONValue(bool b)
        : value_(b)
    { }
    JSONValue(JSONArray a)
        : value_(std::move(a))
    { }
    JSONValue(JSONObject o)
        : value_(std::move(o))
    { }

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isString() const { return kind() == Kind::String; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isNull() const { return kind() == Kind::Null; }

    // Each accessor requires the matching kind.
    const QString &string() const { return std::get<QString>(value_); }
    double number() const { return std::get<double>(value_); }
    bool boolean() const { return std::get<bool>(value_); }
    const JSONArray &array() const { return std::get<JSONArray>(value_); }
    const JSONObject &object() const { return std::get<JSONObject>(value_); }

    const QString *ifString() const { return std::get_if<QString>(&value_); }
    const double *ifNumber() const { return std::get_if<double>(&value_); }
    const bool *ifBool() const { return std::get_if<bool>(&value_); }
    const JSONArray *ifArray() const { return std::get_if<JSONArray>(&value_); }
    const JSONObject *ifObject() const { return std::get_if<JSONObject>(&value_); }

    // Strict RFC 8259 text in UTF-8. Fails (none) on malformed JSON, invalid
    // UTF-8, a lone surrogate escape, a number out of the double range, or
    // nesting deeper than 512 levels. A duplicated key keeps its last value.
    static std::optional<JSONValue> parse(QByteArrayView utf8);

    // Compact, keys sorted, '/' not escaped. An integral number below 9e15 in
    // magnitude is written as an integer (-0 as 0), any other number in the
    // shortest form that reads back as the same double. Throws JSONWriteError.
    QByteArray serialize() const;
    // The same, written into a buffer reserved once for the longest form the
    // value can take: no growing leaves a partial copy in freed memory. For
    // plaintext that the caller wipes (platform::wipeBytes).
    QByteArray serializeInOneBuffer() const;

    friend bool operator==(const JSONValue &a, const JSONValue &b) { return a.value_ == b.value_; }

private:
    std::variant<QString, double, bool, JSONArray, JSONObject, std::nullptr_t> value_;
};

// Helpers for reading payload objects leniently.
const JSONValue *jsonLookup(const JSONObject &object, const QString &key);

QString jsonStringOr(const JSONObject &object, const QString &key, const QString &fallback = {});
bool jsonBoolOr(const JSONObject &object, const QString &key, bool fallback = false);
// The object of a JSON document; none when the bytes are not one.
std::optional<JSONObject> parseJSONObject(QByteArrayView utf8);
// Every entry of the object whose key is not among the given ones.
JSONObject jsonWithout(const JSONObject &object, const std::set<QString> &keys);

} // namespace pellum
