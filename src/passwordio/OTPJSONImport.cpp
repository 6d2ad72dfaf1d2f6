/*
 * Turns the text of an unencrypted JSON export into codes and a count of the items that could not
 * be read. parseOTPJSON parses the text, refuses encrypted files, picks the layout by the keys it
 * finds and hands the array's objects to the matching entry parser. Both entry parsers take
 * algorithm, length and period from jsonCodeParameters, so the same ranges hold for both layouts.
 * A bad file throws OTPImportError, while a bad entry only raises the skipped count.
 */
#include "passwordio/OTPJSONImport.h"

#include "passwordio/OTPImportError.h"
#include "passwords/OtpauthCode.h"
#include "passwords/TOTP.h"
#include "platform/UnicodeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace pellum {

namespace {

// A missing key or a value of another type reads as empty text, so the callers decide what
// emptiness means: no type, no secret or no name.
QString jsonText(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QString();
}

struct JSONCodeParameters {
    TOTPAlgorithm algorithm;
    int digits;
    int period;
};

// Missing values become SHA1, 6 digits and 30 seconds. A value that is present but unusable
// refuses the whole code, since wrong parameters would produce wrong codes: digits 8 with period
// 60 passes, digits 9 or period 0 gives nothing.
std::optional<JSONCodeParameters> jsonCodeParameters(const QJsonObject &object, const QString &algorithmKey)
{
    const auto algorithm = jsonAlgorithm(object.value(algorithmKey));
    const auto digits = jsonInt(object.value(QStringLiteral("digits")), 6);
    const auto period = jsonInt(object.value(QStringLiteral("period")), 30);
    // The ranges are checked on the 64-bit values, so the casts to int below cannot cut anything
    // off.
    if (!algorithm || !digits || !period || *digits < 6 || *digits > 8 || *period < 1 || *period > 300)
        return std::nullopt;
    return JSONCodeParameters { *algorithm, static_cast<int>(*digits), static_cast<int>(*period) };
}

} // namespace

std::optional<TOTPAlgorithm> jsonAlgorithm(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return TOTPAlgorithm::sha1;
    if (!value.isString())
        return std::nullopt;
    return algorithmFromText(value.toString().toUpper());
}

std::optional<qint64> jsonInt(const QJsonValue &value, qint64 fallback)
{
    if (value.isUndefined() || value.isNull())
        return fallback;
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles. The limit lies below 2^53 (about 9.007e15), where every
    // integer is still exact and the cast cannot overflow: 30.0 gives 30, 30.5 gives nothing.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<OTPCode> parseAegisEntry(const QJsonObject &entry)
{
    // The type is required here: an entry without one reads as empty text and is refused, like any
    // kind other than totp.
    if (jsonText(entry.value(QStringLiteral("type"))).toLower() != u"totp")
        return std::nullopt;
    const QJsonValue info = entry.value(QStringLiteral("info"));
    if (!info.isObject())
        return std::nullopt;
    const QJsonObject infoObject = info.toObject();
    const auto parameters = jsonCodeParameters(infoObject, QStringLiteral("algo"));
    if (!parameters)
        return std::nullopt;
    const auto secret = cleanBase32Secret(jsonText(infoObject.value(QStringLiteral("secret"))));
    if (!secret)
        return std::nullopt;
    OTPCode code;
    std::tie(code.issuer, code.account) = settleIssuerAndAccount(
        jsonText(entry.value(QStringLiteral("issuer"))), jsonText(entry.value(QStringLiteral("name"))));
    code.secret = *secret;
    code.algorithm = parameters->algorithm;
    code.digits = parameters->digits;
    code.period = parameters->period;
    return code;
}

std::optional<OTPCode> parse2FASService(const QJsonObject &service)
{
    const QJsonValue otpValue = service.value(QStringLiteral("otp"));
    // A service without an otp object is still read, with the default parameters and no account. A
    // missing tokenType likewise counts as TOTP.
    const QJsonObject otp = otpValue.isObject() ? otpValue.toObject() : QJsonObject();
    const QString tokenType = jsonText(otp.value(QStringLiteral("tokenType"))).toUpper();
    if (!tokenType.isEmpty() && tokenType != u"TOTP")
        return std::nullopt;
    const auto parameters = jsonCodeParameters(otp, QStringLiteral("algorithm"));
    if (!parameters)
        return std::nullopt;
    const QString name = platform::trimmedWhiteSpace(jsonText(service.value(QStringLiteral("name"))));
    const QString account = platform::trimmedWhiteSpace(jsonText(otp.value(QStringLiteral("account"))));
    const QString issuer = platform::trimmedWhiteSpace(jsonText(otp.value(QStringLiteral("issuer"))));
    // The service name stands in for a missing issuer, unless it only repeats the account. Name
    // "GitHub" with account "ayse" gives issuer "GitHub"; name and account both "ayse" give none.
    const QString issuerCandidate = !issuer.isEmpty() ? issuer : (name == account ? QString() : name);
    const auto secret = cleanBase32Secret(jsonText(service.value(QStringLiteral("secret"))));
    if (!secret)
        return std::nullopt;
    OTPCode code;
    std::tie(code.issuer, code.account) = settleIssuerAndAccount(issuerCandidate, account);
    code.secret = *secret;
    code.algorithm = parameters->algorithm;
    code.digits = parameters->digits;
    code.period = parameters->period;
    return code;
}

OTPParseResult parseOTPJSON(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw OTPImportError(OTPImportError::Kind::unrecognized);
    const QJsonObject top = document.object();
    const QJsonValue db = top.value(QStringLiteral("db"));
    if (db.isString())
        throw OTPImportError(OTPImportError::Kind::encrypted);
    // An empty string here does not mark the file as encrypted; the plain services array is then
    // read.
    const QJsonValue servicesEncrypted = top.value(QStringLiteral("servicesEncrypted"));
    if (servicesEncrypted.isString() && !servicesEncrypted.toString().isEmpty())
        throw OTPImportError(OTPImportError::Kind::encrypted);

    OTPParseResult result;
    // Non-objects and refused entries are both counted, so codes plus skipped equals the array's
    // length: one good entry, one of another type and a bare string give 1 code and 2 skipped.
    const auto readAll = [&result](const QJsonArray &array, auto parseOne) {
        for (const QJsonValue &element : array) {
            std::optional<OTPCode> code;
            if (element.isObject())
                code = parseOne(element.toObject());
            if (code)
                result.codes.push_back(std::move(*code));
            else
                ++result.skipped;
        }
    };
    // An empty array is a valid export with no codes, not an error. A db object without an entries
    // array falls through to the services check.
    if (db.isObject() && db.toObject().value(QStringLiteral("entries")).isArray()) {
        readAll(db.toObject().value(QStringLiteral("entries")).toArray(), &parseAegisEntry);
        return result;
    }
    if (const QJsonValue services = top.value(QStringLiteral("services")); services.isArray()) {
        readAll(services.toArray(), &parse2FASService);
        return result;
    }
    throw OTPImportError(OTPImportError::Kind::unrecognized);
}

} // namespace pellum
