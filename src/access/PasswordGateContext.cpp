/*
 * Answers the gate views' questions by passing each one on to the application model. The model is
 * held through a QPointer, so the state queries report false or 0 once it is gone, while gate()
 * returns a reference and needs a living model.
 */
#include "access/PasswordGateContext.h"

#include "app/model/AppModel.h"

namespace pellum {

PasswordGateContext::~PasswordGateContext() = default;

AppGateContext::AppGateContext(AppModel &app, QObject *parent)
    : PasswordGateContext(parent)
    , app_(&app)
{
    // Both states decide isPromptForeground(), so they share one signal and the listener asks
    // again.
    connect(&app, &AppModel::isInBackgroundChanged, this, &PasswordGateContext::foregroundChanged);
    connect(&app, &AppModel::stickerHasFocusChanged, this, &PasswordGateContext::foregroundChanged);
    connect(&app, &AppModel::backgroundEpochChanged, this, &PasswordGateContext::backgroundEpochChanged);
    connect(&app, &AppModel::phaseChanged, this, &PasswordGateContext::phaseChanged);
}

PasswordGate &AppGateContext::gate() const
{
    return app_->passwordGate();
}

bool AppGateContext::isInBackground() const
{
    return app_ && app_->isInBackground();
}

bool AppGateContext::stickerHasFocus() const
{
    return app_ && app_->stickerHasFocus();
}

qint64 AppGateContext::backgroundEpoch() const
{
    return app_ ? app_->backgroundEpoch() : 0;
}

bool AppGateContext::isUnlocked() const
{
    return app_ && app_->phase() == AppModel::Phase::unlocked;
}

QCoro::Task<bool> AppGateContext::verifyMasterPassword(QString password)
{
    return verify(app_, std::move(password));
}

// Static, with both arguments by value: the coroutine uses nothing of the context, which may be
// destroyed while the check is suspended.
QCoro::Task<bool> AppGateContext::verify(QPointer<AppModel> app, QString password)
{
    if (!app)
        co_return false;
    QCoro::Task<bool> check = app->verifyMasterPassword(std::move(password));
    const bool ok = co_await check;
    co_return ok;
}

} // namespace pellum
