/*
 * Builds the light and dark colour sets and the fonts the Markdown views draw with. The dark
 * palette makes its two accent backgrounds from the accent colour at low opacity, so they blend
 * with whatever lies below, while the light one uses opaque colours. Both font methods go through
 * sized, which turns layout points into font points.
 */
#include "app/ui/MarkdownAppearance.h"

namespace pellum {
namespace {

QColor hex(const char *rgb)
{
    return QColor::fromString(QLatin1StringView(rgb));
}

QColor withOpacity(const char *rgb, qreal opacity)
{
    QColor c = hex(rgb);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QFont sized(const QString &family, qreal size)
{
    QFont f(family);
    // Layout points count 96 to the inch and font points 72, so 16 becomes 12 and 15 becomes
    // 11.25.
    f.setPointSizeF(size * 72.0 / 96.0);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace

MarkdownPalette MarkdownPalette::light()
{
    MarkdownPalette p;
    p.textStrong = hex("#1A1A18");
    p.textBody = hex("#2C2B28");
    p.textMuted = hex("#74736D");
    p.textFaint = hex("#8C8B85");
    p.accent = hex("#C2410C");
    p.accentSoft = hex("#FDEEE6");
    p.hairline = hex("#E4E3DE");
    p.codeBackground = hex("#F1F0EC");
    p.noticeText = hex("#3A3935");
    p.accentWash = hex("#FBF4EE");
    p.pageBackground = hex("#FFFFFF");
    return p;
}

MarkdownPalette MarkdownPalette::dark()
{
    MarkdownPalette p;
    p.textStrong = hex("#EDECE8");
    p.textBody = hex("#D6D4CE");
    p.textMuted = hex("#8C8A83");
    p.textFaint = hex("#7A7872");
    p.accent = hex("#FF8A5B");
    p.accentSoft = withOpacity("#FF8A5B", 0.14);
    p.hairline = hex("#2B2A27");
    p.codeBackground = hex("#232321");
    p.noticeText = hex("#D6D4CE");
    p.accentWash = withOpacity("#FF8A5B", 0.08);
    p.pageBackground = hex("#1C1C1A");
    return p;
}

MarkdownAppearance MarkdownAppearance::light()
{
    // The members' default values are the light look, so changing a default in the header changes
    // this result too.
    return MarkdownAppearance {};
}

// Differs from light() in the palette alone; symbols stays null in both until a caller sets it.
MarkdownAppearance MarkdownAppearance::dark()
{
    MarkdownAppearance a;
    a.palette = MarkdownPalette::dark();
    return a;
}

QFont MarkdownAppearance::font(qreal size, QFont::Weight weight) const
{
    QFont f = sized(textFamily, size);
    f.setWeight(weight);
    return f;
}

QFont MarkdownAppearance::monoFont(qreal size) const
{
    QFont f = sized(monoFamily, size);
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    // Code is shown as written: no ligatures turning "->" into an arrow.
    f.setStyleStrategy(QFont::PreferNoShaping);
    return f;
}

} // namespace pellum
