#pragma once

#include <span>

namespace pellum::symboldata {

// One SVG file of resources/icons, by its name without ".svg".
struct SymbolFile {
    const char *file;
    const char *svg;
};

// Sorted by file name.
std::span<const SymbolFile> files();

} // namespace pellum::symboldata
