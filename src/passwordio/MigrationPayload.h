#pragma once

// The authenticator migration export: "otpauth-migration://offline?data=…"
// whose data is URL-safe base64 of a protocol-buffer payload holding one
// parameters message per code and, for an export split over several QR
// codes, the number of parts and the position of this one. Read with a
// small wire-format reader of our own; unknown fields are skipped.

#include "vault/OTPMergePlan.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace pellum {

// One walk over one message.
struct ProtoReader {
    QByteArrayView bytes;
    qsizetype position = 0;

    bool atEnd() const { return position >= bytes.size(); }
    // At most 10 bytes; bits past the 64th are dropped; nothing when the
    // data ends early or the 10th byte continues.
    std::optional<std::uint64_t> readVarint();
    // A length that fits in what remains, then that many bytes.
    std::optional<QByteArrayView> readLengthDelimited();
};

// The payload bytes of a migration address (host "offline", a non-empty
// "data" item, base64 whose "+" arrived as spaces or in the URL-safe
// alphabet, padding optional). The scheme is the caller's to check.
std::optional<QByteArray> decodeMigrationURI(const QString &text);

// Every parameters message, those without a usable code counted in
// skipped; nothing when the payload itself is malformed.
std::optional<OTPParseResult> parseMigrationPayload(QByteArrayView bytes);

// One time-based code with secret, algorithm and digit count; nothing
// otherwise.
std::optional<OTPCode> parseOtpParameters(QByteArrayView bytes);

// "2/3. QR okundu, sıradakini okut", or "3/3. QR okundu" for the last part.
QString otpBatchProgressText(qint64 index, qint64 size);

} // namespace pellum
