#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace pellum::wire {

// A server answer that does not read as the expected record. Internal to the
// record readers; the client reports it as APIError::decoding.
class DecodeFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The answer as one JSON object; anything else fails.
QJsonObject parseObject(const QByteArray &body);

// Readers of one field of an answer. A required field that is missing, null
// or of another JSON type fails; an optional one that is missing or null
// gives its default, and of another type fails. Keys not asked for are
// ignored.
class Reader {
public:
    explicit Reader(QJsonObject object)
        : object_(std::move(object))
    { }
    static Reader of(const QJsonValue &value); // fails unless an object

    QString string(const QString &key) const;
    qint64 integer(const QString &key) const;
    bool boolean(const QString &key) const;
    QJsonArray array(const QString &key) const;
    QJsonObject object(const QString &key) const;

    QString stringOr(const QString &key, const QString &fallback) const;
    std::optional<QString> optionalString(const QString &key) const;
    qint64 integerOr(const QString &key, qint64 fallback) const;
    bool booleanOr(const QString &key, bool fallback) const;

    const QJsonObject &json() const { return object_; }

private:
    QJsonValue required(const QString &key) const;
    std::optional<QJsonValue> optional(const QString &key) const;

    QJsonObject object_;
};

// A JSON integer held exactly as a 64-bit signed integer; fails for a
// fraction or a value out of range.
qint64 integerValue(const QJsonValue &value);

QByteArray compact(const QJsonObject &object);

} // namespace pellum::wire
