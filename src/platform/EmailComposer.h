#pragma once

#include <QString>

namespace pellum::platform {

// Asks the desktop's e-mail portal to open a new message holding the body;
// false when no portal answers on the session bus (the caller then falls
// back to a mailto: address). The portal shows its own window.
bool composeEmail(const QString &body);

} // namespace pellum::platform
