#pragma once

#include <QByteArrayView>
#include <QString>

namespace pellum::platform {

// Decodes UTF-8, replacing every maximal subpart of an ill-formed sequence
// with one U+FFFD (the Unicode standard's recommended practice). Never fails.
QString decodeUtf8(QByteArrayView bytes);

// True when the bytes are well-formed UTF-8 throughout (no overlong form,
// no surrogate, nothing above U+10FFFF, nothing cut off).
bool isValidUtf8(QByteArrayView bytes);

// Appends the decoded bytes to out.
void appendUtf8(QString &out, QByteArrayView bytes);

} // namespace pellum::platform
