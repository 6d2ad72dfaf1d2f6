/*
 * Doubles each "&" in a copy, so apply it once per title.
 */
#include "app/ui/MenuText.h"

namespace pellum {

QString menuText(const QString &userText)
{
    QString text = userText;
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

} // namespace pellum
