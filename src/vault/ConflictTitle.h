#pragma once

#include <QString>

namespace pellum {

// The title of a copy that keeps an edit which met a newer version: the
// title followed by " (çakışan kopya)", or "(çakışan kopya)" alone for an
// empty title; a title that already ends in the suffix is kept as it is.
// Shared by the vault, the sync engine and the share manager.
QString conflictTitle(const QString &title);

} // namespace pellum
