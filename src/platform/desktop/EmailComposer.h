#pragma once

#include <QString>

#include <functional>

namespace pellum::platform {

// Asks the desktop's e-mail portal to open a new message holding the body.
// When no portal answers on the session bus, or the portal refuses the
// request (it refuses a process it cannot look into, as this program makes
// itself at start), `fallback` runs instead, later on the main thread when
// the refusal comes back (the caller opens a mailto: address). The portal
// shows its own window.
void composeEmail(const QString &body, const std::function<void()> &fallback);

} // namespace pellum::platform
