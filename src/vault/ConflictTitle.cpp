#include "vault/ConflictTitle.h"

namespace pellum {

QString conflictTitle(const QString &title)
{
    static const QString suffix = QStringLiteral("(çakışan kopya)");
    if (title.isEmpty())
        return suffix;
    // A copy of a copy keeps the one suffix: the title never grows.
    if (title == suffix || title.endsWith(QLatin1Char(' ') + suffix))
        return title;
    return title + QLatin1Char(' ') + suffix;
}

} // namespace pellum
