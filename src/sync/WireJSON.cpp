/*
 * Turns JSON text into checked values and reports a mismatch as DecodeFailure. A field passes two
 * stages: `required` or `optional` settles whether it is there, then a type check runs before the
 * Qt conversion. The checks matter because Qt's own conversions quietly give a default for a wrong
 * type, which would look like real data.
 */
#include "sync/WireJSON.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace pellum::wire {

QJsonObject parseObject(const QByteArray &body)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON is not enough: a body of `[]` parses without error and is still refused.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw DecodeFailure("not a JSON object");
    return document.object();
}

// Without the check, a value such as 5 would turn into an empty object and fail later, as a
// missing key.
Reader Reader::of(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodeFailure("not an object");
    return Reader(value.toObject());
}

QJsonValue Reader::required(const QString &key) const
{
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull())
        throw DecodeFailure("missing key");
    return value;
}

// Only presence is judged here. A value of the wrong type is still returned, so that the converter
// fails on it instead of the default hiding it.
std::optional<QJsonValue> Reader::optional(const QString &key) const
{
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

static QString stringValue(const QJsonValue &value)
{
    if (!value.isString())
        throw DecodeFailure("not a string");
    return value.toString();
}

static bool boolValue(const QJsonValue &value)
{
    if (!value.isBool())
        throw DecodeFailure("not a flag");
    return value.toBool();
}

// A whole number passes however it is written: 2.0 gives 2 both times. For 1.5 the results are 0
// and 1, so it fails, while a real 0 gives 0 twice.
qint64 integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        throw DecodeFailure("not a number");
    // toInteger gives its fallback for a fraction or a value out of range:
    // two different fallbacks tell that apart from a real value.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        throw DecodeFailure("not an integer");
    return a;
}

QString Reader::string(const QString &key) const
{
    return stringValue(required(key));
}
qint64 Reader::integer(const QString &key) const
{
    return integerValue(required(key));
}
bool Reader::boolean(const QString &key) const
{
    return boolValue(required(key));
}

QJsonArray Reader::array(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isArray())
        throw DecodeFailure("not an array");
    return value.toArray();
}

QJsonObject Reader::object(const QString &key) const
{
    const QJsonValue value = required(key);
    if (!value.isObject())
        throw DecodeFailure("not an object");
    return value.toObject();
}

// The fallback stands in for a missing or null field only; an empty string that was sent is
// returned as it is.
QString Reader::stringOr(const QString &key, const QString &fallback) const
{
    const auto value = optional(key);
    return value ? stringValue(*value) : fallback;
}

// Keeps a field that was not sent (none) apart from one sent as an empty string.
std::optional<QString> Reader::optionalString(const QString &key) const
{
    const auto value = optional(key);
    if (!value)
        return std::nullopt;
    return stringValue(*value);
}

qint64 Reader::integerOr(const QString &key, qint64 fallback) const
{
    const auto value = optional(key);
    return value ? integerValue(*value) : fallback;
}

bool Reader::booleanOr(const QString &key, bool fallback) const
{
    const auto value = optional(key);
    return value ? boolValue(*value) : fallback;
}

// Writes the object as UTF-8 without line breaks or padding, as in {"rev":3}.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace pellum::wire
