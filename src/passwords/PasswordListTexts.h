#pragma once

// The texts of the password column's empty state that do not depend on its
// hosted views.

#include <QString>

namespace pellum {

// "Henüz parola yok." for a search text with no characters at all, else
// "Eşleşen parola yok.".
QString emptyPasswordListText(const QString &search);
// The CSV import button of the empty state stands only for an empty search.
bool showsPasswordImportButton(const QString &search);
inline constexpr const char16_t *kPasswordImportReason = u"CSV içe aktarmak için doğrula.";

} // namespace pellum
