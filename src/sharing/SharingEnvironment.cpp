/*
 * Binds the sharing views to the application model and its view state. The hook functions hold the
 * model weakly and do nothing once it is gone, while the view state is kept as a plain pointer and
 * must outlive the environment and the toast connections. Toasts without a view state are dropped,
 * and the clock falls back to the shared boot-time one.
 */
#include "sharing/SharingEnvironment.h"

#include "app/model/AppModel.h"
#include "app/model/UIState.h"
#include "platform/ContinuousClock.h"
#include "sharing/ShareError.h"
#include "sharing/ShareManager.h"

#include <QPointer>

namespace pellum::sharing {

platform::ContinuousClock &SharingEnvironment::saveClock() const
{
    return clock ? *clock : platform::BootTimeClock::shared();
}

void SharingEnvironment::toast(const QString &text, double seconds) const
{
    if (ui)
        ui->showToast(text, seconds);
}

void SharingEnvironment::failureToast(const QString &text, double seconds) const
{
    if (ui)
        ui->showFailureToast(text, seconds);
}

SharingEnvironment sharingEnvironment(AppModel &app, UIState &ui)
{
    SharingEnvironment env;
    // Null when the model's manager is of another type, which the views take as having none.
    env.shares = dynamic_cast<ShareManager *>(app.shares());
    env.ui = &ui;
    QPointer<AppModel> model(&app);
    env.addFlushHook = [model](std::function<void()> hook) {
        if (!model)
            return QUuid();
        return model->addFlushHook([hook = std::move(hook)](AppModel::FlushReason) { hook(); });
    };
    env.removeFlushHook = [model](const QUuid &id) {
        if (model)
            model->removeFlushHook(id);
    };
    return env;
}

void tellKeptCopies(ShareManager &shares, UIState &ui, QObject *context)
{
    QObject::connect(&shares, &ShareManager::copyKept, context, [ui = &ui](const QString &noteID) {
        ui->showToast(shareText::conflictCopied, toastSeconds::conflictCopy, noteID);
    });
    QObject::connect(&shares, &ShareManager::copyNotStored, context,
        [ui = &ui](const QString &) { ui->showFailureToast(shareText::copyNotStored, toastSeconds::failure); });
}

} // namespace pellum::sharing
