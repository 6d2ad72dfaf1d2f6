#pragma once

#include "vault/Date.h"
#include "vault/JSONValue.h"

#include <QString>

#include <optional>

namespace pellum {

// Payload date texts: 2024-03-05T14:07:09.123Z.

// Reads yyyy-MM-ddTHH:mm:ss with an optional fraction of one or more digits
// and a zone of "Z", +hh:mm, -hh:mm, +hhmm or -hhmm. The fields must name a
// real calendar instant; the text is not trimmed.
std::optional<Date> parseISODate(const QString &text);

// GMT, rounded to the nearest millisecond (halves away from zero), always
// three fraction digits and "Z".
QString formatISODate(Date date);

// The whole text must match the strict pattern and name a real instant as
// written; the result is then parseISODate of the text.
std::optional<Date> isStrictISODate(const std::optional<QString> &text);

// parseISODate of the object's value under the key, when that is a string.
std::optional<Date> jsonISODate(const JSONObject &object, const QString &key);

} // namespace pellum
