/*
 * Supplies a fixed light or dark palette and file sizes worded in Turkish. Both functions depend
 * on their argument alone, so they can be called in any order.
 */
#include "attachments/AttachmentLook.h"

#include <QLocale>

#include <cmath>

namespace pellum {

AttachmentColours AttachmentColours::of(Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    AttachmentColours c;
    c.page = rgbColor(dark ? 0x1C1C1A : 0xFFFFFF);
    c.tile = rgbColor(dark ? 0x232321 : 0xF1F0EC);
    c.tileBorder = rgbColor(dark ? 0x2B2A27 : 0xE4E3DE);
    c.primary = rgbColor(dark ? 0xEDECE8 : 0x1A1A18);
    c.secondary = rgbColor(dark ? 0xA8A69F : 0x5E5D58);
    c.muted = rgbColor(dark ? 0x8C8A83 : 0x74736D);
    c.warning = rgbColor(dark ? 0xFBBF24 : 0xB45309);
    c.danger = rgbColor(dark ? 0xF87171 : 0xB91C1C);
    return c;
}

QString byteCountText(qint64 bytes)
{
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    if (bytes <= 0)
        return QStringLiteral("Sıfır KB");
    if (bytes < 1000)
        return turkish.toString(bytes) + QStringLiteral(" bayt");
    struct Unit {
        double size;
        const char *name;
        int decimals;
    };
    static const Unit units[] = { { 1e3, "KB", 0 }, { 1e6, "MB", 1 }, { 1e9, "GB", 2 }, { 1e12, "TB", 2 },
        { 1e15, "PB", 2 } };
    // The table ascends and the last size that fits wins: 1 500 000 bytes passes the KB and MB
    // rows and stays at MB, giving a value of 1.5.
    const Unit *unit = &units[0];
    for (const Unit &u : units)
        if (static_cast<double>(bytes) >= u.size)
            unit = &u;
    const double value = static_cast<double>(bytes) / unit->size;
    QString number = turkish.toString(value, 'f', unit->decimals);
    // Trailing zeros of the fraction are not shown ("1,5 MB", "2 GB").
    if (unit->decimals > 0) {
        // The loop halts at the decimal separator, so "20,00" becomes "20," and then "20". KB has
        // no fraction and must stay out of here, or "20" would shrink to "2".
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(turkish.decimalPoint()))
            number.chop(turkish.decimalPoint().size());
    }
    return number + QLatin1Char(' ') + QString::fromLatin1(unit->name);
}

} // namespace pellum
