/*
 * Translates the application theme into what the Markdown views need. Each call copies the
 * colours, so after a switch of appearance the views have to be handed a new MarkdownAppearance.
 */
#include "app/ui/MarkdownTheme.h"

#include "app/ui/Symbols.h"

namespace pellum {

MarkdownPalette markdownPalette(const Palette &palette)
{
    MarkdownPalette m;
    m.textStrong = palette.ink;
    m.textBody = palette.text;
    m.textMuted = palette.textTertiary;
    m.textFaint = palette.textDone;
    m.accent = palette.accent;
    m.accentSoft = palette.accentSoft;
    m.hairline = palette.border;
    m.codeBackground = palette.chip;
    m.noticeText = palette.textSoft;
    m.accentWash = palette.accentWash;
    m.pageBackground = palette.surface;
    return m;
}

MarkdownAppearance markdownAppearance(Appearance appearance)
{
    // Only the palette and the symbol painter are replaced; both font families keep their
    // defaults.
    MarkdownAppearance a;
    a.palette = markdownPalette(Palette::of(appearance));
    a.symbols = &paintSymbol;
    return a;
}

} // namespace pellum
