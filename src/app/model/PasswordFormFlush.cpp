#include "app/model/PasswordFormFlush.h"

#include "app/model/UIState.h"
#include "platform/UserDefaults.h"

namespace pellum {

void savePasswordFormOnFlush(AppModel::FlushReason reason, const QPointer<AppModel> &app,
    const QPointer<UIState> &ui, const SaveAbandonedDraft &save)
{
    if (reason == AppModel::FlushReason::background)
        return;
    if (!app || !ui || !app->vault())
        return;
    if (!save)
        return;
    // Work on a copy and write it back once, so the form's observers see one
    // change.
    PasswordFormSession session = ui->passwordForm();
    save(session, *app->vault(), app->defaults());
    ui->setPasswordForm(session);
}

} // namespace pellum
