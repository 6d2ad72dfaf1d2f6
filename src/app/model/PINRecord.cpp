/*
 * Turns a PIN into a salted, slow hash, stores that as JSON and checks a later PIN against it.
 * makePINRecord draws the salt and derives the hash; pinMatches derives again with the record's
 * own salt and count, so all three fields must survive encode and decode unchanged.
 */
#include "app/model/PINRecord.h"

#include "platform/Base64.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <string>

namespace pellum {

namespace {

QString base64Text(std::span<const std::uint8_t> bytes)
{
    return QString::fromStdString(platform::base64Encode(bytes));
}

std::optional<platform::Bytes> base64Field(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    const std::u16string text = value.toString().toStdU16String();
    return platform::base64DecodeStrict(std::u16string_view(text));
}

} // namespace

QByteArray PINRecord::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("salt"), base64Text(salt));
    object.insert(QStringLiteral("hash"), base64Text(hash.span()));
    // The cast picks one QJsonValue constructor; a 32-bit unsigned value would be ambiguous
    // between several.
    object.insert(QStringLiteral("iterations"), static_cast<qint64>(iterations));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PINRecord> PINRecord::decode(const QByteArray &json)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    auto salt = base64Field(object, QStringLiteral("salt"));
    auto hash = base64Field(object, QStringLiteral("hash"));
    const QJsonValue count = object.value(QStringLiteral("iterations"));
    if (!salt || !hash || !count.isDouble())
        return std::nullopt;
    const double rounds = count.toDouble();
    // These tests must precede the cast below, which is undefined for a double outside the
    // target's range. A count of 210000.5 fails the floor test, 0 the minimum and 20000000 the
    // maximum.
    if (!std::isfinite(rounds) || rounds != std::floor(rounds) || rounds < kPINMinIterations
        || rounds > kPINMaxIterations)
        return std::nullopt;
    PINRecord record;
    record.salt = std::move(*salt);
    record.hash = platform::SecretBytes(std::span<const std::uint8_t>(*hash));
    // Overwrites the decoded bytes once record.hash has been built from them.
    std::fill(hash->begin(), hash->end(), std::uint8_t { 0 });
    record.iterations = static_cast<std::uint32_t>(rounds);
    return record;
}

platform::Bytes makePINSalt()
{
    return platform::randomBytes(kPINSaltSize);
}

platform::SecretBytes derivePINHash(const QString &pin, const platform::Bytes &salt, std::uint32_t iterations)
{
    QByteArray utf8 = pin.toUtf8();
    platform::SecretBytes password(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(utf8.constData()), utf8.size()));
    // Clears the temporary UTF-8 form of the PIN, which must wait until password has been built
    // from it.
    utf8.fill('\0');
    platform::SecretBytes out(kPINHashSize);
    if (!platform::pbkdf2HmacSha256(password.span(), salt, iterations, out))
        throw platform::CryptoLibraryError("PBKDF2 failed");
    return out;
}

PINRecord makePINRecord(const QString &pin, std::uint32_t iterations)
{
    PINRecord record;
    record.salt = makePINSalt();
    // The salt has to be set before this line reads it, and the count used here is the one
    // recorded next.
    record.hash = derivePINHash(pin, record.salt, iterations);
    record.iterations = iterations;
    return record;
}

bool pinMatches(const QString &pin, const PINRecord &record)
{
    try {
        const platform::SecretBytes hash = derivePINHash(pin, record.salt, record.iterations);
        // The comparison takes the same time wherever the bytes differ, so its duration does not
        // tell how much of the hash matched.
        return platform::constantTimeEqual(hash.span(), record.hash.span());
    } catch (const platform::CryptoLibraryError &) {
        return false;
    }
}

} // namespace pellum
