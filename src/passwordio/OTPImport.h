#pragma once

// The one entry of the one-time-code import: picked bytes are sniffed; an
// image goes through QR detection and its QR texts are read like a pasted
// text; anything else is read as a UTF-8 text file. A text is an
// authenticator JSON export or a list of otpauth and migration addresses,
// one per line. Every limit is checked before the work it protects.

#include "passwordio/OTPImportError.h"
#include "vault/OTPMergePlan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace pellum {

inline constexpr qint64 kOTPImageMaxBytes = 20'000'000;
inline constexpr qint64 kOTPImageMaxPixels = 100'000'000;
inline constexpr int kOTPDetectionMaxSide = 2400;
inline constexpr qint64 kOTPTextMaxBytes = 1'000'000;
inline constexpr std::size_t kOTPMaxCodes = 1000;

// All throw OTPImportError.
OTPParseResult parseOTPImport(QByteArrayView bytes);
OTPParseResult parseOTPText(const QString &text);
OTPParseResult parseOTPFile(QByteArrayView bytes);
// Never fails: unusable lines are counted as skipped.
OTPParseResult parseOTPLines(const QString &text);

// PNG, JPEG, GIF, TIFF, BMP, WebP or an ISO base media file by the first
// 16 bytes.
bool isImageData(QByteArrayView bytes);
bool bytesMatch(QByteArrayView pattern, qsizetype offset, QByteArrayView bytes);

// The distinct QR texts of the image, in detection order. Throws
// imageTooLarge or unreadableImage.
QStringList decodeQRImage(QByteArrayView bytes);

} // namespace pellum
