#pragma once

// The Markdown views' colours and fonts taken from the application theme.

#include "app/ui/MarkdownAppearance.h"
#include "app/ui/Theme.h"

namespace pellum {

MarkdownPalette markdownPalette(const Palette &palette);
MarkdownAppearance markdownAppearance(Appearance appearance);

} // namespace pellum
