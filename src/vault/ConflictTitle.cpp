#include "vault/ConflictTitle.h"

namespace pellum {

QString conflictTitle(const QString &title)
{
    static const QString suffix = QStringLiteral("(çakışan kopya)");
    if (title.isEmpty())
        return suffix;
    return title + QLatin1Char(' ') + suffix;
}

} // namespace pellum
