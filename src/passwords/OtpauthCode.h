#pragma once

// Reading and writing one-time-code secrets as otpauth addresses, the text
// form in which a code travels between password entries, CSV files, QR
// codes and the importers; cleaning Base32 secrets; the canonical form of a
// password entry's one-time-code field.

#include "platform/SecretBytes.h"
#include "vault/OTPMergePlan.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace pellum {

// The four pieces of an address as splitURIParts cuts them.
struct URIParts {
    QString scheme; // lower case, not examined
    QString host; // lower case
    QString path; // not decoded
    QString query; // not decoded
    friend bool operator==(const URIParts &, const URIParts &) = default;
};

// Cuts a trimmed text at its first "://", drops a fragment, then splits off
// the query at the first "?" and the path at the first "/". Nothing without
// "://".
std::optional<URIParts> splitURIParts(const QString &text);

// "%XX" escapes decoded as UTF-8; "+" stays. Nothing for a malformed escape
// or bytes that are not UTF-8.
std::optional<QString> percentDecode(QStringView text);

// Items split at "&" (empty pieces dropped) and the first "="; "+" in a
// value is a space; keys lowercased; a later key replaces an earlier one.
// Nothing when a key or value does not decode.
std::optional<QHash<QString, QString>> parseQueryItems(QStringView query);

// (issuer, account) of an otpauth label, split at its first ":" before or
// after decoding; nothing is trimmed. Nothing when decoding fails.
std::optional<std::pair<QString, QString>> parseOtpauthLabel(QStringView label);

// Every UTF-8 byte but ASCII letters, digits and "-._~" as "%XX".
QString percentEncodeComponent(QStringView text);

// White space dropped anywhere, "=" only as trailing padding, a–z upper-cased;
// nothing for any other character or a secret that decodes to no byte.
std::optional<QString> cleanBase32Secret(QStringView text);

// Both trimmed; an empty issuer takes the part of the account before its
// first ":" when that part is not blank; both empty: the account "Hesap".
// Settling a settled pair changes nothing.
std::pair<QString, QString> settleIssuerAndAccount(const QString &issuer, const QString &account);

// A type-totp otpauth address with a secret, SHA1/256/512, 6–8 digits and a
// period of 1–300 seconds; Steam codes give nothing.
std::optional<OTPCode> parseOtpauthCode(const QString &text);

// The one written form of a code; every parameter is written. An account
// holding ":" under an empty issuer gets an empty issuer part (":account"),
// so that reading the address back gives the same names.
QString otpauthURI(const OTPCode &code);

// The secret bytes of a one-time-code field: an otpauth address (any host)
// whose "secret" item is clean Base32. Nothing otherwise.
std::optional<platform::SecretBytes> otpauthSecretBytes(const QString &field);

// What makes two one-time codes the same code: the secret bytes, the
// algorithm, the digit count and the period (codes that share only their
// secret give different numbers). A secret that does not decode counts as
// the empty one. The names play no part.
QByteArray otpCodeIdentity(const OTPCode &code);
// The same of a one-time-code field that holds a usable code (as
// parseOtpauthCode reads it); nothing otherwise.
std::optional<QByteArray> otpauthCodeIdentity(const QString &field);

// "OTPCode(issuer, account)": the text of a code, never its secret.
QString describe(const OTPCode &code);

// The stored form of a password form's one-time-code field: the stored
// value when untouched, the empty text for a blank field, the canonical
// address of an otpauth text or of a bare Base32 key of at least 16
// characters; nothing when the text holds no usable code.
std::optional<QString> canonicalOtpauthField(
    const QString &field, const std::optional<QString> &stored, const QString &title, const QString &username);

} // namespace pellum
