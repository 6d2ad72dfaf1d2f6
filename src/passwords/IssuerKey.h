#pragma once

#include <QString>

namespace pellum {

// The name comparison of one-time-code issuers and password titles: the
// text composed (NFC), lowercased, composed again, keeping only the scalars
// that are letters or numbers.
QString normalizedIssuerKey(const QString &text);

} // namespace pellum
