#include "app/ui/ShownText.h"

#include <algorithm>

namespace pellum {

QString shownPartOf(const QString &text, qsizetype maxChars, qsizetype maxLines)
{
    qsizetype cut = std::min(text.size(), std::max<qsizetype>(0, maxChars));
    if (maxLines < std::numeric_limits<qsizetype>::max()) {
        qsizetype lines = 1;
        for (qsizetype i = 0; i < cut; ++i) {
            if (text.at(i) == QLatin1Char('\n') && ++lines > maxLines) {
                cut = i;
                break;
            }
        }
    }
    if (cut >= text.size())
        return text;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.first(cut) + QChar(0x2026);
}

} // namespace pellum
