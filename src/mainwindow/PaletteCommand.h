#pragma once

// One entry of the command palette's fixed command table.

#include <QString>

#include <functional>
#include <optional>

namespace pellum {

struct PaletteCommand {
    QString id; // stable key, e.g. "new"
    QString icon; // symbol name shown in the row
    QString title; // shown and searched
    std::optional<QString> shortcut; // key text at the right of the row; display only
    // Runs on the main thread after the palette has closed.
    std::function<void()> run;
};

} // namespace pellum
