#include "app/TextCompare.h"

#include <QChar>
#include <QCollator>
#include <QHash>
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
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// The search form of one code point: decomposed, without its combining
// marks, case-folded; the dotless ı counts as an i without its dot.
QString foldScalar(char32_t c)
{
    if (c == U'\u0131')
        return QStringLiteral("i");
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
    QString kept;
    for (char32_t d : decomposed.toUcs4()) {
        const QChar::Category cat = QChar::category(d);
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || cat == QChar::Mark_SpacingCombining)
            continue;
        kept.append(QString::fromUcs4(&d, 1));
    }
    return kept.toCaseFolded();
}

// Appends the search form of `s` to `out`. Decomposition, mark removal and
// case folding all work one code point at a time (marks are dropped, so
// their canonical order does not matter), so each code point's form is
// worked out once and kept. ASCII, most of every note, takes a shortcut.
void appendSearchForm(QStringView s, QString &out)
{
    thread_local QHash<char32_t, QString> folded;
    const qsizetype n = s.size();
    const char16_t *in = s.utf16();
    qsizetype used = out.size();
    // Room for the plain case; grown when a folded form is longer.
    out.resize(used + n);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u < 0x80) {
            dst[used++] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            c = QChar::surrogateToUcs4(u, in[i + 1]);
            ++i;
        }
        auto it = folded.constFind(c);
        if (it == folded.constEnd())
            it = folded.insert(c, foldScalar(c));
        const qsizetype length = it->size();
        if (used + length + (n - i) > out.size()) {
            out.resize(std::max(out.size() * 2, used + length + (n - i)));
            dst = reinterpret_cast<char16_t *>(out.data());
        }
        std::copy_n(it->utf16(), length, dst + used);
        used += length;
    }
    out.resize(used);
}

// Decomposes, drops the combining marks and folds case, so that "Café",
// "CAFE" and "cafe" all read "cafe", and "İstanbul" reads "istanbul". The
// dotless ı counts as an i without its dot, so "alis" finds "Alışveriş".
QString searchForm(const QString &s)
{
    QString out;
    out.reserve(s.size());
    appendSearchForm(s, out);
    return out;
}

} // namespace

bool plainTextEqual(const QString &a, const QString &b)
{
    return a == b || nfc(a) == nfc(b);
}

bool plainTextLess(const QString &a, const QString &b)
{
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
    if (begin == 0 && end == scalars.size())
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(scalars.constData() + begin), end - begin);
}

bool localizedContains(const QString &haystack, const QString &needle)
{
    return SearchNeedle(needle).foundIn(haystack);
}

SearchNeedle::SearchNeedle(const QString &needle)
    : folded_(searchForm(needle))
{ }

bool SearchNeedle::foundIn(const QString &haystack) const
{
    if (folded_.isEmpty())
        return true;
    // One buffer per thread, reused, so a search over many notes allocates
    // nothing once it has grown.
    thread_local QString buffer;
    buffer.resize(0);
    appendSearchForm(haystack, buffer);
    return QStringView(buffer).contains(QStringView(folded_));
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
    if (collatorLocale != locale.name() || collatorLocale.isEmpty()) {
        collator = QCollator(locale);
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collatorLocale = locale.name();
    }
    return collator.compare(a, b);
}

} // namespace pellum
