#pragma once

// Unencrypted Aegis and 2FAS JSON exports. Encrypted exports are refused
// and never opened.

#include "vault/OTPMergePlan.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace pellum {

// Throws OTPImportError (encrypted, unrecognized).
OTPParseResult parseOTPJSON(const QString &text);
std::optional<OTPCode> parseAegisEntry(const QJsonObject &entry);
std::optional<OTPCode> parse2FASService(const QJsonObject &service);

// Absent or null: SHA1; "sha1"/"sha256"/"sha512" in any case; nothing for
// anything else.
std::optional<TOTPAlgorithm> jsonAlgorithm(const QJsonValue &value);
// Absent or null: the default; a number that is exactly an integer;
// nothing for anything else.
std::optional<qint64> jsonInt(const QJsonValue &value, qint64 fallback);

} // namespace pellum
