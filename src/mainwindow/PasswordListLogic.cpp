/*
 * Picks the password list's empty text and import button by whether the search is empty (a lone
 * space is not), and formats the share count.
 */
#include "mainwindow/PasswordListLogic.h"

namespace pellum {

QString emptyPasswordListText(const QString &search)
{
    return search.isEmpty() ? QStringLiteral("Henüz parola yok.") : QStringLiteral("Eşleşen parola yok.");
}

bool showsPasswordImportButton(const QString &search)
{
    return search.isEmpty();
}

QString sharedCountText(qsizetype accepted)
{
    return QString::number(accepted) + QStringLiteral(" not");
}

} // namespace pellum
