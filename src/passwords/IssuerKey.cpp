/*
 * Reduces a name to a key for comparison, so that case, spaces and punctuation make no difference:
 * "My-Shop 24" becomes "myshop24". A text of punctuation alone gives an empty key, just as an
 * empty text does.
 */
#include "passwords/IssuerKey.h"

#include <QStringView>

namespace pellum {

QString normalizedIssuerKey(const QString &text)
{
    if (text.isEmpty())
        return QString();
    const QString folded
        = text.normalized(QString::NormalizationForm_C).toLower().normalized(QString::NormalizationForm_C);
    QString key;
    key.reserve(folded.size());
    for (qsizetype i = 0; i < folded.size();) {
        char32_t c = folded[i].unicode();
        qsizetype length = 1;
        // Characters beyond the 16-bit range take two units and are classified as one; a lone
        // surrogate is neither letter nor number and is dropped.
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
            length = 2;
        }
        switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            key.append(folded.constData() + i, length);
            break;
        default:
            break;
        }
        i += length;
    }
    return key;
}

} // namespace pellum
