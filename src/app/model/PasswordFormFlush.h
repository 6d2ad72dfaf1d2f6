#pragma once

// Keeping a half-finished password form when the vault closes: the flush
// hook that the application registers with the model at start-up.

#include "app/model/AppModel.h"

#include <QPointer>

#include <functional>

namespace pellum {

class UIState;
class Vault;
struct PasswordFormSession;

namespace platform {
class UserDefaults;
} // namespace platform

// Closes the open form and keeps it as an entry to review when it is worth
// keeping, leaving the one-shot notice under "passwordFormNotice". The
// password views provide it; until they do, the form cannot be open and
// nothing is kept.
using SaveAbandonedDraft = std::function<void(PasswordFormSession &, Vault &, platform::UserDefaults &)>;

// The flush hook: nothing on going to the background; on lock and on quit,
// while the model, its open vault and the view state exist, runs `save` on
// UIState.passwordForm as one change of that field (its observers hear of it
// once).
void savePasswordFormOnFlush(AppModel::FlushReason reason, const QPointer<AppModel> &app,
    const QPointer<UIState> &ui, const SaveAbandonedDraft &save);

} // namespace pellum
