/*
 * Both functions test for zero characters, so a search of one space already counts as a search.
 */
#include "passwords/PasswordListTexts.h"

namespace pellum {

QString emptyPasswordListText(const QString &search)
{
    return search.isEmpty() ? QStringLiteral("Henüz parola yok.") : QStringLiteral("Eşleşen parola yok.");
}

bool showsPasswordImportButton(const QString &search)
{
    return search.isEmpty();
}

} // namespace pellum
