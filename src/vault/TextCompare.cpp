/*
 * Text comparison in two kinds: exact rules that do not depend on the locale, working on NFC and
 * on whole code points, and rules for people, which search by the folded form and sort by the
 * collation of the current locale.
 */
#include "vault/TextCompare.h"

#include "vault/SearchQuery.h"

#include <QChar>
#include <QCollator>
#include <QLocale>

#include <algorithm>

namespace pellum {

namespace {

QString nfc(const QString &s)
{
    return s.normalized(QString::NormalizationForm_C);
}

bool isSpaceOrTab(char32_t c)
{
    // A tab is a control character by category, so it is named apart; line breaks are neither and
    // stay.
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

} // namespace

bool plainTextEqual(const QString &a, const QString &b)
{
    return a == b || nfc(a) == nfc(b);
}

bool plainTextLess(const QString &a, const QString &b)
{
    // Code points, not UTF-16 units: U+1F600 sorts after U+FF5E, though its first surrogate, D83D,
    // is the smaller unit.
    const QList<uint> x = nfc(a).toUcs4();
    const QList<uint> y = nfc(b).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

QString trimmedSpacesAndTabs(const QString &text)
{
    const QList<uint> scalars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    while (begin < end && isSpaceOrTab(scalars.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(scalars.at(end - 1)))
        --end;
    // For text of blanks alone begin meets end, and the call below gets a length of 0.
    if (begin == 0 && end == scalars.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData() + begin), end - begin);
}

bool isBlankOfSpacesAndTabs(const QString &text)
{
    // Every space separator is in the Basic Multilingual Plane: a surrogate
    // is never one.
    for (QChar c : text)
        if (!isSpaceOrTab(c.unicode()))
            return false;
    return true;
}

bool localizedContains(const QString &haystack, const QString &needle)
{
    return SearchQuery(needle).foundIn(haystack);
}

int localizedStandardCompare(const QString &a, const QString &b)
{
    // The C locale has no collation (and no numeric mode); the interface's
    // own language stands in for it.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Turkish, QLocale::Turkey);
    thread_local QString collatorLocale;
    thread_local QCollator collator;
    // Each thread keeps its own collator and sets it up again only when the locale name changes;
    // numeric mode puts "2" before "10".
    if (collatorLocale != locale.name() || collatorLocale.isEmpty()) {
        collator = QCollator(locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collatorLocale = locale.name();
    }
    return collator.compare(a, b);
}

} // namespace pellum
