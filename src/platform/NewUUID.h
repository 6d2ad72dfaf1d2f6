#pragma once

#include <QString>

namespace pellum::platform {

// A fresh random UUID as lowercase text without braces: the form of the
// ids and temporary file names this system makes.
QString newUUID();

} // namespace pellum::platform
